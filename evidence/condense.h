#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A page reduced to what the evidence needs, so gumbo parses kilobytes instead of megabytes: the tokenizer cost
// of a whole page is several times the cost of the check itself, and grows with the square of its nesting depth.
// The scan follows the tokenizer exactly (tags, quoted values, comments, raw text, escaped script text); the
// tree is approximated. What it reads differently from a whole parse, all in broken or exotic markup: where an
// unclosed link ends in mis-nested markup (and so its anchor text), links moved out of tables by the parser
// (page order is kept instead), <a> inside <select> (which parsers drop) and SVG or MathML content.
struct CondensedPage {
    // Every <meta>, and the <a> start tags the caller wants parsed without their content, back to back.
    std::string tags;
    // Each possible own link on its own: its start tag and its content up to where a parser would end the link.
    std::vector<std::string> ownLinks;
};

// An own link's content is kept up to this size or this depth of elements: anchor texts are shortened far below
// it anyway, and gumbo slows down with the square of the nesting depth.
inline constexpr std::size_t kMaxOwnLinkBytes = 4 * 1024;
inline constexpr std::size_t kMaxOwnLinkDepth = 64;

enum class LinkRoute {
    Content,  // may be an own link: keep it with its content
    Tag,      // keep its start tag only
    Skip,     // the caller has all it needs from the href
};

// `route(rawHref)` decides for each <a href> and <area href> (the href as written, references not decoded);
// an <area> is never kept with content. Nothing inside a <template> is kept or routed: its content is inert.
CondensedPage condensePage(std::string_view html, const std::function<LinkRoute(std::string_view)>& route);

// The first <base> start tag that holds an href, outside templates, comments and raw text; empty when the page has
// none. Browsers resolve every link of the page against it, also the links before it.
std::string firstBaseTag(std::string_view html);
