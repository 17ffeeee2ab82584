#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "list/url_list.h"

// The report's table, shared by its formats (list/report.cpp).

// The column names, in order.
std::vector<std::string> reportHeader();
// A row's cells, UTF-8 (GBK cells decoded), as the program made them: not yet made safe for spreadsheets.
std::vector<std::string> reportFields(const UrlRow& row);
// Whether the column holds numbers the program writes itself; every other cell may carry text from a
// page or the list.
bool reportNumberColumn(std::size_t column);
