#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "list/url_list.h"

// The full report: every row with its four cells and its evidence, as CSV for spreadsheet
// programs: UTF-8 with a byte-order mark, CR LF line ends, fields quoted as RFC 4180 says.
std::string reportCsv(const UrlList& list);

// The report's formats; a report's path chooses one by its extension.
enum class ReportFormat { Csv, Xlsx, Json };

// ".xlsx" and ".json" in any letter case; "-" (standard output) and every other path is CSV.
ReportFormat reportFormatFor(std::string_view path);

// The same table as an Excel workbook: header row frozen, an autofilter over the table, http and
// https URLs as hyperlinks, the result cells coloured as the window colours them, numbers as numbers.
// Text cells are strings, never formulas, and keep the CSV's leading ' before = + - @, so that a CSV
// saved from the sheet stays safe. Fills `bytes`; on failure the reason.
std::optional<std::string> reportXlsx(const UrlList& list, std::string& bytes);

// One JSON array (UTF-8), an object per row: row, partner, own, verdict, outcome {code, label} and the
// evidence record as the checker wrote it; null where a row has none. Values stay as they are: this
// is data for programs, not a table a spreadsheet opens.
std::string reportJson(const UrlList& list);

// The report in the format `path` asks for; on failure the reason, and `bytes` is not to be written.
std::optional<std::string> reportFor(std::string_view path, const UrlList& list, std::string& bytes);
