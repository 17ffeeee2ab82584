/*
 * Stores the results of a finished run in the history database and tells the outside world what
 * changed. recordRun opens the store, feeds the rows that hold a result to a RunRecorder, and
 * passes the changes the recorder found to notify, which thins them out and sends them by POST, by
 * mail or both. Old checks are dropped last. No function here returns a status: a failure ends up
 * as a line on the error stream.
 */
#include "app/headless_history.h"

#include <cstdlib>

#include "evidence/evidence.h"
#include "history/history_store.h"
#include "history/notify.h"
#include "history/run_recorder.h"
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

void recordRun(const CheckCommand& command, const UrlList& list, std::ostream& err) {
    if (command.noHistory) return;
    const std::string path = command.historyPath.empty() ? defaultHistoryPath() : command.historyPath;
    // Only the default location gets its folder made; a path from --history is opened as it was
    // given.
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
    // This has to be asked before the recorder adds anything, or the first run would find its own
    // rows and not count as the first. If the question itself fails, the run is treated as a later
    // one.
    const auto empty = store->isEmpty();
    RunRecorder recorder(*store);
    const std::int64_t end = nowUtc();
    Failure failure;
    // After the first failure the remaining rows are passed over and the flush is skipped, so the
    // message below gives the first reason. A row without a check time of its own gets the end
    // time, the same for all such rows.
    for (const UrlRow& row : list.rows)
        if (!failure && recordable(row)) failure = recorder.add(checkRecordOf(row, row.checkedAt ? row.checkedAt : end));
    if (!failure) failure = recorder.flush();
    if (failure) err << "Tarnwell check: the history could not record every check: " << *failure << "\n";
    if (!command.notifyUrl.empty() || !command.mailTo.empty())
        notify(command, recorder.changes(), empty && *empty, list, err);
    const int keepDays = command.keepDays < 0 ? kDefaultKeepDays : command.keepDays;
    // With 30 days, checks from before end - 2592000 seconds are dropped; 0 skips the step. The
    // product needs 64 bits: the largest accepted value, 100000 days, is 8640000000 seconds.
    if (keepDays > 0) {
        if (auto pruned = store->prune(end - std::int64_t{keepDays} * 86400); !pruned)
            err << "Tarnwell check: old checks could not be dropped from the history: " << pruned.error() << "\n";
    }
}
