/*
 * Turns a map of settings into escaped lines and back. serialize escapes both sides of a pair
 * before joining them with "=", and parse splits at raw line ends and the first raw "=" before it
 * unescapes, so an escaped separator is never taken for a real one. That order must stay the same
 * on both sides.
 */
#include "corelib/settings_format.h"

#include "corelib/text.h"

namespace settings_format {

namespace {
const char kHex[] = "0123456789abcdef";

// A key also escapes "=", which would end it early, and "#", which at the start of a line makes a comment.
std::string escapeText(std::string_view value, bool key) {
    std::string out;
    out.reserve(value.size());
    // Unsigned, so that bytes from 0x80 up do not count as below 0x20 and UTF-8 text passes
    // through unchanged.
    for (unsigned char c : value) {
        // Without this, a value holding the four characters \x41 would be read back as "A".
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f || (key && (c == '=' || c == '#'))) {
            out += "\\x";
            // High half first: a line feed, 0x0a, becomes \x0a.
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

std::string escape(std::string_view value) { return escapeText(value, false); }

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigitValue(text[i + 2]) >= 0 &&
                   hexDigitValue(text[i + 3]) >= 0) {
            // \x3d gives 3 * 16 + 13 = 61, which is "=".
            out += static_cast<char>(hexDigitValue(text[i + 2]) * 16 + hexDigitValue(text[i + 3]));
            i += 3;
        } else {
            out += '\\';  // a stray backslash stands for itself
        }
    }
    return out;
}

std::string serialize(const std::map<std::string, std::string>& values) {
    std::string out = "# Tarnwell settings\n";
    for (const auto& [key, value] : values) out += escapeText(key, true) + "=" + escape(value) + "\n";
    return out;
}

std::map<std::string, std::string> parse(std::string_view text) {
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // After a last line without a line end this is size + 1, which ends the loop.
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        // Only the first "=" splits, so a value may hold more of them bare; a repeated key keeps
        // its last value.
        values[unescape(line.substr(0, eq))] = unescape(line.substr(eq + 1));
    }
    return values;
}

}  // namespace settings_format
