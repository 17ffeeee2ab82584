#pragma once

#include <string>

// What tests/support/read_workbook.py reads from the .xlsx file at `path`: JSON text with the first
// sheet's cells, hyperlinks, pane, autofilter and columns; empty when the file is no readable workbook.
std::string readWorkbook(const std::string& path);
