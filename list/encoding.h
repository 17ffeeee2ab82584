#pragma once

#include <string>
#include <string_view>

// Cells hold the bytes a list file gave: UTF-8 on this system, GBK when the list was written on a
// Chinese Windows. These helpers tell the two apart without converting anything.

// isValidUtf8: well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
#include "corelib/text.h"

// Replaces every full-width full stop "。" by ".". A text that is not UTF-8 is walked as GB18030
// characters, so only a whole "。" (A1 A3) is replaced and never the tail of one character joined to
// the head of the next.
void replaceFullStops(std::string& text);

// A cell's bytes as UTF-8 text: as they are when they are UTF-8, else read as GB18030 (lists from a
// Chinese Windows).
std::string cellUtf8(const std::string& bytes);
