/*
 * Converts between whole UTC seconds and ISO date text with the C++20 calendar types. Both
 * formatters take their date from the same two helpers, so the day text always equals the first
 * part of the full timestamp. Parsing goes the other way and yields midnight of the day.
 */
#include "history/time_text.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono;

// The floor rounds towards the past, so -1 falls on 1969-12-31 and not on 1970-01-01.
year_month_day dayOf(std::int64_t seconds) { return floor<days>(sys_seconds(std::chrono::seconds(seconds))); }

std::string dateText(const year_month_day& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

// Signs and blanks are refused. Overflow is not checked: the caller passes at most four
// characters.
std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string isoUtc(std::int64_t seconds) {
    const sys_seconds time{std::chrono::seconds(seconds)};
    const hh_mm_ss clock{time - floor<days>(time)};
    char text[16];
    std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return dateText(dayOf(seconds)) + text;
}

std::string dayUtc(std::int64_t seconds) { return dateText(dayOf(seconds)); }

std::optional<std::int64_t> parseDayUtc(std::string_view text) {
    // The length is tested first, which keeps the indexes and the substr calls below in range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto y = digits(text.substr(0, 4)), m = digits(text.substr(5, 2)), d = digits(text.substr(8, 2));
    if (!y || !m || !d) return std::nullopt;
    const year_month_day day{year(*y), month(static_cast<unsigned>(*m)), std::chrono::day(static_cast<unsigned>(*d))};
    // A year_month_day can hold an impossible date such as 2023-02-30; only ok() tells.
    if (!day.ok()) return std::nullopt;
    return sys_seconds(sys_days(day)).time_since_epoch().count();
}

std::int64_t nowUtc() { return floor<std::chrono::seconds>(system_clock::now()).time_since_epoch().count(); }
