// Tarnwell: the commands run in this program, which loads no GUI library; anything else opens the
// window, a program of its own installed beside the checker.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/headless.h"
#include "corelib/CCore.h"
#include "history/history_command.h"
#include "panel/RunSettings.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) return runCheckCommand(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "history") == 0)
        return runHistoryCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    if (auto status = handleWindowOptions({argv + 1, argv + argc}, std::cout, std::cerr)) return *status;
    // The window keeps the name it was started by, and with it its arguments.
    const std::string window = helperPathIn(CCore::getAppPath(), kWindowProgram);
    ::execv(window.c_str(), argv);
    std::cerr << "Tarnwell: cannot open the window (" << window << "): " << std::strerror(errno) << "\n";
    return 1;
}
