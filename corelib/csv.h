#pragma once

#include <string>
#include <vector>

// Appends one CSV record and its CR LF line end; fields with commas, quotes or line breaks are
// quoted as RFC 4180 says, so spreadsheet programs read them back whole.
void appendCsvRecord(std::string& out, const std::vector<std::string>& fields);
