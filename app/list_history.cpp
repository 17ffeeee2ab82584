/*
 * Queues history work as jobs for one worker thread and brings each answer back to the object's
 * thread as a queued call. Jobs run in the order posted, so a read posted after flush() sees what
 * that flush recorded. The pending batch, the lookup counter and the told flag belong to the
 * object's thread, the store and its open failure to the worker. The job queue and the stop flag
 * are used by both and are touched only under the mutex.
 */
#include "app/list_history.h"

#include <QPointer>

#include "history/time_text.h"
#include "run/history_record.h"

namespace {

// Records travel to the worker this many at a time; the rest go when the run ends.
constexpr std::size_t kRecordBatch = 50;

std::string changeCell(const PairChange& change) {
    std::string text(changeText(change.change));
    if (change.change == Change::Unreachable) text += " (" + std::to_string(change.failures) + ")";
    return text;
}

}  // namespace

ListHistory::ListHistory(std::string path, std::function<void(const QString&)> tell,
                         std::function<void(std::uint64_t, const std::string&)> changed, Options options)
    : m_path(std::move(path)),
      m_tell(std::move(tell)),
      m_changed(std::move(changed)),
      m_options(options),
      m_worker([this] { work(); }) {}

// The last batch is posted before the stop flag is set, because the worker leaves only once it is
// stopping and its queue is empty. Setting the flag under the mutex keeps the worker from testing
// its condition and then missing the wake-up. Answers still queued for this object are dropped
// with it, so the last batch is recorded but not reported.
ListHistory::~ListHistory() {
    flush();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void ListHistory::post(std::function<void(HistoryStore&)> run, std::function<void(const std::string&)> unavailable) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({std::move(run), std::move(unavailable)});
    }
    m_wake.notify_one();
}

void ListHistory::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Jobs still queued at the end are done first: they are checks to record.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs outside the lock, so post() does not wait for a slow job. An `unavailable` callback
        // doubles as the request to try opening again; a job without one is dropped when there is
        // no store.
        if (HistoryStore* history = store(bool(job.unavailable)))
            job.run(*history);
        else if (job.unavailable)
            job.unavailable(m_openFailure);
    }
}

// Opens the file on the first job that needs it and keeps it open. After a failure, ordinary jobs
// get null at once instead of repeating the attempt.
HistoryStore* ListHistory::store(bool again) {
    if (m_store) return &*m_store;
    if (!m_openFailure.empty() && !again) return nullptr;
    const Failure folder = makeHistoryFolder(m_path);
    auto opened = folder ? Result<HistoryStore>::failure(*folder) : HistoryStore::open(m_path);
    if (!opened) {
        m_openFailure = opened.error();
        fail(m_openFailure);
        return nullptr;
    }
    m_openFailure.clear();
    m_store.emplace(std::move(*opened));
    m_store->setBusyTimeout(m_options.busyTimeoutMs);
    return &*m_store;
}

void ListHistory::fail(const std::string& error) {
    // m_told is tested inside the answer, on the object's thread, so it needs no lock.
    answer([this, text = QString::fromStdString(error)] {
        if (m_told) return;
        m_told = true;
        if (m_tell) m_tell(QStringLiteral("检查历史出错，本次运行继续，不再提示：%1").arg(text));
    });
}

void ListHistory::answer(std::function<void()> then) {
    QMetaObject::invokeMethod(
        this, [then = std::move(then)] { then(); }, Qt::QueuedConnection);
}

