#include "checker/link_verdict.h"

#include <algorithm>
#include <cstring>

#include "checker/page_text.h"
#include "corelib/checker_protocol.h"

namespace {

bool holdsAny(std::string_view text, std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [&](char c) { return std::memchr(text.data(), c, text.size()) != nullptr; });
}

}  // namespace

int linkVerdict(std::string_view page, std::string_view ownUrl) {
    const std::size_t pos = page.find(ownUrl);
    if (pos == std::string_view::npos) return VERDICT_NOT_FOUND;
    if (pos <= LOOK_BEHIND_BYTES) return VERDICT_LINKED;

    const std::size_t end = page.find('>', pos);
    if (end == std::string_view::npos) return VERDICT_LINKED;  // the window would be empty
    const std::string_view window = page.substr(pos - LOOK_BEHIND_BYTES, end - pos + LOOK_BEHIND_BYTES);
    return window.find(NOFOLLOW_MARKER) == std::string_view::npos ? VERDICT_LINKED : VERDICT_NOFOLLOW;
}

int bodyVerdict(std::string_view body, std::string_view ownUrl) {
    using namespace std::string_view_literals;
    if (holdsAny(body, "\r\0"sv) || holdsAny(ownUrl, "\r\n\0"sv)) return linkVerdict(pageTextOf(body), ownUrl);
    // The page text is the body with CR LF for each LF: a match (which holds no line end) is the same,
    // moved on by one byte for every LF before it.
    const std::size_t pos = body.find(ownUrl);
    if (pos == std::string_view::npos) return VERDICT_NOT_FOUND;
    const std::size_t pagePos = pos + static_cast<std::size_t>(std::count(body.begin(), body.begin() + pos, '\n'));
    if (pagePos <= LOOK_BEHIND_BYTES) return VERDICT_LINKED;
    const std::size_t end = body.find('>', pos);
    if (end == std::string_view::npos) return VERDICT_LINKED;
    // The window reaches 20 page-text bytes back; a line end it cuts in half still parts the marker
    // (which holds none) as the whole line end does.
    std::size_t start = pos;
    for (std::size_t width = 0; width < LOOK_BEHIND_BYTES;) width += body[--start] == '\n' ? 2 : 1;
    const std::string_view window = body.substr(start, end - start);
    return window.find(NOFOLLOW_MARKER) == std::string_view::npos ? VERDICT_LINKED : VERDICT_NOFOLLOW;
}
