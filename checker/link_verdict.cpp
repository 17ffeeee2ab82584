#include "checker/link_verdict.h"

#include "corelib/checker_protocol.h"

int linkVerdict(std::string_view page, std::string_view ownUrl) {
    const std::size_t pos = page.find(ownUrl);
    if (pos == std::string_view::npos) return VERDICT_NOT_FOUND;
    if (pos <= LOOK_BEHIND_BYTES) return VERDICT_LINKED;

    const std::size_t end = page.find('>', pos);
    if (end == std::string_view::npos) return VERDICT_LINKED;  // the window would be empty
    const std::string_view window = page.substr(pos - LOOK_BEHIND_BYTES, end - pos + LOOK_BEHIND_BYTES);
    return window.find(NOFOLLOW_MARKER) == std::string_view::npos ? VERDICT_LINKED : VERDICT_NOFOLLOW;
}
