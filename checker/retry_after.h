#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// The longest Retry-After a check waits out; a server that asks for more gets its answer counted.
inline constexpr std::chrono::seconds kLongestRetryAfter{30};

// The wait a reply's Retry-After asks for, from the header lines as received: delay-seconds, or an
// HTTP date (a date in the past asks for no wait). None without a usable header.
std::optional<std::chrono::seconds> retryAfterOf(std::string_view headers);
