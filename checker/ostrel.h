#pragma once

#include <ostream>
#include <span>
#include <string>

#include "checker/check_limits.h"

inline constexpr const char* START_UP_FAILURE = "Fatal Error: MFC initialization failed";

bool startHttpFramework();
void stopHttpFramework();

struct RunOptions {
    CheckLimits limits;
    // The framework's global set-up and its end; replaced only to exercise a failed start-up.
    bool (*startUp)() = &startHttpFramework;
    void (*shutDown)() = &stopHttpFramework;
};

// The whole of Ostrel: `args` are the command-line arguments after the program name; only the
// first is read. Writes exactly one verdict line to `out` and returns 0, or, when the framework
// cannot start, the start-up failure line to `err` and returns 1.
int runOstrel(std::span<const std::string> args, std::ostream& out, std::ostream& err, const RunOptions& options = {});
