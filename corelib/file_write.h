#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// Writes all of `bytes` to `fd`, going on after interruptions and short writes. On false, errno
// holds the reason.
bool writeAll(int fd, std::string_view bytes);

// Writes `bytes` as the file `path` the way a shell's redirection reaches it, without ever leaving a
// regular file half-written:
// - a symbolic link is followed, and a dangling one creates the file it names;
// - a regular file (or a new one) is written to a temporary file beside it, flushed to disk and
//   renamed over it, so what was there is either replaced whole or left as it was; a replaced file
//   keeps its permission bits, a new one gets `newFileMode` less the umask;
// - anything else that exists (a device, a FIFO, a socket) is opened and written directly.
// nullopt on success, else the system's reason.
std::optional<std::string> writeFileThrough(const std::string& path, std::string_view bytes, mode_t newFileMode = 0666);
