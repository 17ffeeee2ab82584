#pragma once

#include <string>
#include <string_view>

// The process-wide run parameters. Loaded when the panel is created, saved when it is destroyed,
// written only on the user-interface thread.
struct RunSettings {
    std::string importPath;   // "fileurls"
    std::string myUrl;        // "myurl"
    std::string ignoreKeys;   // "keypass", lower-cased when taken from the panel
    int threadCount = 0;      // "threadcount", 1 to 30 during a run
    bool withMyUrl = false;   // "withmyurl"
    std::string appDir;       // the program's folder, ending in "/"
    std::string checkerPath;  // appDir + "Ostrel": set once before any check can start
};

RunSettings& runSettings();

// The run parameters as both the window and the headless command read them.
inline constexpr int kMinThreads = 1;
inline constexpr int kMaxThreads = 30;
// The checker program beside this one in `appDir` (ending in "/").
std::string checkerPathIn(const std::string& appDir);
// Ignore keys as the user typed them, in the form the import matches them: lower-cased.
std::string ignoreKeysFrom(std::string_view typed);
