#include "app/headless_history.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "evidence/evidence.h"
#include "history/history_store.h"
#include "history/notify.h"
#include "history/time_text.h"
#include "list/report.h"
#include "run/history_record.h"

namespace {

void mailNotice(const CheckCommand& command, const std::vector<PairChange>& changes, bool firstRun, const UrlList& list,
                std::ostream& err) {
    MailNotice mail{command.smtpUrl, command.smtpUser, {}, command.mailFrom, command.mailTo};
    // The scheduled check's settings file reaches the program as its environment.
    if (const char* password = std::getenv("TARNWELL_SMTP_PASSWORD")) mail.password = password;
    // The attached report is made from the rows as they stand now. check() calls recordRun before
    // --purge takes the invalid rows out, so the mail still shows them.
    if (auto failure = sendNoticeMail(mail, noticeMail(changes, firstRun, mail, reportCsv(list), nowUtc())))
        err << "Tarnwell check: " << *failure << "\n";
    else
        err << "Tarnwell check: the notice mail was sent through " << mailServer(command.smtpUrl) << "\n";
}

void notify(const CheckCommand& command, const std::vector<PairChange>& recorded, bool firstRun, const UrlList& list,
            std::ostream& err) {
    const std::string& url = command.notifyUrl;
    // The recorder's changes are filtered by the unreachable threshold first, so a run can have
    // recorded changes and still send nothing.
    const std::vector<PairChange> changes = noticeChanges(recorded, command.notifyUnreachableAfter);
    if (changes.empty()) {
        err << "Tarnwell check: nothing changed since the last run; no notice sent\n";
        return;
    }
    // The two ways of sending are independent: a POST that fails is reported, and the mail below
    // still goes out.
    if (!url.empty()) {
        if (auto failure = postNotify(url, notifyJson(changes, firstRun)))
            err << "Tarnwell check: " << *failure << "\n";
        else
            err << "Tarnwell check: notice delivered to " << notifyReceiver(url) << "\n";
    }
    if (!command.mailTo.empty()) mailNotice(command, changes, firstRun, list, err);
}

}  // namespace

struct RunRecording::Writer {
    explicit Writer(HistoryStore opened) : store(std::move(opened)) {}
    // Waits until the file is closed: the process never ends with a check half written.
    ~Writer() {
        endHanding();
        if (thread.joinable()) thread.join();
        {
            // Also when the writer never ran: the checkpointer is not left waiting for it.
            std::lock_guard lock(mutex);
            writerClosed = true;
        }
        changed.notify_all();
        if (checkpointing.joinable()) checkpointing.join();
    }

    // Takes the next batch; none once the rows are all handed over and written.
    std::optional<std::vector<CheckRecord>> next() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !batches.empty() || handedOver; });
        if (batches.empty()) return std::nullopt;
        std::vector<CheckRecord> batch = std::move(batches.front());
        batches.pop_front();
        changed.notify_all();
        return batch;
    }

    // Waits while two batches are ahead of the writer, so a long list is never held twice in memory.
    void hand(std::vector<CheckRecord> batch) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return batches.size() < 2; });
        batches.push_back(std::move(batch));
        changed.notify_all();
    }

    void endHanding() {
        std::lock_guard lock(mutex);
        handedOver = true;
        changed.notify_all();
    }

    // The writer's whole work, on its thread or, when none could start, where it is called.
    void write(std::int64_t pruneBefore) {
        while (auto batch = next()) {
            if (recordFailure) continue;
            auto written = store->record(*batch);
            if (!written) {
                recordFailure = written.error();
                failed = true;
                continue;
            }
            changes.insert(changes.end(), std::make_move_iterator(written->begin()),
                           std::make_move_iterator(written->end()));
            {
                std::lock_guard lock(mutex);
                ++committed;
            }
            changed.notify_all();
        }
        if (pruneBefore) {
            if (auto pruned = store->prune(pruneBefore); !pruned) pruneFailure = pruned.error();
        }
        {
            std::lock_guard lock(mutex);
            writtenAll = true;
        }
        changed.notify_all();
        // Closing checkpoints the file (unless the checkpointer is still at it) and waits for the disk:
        // the command's outputs go on meanwhile.
        store.reset();
        {
            std::lock_guard lock(mutex);
            writerClosed = true;
        }
        changed.notify_all();
    }

    // Copies each committed batch from the log into the file while the next one is written, so that
    // closing leaves little to copy and wait for; closes last, which removes the log.
    void checkpointWhileWriting() {
        std::uint64_t copied = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return committed != copied || writerClosed; });
                if (committed == copied && writerClosed) break;
                copied = committed;
            }
            checkpointer->checkpoint();
        }
        checkpointer.reset();
    }

    void waitWritten() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return writtenAll; });
    }

    std::optional<HistoryStore> store, checkpointer;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<CheckRecord>> batches;
    bool handedOver = false, writtenAll = false, writerClosed = false;
    std::uint64_t committed = 0;  // batches written
    std::atomic<bool> failed = false;  // read by the handing thread: no more records need making
    Failure recordFailure, pruneFailure;
    std::vector<PairChange> changes;
    bool firstRun = false;
    std::thread thread, checkpointing;
};

