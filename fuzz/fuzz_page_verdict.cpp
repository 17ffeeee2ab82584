// A response body through the page text into the link verdict. Input: the own URL, LF, then the body.
#include <algorithm>

#include "checker/link_verdict.h"
#include "checker/page_text.h"
#include "corelib/checker_protocol.h"
#include "fuzz/fuzz_support.h"

namespace {

std::size_t countOf(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

void checkPageText(std::string_view body, std::string_view page) {
    require(page.find('\0') == std::string_view::npos);
    require(countOf(page, '\n') <= countOf(body, '\n'));
    require(page.size() <= body.size() + countOf(body, '\n'));
    // CR only as the first half of a line end, and every line end whole.
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\r') require(i + 1 < page.size() && page[i + 1] == '\n');
        if (page[i] == '\n') require(i > 0 && page[i - 1] == '\r');
    }
    // A body without zero bytes loses nothing but its CRs.
    if (body.find('\0') == std::string_view::npos)
        require(page.size() - countOf(page, '\r') == body.size() - countOf(body, '\r'));
}

void checkVerdict(std::string_view page, std::string_view ownUrl) {
    const int verdict = linkVerdict(page, ownUrl);
    const bool found = page.find(ownUrl) != std::string_view::npos;
    require(verdict == VERDICT_LINKED || verdict == VERDICT_NOT_FOUND || verdict == VERDICT_NOFOLLOW);
    require((verdict == VERDICT_NOT_FOUND) == !found);
    if (verdict == VERDICT_NOFOLLOW) require(page.find(NOFOLLOW_MARKER) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body = bytesOf(data, size);
    const std::string_view ownUrl = takeLine(body);
    const std::string page = pageTextOf(body);
    checkPageText(body, page);
    checkVerdict(page, ownUrl);
    require(bodyVerdict(body, ownUrl) == linkVerdict(page, ownUrl));
    return 0;
}
