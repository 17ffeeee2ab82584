#pragma once

#include "list/url_list.h"

// The straightforward duplicate removal: for each row still in the list, delete every row below it
// with the same partner URL and go on with the row that moves into its place. Quadratic in the row
// count; kept as the baseline the benchmark measures against and the reference the tests compare to.
inline int removeDuplicateRowsQuadratic(UrlList& list) {
    int removed = 0;
    for (std::size_t top = 0; top < list.rows.size(); ++top) {
        const std::string key = list.rows[top].partner;
        for (std::size_t below = top + 1; below < list.rows.size();) {
            if (list.rows[below].partner == key) {
                list.rows.erase(list.rows.begin() + static_cast<std::ptrdiff_t>(below));
                ++removed;
            } else {
                ++below;
            }
        }
    }
    return removed;
}