RunRecording::RunRecording(const CheckCommand& command, const UrlList& list, std::ostream& err) : m_command(command) {
    if (command.noHistory) return;
    const std::string path = command.historyPath.empty() ? defaultHistoryPath() : command.historyPath;
    if (command.historyPath.empty()) {
        if (auto failure = makeHistoryFolder(path)) {
            err << "Tarnwell check: no history this time: " << *failure << "\n";
            return;
        }
    }
    auto store = HistoryStore::open(path);
    if (!store) {
        err << "Tarnwell check: no history this time: " << store.error() << "\n";
        if (!command.notifyUrl.empty() || !command.mailTo.empty())
            err << "Tarnwell check: no notice sent: nothing is known of earlier runs\n";
        return;
    }
    const auto empty = store->isEmpty();
    m_writer = std::make_unique<Writer>(std::move(*store));
    Writer& writer = *m_writer;
    writer.firstRun = empty && *empty;
    const std::int64_t end = nowUtc();
    const int keepDays = command.keepDays < 0 ? kDefaultKeepDays : command.keepDays;
    const std::int64_t pruneBefore = keepDays > 0 ? end - std::int64_t{keepDays} * 86400 : 0;
    // A second store of the same file checkpoints for the writer; without it the writer's own commits
    // and its closing do, as SQLite does by default.
    if (auto second = HistoryStore::open(path)) {
        writer.checkpointer.emplace(std::move(*second));
        try {
            writer.checkpointing = std::thread([&writer] { writer.checkpointWhileWriting(); });
            writer.store->setCheckpointsOnCommit(false);
        } catch (const std::system_error&) {
            writer.checkpointer.reset();
        }
    }
    try {
        writer.thread = std::thread([&writer, pruneBefore] { writer.write(pruneBefore); });
    } catch (const std::system_error&) {
        // Without a thread of its own the recording is written below, once every row is handed over.
    }
    // A batch's records are made here while the writer writes the one before.
    std::vector<CheckRecord> batch;
    for (const UrlRow& row : list.rows) {
        if (writer.failed) break;
        if (!recordable(row)) continue;
        batch.push_back(checkRecordOf(row, row.checkedAt ? row.checkedAt : end));
        if (batch.size() == HistoryStore::kBatchSize && writer.thread.joinable()) writer.hand(std::exchange(batch, {}));
    }
    if (!batch.empty()) writer.hand(std::move(batch));
    writer.endHanding();
    if (!writer.thread.joinable()) writer.write(pruneBefore);
}

RunRecording::~RunRecording() = default;

void RunRecording::finish(const UrlList& list, std::ostream& err) {
    if (!m_writer) return;
    Writer& writer = *m_writer;
    writer.waitWritten();
    if (writer.recordFailure)
        err << "Tarnwell check: the history could not record every check: " << *writer.recordFailure << "\n";
    if (!m_command.notifyUrl.empty() || !m_command.mailTo.empty()) notify(m_command, writer.changes, writer.firstRun, list, err);
    if (writer.pruneFailure)
        err << "Tarnwell check: old checks could not be dropped from the history: " << *writer.pruneFailure << "\n";
}
