/*
 * Takes a GBK list from disk through readWholeFile, importText, exportText and writeFileThrough
 * and expects the same bytes at the end. Cells stay raw bytes along that path, and
 * UrlListModel::decodeCell turns a single cell into characters for display. The second test
 * imports and exports in memory, with lines that carry both URLs.
 */
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "list/encoding.h"
#include "corelib/file_write.h"
#include "list/export.h"
#include "list/import.h"
#include "list/url_list_model.h"
#include "tests/support/test_files.h"

namespace {

// Chinese partner URLs as a list saved on a Chinese Windows: GBK bytes, CR LF line ends.
const std::string kChinese = "\xD6\xD0\xCE\xC4.com";                                // 中文.com
const std::string kExample = "\xC0\xFD\xD7\xD3.\xCD\xF8\xD6\xB7/\xC2\xB7\xBE\xB6";  // 例子.网址/路径
const std::string kTest = "www.\xB2\xE2\xCA\xD4.cn";                                // www.测试.cn
const std::string kSite = "\xD5\xBE\xB5\xE3.net";                                   // 站点.net

TEST(GbkList, ImportKeepsBytesAndExportWritesThemBack) {
    // Were one of these valid UTF-8, it could be read as such and the case would say nothing about
    // GBK.
    for (const std::string& url : {kChinese, kExample, kTest, kSite}) ASSERT_FALSE(isValidUtf8(url));
    TempFolder folder;
    // The last line ends in CR LF too, as exportText writes it, so input and output can be
    // compared whole.
    const std::string file = kChinese + "\r\n" + kExample + "\r\n" + kTest + "\r\n" + kSite + "\r\n";
    writeBytes(folder.file("gbk.txt"), file);

    std::string content;
    ASSERT_EQ(readWholeFile(folder.file("gbk.txt"), content), std::nullopt);
    UrlList list;
    importText(content, ImportOptions{false, "my.com", ""}, list);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.rows[1].partner, kExample);

    int lines = 0;
    ASSERT_EQ(writeFileThrough(folder.file("out.txt"), exportText(list, EXPORT_URLS, false, lines)), std::nullopt);
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(readBytes(folder.file("out.txt")), file);

    const QString shown[] = {"中文.com", "例子.网址/路径", "www.测试.cn", "站点.net"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(UrlListModel::decodeCell(list.rows[i].partner), shown[i]);
}

// The literal below breaks off after \xA3 because a hex escape swallows the hex digits that follow
// it, and the c of "com" is one.
TEST(GbkList, PairedLinesKeepBothCells) {
    // 中文。com,站点.net: the GBK full stop in the partner becomes "."; the own URL keeps its bytes.
    const std::string line =
        "\xD6\xD0\xCE\xC4\xA1\xA3"
        "com," +
        kSite + "\r\n";
    UrlList list;
    // The second line's partner has no dot, so the mark takes the place of its own URL, x.
    importText(line + "\xD6\xD0\xCE\xC4,x\r\n", ImportOptions{true, "", ""}, list);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.rows[0].partner, kChinese);
    EXPECT_EQ(list.rows[0].own, kSite);
    EXPECT_EQ(UrlListModel::decodeCell(list.rows[1].own), "格式不正确！");

    int lines = 0;
    // The second line holds a GBK partner beside a UTF-8 mark, so the exported text as a whole is
    // in neither encoding and has to be decoded cell by cell.
    EXPECT_EQ(exportText(list, EXPORT_ALL, true, lines),
              "1," + kChinese + "," + kSite + ",\r\n2,\xD6\xD0\xCE\xC4," + std::string(MARK_MALFORMED) + ",\r\n");
    EXPECT_EQ(UrlListModel::decodeCell(list.rows[0].own), "站点.net");
}

}  // namespace
