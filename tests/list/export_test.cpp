/*
 * Checks exportText, which turns a UrlList into text for one export kind and reports through its
 * last argument how many lines it wrote. The rows are built by hand with append, so the expected
 * bytes do not depend on the import code. The tests go from choosing rows by their result, through
 * lists with nothing to choose, to cells whose bytes must come out unaltered.
 */
#include "list/export.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/messages.h"

namespace {

// Results of every class, a comma inside a cell, marks in the own-URL cell and a gap in the numbers.
UrlList sampleList() {
    UrlList list;
    list.append("1", "a.com", "my.com", "OK");
    list.append("2", "b.com", "my.com", "");
    list.append("3", "c.com", "格式不正确！", "Not Find!");
    // Cells are joined without quoting, so this row's full line, 4,d,x.com,my.com,执行中, has four
    // commas where the other rows have three.
    list.append("4", "d,x.com", "my.com", "执行中");
    // Number 5 is left out: the full line must start with the stored 6, which a counter over the
    // rows would get wrong.
    list.append("6", "e.com", "用户忽略！", "");
    list.append("7", "f.com", "own", "nofollow!");
    return list;
}

TEST(ExportText, KindsAndLineForms) {
    const std::string urls = "a.com\r\nb.com\r\nc.com\r\nd,x.com\r\ne.com\r\nf.com\r\n";
    struct Case {
        const char* name;
        int kind;
        bool withMyUrl;
        std::string expected;
        int lines;
    };
    // Of the six rows one is OK, three have another non-empty result and two have none, so valid
    // and invalid together give 4 lines, not 6.
    const Case cases[] = {
        {"all, URL lines", EXPORT_ALL, false, urls, 6},
        {"all, full lines", EXPORT_ALL, true,
         "1,a.com,my.com,OK\r\n2,b.com,my.com,\r\n3,c.com,格式不正确！,Not Find!\r\n4,d,x.com,my.com,执行中\r\n"
         "6,e.com,用户忽略！,\r\n7,f.com,own,nofollow!\r\n",
         6},
        {"valid, URL lines", EXPORT_VALID, false, "a.com\r\n", 1},
        {"valid, full lines", EXPORT_VALID, true, "1,a.com,my.com,OK\r\n", 1},
        {"invalid takes running and failures, no pending", EXPORT_INVALID, false, "c.com\r\nd,x.com\r\nf.com\r\n", 3},
        {"invalid, full lines", EXPORT_INVALID, true,
         "3,c.com,格式不正确！,Not Find!\r\n4,d,x.com,my.com,执行中\r\n7,f.com,own,nofollow!\r\n", 3},
        {"URLs ignore the paired setting", EXPORT_URLS, true, urls, 6},
        {"URLs without pairs", EXPORT_URLS, false, urls, 6},
    };
    const UrlList list = sampleList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a count no export can give, so a call that leaves it unset fails the check
        // below.
        int lines = -1;
        EXPECT_EQ(exportText(list, c.kind, c.withMyUrl, lines), c.expected);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(ExportText, NothingTakenGivesNoBytes) {
    UrlList pendingOnly;
    pendingOnly.append("1", "a.com", "my.com");
    pendingOnly.append("2", "b.com", "格式不正确！");
    const UrlList empty;
    for (int kind : {EXPORT_ALL, EXPORT_VALID, EXPORT_INVALID, EXPORT_URLS}) {
        SCOPED_TRACE(kind);
        for (bool withMyUrl : {false, true}) {
            int lines = -1;
            EXPECT_EQ(exportText(empty, kind, withMyUrl, lines), "");
            EXPECT_EQ(lines, 0);
            // The other two kinds take rows whatever their result and would write both pending
            // rows, so they are tried with the empty list alone.
            if (kind == EXPORT_VALID || kind == EXPORT_INVALID) {
                EXPECT_EQ(exportText(pendingOnly, kind, withMyUrl, lines), "");
                EXPECT_EQ(lines, 0);
            }
        }
    }
}

TEST(ExportText, BytesWrittenUnchanged) {
    UrlList list;
    const std::string gbk = "\xD6\xD0\xCE\xC4.com";  // "中文.com" in GBK
    list.append("1", gbk, "own\t ", "OK");
    // The length 7 counts x, the NUL and y.com; without it the string would end at the NUL.
    list.append("2", std::string("x\0y.com", 7), "", "OK");
    // The list's own text format, not a spreadsheet's: a cell that would start a formula stays as typed.
    list.append("3", "=HYPERLINK(\"x\")", "-mine.example", "OK");
    int lines = 0;
    EXPECT_EQ(exportText(list, EXPORT_VALID, true, lines), "1," + gbk + ",own\t ,OK\r\n2," +
                                                               std::string("x\0y.com", 7) +
                                                               ",,OK\r\n3,=HYPERLINK(\"x\"),-mine.example,OK\r\n");
}

}  // namespace
