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

// Starts `path` directly (no shell) with `args` as argv[1..]; stdin is inherited. The child holds
// no other descriptor than stdin and the pipe as stdout and stderr, so no read loop waits for
// another child; it starts with an empty signal mask and SIGPIPE at its default. Empty when the
// pipe or the process cannot be made (a missing or non-executable `path` included).
std::optional<ChildProcess> spawnWithPipe(const std::string& path, const std::vector<std::string>& args);

// Reaps the child so that no zombie is left behind; blocks until it has exited.
void reapChild(pid_t pid);
