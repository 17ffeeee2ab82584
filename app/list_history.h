#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.h"
#include "list/url_list.h"

// The window's memory across runs: what the check history knew of each row at import, what each
// new result changed, and every check recorded. The history is read and written on a worker thread
// of its own, so a file held by another writer (a scheduled check) never stalls the window; answers
// come back to this object's thread. A failure is told once through `tell`; the window then records
// without the history, and what the user asks of it (a pair's checks) tries to open the file again.
class ListHistory : public QObject {
public:
    struct Options {
        int busyTimeoutMs = 10000;  // how long a write waits for a file another writer holds
    };
    // `changed` gets a row's change text ("丢失", "无法访问 (2)", ...) once its check is recorded.
    ListHistory(std::string path, std::function<void(const QString&)> tell,
                std::function<void(std::uint64_t rowId, const std::string& change)> changed, Options options);
    ListHistory(std::string path, std::function<void(const QString&)> tell,
                std::function<void(std::uint64_t rowId, const std::string& change)> changed)
        : ListHistory(std::move(path), std::move(tell), std::move(changed), Options{}) {}
    // Writes what is gathered and waits for the worker to finish it.
    ~ListHistory() override;

    // Looks up what the history knew of every row (its last check and its recent ones); `filled` runs
    // on this thread once the rows that still exist hold it.
    void lookUp(UrlList& list, std::function<void()> filled);
    // A check's result landed in `row`: it is recorded, and its change reported through `changed`.
    void recordResult(const UrlRow& row);
    // After each recorded batch, every recorded row's latest checks are handed to `recent` on this thread.
    void onRecentChecks(std::function<void(std::uint64_t rowId, std::vector<RecentCheck>)> recent) {
        m_recent = std::move(recent);
    }
    // Sends the records gathered so far to the worker.
    void flush();
    // Drops checks older than `keepDays` days, each pair's latest kept; 0 keeps all, -1 the default.
    void prune(int keepDays);
    // Every check of a pair, newest first, handed to `ready` on this thread; or why the history cannot
    // give them (the file named). A history that could not be opened before is tried again.
    void checksOf(const std::string& partner, const std::string& own,
                  std::function<void(Result<std::vector<CheckEntry>>)> ready);

private:
    struct Job {
        std::function<void(HistoryStore&)> run;
        // Set for what the user asked for: the file is opened again if it failed before, and why it
        // cannot be is handed here.
        std::function<void(const std::string&)> unavailable;
    };
    void post(std::function<void(HistoryStore&)> run, std::function<void(const std::string&)> unavailable = {});
    void work();
    // The open store; none when it cannot be opened (`again`: also when it could not be before).
    HistoryStore* store(bool again);
    void fail(const std::string& error);
    // On the worker: the recorded pairs' latest checks, handed to m_recent.
    void answerRecent(HistoryStore& history, const std::vector<CheckRecord>& records);
    // Runs `then` on this object's thread, unless the object is gone by then.
    void answer(std::function<void()> then);

    const std::string m_path;
    const std::function<void(const QString&)> m_tell;
    const std::function<void(std::uint64_t, const std::string&)> m_changed;
    const Options m_options;
    std::function<void(std::uint64_t, std::vector<RecentCheck>)> m_recent;
    std::vector<CheckRecord> m_pending;
    unsigned m_lookups = 0;  // only the latest lookup's answer is taken
    bool m_told = false;

    // Shared with the worker.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    // The worker's own.
    std::optional<HistoryStore> m_store;
    std::string m_openFailure;  // why the file could not be opened; empty while it was not tried or opened
    std::thread m_worker;  // last: it starts once everything above is ready
};
