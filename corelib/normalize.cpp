#include "corelib/normalize.h"

#include "corelib/text.h"

namespace {

// One left-to-right pass; what a removal joins is not looked at again ("hthttp://tp://" keeps "http://").
std::string removeEvery(std::string_view text, std::string_view piece) {
    std::string out;
    out.reserve(text.size());
    std::string_view::size_type from = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, from)) {
        out.append(text.substr(from, at - from));
        from = at + piece.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::string NormalizeUrl(std::string_view url) {
    const std::string lower = lowerAscii(std::string(url));
    // The secure scheme goes too: an own URL typed with it would otherwise never match a page
    // that links the site by plain "http://" or without a scheme.
    return removeEvery(removeEvery(removeEvery(lower, "http://"), "https://"), "www.");
}
