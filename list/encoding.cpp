#include "list/encoding.h"

#include <algorithm>

namespace {

constexpr std::string_view kUtf8FullStop = "\xE3\x80\x82";

bool allAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}


// A plain byte comparison is enough here: in valid UTF-8 a match cannot begin inside another
// character.
void replaceUtf8FullStops(std::string& text) {
    std::string::size_type at = text.find(kUtf8FullStop);
    if (at == std::string::npos) return;
    std::string::size_type out = at;
    while (at < text.size()) {
        if (text.compare(at, kUtf8FullStop.size(), kUtf8FullStop) == 0) {
            text[out++] = '.';
            at += kUtf8FullStop.size();
        } else {
            text[out++] = text[at++];
        }
    }
    text.resize(out);
}

// Length of the GB18030 character starting at `at`: 1 (ASCII or a stray byte), 2 or 4.
std::size_t gbCharLength(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x81 || lead == 0xFF || at + 1 >= text.size()) return 1;
    const unsigned char second = byte(at + 1);
    // A digit as second byte marks the four-byte form; when the text ends too early, the lead
    // counts as a stray byte.
    if (second >= 0x30 && second <= 0x39) return at + 3 < text.size() ? 4 : 1;
    return (second >= 0x40 && second != 0x7F && second != 0xFF) ? 2 : 1;
}

void replaceGbFullStops(std::string& text) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = gbCharLength(text, at);
        // In B0 A1 A3 41 the walk takes B0 A1, then A3 41, so the A1 A3 in the middle is not
        // matched.
        if (length == 2 && text[at] == '\xA1' && text[at + 1] == '\xA3') {
            text[out++] = '.';
        } else {
            for (std::size_t i = 0; i < length; ++i) text[out++] = text[at + i];
        }
        at += length;
    }
    text.resize(out);
}

}  // namespace


void replaceFullStops(std::string& text) {
    if (allAscii(text)) return;
    if (isValidUtf8(text))
        replaceUtf8FullStops(text);
    else
        replaceGbFullStops(text);
}

std::string cellUtf8(const std::string& bytes) {
    if (isValidUtf8(bytes)) return bytes;
    std::string text;
    // Should the system lack the converter, replacement characters are better than Latin-1 garbage.
    if (!convertToUtf8(bytes, "GB18030", text)) text = validUtf8(bytes);
    return text;
}
