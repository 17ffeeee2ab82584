#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Byte-level helpers shared by the extraction; only ASCII letters are folded, never other bytes.

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string asciiLowered(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);
// Position of `needle` in `haystack` from `from`, ASCII letters compared without case; npos when absent.
std::size_t findIgnoreCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
std::string_view trimAsciiSpace(std::string_view s);

// Appends `bytes` as UTF-8, each byte that does not belong to a well-formed sequence becoming U+FFFD.
void appendValidUtf8(std::string& out, std::string_view bytes);
std::string validUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);
