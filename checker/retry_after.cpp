/*
 * Finds the first Retry-After line in a block of raw header lines and turns its value into a wait,
 * trying a whole number of seconds first and a date second.
 */
#include "checker/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string>

#include "corelib/text.h"

std::optional<std::chrono::seconds> retryAfterOf(std::string_view headers) {
    constexpr std::string_view kName = "retry-after:";
    for (std::size_t start = 0; start < headers.size();) {
        std::size_t end = headers.find('\n', start);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(start, end - start);
        start = end + 1;
        if (!startsWithIgnoreCase(line, kName)) continue;
        std::string_view value = trimAsciiSpace(line.substr(kName.size()));
        long seconds = 0;
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // The number must fill the value, or a date such as "30 Oct 2030" would pass for 30
        // seconds.
        if (error == std::errc() && stop == value.data() + value.size() && seconds >= 0)
            return std::chrono::seconds(seconds);
        const time_t when = curl_getdate(std::string(value).c_str(), nullptr);
        // The first such header decides; a later one is not tried.
        if (when == -1) return std::nullopt;
        return std::chrono::seconds(std::max<long>(0, static_cast<long>(when - std::time(nullptr))));
    }
    return std::nullopt;
}
