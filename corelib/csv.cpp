/*
 * Appends CSV text to a string the caller owns. Formula marking is a separate step that
 * appendCsvRecord does not apply, so a table meant for a spreadsheet must pass its outside text
 * through spreadsheetText first.
 */
#include "corelib/csv.h"

namespace {

void appendField(std::string& out, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        // A quote inside a quoted field is doubled: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

void appendCsvRecord(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        appendField(out, fields[i]);
    }
    out += "\r\n";
}

bool formulaLead(char32_t first) {
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

std::string spreadsheetText(std::string text) {
    if (!text.empty() && formulaLead(static_cast<unsigned char>(text.front()))) text.insert(0, 1, '\'');
    return text;
}
