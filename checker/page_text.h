#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Body bytes are read as lines of at most this many kept bytes (a longer line comes in pieces).
inline constexpr std::size_t PAGE_PIECE_BYTES = 4094;

// The page text of a response body: every CR is dropped, every LF becomes CR LF, and a zero byte
// drops the rest of its piece (a line, or a 4094-byte part of a longer one), line end included.
// Positions in the page text are what the link verdict counts.
std::string pageTextOf(std::string_view body);
