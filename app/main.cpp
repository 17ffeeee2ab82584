// The window's program: Tarnwell runs the commands itself and hands anything else over to this one.
#include <algorithm>
#include <iostream>
#include <string_view>

#include "app/CSandelApp.h"
#include "app/command_line.h"
#include "panel/RunSettings.h"

int main(int argc, char** argv) {
    if (auto status = handleWindowOptions({argv + 1, argv + argc}, std::cout, std::cerr)) return *status;
    const bool engine = std::find(argv + 1, argv + argc, std::string_view("--engine")) != argv + argc;
    CSandelApp app(argc, argv);
    runSettings().engineThisSession = engine;
    if (!app.InitInstance()) return 1;
    return app.exec();
}
