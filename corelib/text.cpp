/*
 * Reads numbers, compares and searches without ASCII case, checks and repairs UTF-8, and converts
 * between charsets with iconv. The UTF-8 functions rest on nextInvalid: isValidUtf8 asks whether
 * it reaches the end, and appendValidUtf8 calls it again after each bad byte. Both converters open
 * a descriptor per call and leave closing it to a handle, so early returns release it too. They
 * treat bad input differently: convertToUtf8 marks it and goes on, convertFromUtf8 gives up.
 */
#include "corelib/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

int atoiLike(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    bool negative = false;
    // One sign at most is taken, so "+-5" finds no digit and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping in each round keeps the long long from overflowing however many digits follow.
        // The cap is 2147483648 because that is the size of INT_MIN: "-2147483648" stays exact and
        // longer negative numbers end there too.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    // Only a positive number can still be too large here: "2147483648" gives 2147483647.
    if (value > INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

std::size_t findIgnoreCase(std::string_view haystack, std::string_view needle, std::size_t from) {
    // An empty needle is found at `from` itself, as with the standard find.
    if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
    if (haystack.size() < needle.size()) return std::string_view::npos;
    // The last place where the whole needle still fits; the size check above keeps this
    // subtraction from wrapping.
    const std::size_t last = haystack.size() - needle.size();
    // The next place of each spelling of the needle's first byte is remembered, so each is looked for with
    // memchr only once per hit: the page is read once however common that byte is.
    const char lower = asciiLower(needle[0]);
    const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
    const auto next = [&](char c, std::size_t at) -> std::size_t {
        // Also keeps the length given to memchr from wrapping once the search has passed the last
        // possible start.
        if (at > last) return std::string_view::npos;
        const void* hit = std::memchr(haystack.data() + at, c, last - at + 1);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data()) : std::string_view::npos;
    };
    std::size_t nextLower = next(lower, from);
    // A first byte without case has one spelling, so the second search is switched off from the
    // start.
    std::size_t nextUpper = upper == lower ? std::string_view::npos : next(upper, from);
    while (nextLower != std::string_view::npos || nextUpper != std::string_view::npos) {
        // npos is the largest value, so a spelling with no more hits loses this comparison.
        const std::size_t i = nextLower < nextUpper ? nextLower : nextUpper;
        if (equalsIgnoreCase(haystack.substr(i + 1, needle.size() - 1), needle.substr(1))) return i;
        // Only the spelling whose hit was just tried moves on; the other's remembered place is
        // still ahead.
        if (i == nextLower) nextLower = next(lower, i + 1);
        if (i == nextUpper) nextUpper = next(upper, i + 1);
    }
    return std::string_view::npos;
}

std::string_view trimAsciiSpace(std::string_view s) {
    while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at s[i], or 0 (RFC 3629: no overlongs, no surrogates, <= U+10FFFF).
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    // The bounds test comes first, so a sequence cut off by the end of the text fails without
    // being read past it.
    const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        // After 0xE0, a second byte below 0xA0 would encode something under U+0800, which fits in
        // two bytes.
        if (c == 0xE0 && b(1) < 0xA0) return 0;
        // 0xED 0xA0 is where the surrogates begin, at U+D800.
        if (c == 0xED && b(1) >= 0xA0) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // Below 0x90 the value would be under U+10000 and so overlong.
        if (c == 0xF0 && b(1) < 0x90) return 0;
        // 0xF4 0x90 would begin at U+110000, past the last code point.
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

// Start of the first byte at or after `i` that is not part of a well-formed sequence; the size when none.
std::size_t nextInvalid(std::string_view bytes, std::size_t i) {
    while (i < bytes.size()) {
        // Most of a page is ASCII: skip it eight bytes at a time.
        std::uint64_t word;
        // The mask tests the top bit of all eight bytes at once; memcpy makes the read valid at
        // any alignment.
        while (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ull) == 0))
            i += 8;
        if (i >= bytes.size()) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sequenceLength(bytes, i);
        if (!len) return i;
        i += len;
    }
    return bytes.size();
}

}  // namespace

