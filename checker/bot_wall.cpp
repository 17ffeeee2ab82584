#include "checker/bot_wall.h"

#include <algorithm>

#include "corelib/text.h"

namespace {

// Marks that the common bot walls leave in their challenge pages; a partner page carries none.
constexpr std::string_view kBodyMarks[] = {
    "/cdn-cgi/challenge-platform/",
    "<title>just a moment...</title>",
    "cf-browser-verification",
    "_cf_chl_opt",
    "<title>attention required! | cloudflare</title>",
    "captcha-delivery.com",
    "_incapsula_resource",
    "<title>ddos-guard</title>",
};
constexpr std::string_view kHeaderMarks[] = {"cf-mitigated: challenge", "x-datadome:"};
// A challenge page is small and says what it is near its top.
constexpr std::size_t kLookBytes = 64 * 1024;

}  // namespace

bool looksLikeBotWall(std::string_view headers, std::string_view body) {
    for (std::string_view mark : kHeaderMarks)
        if (findIgnoreCase(headers, mark) != std::string_view::npos) return true;
    body = body.substr(0, std::min(body.size(), kLookBytes));
    for (std::string_view mark : kBodyMarks)
        if (findIgnoreCase(body, mark) != std::string_view::npos) return true;
    return false;
}
