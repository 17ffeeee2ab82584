#include "list/clean.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Keeps the rows flagged in `keep`, in order, with one move per kept row.
int keepFlagged(UrlList& list, const std::vector<char>& keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) list.rows[kept] = std::move(list.rows[i]);
        ++kept;
    }
    const auto removed = static_cast<int>(list.rows.size() - kept);
    list.rows.resize(kept);
    return removed;
}

}  // namespace

int removeDuplicateRows(UrlList& list) {
    std::vector<char> keep(list.rows.size());
    {
        // The set views the partner texts in place; it is gone before any row moves.
        std::unordered_set<std::string_view> seen;
        seen.reserve(list.rows.size());
        for (std::size_t i = 0; i < list.rows.size(); ++i) keep[i] = seen.insert(list.rows[i].partner).second;
    }
    return keepFlagged(list, keep);
}

int removeInvalidRows(UrlList& list) {
    return static_cast<int>(std::erase_if(list.rows, [](const UrlRow& row) { return row.invalid(); }));
}
