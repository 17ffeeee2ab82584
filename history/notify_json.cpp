/*
 * Turns the changes of a run into the summary paragraph and into the JSON body of a webhook
 * notice. ofKind sorts the changes by kind; notifySummary builds its sentence from those groups,
 * and notifyJson puts that sentence first and then a list for each kind. JSON is appended piece by
 * piece to one string, so each helper relies on what stands before it for its commas. On a first
 * run both functions take an early branch that gives counts alone.
 */
#include <string_view>

#include "evidence/evidence.h"
#include "evidence/json_text.h"
#include "history/cell_text.h"
#include "history/notify.h"

namespace {

// Hosts named in the summary; a run that loses hundreds says how many more.
constexpr std::size_t kNamedHosts = 10;

// Keeps the order of `changes` and copies nothing: the pointers lead into the caller's vector,
// which must stay alive and unchanged while they are used.
std::vector<const PairChange*> ofKind(const std::vector<PairChange>& changes, Change kind) {
    std::vector<const PairChange*> found;
    for (const PairChange& change : changes)
        if (change.change == kind) found.push_back(&change);
    return found;
}

// Called for non-empty lists only; an empty one would give " ()". Twelve changes give ten hosts
// and then " and 2 more".
std::string hostList(const std::vector<const PairChange*>& changes) {
    std::string list;
    for (std::size_t i = 0; i < changes.size() && i < kNamedHosts; ++i) {
        if (i) list += ", ";
        list += partnerHost(changes[i]->partner);
        if (changes[i]->change == Change::Unreachable && changes[i]->failures > 1)
            list += ": " + std::to_string(changes[i]->failures) + " checks in a row";
    }
    if (changes.size() > kNamedHosts) list += " and " + std::to_string(changes.size() - kNamedHosts) + " more";
    return " (" + list + ")";
}

// The record is embedded as an object: it is what toJson wrote (see CheckRecord), one JSON object.
void appendEvidence(std::string& out, std::string_view json) {
    while (!json.empty() && (json.back() == '\n' || json.back() == '\r')) json.remove_suffix(1);
    // Goes in unescaped, so text that is not one complete JSON value would break the whole body.
    out += json.empty() ? "null" : json;
}

void appendEntry(std::string& out, const PairChange& change) {
    // Ends with a comma, so another member has to follow each use. Cells are kept as bytes, hence
    // utf8Text before they go into JSON.
    const auto field = [&out](std::string_view name, std::string_view value) {
        appendJsonString(out, name);
        out += ':';
        appendJsonString(out, utf8Text(value));
        out += ',';
    };
    out += '{';
    field("partner", change.partner);
    field("own", change.own);
    field("result", change.result);
    out += "\"previous\":";
    if (change.previous)
        appendJsonString(out, utf8Text(*change.previous));
    else
        out += "null";
    out += ",\"outcome\":";
    appendJsonString(out, outcomeCode(change.outcome));
    if (change.change == Change::Unreachable) out += ",\"failures\":" + std::to_string(change.failures);
    out += ",\"evidence\":";
    appendEvidence(out, change.evidence);
    out += '}';
}

// Starts with a comma, so the object must already hold a member; in notifyJson that is "text".
void appendList(std::string& out, std::string_view name, const std::vector<const PairChange*>& changes) {
    out += ',';
    appendJsonString(out, name);
    out += ":[";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i) out += ',';
        appendEntry(out, *changes[i]);
    }
    out += ']';
}

}  // namespace

// Compares for equality, not "at least": with `unreachableAfter` 3, the first and third failed
// checks in a row are told, the second and fourth are not.
std::vector<PairChange> noticeChanges(const std::vector<PairChange>& changes, int unreachableAfter) {
    std::vector<PairChange> told;
    for (const PairChange& change : changes)
        if (change.change != Change::Unreachable || change.failures == 1 || change.failures == unreachableAfter)
            told.push_back(change);
    return told;
}

std::string notifySummary(const std::vector<PairChange>& changes, bool firstRun) {
    const auto unreachable = ofKind(changes, Change::Unreachable);
    if (firstRun) {
        // Every pair is new on the first run: one line of counts, not a list of them all.
        std::size_t found = 0;
        for (const PairChange& change : changes) found += linkFound(change.outcome);
        // Of 10 pairs with 2 unreachable and 5 found, 8 were read and 3 do not link. The
        // subtraction is unsigned and counts on no unreachable pair being among the found.
        const std::size_t read = changes.size() - unreachable.size();
        return "Tarnwell: first check of " + std::to_string(changes.size()) + " partners: " + std::to_string(found) +
               " link to you, " + std::to_string(read - found) + " do not, " + std::to_string(unreachable.size()) +
               " could not be read.";
    }
    // The dropped part is written even when nothing was lost; the other parts appear only when
    // they have something to count.
    const auto lost = ofKind(changes, Change::Lost), regained = ofKind(changes, Change::Regained);
    const std::size_t added = ofKind(changes, Change::New).size();
    std::string text = "Tarnwell: ";
    if (lost.empty())
        text += "no partner dropped your link";
    else
        text += std::to_string(lost.size()) + (lost.size() == 1 ? " partner dropped" : " partners dropped") +
                " your link" + hostList(lost);
    if (!regained.empty()) text += "; " + std::to_string(regained.size()) + " regained" + hostList(regained);
    if (added) text += "; " + std::to_string(added) + " new";
    if (!unreachable.empty())
        text += "; " + std::to_string(unreachable.size()) + " could not be read" + hostList(unreachable);
    return text + ".";
}

std::string notifyJson(const std::vector<PairChange>& changes, bool firstRun) {
    std::string out = "{\"text\":";
    appendJsonString(out, notifySummary(changes, firstRun));
    if (firstRun) return out + ",\"first_run\":true,\"lost\":[],\"regained\":[],\"new\":[],\"unreachable\":[]}";
    appendList(out, "lost", ofKind(changes, Change::Lost));
    appendList(out, "regained", ofKind(changes, Change::Regained));
    appendList(out, "new", ofKind(changes, Change::New));
    appendList(out, "unreachable", ofKind(changes, Change::Unreachable));
    return out + "}";
}
