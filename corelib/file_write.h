#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Writes all of `bytes` to `fd`, going on after interruptions and short writes. On false, errno
// holds the reason.
bool writeAll(int fd, std::string_view bytes);

// The standard descriptor, 1 or 2, whose open file `path` reaches: /dev/stdout, /proc/self/fd/2, a
// link to either, or the very file standard output was redirected to. Nothing when it reaches
// neither (or nothing at all).
std::optional<int> standardStreamAt(const std::string& path);

// Writes `bytes` as the file `path` the way a shell's redirection reaches it, without ever leaving a
// regular file half-written:
// - a path that reaches standard output or standard error (standardStreamAt) is written to that
//   descriptor: replacing the file behind it would drop what the program wrote there before;
// - a symbolic link is followed, and a dangling one creates the file it names;
// - a regular file (or a new one) is written to a temporary file beside it, flushed to disk and
//   renamed over it, so what was there is either replaced whole or left as it was; a replaced file
//   keeps its permission bits, a new one gets `newFileMode` less the umask;
// - anything else that exists (a device, a FIFO, a socket) is opened and written directly.
// nullopt on success, else the system's reason.
std::optional<std::string> writeFileThrough(const std::string& path, std::string_view bytes, mode_t newFileMode = 0666);
