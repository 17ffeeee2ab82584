#pragma once

#include <string>
#include <string_view>

// The C library's atoi reading without its undefined overflow: leading white space, an optional
// sign, then decimal digits up to the first other character; no digit gives 0. Saturates.
int atoiLike(std::string_view text);

// The letters A to Z made small; every other byte, those of double-byte characters included, stays.
std::string lowerAscii(std::string text);
