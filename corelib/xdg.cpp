/*
 * Builds a base folder path from environment variables, touching no files.
 */
#include "corelib/xdg.h"

#include <cstdlib>

std::string xdgBaseFolder(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    // With HOME unset, ".cache" gives "/.cache".
    return std::string(home ? home : "") + "/" + homeRelative;
}
