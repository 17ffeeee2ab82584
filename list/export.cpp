/*
 * Builds the text of a list export in memory. One pass over the rows adds up the exact size and a
 * second one writes the lines. Both ask the same row filter and use the same choice of line form,
 * so they must change together.
 */
#include "list/export.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool fullLine(int kind, bool withMyUrl) { return withMyUrl && kind != EXPORT_URLS; }

// The 3 counts the commas of the full line: "1,a.com,b.com,OK" is 13 bytes of cells plus 3, and 18
// with the line end.
std::size_t lineSize(const UrlRow& row, bool full) {
    std::size_t size = row.partner.size() + kLineEnd.size();
    if (full) size += row.number.size() + row.own.size() + row.result.size() + 3;
    return size;
}

}  // namespace

bool exportTakes(const UrlRow& row, int kind) {
    switch (kind) {
        case EXPORT_VALID:
            return row.valid();
        case EXPORT_INVALID:
            return row.invalid();
        // EXPORT_ALL, EXPORT_URLS and unknown kinds all end here.
        default:
            return true;
    }
}

std::string exportText(const UrlList& list, int kind, bool withMyUrl, int& lines) {
    const bool full = fullLine(kind, withMyUrl);
    std::size_t size = 0;
    for (const UrlRow& row : list.rows)
        if (exportTakes(row, kind)) size += lineSize(row, full);
    std::string out;
    out.reserve(size);
    lines = 0;
    for (const UrlRow& row : list.rows) {
        if (!exportTakes(row, kind)) continue;
        if (full) {
            out.append(row.number).append(1, ',').append(row.partner).append(1, ',');
            out.append(row.own).append(1, ',').append(row.result);
        } else {
            out.append(row.partner);
        }
        out.append(kLineEnd);
        ++lines;
    }
    return out;
}
