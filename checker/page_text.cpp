#include "checker/page_text.h"

#include <algorithm>

std::string pageTextOf(std::string_view body) {
    std::string page;
    // Every LF grows by one byte; sizing for that up front keeps a 20 MB page from being copied.
    page.reserve(body.size() + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')));

    std::size_t pieceBytes = 0;  // kept bytes of the current piece; a dropped CR takes no room
    bool cutByZero = false;
    for (char c : body) {
        if (c == '\r') continue;
        if (c == '\0') cutByZero = true;
        if (!cutByZero) {
            if (c == '\n')
                page += "\r\n";
            else
                page += c;
        }
        if (c == '\n' || ++pieceBytes == PAGE_PIECE_BYTES) {
            pieceBytes = 0;
            cutByZero = false;
        }
    }
    return page;
}
