/*
 * Picks the mode from the first argument: "check" and "history" run as commands and return their
 * status, and anything else leads to the window, unless its options already settle the exit
 * status.
 */
#include <algorithm>
#include <cstring>
#include <string_view>
#include <iostream>
#include <string>
#include <vector>

#include "app/CSandelApp.h"
#include "app/command_line.h"
#include "app/headless.h"
#include "history/history_command.h"
#include "panel/RunSettings.h"

int main(int argc, char** argv) {
    // The commands run without any display: no GUI platform is loaded.
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) return runCheckCommand(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "history") == 0)
        return runHistoryCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    if (auto status = handleWindowOptions({argv + 1, argv + argc}, std::cout, std::cerr)) return *status;
    const bool engine = std::find(argv + 1, argv + argc, std::string_view("--engine")) != argv + argc;
    CSandelApp app(argc, argv);
    // Set before InitInstance(), so the session's choice is in place while the application starts
    // up.
    runSettings().engineThisSession = engine;
    if (!app.InitInstance()) return 1;
    return app.exec();
}
