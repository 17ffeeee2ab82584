#pragma once

#include <string>
#include <string_view>

#include "list/url_list.h"

// The export kinds, as the panel's buttons and the export messages name them.
enum : int {
    EXPORT_ALL = 0,
    EXPORT_VALID = 1,
    EXPORT_INVALID = 2,
    EXPORT_URLS = 10,
};

// Whether an export of `kind` writes this row: the valid kind takes
// "OK" rows, the invalid kind rows that are neither pending nor "OK", every other kind all rows.
bool exportTakes(const UrlRow& row, int kind);

// The bytes of an export: one line per row taken, in list order, each ending in CR LF. The full
// line "number,partner,own,result" when `withMyUrl` is on (except for EXPORT_URLS), else the partner
// URL alone. Cells are written unchanged. `lines` receives the number of lines.
std::string exportText(const UrlList& list, int kind, bool withMyUrl, int& lines);
