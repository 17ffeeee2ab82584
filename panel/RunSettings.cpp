#include "panel/RunSettings.h"

#include <unistd.h>

#include <filesystem>

#include "corelib/text.h"

// Set by the build from the install folders, so the lookup follows wherever they are configured.
const char* const kInstalledCheckerDir = TARNWELL_INSTALLED_CHECKER_DIR;

RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}

namespace {

// access() alone would take a folder named Ostrel for a program.
bool isProgram(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string helperPathIn(const std::string& appDir, std::string_view name) {
    const std::string beside = appDir + std::string(name);
    if (isProgram(beside)) return beside;
    const std::string installed =
        std::filesystem::path(appDir + kInstalledCheckerDir + "/" + std::string(name)).lexically_normal().string();
    if (isProgram(installed)) return installed;
    return beside;
}

std::string checkerPathIn(const std::string& appDir) { return helperPathIn(appDir, "Ostrel"); }

std::string ignoreKeysFrom(std::string_view typed) { return lowerAscii(std::string(typed)); }
