/*
 * Turns robots directives from meta content and header values into one list of lower-case tokens,
 * then tests that list for a ban on following links. Both readers cut their input at commas and
 * add through addToken, which drops duplicates and caps the list. Tokens with a colon are written
 * as "name: value", the spelling the final test relies on when it strips a crawler prefix.
 */
#include "evidence/robots.h"

#include <algorithm>
#include <array>

#include "corelib/text.h"

namespace {

// Directives that carry a value after a colon; anything else before a colon names a crawler.
constexpr std::array<std::string_view, 5> kValueDirectives = {"unavailable_after", "max-snippet", "max-image-preview",
                                                              "max-video-preview", "indexifembedded"};

// A directive whose value contains a hostile amount of tokens must not blow up the record.
constexpr std::size_t kMaxTokens = 32;

void addToken(std::vector<std::string>& tokens, std::string token) {
    // Once the list holds 32 tokens, later ones are dropped.
    if (token.empty() || tokens.size() >= kMaxTokens) return;
    if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) tokens.push_back(std::move(token));
}

std::string collapsed(std::string_view s) {
    std::string out;
    for (char c : trimAsciiSpace(s)) {
        if (isHtmlSpace(c)) {
            // A run of white space becomes one space, so spellings that differ only in spacing or
            // case compare equal.
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(asciiLower(c));
        }
    }
    return out;
}

template <class OnPiece>
void forEachPiece(std::string_view s, char separator, OnPiece&& onPiece) {
    std::size_t start = 0;
    // The `<=` also delivers the empty piece at the end: "a," yields "a" and "", and an empty
    // string yields one empty piece. The callbacks must cope with empty pieces.
    while (start <= s.size()) {
        // With no separator left, find returns npos and min clamps it to the size; start then
        // passes the end and the loop stops.
        const std::size_t end = std::min(s.find(separator, start), s.size());
        onPiece(trimAsciiSpace(s.substr(start, end - start)));
        start = end + 1;
    }
}

// "name : value" -> "name: value".
std::string withColon(std::string_view name, std::string_view value) {
    return collapsed(name) + ": " + collapsed(value);
}

bool isValueDirective(std::string_view name) {
    const std::string lower = collapsed(name);
    return std::find(kValueDirectives.begin(), kValueDirectives.end(), lower) != kValueDirectives.end();
}

void addWords(std::vector<std::string>& tokens, std::string_view piece) {
    std::size_t i = 0;
    while (i < piece.size()) {
        while (i < piece.size() && isHtmlSpace(piece[i])) ++i;
        std::size_t end = i;
        while (end < piece.size() && !isHtmlSpace(piece[end])) ++end;
        if (end > i) addToken(tokens, lowerAscii(piece.substr(i, end - i)));
        i = end;
    }
}

}  // namespace

void addMetaDirectives(std::vector<std::string>& tokens, std::string_view content) {
    // "NoIndex nofollow, max-snippet:20" gives "noindex", "nofollow" and "max-snippet: 20".
    forEachPiece(content, ',', [&](std::string_view piece) {
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos)
            addWords(tokens, piece);
        else
            addToken(tokens, withColon(piece.substr(0, colon), piece.substr(colon + 1)));
    });
}

void addHeaderDirectives(std::vector<std::string>& tokens, std::string_view value) {
    std::string crawler;  // applies to the rest of this value once named
    forEachPiece(value, ',', [&](std::string_view piece) {
        if (piece.empty()) return;
        const std::size_t colon = piece.find(':');
        // Only the first colon is looked at, and a known value directive before it is not taken
        // for a crawler. "googlebot: max-snippet: 20" therefore sets the crawler and leaves
        // "max-snippet: 20" as the piece.
        if (colon != std::string_view::npos && !isValueDirective(piece.substr(0, colon))) {
            crawler = collapsed(piece.substr(0, colon));
            piece = trimAsciiSpace(piece.substr(colon + 1));
            // The crawler stays set even when nothing follows its colon, so it still prefixes the
            // next pieces.
            if (piece.empty()) return;
        }
        const std::string prefix = crawler.empty() ? std::string() : crawler + ": ";
        if (const std::size_t valueColon = piece.find(':'); valueColon != std::string_view::npos) {
            addToken(tokens, prefix + withColon(piece.substr(0, valueColon), piece.substr(valueColon + 1)));
            return;
        }
        // Words are collected apart first because each one needs the prefix: "googlebot: noindex
        // nofollow" gives "googlebot: noindex" and "googlebot: nofollow".
        std::vector<std::string> words;
        addWords(words, piece);
        for (std::string& word : words) addToken(tokens, prefix + word);
    });
}

bool forbidsFollowing(const std::vector<std::string>& tokens) {
    for (std::string_view token : tokens) {
        // 13 is the length of "baiduspider: " with its space. The token is a view, so the stored
        // string stays unchanged.
        if (token.starts_with("baiduspider: ")) token.remove_prefix(13);
        // Whole tokens are compared, so "max-image-preview: none" and "googlebot: nofollow" do not
        // count.
        if (token == "nofollow" || token == "none") return true;
    }
    return false;
}
