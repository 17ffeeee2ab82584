/*
 * Works out how one check moves a pair and gives the move its Chinese label. Nothing is stored
 * here: the old standing is copied, the copy updated and handed back with the change.
 */
#include "history/change.h"

Step advance(const std::optional<PairStanding>& before, Outcome outcome, std::int64_t when) {
    Step step;
    PairStanding& now = step.standing;
    if (before) now = *before;
    ++now.checks;
    // A failed read leaves lastReadFound and lostSince alone, so a loss is judged across outages:
    // found, unreachable, not found ends in Lost.
    if (!pageWasRead(outcome)) {
        ++now.failures;
        step.change = Change::Unreachable;
        return step;
    }
    now.failures = 0;
    const bool found = linkFound(outcome);
    // lastReadFound is compared before it is overwritten below. It is empty while no page was ever
    // read, so a pair with nothing but failed checks behind it gets None on its first read,
    // neither Lost nor Regained.
    if (!before)
        step.change = Change::New;
    else if (now.lastReadFound == true && !found)
        step.change = Change::Lost;
    else if (now.lastReadFound == false && found)
        step.change = Change::Regained;
    if (step.change == Change::Lost) now.lostSince = when;
    if (found) now.lostSince.reset();
    now.lastReadFound = found;
    return step;
}

std::string_view changeText(Change change) {
    switch (change) {
        case Change::New:
            return "新增";
        case Change::Lost:
            return "丢失";
        case Change::Regained:
            return "恢复";
        case Change::Unreachable:
            return "无法访问";
        case Change::None:
            break;
    }
    return {};
}
