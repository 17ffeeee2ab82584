#include "app/list_history.h"

#include <QWidget>
#include <chrono>
#include <mutex>
#include <thread>

#include "evidence/evidence.h"
#include "history/change.h"
#include "platform/dialogs.h"
#include "run/verdict.h"

// Lets a lookup thread reach this object only while it exists.
struct ListHistory::Guard {
    explicit Guard(ListHistory* t) : target(t) {}
    std::mutex mutex;
    ListHistory* target;
};

namespace {

constexpr std::size_t kRecordBatch = 50;

std::int64_t nowUtc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Found {
    std::uint64_t id;
    std::string text;
    std::string result;
};

}  // namespace

ListHistory::ListHistory(QWidget* owner, std::string path)
    : m_owner(owner), m_path(std::move(path)), m_guard(std::make_shared<Guard>(this)) {}

ListHistory::~ListHistory() {
    flush();
    std::lock_guard lock(m_guard->mutex);
    m_guard->target = nullptr;
}

HistoryStore* ListHistory::store() {
    if (m_tried) return m_store ? &*m_store : nullptr;
    m_tried = true;
    std::string error;
    if (auto folder = makeHistoryFolder(m_path)) {
        error = *folder;
    } else if (auto opened = HistoryStore::open(m_path)) {
        m_store.emplace(std::move(*opened));
        m_recorder = std::make_unique<RunRecorder>(*m_store, kRecordBatch);
        return &*m_store;
    } else {
        error = opened.error();
    }
    Dialogs::message(m_owner,
                     QStringLiteral("无法打开检查历史，本次不记录检查历史：\n\n%1").arg(QString::fromStdString(error)));
    return nullptr;
}

void ListHistory::lookUp(UrlList& list, std::function<void()> filled) {
    if (!store()) return;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::uint64_t> ids;
    pairs.reserve(list.rows.size());
    for (const UrlRow& row : list.rows) {
        pairs.emplace_back(row.partner, row.own);
        ids.push_back(row.id);
    }
    const unsigned lookup = ++m_lookups;
    std::thread([guard = m_guard, path = m_path, pairs = std::move(pairs), ids = std::move(ids), lookup, &list,
                 filled = std::move(filled)]() mutable {
        std::vector<Found> found;
        if (auto reader = HistoryStore::open(path, HistoryStore::Access::ReadOnly))
            if (auto last = reader->lastChecks(pairs))
                for (std::size_t i = 0; i < last->size(); ++i)
                    if (const auto& check = (*last)[i]) found.push_back({ids[i], lastCheckText(*check), check->result});
        std::lock_guard lock(guard->mutex);
        if (!guard->target) return;
        QMetaObject::invokeMethod(
            guard->target,
            [target = guard->target, found = std::move(found), lookup, &list, filled = std::move(filled)] {
                if (lookup != target->m_lookups) return;
                for (const Found& f : found) {
                    const int index = list.indexOf(f.id);
                    if (index < 0) continue;
                    list.rows[index].lastCheck = f.text;
                    if (list.rows[index].previousResult.empty()) list.rows[index].previousResult = f.result;
                }
                filled();
            },
            Qt::QueuedConnection);
    }).detach();
}

void ListHistory::recordResult(UrlRow& row) {
    if (!store()) return;
    const auto previous =
        row.previousResult.empty() ? std::nullopt : std::optional<std::string_view>(row.previousResult);
    row.change = std::string(changeText(detectChange(previous, row.result)));
    row.previousResult = row.result;
    const int probe = row.evidence ? row.evidence->probeStatus : 0;
    m_recorder->add(CheckRecord{row.partner, row.own, nowUtc(), row.result, verdictOfResult(row.result, probe),
                                row.evidence ? toJson(*row.evidence) : std::string()});
}

void ListHistory::flush() {
    if (m_recorder) m_recorder->flush();
}

std::vector<CheckEntry> ListHistory::checksOf(const std::string& partner, const std::string& own) {
    flush();
    if (!store()) return {};
    auto checks = m_store->checks(partner, own);
    return checks ? std::move(*checks) : std::vector<CheckEntry>{};
}
