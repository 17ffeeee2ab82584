#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "checker/ostrel.h"

int main(int argc, char** argv) {
    // A peer or a reader that goes away must end a write with an error, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return runOstrel(args, std::cout, std::cerr);
}
