#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Times in the history are whole seconds since 1970-01-01 UTC.

// "2026-11-16T08:00:00Z"
std::string isoUtc(std::int64_t seconds);
// "2026-11-16"
std::string dayUtc(std::int64_t seconds);
// The first second of a day written YYYY-MM-DD (UTC); none for anything else, impossible dates included.
std::optional<std::int64_t> parseDayUtc(std::string_view text);
// Now, for records made by the caller.
std::int64_t nowUtc();
