/*
 * Writes the list as a JSON array with one object per row. The four text cells come from the
 * report's shared field builder, while outcome and evidence are taken straight from the row's
 * record. Everything is appended to one string, so the order of the appends is the order of the
 * keys.
 */
#include <algorithm>

#include "evidence/evidence.h"
#include "evidence/json_text.h"
#include "list/report.h"
#include "list/report_table.h"

namespace {

// The row's number as a JSON number when it is one (the import numbers every row); text otherwise.
void appendRowNumber(std::string& out, const std::string& number) {
    // Fifteen digits stay below 2^53, so readers that hold numbers as doubles keep them exact.
    const bool digits = !number.empty() && number.size() <= 15 &&
                        std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
    // JSON allows no leading zeros: "0" and "12" go out as numbers, "007" as a string.
    if (digits && (number == "0" || number.front() != '0'))
        out += number;
    else
        appendJsonString(out, number);
}

void appendRow(std::string& out, const UrlRow& row) {
    // The report's own cells: GBK cells decoded, as the CSV has them.
    const std::vector<std::string> cells = reportFields(row);
    out += "{\"row\":";
    appendRowNumber(out, cells[COL_NUMBER]);
    out += ",\"partner\":";
    appendJsonString(out, cells[COL_PARTNER]);
    out += ",\"own\":";
    appendJsonString(out, cells[COL_OWN]);
    out += ",\"verdict\":";
    appendJsonString(out, cells[COL_RESULT]);
    out += ",\"outcome\":";
    const Evidence* e = row.evidence.get();
    // A record whose outcome is None gives a null outcome, yet its evidence is still written
    // below.
    if (e && e->outcome.kind != OutcomeKind::None) {
        out += "{\"code\":";
        appendJsonString(out, outcomeCode(e->outcome));
        out += ",\"label\":";
        appendJsonString(out, outcomeLabel(e->outcome));
        out += '}';
    } else {
        out += "null";
    }
    out += ",\"evidence\":";
    out += e ? toJson(*e) : "null";
    out += '}';
}

}  // namespace

std::string reportJson(const UrlList& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        // The comma goes before every row but the first, so none trails; an empty list becomes
        // "[]".
        out += i ? ",\n" : "\n";
        appendRow(out, list.rows[i]);
    }
    out += list.rows.empty() ? "]\n" : "\n]\n";
    return out;
}
