/*
 * Checks how a raw body becomes page text: line ends are made CR LF, stray CRs vanish, and a zero
 * byte discards the remainder of its piece. Each row is compared as a whole string.
 */
#include "checker/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(PageTextOf, BuildsCrLfLinesAndCutsPiecesAtZeroBytes) {
    struct Row {
        const char* name;
        std::string body;
        std::string page;
    };
    // Pieces hold up to 4094 bytes, which the long rows probe at the edge. A zero byte plus 4093
    // a's fills one piece, which is lost entirely, so the ten b's after it survive. With 100 CRs
    // in between the result is the same, as they are not counted.
    const Row rows[] = {
        {"empty body", "", ""},
        {"LF line ends become CR LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR LF line ends stay", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"a CR elsewhere is dropped", "a\rb\r", "ab"},
        {"carriage returns only", "\r\r\r", ""},
        {"last line without a line end", "a\nb", "a\r\nb"},
        {"zero byte drops the rest of its line and the line end", "ab\0cd\nef"s, "abef"},
        {"zero byte first on a line", "\0x\ny\n"s, "y\r\n"},
        {"zero byte on the last line", "ab\0cd"s, "ab"},
        {"other bytes unchanged", "\x01\x7f\xff\t<>", "\x01\x7f\xff\t<>"},
        {"a long line arrives whole", repeat('a', 10000) + "\n", repeat('a', 10000) + "\r\n"},
        {"zero byte drops only the rest of its 4094-byte piece", "\0"s + repeat('a', 4093) + repeat('b', 10) + "\n",
         repeat('b', 10) + "\r\n"},
        {"zero byte in a later piece", repeat('a', 4094) + "x\0y\nz"s, repeat('a', 4094) + "x" + "z"},
        {"dropped CRs take no room in a piece", "\0"s + repeat('\r', 100) + repeat('a', 4093) + "b\n", "b\r\n"},
        {"a line end after a full piece is a piece of its own", "\0"s + repeat('a', 4093) + "\nc", "\r\nc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pageTextOf(row.body), row.page);
    }
}

}  // namespace
