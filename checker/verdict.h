#pragma once

// Ostrel's verdict codes. Any other value is the HTTP status the probe received.
enum : int {
    VERDICT_LINKED = 1,
    VERDICT_NOT_FOUND = -1,
    VERDICT_BAD_DOMAIN = -2,
    VERDICT_NOFOLLOW = -3,
    VERDICT_NO_ARGUMENT = -11,
    VERDICT_NO_SESSION = -12,
};
