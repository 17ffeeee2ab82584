/*
 * Scans the window's arguments from left to right until one of them settles the outcome: help or
 * version text with 0, or an unknown two-dash option with 2. If none does, the empty result lets
 * the window start. The table of Qt options serves the scan twice, telling known names from
 * unknown ones and saying which of them use up the following argument.
 */
#include "app/command_line.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string_view>

// The header's extern declaration gives this constant external linkage; a namespace-level const
// without it would be visible in this source only.
const char* const kTarnwellVersion = TARNWELL_VERSION;

namespace {

const char* const kUsage =
    "usage: Tarnwell [--engine] [QT-OPTION]...  open the window\n"
    "       Tarnwell check LIST [OPTION]...     check a list without a window (see Tarnwell check --help)\n"
    "       Tarnwell history [OPTION]...        print the recorded checks (see Tarnwell history --help)\n"
    "       Tarnwell --help | --version\n";

// Follows kUsage for --help; the message for an unknown option prints kUsage alone.
const char* const kHelpDetails =
    "\n"
    "Tarnwell checks link exchanges: it visits every partner page of a list and reports whether it\n"
    "still links to your own URL and whether \"nofollow\" stands beside that link.\n"
    "\n"
    "  --engine     check on the built-in engine this session, not one Ostrel process a row\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "The window takes Qt's options, e.g. -platform offscreen, -style fusion, -reverse.\n"
    "See the manual pages Tarnwell(1) and Ostrel(1).\n";

// Qt's command-line options (QCoreApplication, QGuiApplication with its xcb platform, QApplication),
// which Qt also accepts with two dashes; `takesValue` ones consume the next argument.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
// A name absent from this table is refused when written with two dashes, and a wrong takesValue
// makes the scan skip or misread the argument after it.
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"geometry", true},
    {"title", true},           {"icon", true},
    {"display", true},         {"name", true},
    {"session", true},         {"style", true},
    {"stylesheet", true},      {"qmljsdebugger", false},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},           {"visual", true},
    {"ncols", true},           {"cmap", false},
};

// The Qt option `arg` names ("--style=fusion" names "style"), or nothing.
const QtOption* qtOption(std::string_view arg) {
    // Expects an argument of at least two characters starting with "-", which the caller's check
    // ensures. Without "=", find gives npos and substr keeps the whole rest as the name.
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    const std::string_view name = arg.substr(0, arg.find('='));
    auto it = std::find_if(std::begin(kQtOptions), std::end(kQtOptions),
                           [&](const QtOption& option) { return option.name == name; });
    return it == std::end(kQtOptions) ? nullptr : it;
}

}  // namespace

std::optional<int> handleWindowOptions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The first deciding argument wins: "--help --bogus" prints the help and gives 0, "--bogus
    // --help" gives 2.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            out << kUsage << kHelpDetails;
            return 0;
        }
        if (arg == "--version") {
            out << "Tarnwell " << kTarnwellVersion << "\n";
            return 0;
        }
        // The length test comes first so that arg[0] is never read from an empty argument.
        // --engine is passed over here because the Qt table does not hold it and it would be
        // refused below.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--engine") continue;
        const QtOption* option = qtOption(arg);
        if (option) {
            // Steps over the value, so in "-style --help" the second word counts as the style's
            // name; "--style=fusion" carries its value along and nothing is skipped.
            if (option->takesValue && arg.find('=') == std::string::npos) ++i;
        } else if (arg.starts_with("--")) {
            // Just two-dash names end here; an unknown "-foo" is passed over and the scan goes on.
            err << "Tarnwell: unknown option \"" << arg << "\"\n" << kUsage;
            return 2;
        }
    }
    return std::nullopt;
}
