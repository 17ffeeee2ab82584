/*
 * Holds the shared counter, created at zero on first use.
 */
#include "run/active_checks.h"

std::atomic<std::int32_t>& activeChecks() {
    static std::atomic<std::int32_t> count{0};
    return count;
}
