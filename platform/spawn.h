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
// another child; it starts with an empty signal mask, SIGPIPE at its default and in a process group
// of its own. Empty when the
// pipe or the process cannot be made (a missing or non-executable `path` included).
// The child never inherits `channelVariable` (a variable name) from this process's environment: a
// stray value there would send the child's side output into its verdict pipe or onto a terminal.
// With `openChannel`, the child gets the write end of a second pipe as descriptor kSideChannelFd
// and that variable set to its number.
// `environment` entries ("NAME=value") are set in the child in place of any inherited value.
std::optional<ChildProcess> spawnWithPipe(const std::string& path, const std::vector<std::string>& args,
                                          const char* channelVariable = nullptr, bool openChannel = false,
                                          const std::vector<std::string>& environment = {});

// A child that reads messages on descriptor kSideChannelFd and writes them on kSideChannelFd + 1 (a
// browser on its DevTools pipe).
struct ChildWithChannels {
    pid_t pid = -1;
    int writeFd = -1;  // what is written here, the child reads on kSideChannelFd; close-on-exec
    int readFd = -1;   // what the child writes on kSideChannelFd + 1 arrives here; close-on-exec
};

// Starts `path` like spawnWithPipe, with `outputFd` (the caller's, e.g. /dev/null) as stdout and
// stderr and the two channels as descriptors 3 and 4. Empty when it cannot be started.
std::optional<ChildWithChannels> spawnWithChannels(const std::string& path, const std::vector<std::string>& args,
                                                   int outputFd);

// Reaps the child so that no zombie is left behind; blocks until it has exited.
void reapChild(pid_t pid);
