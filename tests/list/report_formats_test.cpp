// The report as a workbook and as JSON, each read back by a reader that is not the writer: the
// workbook by Python's zip and XML modules (tests/support/read_workbook.py), the JSON by nlohmann.
#include <gtest/gtest.h>

#include <QColor>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "evidence/evidence.h"
#include "list/report.h"
#include "list/report_table.h"
#include "list/url_list_model.h"
#include "tests/support/test_files.h"
#include "tests/support/workbook.h"

namespace {

using nlohmann::json;

// "B7" for column 1, sheet row 7 (the header is row 1).
std::string cellName(std::size_t column, std::size_t row) {
    std::string letters;
    // Sheet letters count from A = 1 and have no zero, hence the n - 1 in both places. Column 1
    // gives n = 2 and "B"; column 26 gives n = 27, first "A" with n = 1 left, then another "A", so
    // "AA".
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) letters.insert(0, 1, char('A' + (n - 1) % 26));
    return letters + std::to_string(row);
}

// Matches the whole header text, so "状态码" does not find "最终状态码". An unknown name gives
// header.size(), one column past the table, where a check for a filled cell fails.
std::size_t columnOf(const char* name) {
    const std::vector<std::string> header = reportHeader();
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// The workbook of `list` as the reader sees it; fails the test when it cannot be made or read.
json workbookOf(const UrlList& list) {
    std::string bytes;
    // The checks here are EXPECT, not ASSERT, since ASSERT returns without a value and this
    // function has one. The message may dereference error because it is evaluated only when the
    // check fails, that is, when there is an error.
    const std::optional<std::string> error = reportXlsx(list, bytes);
    EXPECT_FALSE(error) << *error;
    TempFolder dir;
    writeBytes(dir.file("report.xlsx"), bytes);
    const std::string text = readWorkbook(dir.file("report.xlsx"));
    EXPECT_FALSE(text.empty()) << "the workbook could not be read";
    // An empty object stands for an unreadable workbook, so callers first assert that "cells" or
    // "links" is there before they look anything up.
    return text.empty() ? json::object() : json::parse(text);
}

// Evidence of a page that was fetched and parsed, with the given outcome. It is returned non-const
// so that a test can fill in further fields before or after a row shares it.
std::shared_ptr<Evidence> readPage(OutcomeKind outcome) {
    auto e = std::make_shared<Evidence>();
    e->probeStatus = 200;
    e->finalStatus = 200;
    e->parsed = true;
    e->outcome = {outcome};
    return e;
}

TEST(ReportFormat, TheExtensionChoosesInAnyCase) {
    // What counts is the text after the last dot of the last path component: "report.json.csv" is
    // CSV, and "folder.xlsx/report" has no extension at all. A name that is just ".json" counts as
    // having none either. Whatever is not xlsx or json falls back to CSV.
    const struct {
        const char* path;
        ReportFormat format;
    } table[] = {
        {"report.xlsx", ReportFormat::Xlsx},
        {"out/REPORT.XLSX", ReportFormat::Xlsx},
        {"r.Xlsx", ReportFormat::Xlsx},
        {"report.json", ReportFormat::Json},
        {"/tmp/r.JSON", ReportFormat::Json},
        {"-", ReportFormat::Csv},
        {"report.csv", ReportFormat::Csv},
        {"report.txt", ReportFormat::Csv},
        {"report", ReportFormat::Csv},
        {"reportxlsx", ReportFormat::Csv},
        {"report.json.csv", ReportFormat::Csv},
        {"report.xlsx.bak", ReportFormat::Csv},
        {"folder.xlsx/report", ReportFormat::Csv},
        {"out/.json", ReportFormat::Csv},
        {"/dev/stdout", ReportFormat::Csv},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(reportFormatFor(row.path), row.format);
    }
}

TEST(ReportFormat, EachFormatIsWhatItsPathAsksFor) {
    UrlList list;
    list.append("1", "http://a.example/", "mine.example", "OK");
    // One string serves all three calls, so each must replace the content; appending would break
    // the comparisons. A returned value would be an error, hence ASSERT_FALSE.
    std::string bytes;
    ASSERT_FALSE(reportFor("r.CSV", list, bytes));
    EXPECT_EQ(bytes, reportCsv(list));
    ASSERT_FALSE(reportFor("r.Json", list, bytes));
    EXPECT_EQ(bytes, reportJson(list));
    ASSERT_FALSE(reportFor("r.XLSX", list, bytes));
    EXPECT_TRUE(bytes.starts_with("PK\x03\x04")) << "a zip container";
}

TEST(ReportWorkbook, HoldsTheTableWithLinksNumbersAndAFrozenFilteredHeader) {
    UrlList list;
    // Sheet rows are list rows plus one, as the header is row 1: this row is checked as row 2 and
    // the last one as row 5. The & in the URL has to survive being written to XML and read back.
    UrlRow& linked = list.append("1", "http://a.example/x?a=1&b=2", "mine.example", "OK");
    auto e = readPage(OutcomeKind::Linked);
    // Differs from the final status of 200 set by readPage, so the two status columns cannot be
    // swapped unnoticed.
    e->probeStatus = 301;
    e->finalUrl = "http://a.example/links";
    e->redirectChain = {"http://a.example/x?a=1&b=2", "http://a.example/links"};
    e->links = {LinkEvidence{"http://mine.example/", {"ugc"}, "=1+1"}};
    e->outboundLinks = 3;
    e->elapsedMs = 42;
    e->pageSize = 1234;
    // Evidence is attached before the next append, so the reference is not used once the list has
    // grown.
    linked.evidence = e;
    // The bytes BA CF D7 F7 are 合作 in GBK; the report has to decode them, because the workbook is
    // expected to hold the characters.
    list.append("2", "http://\xBA\xCF\xD7\xF7.example/", "mine.example", "");  // GBK, not yet checked
    UrlRow& hostile = list.append("3", "=HYPERLINK(\"http://evil.example\",\"x\")", "@mine.example", "访问超时!");
    auto refused = std::make_shared<Evidence>();
    // A negative number begins with a sign that would get a ' as text; in a numeric cell it has to
    // stay plain -1.
    refused->probeStatus = -1;
    refused->finalUrl = "javascript:alert(1)";
    // XML 1.0 cannot hold the character 01, so writing it as it is would make the whole sheet
    // unreadable, not just this cell.
    refused->links = {LinkEvidence{"http://mine.example/", {}, "-2+3\x01 tail"}};
    refused->outcome = {OutcomeKind::Refused};
    hostile.evidence = refused;
    list.append("4", "ftp://files.example/", "mine.example", "");

    const json book = workbookOf(list);
    ASSERT_TRUE(book.contains("cells"));
    const json& cells = book["cells"];
    const std::vector<std::string> header = reportHeader();
    for (std::size_t c = 0; c < header.size(); ++c) {
        SCOPED_TRACE(header[c]);
        ASSERT_TRUE(cells.contains(cellName(c, 1)));
        EXPECT_EQ(cells[cellName(c, 1)]["value"], header[c]);
        EXPECT_TRUE(cells[cellName(c, 1)]["bold"]);
    }

    const std::size_t partner = columnOf("对方网址"), finalUrl = columnOf("最终网址"), anchor = columnOf("锚文本");
    // Goes through the cells the reader found, not a chosen few, so a formula in an unexpected
    // column is caught as well.
    for (const auto& [name, cell] : cells.items()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(cell["formula"]) << "no cell is a formula";
    }
    // Text from pages and the list stays text, with the CSV's leading ' before a formula's sign.
    const struct {
        std::string cell;
        std::string value;
    } texts[] = {
        {cellName(anchor, 2), "'=1+1"},
        {cellName(partner, 4), "'=HYPERLINK(\"http://evil.example\",\"x\")"},
        {cellName(columnOf("我的网址"), 4), "'@mine.example"},
        {cellName(finalUrl, 4), "javascript:alert(1)"},
        {cellName(partner, 3), "http://合作.example/"},
        {cellName(partner, 5), "ftp://files.example/"},
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.cell);
        ASSERT_TRUE(cells.contains(text.cell));
        // "s" is a string kept in the shared table and "inlineStr" one kept in the cell; both are
        // text, and the writer may use either.
        const std::string type = cells[text.cell]["type"];
        EXPECT_TRUE(type == "s" || type == "inlineStr") << type;
        EXPECT_EQ(cells[text.cell]["value"], text.value);
    }
    // Only the start is compared, which leaves open what the writer puts in place of the control
    // character.
    EXPECT_TRUE(cells[cellName(anchor, 4)]["value"].get<std::string>().starts_with("'-2+3"))
        << "a control character keeps the sheet readable";

    // Only http and https URLs link, and they link to themselves.
    const json expectedLinks = {{cellName(partner, 2), "http://a.example/x?a=1&b=2"},
                                {cellName(finalUrl, 2), "http://a.example/links"},
                                {cellName(partner, 3), "http://合作.example/"}};
    // Compares the complete set of links, so an extra one, say on the javascript: or ftp: URL,
    // fails just as a missing one does.
    EXPECT_EQ(book["links"], expectedLinks);
    EXPECT_EQ(cells[cellName(partner, 2)]["value"], "http://a.example/x?a=1&b=2");

    // The reader hands over values as strings, so the type "n" is what shows that a cell holds a
    // number that can be sorted and summed.
    const struct {
        const char* column;
        std::size_t row;
        const char* value;
    } numbers[] = {{"序号", 2, "1"},      {"状态码", 2, "301"},          {"最终状态码", 2, "200"}, {"出站链接", 2, "3"},
                   {"耗时(ms)", 2, "42"}, {"页面大小(字节)", 2, "1234"}, {"状态码", 4, "-1"},      {"序号", 5, "4"}};
    for (const auto& number : numbers) {
        const std::string name = cellName(columnOf(number.column), number.row);
        SCOPED_TRACE(name);
        ASSERT_TRUE(cells.contains(name));
        EXPECT_EQ(cells[name]["type"], "n");
        EXPECT_EQ(cells[name]["value"], number.value);
    }
    // Sheet row 3 has no evidence. A 0 there would look like a measured status, so the cell must
    // be missing altogether.
    EXPECT_FALSE(cells.contains(cellName(columnOf("状态码"), 3))) << "an unchecked row's status stays empty";

    ASSERT_TRUE(book["pane"].is_object());
    // A ySplit of 1 keeps the header row in view while scrolling; without an xSplit no column is
    // held in place.
    EXPECT_EQ(book["pane"]["state"], "frozen");
    EXPECT_EQ(book["pane"]["ySplit"], "1");
    EXPECT_FALSE(book["pane"].contains("xSplit"));
    // The filter spans the header and all four list rows, from A1 to the last column of row 5.
    EXPECT_EQ(book["autofilter"], "A1:" + cellName(header.size() - 1, 5));

    std::map<std::size_t, double> widths;
    // One entry can describe a run of columns with the same width, from min to max inclusive and
    // counted from 1. It is spread out to one width per column, counted from 0 as columnOf does.
    for (const json& column : book["columns"])
        for (int c = column["min"]; c <= column["max"]; ++c) widths[std::size_t(c - 1)] = column["width"];
    ASSERT_EQ(widths.size(), header.size()) << "every column gets its width";
    EXPECT_GT(widths[partner], widths[columnOf("序号")]);
    EXPECT_GE(widths[anchor], 8.0);
}

