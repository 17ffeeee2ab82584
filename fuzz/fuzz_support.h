#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A wrong result is a finding like a crash: trap so that libFuzzer keeps the input.
inline void require(bool holds) {
    if (!holds) __builtin_trap();
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Takes the first line (without its LF) off `rest`; the whole of `rest` when there is no LF.
inline std::string_view takeLine(std::string_view& rest) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    return line;
}