// The worker gets copies of the pairs and ids and never reads the list, which may change
// meanwhile; the answer finds rows again by id. The list itself is captured by reference and has
// to outlive the answer. `filled` does not run if the lookup fails or a newer one has started.
void ListHistory::lookUp(UrlList& list, std::function<void()> filled) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::uint64_t> ids;
    pairs.reserve(list.rows.size());
    ids.reserve(list.rows.size());
    for (const UrlRow& row : list.rows) {
        pairs.emplace_back(row.partner, row.own);
        ids.push_back(row.id);
    }
    const unsigned lookup = ++m_lookups;
    post([this, pairs = std::move(pairs), ids = std::move(ids), lookup, &list,
          filled = std::move(filled)](HistoryStore& history) mutable {
        auto last = history.lastChecks(pairs);
        if (!last) return fail(last.error());
        auto recent = history.recentChecks(pairs, kRecentChecks);
        if (!recent) return fail(recent.error());
        std::vector<std::pair<std::uint64_t, std::string>> found;
        std::vector<std::pair<std::uint64_t, std::vector<RecentCheck>>> strips;
        for (std::size_t i = 0; i < last->size(); ++i) {
            if (const auto& check = (*last)[i]) found.emplace_back(ids[i], lastCheckText(*check));
            if (!(*recent)[i].empty()) strips.emplace_back(ids[i], std::move((*recent)[i]));
        }
        answer([this, found = std::move(found), strips = std::move(strips), lookup, &list,
                filled = std::move(filled)]() mutable {
            if (lookup != m_lookups) return;
            for (const auto& [id, text] : found)
                if (const int index = list.indexOf(id); index >= 0) list.rows[index].lastCheck = text;
            for (auto& [id, checks] : strips)
                if (const int index = list.indexOf(id); index >= 0) list.rows[index].recent = std::move(checks);
            filled();
        });
    });
}

// A row without a check time is recorded with the current one. The tag carries the row's id
// through the history, so that the change and the recent checks find their way back to the row.
void ListHistory::recordResult(const UrlRow& row) {
    if (!recordable(row)) return;
    CheckRecord record = checkRecordOf(row, row.checkedAt ? row.checkedAt : nowUtc());
    record.tag = row.id;
    m_pending.push_back(std::move(record));
    if (m_pending.size() >= kRecordBatch) flush();
}

void ListHistory::flush() {
    if (m_pending.empty()) return;
    post([this, records = std::move(m_pending)](HistoryStore& history) {
        auto changes = history.record(records);
        if (!changes) return fail(changes.error());
        std::vector<std::pair<std::uint64_t, std::string>> cells;
        for (const PairChange& change : *changes) cells.emplace_back(change.tag, changeCell(change));
        if (!cells.empty())
            answer([this, cells = std::move(cells)] {
                for (const auto& [id, text] : cells) m_changed(id, text);
            });
        // Read in the same job, after the write, so the strips include the checks just recorded.
        answerRecent(history, records);
    });
    // A moved-from vector has no guaranteed content, so it is emptied before it gathers the next
    // batch.
    m_pending.clear();
}

void ListHistory::answerRecent(HistoryStore& history, const std::vector<CheckRecord>& records) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(records.size());
    for (const CheckRecord& record : records) pairs.emplace_back(record.partner, record.own);
    auto recent = history.recentChecks(pairs, kRecentChecks);
    if (!recent) return fail(recent.error());
    std::vector<std::pair<std::uint64_t, std::vector<RecentCheck>>> strips;
    for (std::size_t i = 0; i < records.size(); ++i) strips.emplace_back(records[i].tag, std::move((*recent)[i]));
    answer([this, strips = std::move(strips)]() mutable {
        if (!m_recent) return;
        for (auto& [id, checks] : strips) m_recent(id, std::move(checks));
    });
}

void ListHistory::prune(int keepDays) {
    if (keepDays < 0) keepDays = kDefaultKeepDays;
    if (keepDays == 0) return;
    post([this, keepDays](HistoryStore& history) {
        // The 64-bit factor keeps the seconds from overflowing an int, which would happen from
        // 24856 days on.
        if (auto dropped = history.prune(nowUtc() - std::int64_t{keepDays} * 86400); !dropped) fail(dropped.error());
    });
}

void ListHistory::checksOf(const std::string& partner, const std::string& own,
                           std::function<void(Result<std::vector<CheckEntry>>)> ready) {
    // Sends the gathered records first, so the answer includes checks that have not filled a batch
    // yet.
    flush();
    // Both callbacks of the job hold a copy of `hand`, so they share one `ready`; only one of the
    // two runs.
    auto shared = std::make_shared<std::function<void(Result<std::vector<CheckEntry>>)>>(std::move(ready));
    const auto hand = [this, shared](Result<std::vector<CheckEntry>> checks) {
        answer([shared, checks = std::move(checks)]() mutable { (*shared)(std::move(checks)); });
    };
    post([partner, own, hand](HistoryStore& history) { hand(history.checks(partner, own)); },
         [hand](const std::string& why) { hand(Result<std::vector<CheckEntry>>::failure(why)); });
}