TEST(ReportWorkbook, OnlyWebUrlsTheSheetCanHoldBecomeLinks) {
    // The target is what the reader must find behind the cell. In the second case the brackets
    // turn into %5b and %5d while %7B stays as it is; escaping its percent sign again would give
    // %257B, a different URL.
    const struct {
        const char* name;
        std::string partner;
        const char* target;  // nullptr: no link
    } table[] = {
        {"upper-case scheme", "HTTPS://Upper.example/", "HTTPS://Upper.example/"},
        {"brackets escaped, escapes kept", "http://a.example/?q=[1]&v=%7B", "http://a.example/?q=%5b1%5d&v=%7B"},
        {"scheme alone", "http://", nullptr},
        {"a space", "http://a.example/a b", nullptr},
        {"a tab", "http://a.example/\tb", nullptr},
        {"mail", "mailto:me@a.example", nullptr},
        {"bare host", "www.a.example", nullptr},
        {"longer than a link may be", "https://a.example/" + std::string(2100, 'x'), nullptr},
    };
    UrlList list;
    for (const auto& row : table) list.append(std::to_string(list.size() + 1), row.partner, "mine.example", "");
    const json book = workbookOf(list);
    ASSERT_TRUE(book.contains("links"));
    const std::size_t partner = columnOf("对方网址");
    for (std::size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].name);
        // Entry 0 of the table is the first list row and so sheet row 2.
        const std::string name = cellName(partner, i + 2);
        EXPECT_EQ(book["links"].contains(name), table[i].target != nullptr);
        if (table[i].target) {
            EXPECT_EQ(book["links"][name], table[i].target);
        }
        // Losing the link must not cost the text: the URL of 2,118 characters is still shown
        // whole, and the one with brackets is shown unescaped.
        EXPECT_EQ(book["cells"][name]["value"], table[i].partner) << "the cell shows the URL either way";
    }
}

