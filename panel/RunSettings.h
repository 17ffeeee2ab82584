#pragma once

#include <string>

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
