#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "corelib/text.h"

// Just enough of an HTML tokenizer to find where tags, comments and raw text end, so a page can be walked at
// memchr speed. It follows the tokenizer's rules for those boundaries; everything else is left to gumbo.

inline constexpr std::size_t kNoEnd = std::string_view::npos;

// Width in bytes of the white space an anchor text folds at `i` (ASCII, a UTF-8 no-break or ideographic
// space); 0 when none stands there.
inline std::size_t foldedSpaceWidth(std::string_view s, std::size_t i) {
    if (s.compare(i, 2, "\xC2\xA0") == 0) return 2;
    if (s.compare(i, 3, "\xE3\x80\x80") == 0) return 3;
    return isAsciiSpace(s[i]) ? 1 : 0;
}

// End of a tag name that starts at `pos`.
inline std::size_t tagNameEnd(std::string_view s, std::size_t pos) {
    while (pos < s.size() && !isHtmlSpace(s[pos]) && s[pos] != '/' && s[pos] != '>') ++pos;
    return pos;
}

// Walks a tag's attributes from just after its name to its closing '>' (quoted values may hold '>' and line
// breaks) and calls onAttribute(name, rawValue) for each. Returns the position after '>', or kNoEnd when the
// text ends inside the tag, which parsers drop.
template <class OnAttribute>
std::size_t scanAttributes(std::string_view s, std::size_t i, OnAttribute&& onAttribute) {
    const std::size_t n = s.size();
    while (true) {
        while (i < n && (isHtmlSpace(s[i]) || s[i] == '/')) ++i;
        if (i >= n) return kNoEnd;
        if (s[i] == '>') return i + 1;
        std::size_t nameStart = i++;  // a leading '=' belongs to the name
        // gumbo begins a name at a zero byte but keeps nothing of it (further in, one stands for U+FFFD).
        if (s[nameStart] == '\0') nameStart = i;
        while (i < n && !isHtmlSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
        const std::string_view name = s.substr(nameStart, i - nameStart);
        std::size_t j = i;
        while (j < n && isHtmlSpace(s[j])) ++j;
        if (j >= n || s[j] != '=') {
            onAttribute(name, std::string_view());
            i = j;
            continue;
        }
        ++j;
        while (j < n && isHtmlSpace(s[j])) ++j;
        if (j >= n) return kNoEnd;
        if (s[j] == '"' || s[j] == '\'') {
            const std::size_t close = s.find(s[j], j + 1);
            if (close == std::string_view::npos) return kNoEnd;
            onAttribute(name, s.substr(j + 1, close - j - 1));
            i = close + 1;
        } else if (s[j] == '>') {
            onAttribute(name, std::string_view());
            return j + 1;
        } else {
            const std::size_t valueStart = j;
            while (j < n && !isHtmlSpace(s[j]) && s[j] != '>') ++j;
            onAttribute(name, s.substr(valueStart, j - valueStart));
            i = j;
        }
    }
}

// End (position after it) of the comment whose "<!--" stands at `lt`; kNoEnd when it runs to the end.
std::size_t commentEnd(std::string_view s, std::size_t lt);
// End of a markup declaration, processing instruction or other bogus comment at `lt`: the next '>'.
std::size_t bogusCommentEnd(std::string_view s, std::size_t lt);
// Start of the end tag that closes raw text begun at `pos` by a start tag named `rawTextTag` (as given by
// rawTextTag()); kNoEnd when the raw text runs to the end.
std::size_t rawTextEnd(std::string_view s, std::size_t pos, std::string_view rawTextTag);
// The lower-case name when a start tag of this name (any case) switches the tokenizer to raw text up to its
// end tag (script, style, textarea, ...); empty otherwise.
std::string_view rawTextTag(std::string_view tagName);
// Whether an element of this name (any case) never has content, so no end tag is expected.
bool isVoidElement(std::string_view tagName);

// The text with numeric character references and the named ones for ASCII punctuation (&period;, &sol;,
// &colon;, &amp;...) decoded, for finding a URL written with them; other text stays as it is.
std::string decodeAsciiReferences(std::string_view text);
