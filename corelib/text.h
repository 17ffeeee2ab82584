#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The C library's atoi reading without its undefined overflow: leading white space, an optional
// sign, then decimal digits up to the first other character; no digit gives 0. Saturates.
int atoiLike(std::string_view text);

// Byte-level text rules shared by every part of the program. Only ASCII letters are ever folded:
// every other byte, those of double-byte characters included, stays as it is.

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// White space as the C library's isspace sees it in the "C" locale.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// White space as HTML sees it: the C set without the vertical tab.
inline bool isHtmlSpace(char c) { return c != '\v' && isAsciiSpace(c); }
inline bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of a hexadecimal digit in either case; -1 for any other character.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Appends the byte as a URL writes it escaped: "%" and two upper-case hexadecimal digits.
inline void appendPercentEscape(std::string& out, unsigned char c) {
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kUpperHex[c >> 4]);
    out.push_back(kUpperHex[c & 15]);
}

// The letters A to Z made small.
std::string lowerAscii(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);
// Position of `needle` in `haystack` from `from`, ASCII letters compared without case; npos when absent.
std::size_t findIgnoreCase(std::string_view haystack, std::string_view needle, std::size_t from = 0);
// `s` without white space (isAsciiSpace) at either end.
std::string_view trimAsciiSpace(std::string_view s);

// Appends `bytes` as UTF-8, each byte that does not belong to a well-formed sequence becoming U+FFFD.
void appendValidUtf8(std::string& out, std::string_view bytes);
std::string validUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// Converts `bytes` from `charset` (a name iconv knows) to UTF-8 in `out`; bytes the charset cannot read
// become U+FFFD. False, with `out` untouched, when the charset is unknown.
bool convertToUtf8(std::string_view bytes, std::string_view charset, std::string& out);
// UTF-8 text in `charset` (an iconv name); false when the converter is missing or a character has no
// place in it.
bool convertFromUtf8(std::string_view utf8, std::string_view charset, std::string& out);
