/*
 * Checks the CSV text that reportCsv makes of a UrlList by reading it back the way another program
 * would. Each test fills a list by hand, hangs an Evidence on the rows that count as checked,
 * writes the CSV bytes to a file in a temporary folder and has Python parse them again. The
 * expectations then search the printed JSON for runs of neighbouring cells, so they pin the order
 * of the columns as well as their text. Adding, moving or renaming a report column therefore
 * breaks several of these strings at once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "evidence/evidence.h"
#include "list/report.h"
#include "tests/support/test_files.h"

namespace {

// Reads the file back with Python's csv module and prints each field on its own line as JSON, so
// the test sees exactly what a spreadsheet program's reader gets.
std::string readBackWithPython(const std::string& path) {
    // The shell sees the script in single quotes, so the Python inside uses double quotes
    // throughout. newline="" hands line breaks within a quoted cell to the csv module untouched,
    // utf-8-sig drops the byte order mark that would otherwise stick to the first header, and
    // ensure_ascii=False leaves Chinese text as it is, so it can be compared with the literals
    // below.
    const std::string command =
        "python3 -c 'import csv,json,sys\n"
        "with open(sys.argv[1], newline=\"\", encoding=\"utf-8-sig\") as f:\n"
        "    for row in csv.reader(f): print(json.dumps(row, ensure_ascii=False))' " + path;
    std::string out;
    // When the pipe can't be opened the result stays empty, and the callers' searches then fail
    // instead of passing unnoticed.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(Report, SpreadsheetReadersGetEveryFieldBack) {
    UrlList list;
    // The comma in the partner URL would split the cell in two if the report did not quote it. The
    // evidence is attached before the second append, so this reference is not used once the list
    // has grown.
    UrlRow& checked = list.append("1", "http://a.example/x,y", "mine.example", "OK");
    auto e = std::make_shared<Evidence>();
    e->probeStatus = 301;
    e->finalStatus = 200;
    e->finalUrl = "http://a.example/links";
    e->redirectChain = {"http://a.example/x,y", "http://a.example/links"};
    // One anchor holds quotes, a line break and Chinese text, which together exercise quote
    // doubling, multi-line cells and the encoding.
    e->links = {LinkEvidence{"http://mine.example/", {"nofollow", "ugc"}, "友情 \"链接\"\r\n第二行"}};
    e->elapsedMs = 42;
    e->pageSize = 1234;
    e->outboundLinks = 3;
    e->parsed = true;
    e->outcome = {OutcomeKind::Nofollow};
    checked.evidence = e;
    list.append("2", "http://\xBA\xCF\xD7\xF7.example/", "mine.example", "");  // GBK cell, not yet checked

    const std::string csv = reportCsv(list);
    // Looked at in the raw bytes, because the Python reader swallows the mark and could not tell
    // whether it was there.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(csv.find("\r\n"), std::string::npos);
    TempFolder dir;
    writeBytes(dir.file("report.csv"), csv);
    const std::string rows = readBackWithPython(dir.file("report.csv"));

    EXPECT_NE(rows.find(R"(["序号", "对方网址", "我的网址", "有效性", "状态码", "最终状态码", "最终网址")"),
              std::string::npos)
        << rows;
    // json.dumps writes a quote as \" and the line break as \r\n, and the raw strings spell those
    // escapes out. The two redirect steps are joined by " -> " and the two rel values by a space.
    // The last cell reads mine.example although the link itself names no own URL.
    EXPECT_NE(rows.find(R"(["1", "http://a.example/x,y", "mine.example", "OK", "301", "200", "http://a.example/links", )"
                        R"("http://a.example/x,y -> http://a.example/links", "nofollow", "nofollow ugc", )"
                        R"("友情 \"链接\"\r\n第二行", "否", "否", "", "", "3", "42", "1234", "nofollow", "", "", "mine.example"])"),
              std::string::npos)
        << rows;
    // The GBK bytes come out as UTF-8 text, and a row without evidence still gets its full run of
    // cells, left empty, so the columns stay aligned with the header.
    EXPECT_NE(rows.find(R"(["2", "http://合作.example/", "mine.example", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""])"),
              std::string::npos)
        << rows;
}

// The rel and anchor cells keep one entry per own link, empty ones too, so they line up link by link; the
// outcome note says when the byte search disagrees with the links.
TEST(Report, ListsLineUpLinkByLinkAndTheNoteNamesADisagreement) {
    UrlList list;
    UrlRow& row = list.append("1", "http://a.example/", "blog.mine.example/", "Not Find!");
    auto e = std::make_shared<Evidence>();
    e->parsed = true;
    e->finalStatus = 200;
    // Two links without rel or anchor surround one that has both, so a join that dropped empty
    // entries would show at either end.
    e->links = {LinkEvidence{"http://blog.mine.example", {}, ""}, LinkEvidence{"http://blog.mine.example", {"nofollow"}, "博客"},
                LinkEvidence{"http://blog.mine.example", {}, ""}};
    e->outcome = {OutcomeKind::Linked};
    // The links say the page is linked while the byte search found nothing; that contradiction is
    // what the outcome note has to mention.
    e->search = -1;
    row.evidence = e;

    TempFolder dir;
    writeBytes(dir.file("report.csv"), reportCsv(list));
    const std::string rows = readBackWithPython(dir.file("report.csv"));
    // Joining "", "nofollow" and "" with " | " gives " | nofollow | ", and the anchors follow the
    // same pattern. One nofollow link among three leaves the link column at 正常, since the others
    // carry no rel.
    EXPECT_NE(rows.find(R"("正常", " | nofollow | ", " | 博客 | ")"), std::string::npos) << rows;
    // The text itself contains )" and would end a plain raw string early, hence the x delimiter.
    EXPECT_NE(rows.find(R"x("有链接 (原文搜索未命中)")x"), std::string::npos) << rows;
}

// A cell whose text starts with =, +, - or @ is run as a formula by spreadsheet programs, so the
// report puts an apostrophe in front of it. The values here place such a start in the list's own
// cells and in several that come from the page.
TEST(Report, CellsFromPagesAndTheListNeverStartAFormula) {
    UrlList list;
    UrlRow& row = list.append("1", "-partner.example", "@mine.example", "Not Find!");
    auto e = std::make_shared<Evidence>();
    e->probeStatus = -1;  // a number the report writes: it stays one
    e->finalUrl = "=HYPERLINK(\"http://evil.example\",\"x\")";
    e->redirectChain = {"+http://a.example/", "http://b.example/"};
    e->links = {LinkEvidence{"http://mine.example/", {"-x"}, "=1+1"}};
    e->metaRobots = {"@noindex"};
    e->outcome = {OutcomeKind::Refused};
    row.evidence = e;

    TempFolder dir;
    writeBytes(dir.file("report.csv"), reportCsv(list));
    const std::string rows = readBackWithPython(dir.file("report.csv"));
    // The -1 keeps its bare form because the report wrote it as a number, while -partner.example
    // gains an apostrophe. The empty cell after it is the final status, which was not set.
    EXPECT_NE(
        rows.find(
            R"(["1", "'-partner.example", "'@mine.example", "Not Find!", "-1", "", )"
            R"json("'=HYPERLINK(\"http://evil.example\",\"x\")", "'+http://a.example/ -> http://b.example/", )json"),
        std::string::npos)
        << rows;
    EXPECT_NE(rows.find(R"("'-x", "'=1+1", "否", "否", "'@noindex", "", "0", "0", "0", )"), std::string::npos) << rows;
}

// What robots.txt says stands beside the page's own directives; a page closed to a crawler reads so in the
// link column whatever its links say.
TEST(Report, TheRobotsTxtColumnSaysForWhichCrawlers) {
    // One case per state: closed to named crawlers, open because the file answered 404, unknown
    // because no answer came (status 0), and no robots.txt evidence at all, which leaves the cell
    // empty.
    const struct {
        RobotsTxtEvidence robots;
        const char* standing;
        const char* cell;
    } rows[] = {
        {{std::string(ROBOTS_DISALLOWED), 200, {"*", "Baiduspider"}, {"/", "/links"}}, "robots.txt 禁止",
         "禁止: *, Baiduspider"},
        {{std::string(ROBOTS_ALLOWED), 404}, "正常", "允许 (HTTP 404)"},
        {{std::string(ROBOTS_UNKNOWN), 0}, "正常", "未知 (无法访问)"},
        {{}, "正常", ""},
    };
    UrlList list;
    for (const auto& row : rows) {
        UrlRow& added = list.append(std::to_string(list.size() + 1), "http://a.example/", "mine.example", "OK");
        auto e = std::make_shared<Evidence>();
        e->parsed = true;
        // A link without rel would read 正常 by itself, so any other standing must come from
        // robots.txt.
        e->links = {LinkEvidence{"http://mine.example/", {}, "mine"}};
        e->robotsTxt = row.robots;
        added.evidence = e;
    }
    TempFolder dir;
    writeBytes(dir.file("report.csv"), reportCsv(list));
    const std::string records = readBackWithPython(dir.file("report.csv"));
    EXPECT_NE(records.find(R"("页面禁止跟踪", "robots", "robots.txt", "出站链接")"), std::string::npos) << records;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cell);
        // Reads from the link column through rel, anchor, two yes/no cells and the page's own
        // directives to the robots.txt cell. The closing "0" is the outbound link count and proves
        // the cell ends where it should.
        EXPECT_NE(records.find(std::string("\"") + row.standing + "\", \"\", \"mine\", \"否\", \"否\", \"\", \"" +
                               row.cell + "\", \"0\""),
                  std::string::npos)
            << records;
    }
}

// The agreed anchor and the other own URLs: which URL the counting link points to, and whether its anchor
// is the agreed one.
TEST(Report, SaysWhetherTheAnchorIsTheAgreedOneAndWhichOwnUrlTheLinkPointsTo) {
    UrlList list;
    UrlRow& row = list.append("1", "http://a.example/", "mine.example", "Not Find!");
    auto e = std::make_shared<Evidence>();
    e->parsed = true;
    e->finalStatus = 200;
    // The fourth value is the own URL this link was matched to, different from the mine.example of
    // the row.
    e->links = {LinkEvidence{"http://old-mine.example/", {}, "Mine", "old-mine.example"}};
    e->outcome = {OutcomeKind::Linked};
    // Set to false on purpose: in the first test it is left unset and the same cell stays empty,
    // so "no" and "not known" differ in the report.
    e->anchorAgreed = false;
    row.evidence = e;
    TempFolder dir;
    writeBytes(dir.file("report.csv"), reportCsv(list));
    const std::string rows = readBackWithPython(dir.file("report.csv"));
    EXPECT_NE(rows.find(R"("锚文本不符")"), std::string::npos) << rows;
    // The closing bracket makes these the last two cells of the record: the agreed-anchor answer,
    // then the own URL the link points to.
    EXPECT_NE(rows.find(R"("否", "old-mine.example"])"), std::string::npos) << rows;
}

}  // namespace