// The result cell takes the window's colours, from the window's own rule.
TEST(ReportWorkbook, ResultCellsAreColouredAsTheWindowColoursThem) {
    UrlList list;
    list.append("1", "http://a.example/", "mine.example", "OK").evidence = readPage(OutcomeKind::Linked);
    list.append("2", "http://a.example/", "mine.example", "nofollow!");
    list.append("3", "http://a.example/", "mine.example", "Not Find!");
    list.append("4", "http://a.example/", "mine.example", "执行中");
    // Has the same result text as the first row, OK, so its different colour can come only from
    // the evidence.
    auto textOnly = readPage(OutcomeKind::TextOnly);
    textOnly->textOnly = true;
    list.append("5", "http://a.example/", "mine.example", "OK").evidence = textOnly;
    // The same idea for "Not Find!": a link in the evidence sets this row apart from the third
    // one, which has the same text and no evidence.
    auto differs = readPage(OutcomeKind::Linked);
    differs->links = {LinkEvidence{"http://mine.example", {}, ""}};
    differs->search = -1;
    list.append("6", "http://a.example/", "mine.example", "Not Find!").evidence = differs;
    list.append("7", "http://a.example/", "mine.example", "");

    const json book = workbookOf(list);
    ASSERT_TRUE(book.contains("cells"));
    // Turns a colour from the model into the workbook's form, opaque alpha FF and six hex digits.
    // The padding matters for small values: 0x008000 prints as "8000" and becomes "FF008000". No
    // colour becomes null.
    const auto argb = [](const QVariant& colour) -> json {
        if (!colour.isValid()) return nullptr;
        return "FF" + QString::number(colour.value<QColor>().rgb() & 0xFFFFFF, 16)
                          .rightJustified(6, QLatin1Char('0'))
                          .toUpper()
                          .toStdString();
    };
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        const UrlRow& row = list.rows[i];
        SCOPED_TRACE(row.number + " " + row.result);
        // The expected colours are asked from the model for each row, so a new palette needs no
        // change here.
        const json expectedFont = argb(UrlListModel::resultColour(row, Qt::ForegroundRole));
        const json expectedFill = argb(UrlListModel::resultColour(row, Qt::BackgroundRole));
        // Uses the window's column index for the sheet, so the report has to keep its result
        // column at that same position.
        const std::string name = cellName(COL_RESULT, i + 2);
        if (row.result.empty()) {
            EXPECT_FALSE(book["cells"].contains(name));
            continue;
        }
        ASSERT_TRUE(book["cells"].contains(name));
        const json& cell = book["cells"][name];
        EXPECT_EQ(cell["value"], row.result);
        ASSERT_FALSE(expectedFont.is_null()) << "the window colours every result";
        EXPECT_EQ(cell["font"], expectedFont);
        if (!expectedFill.is_null()) {
            EXPECT_EQ(cell["fill"], expectedFill);
        }
        // Font and fill are joined into one key, so two rows with the same font still count as
        // different when their fills differ.
        seen.insert(cell["font"].dump() + cell["fill"].dump());
    }
    // Needed because the loop alone would also pass if the model gave all results one colour. The
    // seventh row has no result and adds nothing.
    EXPECT_EQ(seen.size(), 6u) << "green, orange, red, grey, amber and magenta each once";
}

