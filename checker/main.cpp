#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "checker/ostrel.h"

int main(int argc, char** argv) {
    // A peer or a reader that goes away must end a write with an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const int exitCode = runOstrel(args, std::cout, std::cerr);
    // Everything is released and the verdict is flushed; the TLS library's exit-time clean-up would
    // only add to the cost of each of the many short runs.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(exitCode);
}
