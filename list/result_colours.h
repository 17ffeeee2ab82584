#pragma once

#include <cstdint>
#include <optional>

#include "list/url_list.h"

// The window's colours as 0xRRGGBB, kept apart from Qt's colour class so the headless command's
// workbook can colour its cells without loading the GUI libraries.
namespace palette {
inline constexpr std::uint32_t kGreen = 0x1b7f2e;
inline constexpr std::uint32_t kOrange = 0xc45c00;
inline constexpr std::uint32_t kAmber = 0x8a5a00;
inline constexpr std::uint32_t kRed = 0xc62828;
inline constexpr std::uint32_t kGrey = 0x6b6b6b;
inline constexpr std::uint32_t kBlue = 0x1f5fb0;
inline constexpr std::uint32_t kPurple = 0x7b1fa2;
inline constexpr std::uint32_t kMagenta = 0xa01a6e;
inline constexpr std::uint32_t kMagentaGround = 0xf6e1f0;
inline constexpr std::uint32_t kAmberGround = 0xfff0b3;
inline constexpr std::uint32_t kRedGround = 0xfde0e0;
}  // namespace palette

struct CellColours {
    std::optional<std::uint32_t> text, ground;  // none: the view's own stays
};

// The result cell's colours. The report's workbook colours its result cells by the same rule.
CellColours resultColours(const UrlRow& row);
