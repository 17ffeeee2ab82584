#pragma once

#include <string>
#include <string_view>

// The form of the own URL that a check looks for in the partner page: ASCII letters lower-cased,
// every "http://", then every "https://", then every "www." removed. Each removal is one scan from
// left to right; text that a removal joins together is not scanned again.
std::string NormalizeUrl(std::string_view url);
