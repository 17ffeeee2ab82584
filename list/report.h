#pragma once

#include <string>

#include "list/url_list.h"

// The full report: every row with its four cells and its evidence, as CSV for spreadsheet
// programs: UTF-8 with a byte-order mark, CR LF line ends, fields quoted as RFC 4180 says.
std::string reportCsv(const UrlList& list);