bool isValidUtf8(std::string_view bytes) { return nextInvalid(bytes, 0) == bytes.size(); }

void appendValidUtf8(std::string& out, std::string_view bytes) {
    std::size_t runStart = 0;
    std::size_t i = 0;
    while ((i = nextInvalid(bytes, i)) < bytes.size()) {
        out.append(bytes.substr(runStart, i - runStart));
        out.append(kReplacement);
        // Steps over just the one bad byte. For "a", 0xFF, "b" the scan stops at 1, "a" and the
        // mark are appended, and the next run starts at 2.
        runStart = ++i;
    }
    out.append(bytes.substr(runStart));
}

std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendValidUtf8(out, bytes);
    return out;
}

namespace {

using IconvHandle = std::unique_ptr<void, void (*)(void*)>;

}  // namespace

bool convertToUtf8(std::string_view body, std::string_view charset, std::string& out) {
    const std::string name(charset);
    iconv_t raw = iconv_open("UTF-8", name.c_str());
    // iconv_open fails with -1, not null, so this test must come before the handle takes
    // ownership; `out` has not been touched yet.
    if (raw == reinterpret_cast<iconv_t>(-1)) return false;
    IconvHandle cd(raw, [](void* h) { iconv_close(static_cast<iconv_t>(h)); });
    const bool gb18030 = equalsIgnoreCase(charset, "GB18030");

    // Room for two-byte characters that become three bytes in UTF-8, plus some slack; longer
    // output grows the buffer in the loop.
    out.assign(body.size() + body.size() / 2 + 16, '\0');
    std::size_t written = 0;
    const auto reserve = [&](std::size_t need) {
        if (out.size() - written < need) out.resize(std::max(out.size() * 2, written + need));
    };
    char* in = const_cast<char*>(body.data());  // iconv's signature is not const-correct; it only reads
    std::size_t inLeft = body.size();
    while (inLeft > 0) {
        reserve(16);
        // Taken anew in each round, since a resize may have moved the buffer.
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = iconv(raw, &in, &inLeft, &outPtr, &outLeft);
        // Saved at once, before another call can change errno.
        const int error = errno;
        // iconv moves its pointers even when it fails, so the text converted before a bad byte is
        // kept.
        written = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // An unreadable or truncated sequence: mark it and go on after its first byte. The web's GBK and
        // GB18030 decoder (and Windows' code page 936) read a lone 0x80 as the euro sign, which iconv refuses.
        reserve(3);
        const bool euro = static_cast<unsigned char>(*in) == 0x80 && gb18030;
        out.replace(written, 3, euro ? "\xE2\x82\xAC" : "\xEF\xBF\xBD");
        written += 3;
        ++in;
        --inLeft;
        // Puts the decoder back in its initial state before it reads on from the next byte.
        iconv(raw, nullptr, nullptr, nullptr, nullptr);
    }
    reserve(16);
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    iconv(raw, nullptr, nullptr, &outPtr, &outLeft);  // flushes stateful decoders
    out.resize(out.size() - outLeft);
    return true;
}

bool convertFromUtf8(std::string_view utf8, std::string_view charset, std::string& out) {
    const std::string name(charset);
    iconv_t raw = iconv_open(name.c_str(), "UTF-8");
    if (raw == reinterpret_cast<iconv_t>(-1)) return false;
    IconvHandle cd(raw, [](void* h) { iconv_close(static_cast<iconv_t>(h)); });
    // The buffer does not grow here: output beyond four bytes per input byte plus 16 makes the
    // conversion fail.
    out.assign(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());  // iconv only reads
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // On failure `out` is left at its enlarged size with partial output, so callers may use it
    // only after true.
    if (iconv(raw, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
    if (iconv(raw, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
    out.resize(out.size() - outLeft);
    return true;
}
