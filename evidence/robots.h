#pragma once

#include <string>
#include <string_view>
#include <vector>

// Directive tokens of <meta name="robots" content="..."> (and of the baiduspider meta): lower case, split at
// commas and white space; "max-snippet:20"-style values stay whole. Each token is added once.
void addMetaDirectives(std::vector<std::string>& tokens, std::string_view content);

// Directive tokens of one X-Robots-Tag value. "googlebot: noindex, nofollow" names a crawler: such
// tokens are kept as "googlebot: nofollow" so that only unprefixed ones and the baiduspider ones count.
void addHeaderDirectives(std::vector<std::string>& tokens, std::string_view value);

// Whether the tokens forbid following links ("nofollow" or "none"); a crawler-prefixed token counts only for
// baiduspider.
bool forbidsFollowing(const std::vector<std::string>& tokens);
