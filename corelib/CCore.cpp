/*
 * Keeps settings as text in an in-memory map and writes the whole map back to one file on every
 * change. Typed getters and savers all go through the string pair, so numbers and flags are only
 * conversions of stored text. Calling autoFileConfig first makes the getters see saved values; a
 * saver called without it merges the file in before writing.
 */
#include "corelib/CCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "corelib/file_write.h"
#include "corelib/settings_format.h"
#include "corelib/xdg.h"

namespace {

std::string configDir() { return xdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/Tarnwell"; }

void makeDirs(const std::string& path) {
    // Creates each parent in turn, then the full path when find returns npos: "/a/b" makes "/a",
    // then "/a/b". Results are ignored, since an existing folder also makes mkdir fail.
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
}

}  // namespace

std::string CCore::configFilePath() { return configDir() + "/Tarnwell.conf"; }

namespace {
std::optional<std::map<std::string, std::string>> readSettingsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return settings_format::parse(text.str());
}
}  // namespace

void CCore::autoFileConfig() {
    makeDirs(configDir());
    // File values replace the map here; if the file can't be opened, save() creates it.
    if (auto values = readSettingsFile(configFilePath()))
        m_values = std::move(*values);
    else
        save();
    m_loaded = true;
}

std::string CCore::getConfigStr(const std::string& key) const {
    auto it = m_values.find(key);
    return it == m_values.end() ? std::string() : it->second;
}

int CCore::getConfigInt(const std::string& key) const {
    const std::string text = getConfigStr(key);
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // Text without leading digits or outside int's range gives 0, but trailing text is ignored:
    // "12px" gives 12.
    if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

bool CCore::getConfigB(const std::string& key) const { return getConfigInt(key) != 0; }

void CCore::saveConfigStr(const std::string& key, const std::string& value) {
    m_values[key] = value;
    save();
}

void CCore::saveConfigInt(const std::string& key, int value) { saveConfigStr(key, getStrInt(value)); }

void CCore::saveConfigB(const std::string& key, bool value) { saveConfigStr(key, value ? "1" : "0"); }

void CCore::save() {
    // An instance that never loaded must not wipe what others saved: its values go over the file's.
    if (!m_loaded) {
        // merge keeps keys already in the map, so the value just set wins over the file's.
        if (auto saved = readSettingsFile(configFilePath())) m_values.merge(*saved);
        m_loaded = true;
    }
    makeDirs(configDir());
    // Nothing is reported: an unwritable store just keeps the old values.
    (void)writeFileThrough(configFilePath(), settings_format::serialize(m_values), 0600);
}

std::string CCore::getAppPath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    // readlink adds no terminator, so the length comes from n.
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

std::string CCore::getStrInt(int value) { return std::to_string(value); }

std::string CCore::getFg(std::string_view text, char separator, int index) {
    if (index < 0) return {};
    size_t start = 0;
    // Skips `index` separators: for "a;b;c" and index 1, start becomes 2 and end 3, giving "b".
    for (int field = 0; field < index; ++field) {
        size_t sep = text.find(separator, start);
        if (sep == std::string_view::npos) return {};
        start = sep + 1;
    }
    size_t end = text.find(separator, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}
