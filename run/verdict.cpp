#include "run/verdict.h"

#include <climits>

#include "app/messages.h"

namespace {
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// atoi skips what isspace() accepts in the C locale, which is more than the right trim removes.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int readVerdict(std::string_view output) {
    while (!output.empty() && isTrimmed(output.back())) output.remove_suffix(1);

    std::size_t i = 0;
    while (i < output.size() && isSpace(output[i])) ++i;
    bool negative = false;
    if (i < output.size() && (output[i] == '+' || output[i] == '-')) negative = output[i++] == '-';

    // Accumulated as a negative number so that INT_MIN is reachable without overflow.
    long long value = 0;
    for (; i < output.size() && isDigit(output[i]); ++i) {
        value = value * 10 - (output[i] - '0');
        if (value < INT_MIN) {
            value = INT_MIN - 1LL;  // saturated; further digits change nothing
        }
    }
    if (negative) return value < INT_MIN ? INT_MIN : static_cast<int>(value);
    return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

VerdictMessage mapVerdict(int verdict) {
    switch (verdict) {
        case 1:
            return {UM_CHECK_OK, 0};
        case -1:
            return {UM_CHECK_FAILED, REASON_NOT_FOUND};
        case -2:
            return {UM_CHECK_FAILED, REASON_BAD_DOMAIN};
        case -3:
            return {UM_CHECK_FAILED, REASON_NOFOLLOW};
        default:
            return {UM_CHECK_FAILED, REASON_UNREACHABLE};
    }
}
