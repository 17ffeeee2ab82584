/*
 * Checks that text bound for a spreadsheet cell does not begin as a formula, and that a record
 * built from such text is still well-formed CSV. The cell table feeds one parameterized test of
 * spreadsheetText alone. The last test passes its results on to appendCsvRecord, so the apostrophe
 * is in place before the field is quoted.
 */
#include "corelib/csv.h"

#include <gtest/gtest.h>

namespace {

struct CellCase {
    const char* name;
    std::string text;
    std::string cell;
};

// The first character decides: =, +, -, @, tab and carriage return gain an apostrophe, even before
// the plain number -1, while a formula character further on, or after a leading blank, changes
// nothing.
const CellCase kCells[] = {
    {"FormulaAnchor", "=HYPERLINK(\"http://evil.example\",\"点我\")", "'=HYPERLINK(\"http://evil.example\",\"点我\")"},
    {"Plus", "+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
    {"Minus", "-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
    {"NegativeNumberFromAPage", "-1", "'-1"},
    {"At", "@SUM(1+1)*cmd|' /C calc'!A0", "'@SUM(1+1)*cmd|' /C calc'!A0"},
    {"Tab", "\t=1+1", "'\t=1+1"},
    {"CarriageReturn", "\r=1+1", "'\r=1+1"},
    {"PlainUrl", "http://a.example/?q==1", "http://a.example/?q==1"},
    {"FormulaCharLater", "友情链接 =1+1", "友情链接 =1+1"},
    {"LeadingSpace", " =1+1", " =1+1"},
    {"AlreadyQuoted", "'=1+1", "'=1+1"},
    {"Empty", "", ""},
    {"Chinese", "合作伙伴", "合作伙伴"},
    {"GbkBytes", "\xBA\xCF\xD7\xF7", "\xBA\xCF\xD7\xF7"},
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class SpreadsheetCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(SpreadsheetCells, KeepsFormulasFromStarting) { EXPECT_EQ(spreadsheetText(GetParam().text), GetParam().cell); }

INSTANTIATE_TEST_SUITE_P(Csv, SpreadsheetCells, ::testing::ValuesIn(kCells),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Csv, AQuotedFormulaIsStillQuotedAsRfc4180Says) {
    std::string out;
    appendCsvRecord(out, {spreadsheetText("=1,2"), spreadsheetText("-\"x\"")});
    // The first field is quoted for its comma; the second, '-"x", is quoted for its quotes, each
    // of which is doubled.
    EXPECT_EQ(out, "\"'=1,2\",\"'-\"\"x\"\"\"\r\n");
}

}  // namespace
