/*
 * Checks the two steps that turn a checker's printed output into a posted message: readVerdict
 * takes the text to an int, and mapVerdict takes an int to a message and its wParam. Each step has
 * its own table and is called directly, so a failure points at one of them. Numbers the first
 * table yields for failures, such as 0 for empty output, -12 or 404, come back as inputs in the
 * second.
 */
#include "run/verdict.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/messages.h"

namespace {

struct ReadCase {
    const char* name;
    std::string output;
    int verdict;
};

// White space is skipped, then one sign is accepted, then digits count up to the first other
// character; with no digit there the result is 0. So "+-1" gives 0, because a second sign follows
// the first. Values outside int are clamped to INT_MAX or INT_MIN.
TEST(ReadVerdict, ReadsTheLeadingNumberTheWayAtoiDoes) {
    const ReadCase cases[] = {
        {"plain one with end of line", "1\n", 1},
        {"carriage return and line feed", "1\r\n", 1},
        {"letters after the digits", "1abc", 1},
        {"plus sign", "+1", 1},
        {"leading zero", "01", 1},
        {"blanks before a negative", " -2", -2},
        {"tabs and line ends around", "\t\n 1 \r\n", 1},
        {"vertical tab and form feed skipped", "\v\f3", 3},
        {"empty output", "", 0},
        {"only white space", " \t\r\n", 0},
        {"start-up failure message", "Fatal Error: MFC initialization failed\n", 0},
        {"http status", "404\r\n", 404},
        {"no argument", "-11\n", -11},
        {"no session", "-12\n", -12},
        {"zero", "0\n", 0},
        {"second number ignored", "1 2", 1},
        {"blank between sign and digits", "- 1", 0},
        {"two signs", "+-1", 0},
        {"letters before the digits", "abc1", 0},
        {"digits end at the first letter", "12abc", 12},
        {"largest int", "2147483647", INT_MAX},
        {"smallest int", "-2147483648", INT_MIN},
        {"just above int saturates", "2147483648", INT_MAX},
        {"just below int saturates", "-2147483649", INT_MIN},
        // Wrapping instead of saturating would read this as 1, a success.
        {"2^32 + 1 does not wrap to one", "4294967297", INT_MAX},
        {"huge positive", "99999999999999999999999999999999", INT_MAX},
        {"huge negative", "-99999999999999999999999999999999", INT_MIN},
    };
    for (const ReadCase& row : cases) {
        // Adds the row's name to a failure message; EXPECT_EQ does not stop the loop, so one run
        // shows each failing row.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readVerdict(row.output), row.verdict);
    }
}

struct MapCase {
    const char* name;
    int verdict;
    int message;
    int wParam;
};

// Of these verdicts only 1 is a success, and -1, -2 and -3 have reasons of their own. The rest
// fall to REASON_UNREACHABLE, including the neighbours 2 and -4 and an HTTP 200.
TEST(MapVerdict, ChoosesTheResultMessageAndReason) {
    const MapCase cases[] = {
        {"linked", 1, UM_CHECK_OK, 0},
        {"not found", -1, UM_CHECK_FAILED, REASON_NOT_FOUND},
        {"bad domain", -2, UM_CHECK_FAILED, REASON_BAD_DOMAIN},
        {"nofollow", -3, UM_CHECK_FAILED, REASON_NOFOLLOW},
        {"zero", 0, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"no argument", -11, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"no session", -12, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"http 404", 404, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"http 200", 200, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"two", 2, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"minus four", -4, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"largest", INT_MAX, UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"smallest", INT_MIN, UM_CHECK_FAILED, REASON_UNREACHABLE},
    };
    for (const MapCase& row : cases) {
        SCOPED_TRACE(row.name);
        const VerdictMessage result = mapVerdict(row.verdict);
        EXPECT_EQ(result.message, row.message);
        EXPECT_EQ(result.wParam, row.wParam);
    }
}

}  // namespace
