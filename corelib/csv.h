#pragma once

#include <string>
#include <vector>

// Appends one CSV record and its CR LF line end; fields with commas, quotes or line breaks are
// quoted as RFC 4180 says, so spreadsheet programs read them back whole.
void appendCsvRecord(std::string& out, const std::vector<std::string>& fields);

// Whether a spreadsheet reads a cell that starts with `first` as a formula: = + - @, tab and CR.
bool formulaLead(char32_t first);

// A cell of text from outside (a partner's page, the user's list) as a spreadsheet must get it: one
// that would start a formula gets a leading ' and stays text. "=HYPERLINK(...)" in an anchor would
// otherwise be live in the sheet. Only for tables meant for spreadsheets, never the list's own exports.
std::string spreadsheetText(std::string text);
