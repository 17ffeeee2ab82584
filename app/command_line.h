#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The window's own options, looked at before any QApplication exists so that they need no display:
// --help and --version print to `out` and give 0; an option starting with "--" that neither this
// program nor Qt knows prints a short usage to `err` and gives 2. Anything else (Qt's options such
// as -platform or --style=fusion among it) gives nothing: the window starts with the arguments.
std::optional<int> handleWindowOptions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The window's program, which Tarnwell starts for anything but a command.
inline constexpr const char* kWindowProgram = "Tarnwell-window";

// The program's version, from the build.
extern const char* const kTarnwellVersion;
