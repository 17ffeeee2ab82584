#pragma once

#include <string>
#include <vector>

// A program run to its end with standard input on /dev/null and both outputs captured.
struct ProgramRun {
    int status = -1;  // exit code; -1 when it did not exit by itself (or could not start)
    std::string out;
    std::string err;
};

// `env` replaces the environment. A run that has not ended after a minute is killed (a guard
// against a hung child only) and fails the current test.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env);

// This process's environment without any display or Qt platform, with HOME at `home` and no XDG
// folder variables: what a headless machine gives a program, with user folders of the test's own.
std::vector<std::string> displaylessEnvironment(const std::string& home);
