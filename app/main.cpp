#include <cstring>
#include <iostream>

#include "app/CSandelApp.h"
#include "app/command_line.h"
#include "app/headless.h"

int main(int argc, char** argv) {
    // The commands run without any display: no GUI platform is loaded.
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) return runCheckCommand(argc, argv);
    // `Tarnwell history` dispatches here (runHistoryCommand), like check: before the window's
    // options are looked at, so that it answers its own --help.
    if (auto status = handleWindowOptions({argv + 1, argv + argc}, std::cout, std::cerr)) return *status;
    CSandelApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.exec();
}
