/*
 * Names the default history file and makes the folders that lead to a history path.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "corelib/xdg.h"
#include "history/history_store.h"

std::string defaultHistoryPath() { return xdgBaseFolder("XDG_DATA_HOME", ".local/share") + "/Tarnwell/history.sqlite"; }

Failure makeHistoryFolder(const std::string& filePath) {
    const std::size_t last = filePath.rfind('/');
    // A bare file name or a file directly under the root needs no folder.
    if (last == std::string::npos || last == 0) return std::nullopt;
    // mkdir makes one level at a time, so the walk goes from the top down: /a/b/h.sqlite makes /a,
    // then /a/b. Levels already there answer EEXIST and are passed over.
    for (std::size_t pos = filePath.find('/', 1); pos != std::string::npos && pos <= last;
         pos = filePath.find('/', pos + 1)) {
        const std::string folder = filePath.substr(0, pos);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "The folder " + folder + " for the history cannot be made (" + std::strerror(errno) + ").";
    }
    return std::nullopt;
}
