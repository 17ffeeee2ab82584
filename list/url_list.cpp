#include "list/url_list.h"

const std::string& UrlRow::cell(int column) const {
    switch (column) {
        case COL_NUMBER: return number;
        case COL_PARTNER: return partner;
        case COL_OWN: return own;
        default: return result;
    }
}

UrlRow& UrlList::append(std::string number, std::string partner, std::string own, std::string result) {
    UrlRow& row = rows.emplace_back();
    row.id = m_nextId++;
    row.number = std::move(number);
    row.partner = std::move(partner);
    row.own = std::move(own);
    row.result = std::move(result);
    return row;
}

int UrlList::indexOf(std::uint64_t id, int hint) const {
    if (hint >= 0 && hint < size() && rows[hint].id == id) return hint;
    // Rows only ever move up (removals), so the row can only be at or above its old place.
    int from = (hint >= 0 && hint < size()) ? hint : size() - 1;
    for (int i = from; i >= 0; --i)
        if (rows[i].id == id) return i;
    return -1;
}
