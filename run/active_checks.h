#pragma once

#include <atomic>
#include <cstdint>

// Process-wide count of checks in flight. Raised after a worker thread runs and lowered when its
// result has been applied, both on the user-interface thread; workers never touch it.
std::atomic<std::int32_t>& activeChecks();
