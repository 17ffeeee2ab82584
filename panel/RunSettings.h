#pragma once

#include <string>
#include <string_view>
#include <vector>

// The process-wide run parameters. Loaded when the panel is created, saved when it is destroyed,
// written only on the user-interface thread.
struct RunSettings {
    std::string importPath;   // "fileurls"
    std::string myUrl;        // "myurl"
    std::string ignoreKeys;   // "keypass", lower-cased when taken from the panel
    int threadCount = 0;      // "threadcount", 1 to 30 during a run
    bool withMyUrl = false;   // "withmyurl"
    std::string appDir;       // the program's folder, ending in "/"
    std::string checkerPath;  // checkerPathIn(appDir): set once before any check can start
    std::string renderMode;   // "rendermode": never (or empty), missing or always
    int perHost = 0;          // "perhost": checks in flight against one server; 0: no limit
    std::string userAgent;    // "useragent": the User-Agent the checks send; empty for the checker's own
    int keepDays = -1;        // "keepdays": days of history kept after a run; 0: all, -1: the history's default
    std::string judge;        // "judge": text (or empty) or link
    std::string checkMethod;  // "checkmethod": process (or empty), one checker process a row, or engine
    std::vector<std::string> alsoOwn;  // "alsoown" (tab-separated): other own URLs whose links count
    std::vector<std::string> anchors;  // "anchors" (tab-separated): the agreed anchor texts; empty: any
    bool noRobots = false;             // "norobots": the partner servers' robots.txt is not read
    bool engineThisSession = false;  // `Tarnwell --engine`: the engine whatever checkMethod says; never saved
};

// Whether the window's checks run on the built-in engine instead of one checker process a row.
inline bool checksOnEngine(const RunSettings& s) { return s.engineThisSession || s.checkMethod == "engine"; }

RunSettings& runSettings();

// The run parameters as both the window and the headless command read them.
inline constexpr int kMinThreads = 1;
inline constexpr int kMaxThreads = 30;
// The checker for the program in `appDir` (ending in "/"): the one beside it, as in a build folder,
// else the installed one in the checker folder relative to it (../libexec/tarnwell), else the one
// beside it again (so a failure names the usual place).
std::string checkerPathIn(const std::string& appDir);
// The same lookup for any of the programs installed beside the checker (the window's).
std::string helperPathIn(const std::string& appDir, std::string_view name);
// The installed checker folder relative to the installed program's folder.
extern const char* const kInstalledCheckerDir;
// Ignore keys as the user typed them, in the form the import matches them: lower-cased.
std::string ignoreKeysFrom(std::string_view typed);
