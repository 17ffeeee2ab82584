#pragma once

#include <cstdint>
#include <string_view>

// Why a check failed, as UM_CHECK_FAILED carries it.
enum : int {
    REASON_NOT_FOUND = 1,
    REASON_BAD_DOMAIN = 2,
    REASON_UNREACHABLE = 3,
    REASON_NOFOLLOW = 4,
};

// The checker's output read as its verdict: blanks, tabs, CR and LF trimmed on the right, then the
// leading decimal integer the way atoi reads it (leading white space, an optional sign, digits up
// to the first other character; 0 when there are none). Out-of-range numbers saturate.
int readVerdict(std::string_view output);

// The result message a verdict becomes: UM_CHECK_OK with 0, or UM_CHECK_FAILED with a reason.
struct VerdictMessage {
    int message;
    std::int32_t wParam;
};
VerdictMessage mapVerdict(int verdict);

// The verdict code a row's result text stands for, as the history keeps it: the checker's code, or
// for "访问超时!" the HTTP status the probe received when the evidence knows it (else 0).
int verdictOfResult(std::string_view result, int probeStatus);
