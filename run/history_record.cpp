#include "run/history_record.h"

#include "evidence/evidence.h"
#include "evidence/judge.h"
#include "run/verdict.h"

bool recordable(const UrlRow& row) {
    return !row.pending() && row.result != TEXT_RUNNING && row.own != MARK_IGNORED && row.own != MARK_MALFORMED;
}

CheckRecord checkRecordOf(const UrlRow& row, std::int64_t when) {
    const Evidence* evidence = row.evidence.get();
    return CheckRecord{row.partner, row.own, when, row.result,
                       verdictOfResult(row.result, evidence ? evidence->probeStatus : 0),
                       evidence ? toJson(*evidence) : std::string(),
                       // A read page's outcome follows its own links, as the history's older checks were judged.
                       evidence ? judgedOutcome(*evidence) : Outcome{}};
}
