#pragma once

#include <map>
#include <string>
#include <string_view>

// The settings file is lines of key=value. Values may hold any byte: a backslash, line ends and
// other control bytes are escaped so that a value always stays on its line.
namespace settings_format {

std::string escape(std::string_view value);
std::string unescape(std::string_view text);
std::string serialize(const std::map<std::string, std::string>& values);
// Lines that do not parse are skipped: a damaged file loses those lines, never the rest.
std::map<std::string, std::string> parse(std::string_view text);

}  // namespace settings_format
