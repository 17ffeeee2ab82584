/*
 * Finds where comments and raw text stop in an HTML page by searching for their delimiters,
 * without building a tree, and separately decodes character references in a text. The boundary
 * functions keep no state: they take the whole text with a position in it and return another
 * position, or kNoEnd when the text runs out first. rawTextTag comes before rawTextEnd, which
 * expects the lower-case name it returns and gives script content a small state machine of its
 * own.
 */
#include "evidence/html_scan.h"

#include <utility>

#include <algorithm>
#include <array>

namespace {

// Running out of text counts as a delimiter, so "</title" at the very end still closes a title,
// while "</titles>" does not.
bool endsTagName(std::string_view s, std::size_t pos) {
    return pos >= s.size() || isHtmlSpace(s[pos]) || s[pos] == '/' || s[pos] == '>';
}

// "</name" followed by a delimiter at `pos`, name without case.
bool isEndTagAt(std::string_view s, std::size_t pos, std::string_view name) {
    // The "</" test must come first: it proves that two characters stand at pos, without which
    // substr(pos + 2) could throw.
    return s.compare(pos, 2, "</") == 0 && startsWithIgnoreCase(s.substr(pos + 2), name) &&
           endsTagName(s, pos + 2 + name.size());
}

// Script data knows "escaped" text after "<!--", where a nested "<script>" hides the next "</script>"
// (the document.write("<script>...</script>") idiom). Returns the start of the closing "</script".
std::size_t scriptEnd(std::string_view s, std::size_t i) {
    // Data is plain script, Escaped is text after "<!--", DoubleEscaped is a "<script" inside
    // that. In "<!--<script></script></script>" the first end tag only leads back to Escaped, and
    // the second is the one returned.
    enum class State { Data, Escaped, DoubleEscaped } state = State::Data;
    while (true) {
        const std::size_t hit = state == State::Data ? s.find('<', i) : s.find_first_of("<-", i);
        if (hit == std::string_view::npos) return kNoEnd;
        if (s[hit] == '-') {
            if (s.compare(hit, 3, "-->") == 0) {
                state = State::Data;
                i = hit + 3;
            } else {
                i = hit + 1;
            }
            continue;
        }
        if (state == State::Data && s.compare(hit, 4, "<!--") == 0) {
            state = State::Escaped;
            i = hit + 2;  // the dashes may also close it again: "<!-->"
            continue;
        }
        if (isEndTagAt(s, hit, "script")) {
            if (state != State::DoubleEscaped) return hit;
            state = State::Escaped;
            i = hit + 8;
            continue;
        }
        if (state == State::Escaped && startsWithIgnoreCase(s.substr(hit + 1), "script") && endsTagName(s, hit + 7)) {
            state = State::DoubleEscaped;
            i = hit + 7;
            continue;
        }
        i = hit + 1;
    }
}

}  // namespace

std::size_t commentEnd(std::string_view s, std::size_t lt) {
    const std::size_t body = lt + 4;
    // Right after "<!--", a ">" or "->" already ends the comment: "<!-->" and "<!--->" are
    // complete.
    if (s.compare(body, 1, ">") == 0) return body + 1;
    if (s.compare(body, 2, "->") == 0) return body + 2;
    // Looking for "-->" and "--!>" separately would scan to the end of the page for the absent one.
    for (std::size_t dashes = s.find("--", body); dashes != std::string_view::npos; dashes = s.find("--", dashes + 1)) {
        // A failed pair moves the search on by one dash, not two, so "--->" is still found: its
        // second and third dashes stand before the ">".
        if (s.compare(dashes + 2, 1, ">") == 0) return dashes + 3;
        if (s.compare(dashes + 2, 2, "!>") == 0) return dashes + 4;
    }
    return kNoEnd;
}

std::size_t bogusCommentEnd(std::string_view s, std::size_t lt) {
    const std::size_t gt = s.find('>', lt + 1);
    return gt == std::string_view::npos ? kNoEnd : gt + 1;
}

