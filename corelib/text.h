#pragma once

#include <string_view>

// The C library's atoi reading without its undefined overflow: leading white space, an optional
// sign, then decimal digits up to the first other character; no digit gives 0. Saturates.
int atoiLike(std::string_view text);
