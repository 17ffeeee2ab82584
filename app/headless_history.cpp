#include "app/headless_history.h"

#include <chrono>

#include "evidence/evidence.h"
#include "history/history_store.h"
#include "history/notify.h"
#include "history/run_recorder.h"
#include "run/verdict.h"

namespace {

std::int64_t nowUtc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CheckRecord recordOf(const UrlRow& row, std::int64_t when) {
    const int probe = row.evidence ? row.evidence->probeStatus : 0;
    return CheckRecord{row.partner,
                       row.own,
                       when,
                       row.result,
                       verdictOfResult(row.result, probe),
                       row.evidence ? toJson(*row.evidence) : std::string()};
}

void notify(const std::string& url, const std::vector<PairChange>& changes, std::ostream& err) {
    if (changes.empty()) {
        err << "Tarnwell check: nothing changed since the last run; no notice sent\n";
        return;
    }
    if (auto failure = postNotify(url, notifyJson(changes)))
        err << "Tarnwell check: " << *failure << "\n";
    else
        err << "Tarnwell check: notice delivered to " << notifyReceiver(url) << "\n";
}

}  // namespace

void recordRun(const CheckCommand& command, const UrlList& list, std::ostream& err) {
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
        if (!command.notifyUrl.empty()) err << "Tarnwell check: no notice sent: nothing is known of earlier runs\n";
        return;
    }
    RunRecorder recorder(*store);
    const std::int64_t when = nowUtc();
    Failure failure;
    for (const UrlRow& row : list.rows)
        if (!row.pending() && row.result != TEXT_RUNNING && !failure) failure = recorder.add(recordOf(row, when));
    if (!failure) failure = recorder.flush();
    if (failure) err << "Tarnwell check: the history could not record every check: " << *failure << "\n";
    if (!command.notifyUrl.empty()) notify(command.notifyUrl, recorder.changes(), err);
}