std::size_t rawTextEnd(std::string_view s, std::size_t pos, std::string_view rawTextTag) {
    if (rawTextTag == "plaintext") return kNoEnd;
    if (rawTextTag == "script") return scriptEnd(s, pos);
    // Unlike commentEnd, this returns the start of the end tag, not the position after it.
    // Stepping by two misses nothing, because "</" cannot overlap itself.
    for (std::size_t i = s.find("</", pos); i != std::string_view::npos; i = s.find("</", i + 2))
        if (isEndTagAt(s, i, rawTextTag)) return i;
    return kNoEnd;
}

std::string_view rawTextTag(std::string_view tagName) {
    // noscript is absent on purpose: gumbo parses its content as markup, and so do we.
    static constexpr std::array<std::string_view, 9> kRaw = {"script", "style",   "textarea", "title",    "xmp",
                                                             "iframe", "noembed", "noframes", "plaintext"};
    // The view returned points at the table's literal, not into tagName, so it stays valid after
    // the page text is gone.
    for (std::string_view raw : kRaw)
        if (equalsIgnoreCase(tagName, raw)) return raw;
    return {};
}

bool isVoidElement(std::string_view tagName) {
    static constexpr std::array<std::string_view, 16> kVoid = {"area",  "base",  "br",     "col",     "embed", "hr",
                                                               "img",   "input", "link",   "meta",    "param", "source",
                                                               "track", "wbr",   "keygen", "basefont"};
    return std::any_of(kVoid.begin(), kVoid.end(), [&](std::string_view v) { return equalsIgnoreCase(tagName, v); });
}

namespace {

void appendUtf8(std::string& out, unsigned long code) {
    // Zero, surrogates and values past U+10FFFF are replaced by U+FFFD, which the three-byte
    // branch writes as EF BF BD.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The semicolon is part of each name, so "&amp" without it stays as text, and no entry can be a
// prefix of another, which makes their order free. Case must match exactly.
constexpr std::pair<std::string_view, char> kAsciiNames[] = {
    {"amp;", '&'},    {"lt;", '<'},     {"gt;", '>'},     {"quot;", '"'},   {"apos;", '\''},  {"period;", '.'},
    {"sol;", '/'},    {"colon;", ':'},  {"comma;", ','},  {"semi;", ';'},   {"lowbar;", '_'}, {"num;", '#'},
    {"quest;", '?'},  {"equals;", '='}, {"percnt;", '%'}, {"plus;", '+'},   {"commat;", '@'}, {"excl;", '!'},
    {"dollar;", '$'}, {"ast;", '*'},    {"lpar;", '('},   {"rpar;", ')'},   {"lsqb;", '['},   {"rsqb;", ']'},
};

}  // namespace

std::string decodeAsciiReferences(std::string_view text) {
    std::string out;
    // The result never outgrows the text: even the tightest case, "&#0", trades three characters
    // for the three bytes of U+FFFD.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(i, amp - i));
        i = amp + 1;
        if (i < text.size() && text[i] == '#') {
            const bool hex = i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
            std::size_t j = i + (hex ? 2 : 1);
            unsigned long code = 0;
            const std::size_t digits = j;
            // Reading at most eight digits keeps code within 32 bits (0xFFFFFFFF in hex), so it
            // cannot overflow.
            while (j < text.size() && j - digits < 8) {
                const char c = text[j];
                const int value = c >= '0' && c <= '9'                  ? c - '0'
                                  : hex && c >= 'a' && c <= 'f'         ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                                                        : -1;
                if (value < 0) break;
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
                ++j;
            }
            if (j > digits) {
                appendUtf8(out, code);
                // The semicolon is optional here: "mysite&#46test" gives "mysite.test".
                i = j < text.size() && text[j] == ';' ? j + 1 : j;
                continue;
            }
        } else {
            bool named = false;
            for (const auto& [name, c] : kAsciiNames)
                if (text.compare(i, name.size(), name) == 0) {
                    // Decoded output is not looked at again: "&amp;lt;" gives "&lt;", not "<".
                    out.push_back(c);
                    i += name.size();
                    named = true;
                    break;
                }
            if (named) continue;
        }
        // Nothing was decoded, as with "&#;" or an unlisted name: the '&' goes back, and the next
        // round copies what follows it.
        out.push_back('&');
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}
