#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A child process whose standard output and standard error both go into one pipe.
struct ChildProcess {
    pid_t pid = -1;
    int outFd = -1;    // read end of the pipe, close-on-exec, owned by the caller
    int extraFd = -1;  // read end of the side channel when one was asked for, else -1
};

// The descriptor number a side channel has in the child.
inline constexpr int kSideChannelFd = 3;

// Starts `path` directly (no shell) with `args` as argv[1..]; stdin is inherited. The child holds
// no other descriptor than stdin and the pipe as stdout and stderr, so no read loop waits for
// another child; it starts with an empty signal mask and SIGPIPE at its default. Empty when the
// pipe or the process cannot be made (a missing or non-executable `path` included).
// With `sideChannelEnv` (a variable name), the child also gets the write end of a second pipe as
// descriptor kSideChannelFd, and that variable set to its number in its environment.
std::optional<ChildProcess> spawnWithPipe(const std::string& path, const std::vector<std::string>& args,
                                          const char* sideChannelEnv = nullptr);

// Reaps the child so that no zombie is left behind; blocks until it has exited.
void reapChild(pid_t pid);
