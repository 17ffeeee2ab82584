#pragma once

#include <cstddef>
#include <string_view>

// Bytes before the own URL's first occurrence that the "nofollow" window reaches back.
inline constexpr std::size_t LOOK_BEHIND_BYTES = 20;
inline constexpr std::string_view NOFOLLOW_MARKER = "nofollow";

// The verdict for a page: VERDICT_NOT_FOUND when the own URL does not occur, VERDICT_NOFOLLOW when
// "nofollow" (this case only) stands in the window around its first occurrence, else VERDICT_LINKED.
// The window runs from 20 bytes before the match up to the first ">" at or after it, and is only
// looked at for a match at position 21 or later.
int linkVerdict(std::string_view page, std::string_view ownUrl);

// The verdict for a response body: linkVerdict(pageTextOf(body), ownUrl), without building the page
// text when it would only add a CR before every LF (no CR or zero byte in the body, none of CR, LF or
// zero in the own URL): the search then runs over the body, with page-text positions counted.
int bodyVerdict(std::string_view body, std::string_view ownUrl);