TEST(ReportWorkbook, ACellOverTheSheetsLimitIsCutNotLost) {
    UrlList list;
    auto e = readPage(OutcomeKind::Linked);
    // Each text fits in a cell, but joined they pass the sheet's limit of 32,767 characters. The
    // cut must fall in the second text: all 20,000 a's stay and the b's fill what is left after
    // the separator.
    e->links = {LinkEvidence{"http://mine.example/", {}, std::string(20000, 'a')},
                LinkEvidence{"http://mine.example/", {}, std::string(20000, 'b')}};
    list.append("1", "http://a.example/", "mine.example", "OK").evidence = e;
    const json book = workbookOf(list);
    ASSERT_TRUE(book.contains("cells"));
    const std::string anchors = book["cells"][cellName(columnOf("锚文本"), 2)]["value"];
    // size() counts bytes, which equals characters here because the texts are ASCII.
    EXPECT_EQ(anchors.size(), 32767u);
    EXPECT_TRUE(anchors.starts_with("aaa") && anchors.ends_with("bbb"));
}

TEST(ReportJson, OneObjectPerRowWithTheRecordAsItsOwnJson) {
    UrlList list;
    UrlRow& checked = list.append("1", "http://\xBA\xCF\xD7\xF7.example/", "mine.example", "nofollow!");
    auto e = readPage(OutcomeKind::Nofollow);
    e->finalUrl = "http://a.example/links";
    // Quotes, a line break and Chinese characters all have to be escaped or encoded properly to
    // come back unchanged from the parser.
    e->links = {LinkEvidence{"http://mine.example/", {"nofollow"}, "=1+1 \"友情\"\n"}};
    e->search = -3;
    checked.evidence = e;
    UrlRow& blocked = list.append("2", "http://b.example/", "mine.\xD5\xBE\xB5\xE3.example", "访问超时!");
    auto wall = std::make_shared<Evidence>();
    wall->probeStatus = 429;
    // The status is part of the outcome itself, and the code built from it below is "blocked-429".
    wall->outcome = {OutcomeKind::Blocked, 429};
    blocked.evidence = wall;
    // Begins with a minus sign, which CSV and workbook guard with a leading '; in JSON it must
    // stay as typed.
    list.append("3", "-c.example", "mine.example", "");

    // Throws on malformed JSON, which fails the test before any lookup.
    const json rows = json::parse(reportJson(list));
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["row"], 1);
    EXPECT_EQ(rows[0]["partner"], "http://合作.example/");
    EXPECT_EQ(rows[0]["own"], "mine.example");
    EXPECT_EQ(rows[0]["verdict"], "nofollow!");
    EXPECT_EQ(rows[0]["outcome"], json({{"code", outcomeCode(e->outcome)}, {"label", outcomeLabel(e->outcome)}}));
    // The evidence must be nested as an object equal to what toJson gives, not put in as a string
    // holding JSON.
    EXPECT_EQ(rows[0]["evidence"], json::parse(toJson(*e)));
    EXPECT_EQ(rows[0]["evidence"]["links"][0]["anchorText"], "=1+1 \"友情\"\n") << "data, not a spreadsheet cell";

    EXPECT_EQ(rows[1]["own"], "mine.站点.example");
    EXPECT_EQ(rows[1]["outcome"]["code"], "blocked-429");
    EXPECT_EQ(rows[1]["evidence"]["probeStatus"], 429);

    EXPECT_EQ(rows[2]["row"], 3);
    EXPECT_EQ(rows[2]["partner"], "-c.example");
    EXPECT_EQ(rows[2]["verdict"], "");
    // An unchecked row keeps both keys with null as their value, so whoever reads the report finds
    // the same keys in every object.
    EXPECT_TRUE(rows[2]["outcome"].is_null());
    EXPECT_TRUE(rows[2]["evidence"].is_null());

    // An empty list still gives a valid document, an empty array.
    EXPECT_EQ(json::parse(reportJson(UrlList{})), json::array());
}

}  // namespace
