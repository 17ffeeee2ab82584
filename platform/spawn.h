#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A child process whose standard output and standard error both go into one pipe.
struct ChildProcess {
    pid_t pid = -1;
    int outFd = -1;  // read end of the pipe, close-on-exec, owned by the caller
};

// Starts `path` directly (no shell) with `args` as argv[1..]; stdin is inherited. The pipe is
// made close-on-exec, so no other child started at the same time inherits its write end.
// Empty when the pipe or the process cannot be made.
std::optional<ChildProcess> spawnWithPipe(const std::string& path, const std::vector<std::string>& args);

// Reaps the child so that no zombie is left behind; blocks until it has exited.
void reapChild(pid_t pid);
