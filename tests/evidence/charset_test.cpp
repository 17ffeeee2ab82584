/*
 * Checks how a page's charset is found and how its bytes become UTF-8. declaredCharset picks a
 * label from the headers and the start of the body, charsetParameter takes one out of a
 * Content-Type value, and decodePage turns body and label into text plus the name of the charset
 * it really used. The tests hand labels to decodePage directly, so each step is checked apart from
 * the others.
 */
#include "evidence/charset.h"

#include <gtest/gtest.h>

namespace {

struct DeclaredRow {
    std::string name;
    HeaderList headers;
    std::string body;
    // The label as the page spells it, in its own letter case; empty when nothing usable is
    // declared.
    std::string expected;
};

TEST(DeclaredCharset, OrderOfSources) {
    // A byte order mark beats the header, and the header beats a meta tag, but a header without a
    // charset leaves the choice to the meta tag. In the row beyond the scanned head, blanks fill
    // the whole window, so the tag starts at the first byte past it. A meta tag that could be read
    // as single bytes cannot sit in a UTF-16 page, hence utf-8 for that claim.
    const std::vector<DeclaredRow> rows = {
        {"nothing declared", {}, "<html><body>x</body></html>", ""},
        {"header", {{"Content-Type", "text/html; charset=GBK"}}, "<meta charset=utf-8>", "GBK"},
        {"header name in any case, quoted value", {{"content-TYPE", "text/html;charset=\"gb2312\""}}, "", "gb2312"},
        {"header without charset", {{"Content-Type", "text/html"}}, "<meta charset=\"big5\">", "big5"},
        {"meta charset", {}, "<!DOCTYPE html><html><head><META CHARSET='GB18030'>", "GB18030"},
        {"meta http-equiv", {}, "<meta http-equiv=\"content-type\" content=\"text/html; charset=gbk\">", "gbk"},
        {"http-equiv of another kind", {}, "<meta http-equiv=\"refresh\" content=\"0; charset=gbk\">", ""},
        {"meta inside a comment is not read", {}, "<!-- <meta charset=gbk> --><meta charset=big5>", "big5"},
        {"meta beyond the scanned head", {}, std::string(kMetaCharsetScanBytes, ' ') + "<meta charset=gbk>", ""},
        {"byte order mark wins over the header",
         {{"Content-Type", "text/html; charset=gbk"}},
         "\xEF\xBB\xBFx",
         "utf-8"},
        {"UTF-16 byte order mark", {}, "\xFF\xFEx\x00", "utf-16le"},
        {"meta claiming UTF-16 means UTF-8", {}, "<meta charset=utf-16>", "utf-8"},
        {"tag ending inside a quote", {}, "<meta content=\"a>b\" charset=gbk>", "gbk"},
        {"unterminated meta", {}, "<meta charset=gbk", ""},
    };
    for (const DeclaredRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(declaredCharset(row.headers, row.body), row.expected);
    }
}

struct DecodeRow {
    std::string name;
    std::string label;
    // Raw page bytes. Where a letter such as b follows a hex escape, the literal is split in two,
    // because the escape would otherwise take the letter as another digit.
    std::string body;
    std::string text;
    // The decoder's own name for the charset, not the label given: gbk and gb2312 both report
    // gb18030, even for an empty body.
    std::string charset;
};

TEST(DecodePage, ToUtf8) {
    // Each unreadable byte becomes one U+FFFD: in a FF C3 b E4 BD four bytes are bad, so four
    // marks appear, and GBK FF FF gives two. With no label, or one that is not accepted, valid
    // UTF-8 stays as it is; otherwise a body that reads as GBK from end to end is taken as such,
    // as CE D2 is. CE D2 FF fits neither, so it is reported as utf-8 with three marks. The UTF-16
    // row gives its length of 6 to keep the zero bytes.
    const std::vector<DecodeRow> rows = {
        {"UTF-8 as is", "utf-8", "示例 ok", "示例 ok", "utf-8"},
        {"no label means UTF-8", "", "示例", "示例", "utf-8"},
        {"invalid UTF-8 bytes replaced one by one", "",
         "a\xFF\xC3"
         "b\xE4\xBD",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD",
         "utf-8"},
        {"overlong and surrogate forms are invalid", "UTF8", "\xC0\xAF\xED\xA0\x80",
         std::string(5, '\0').replace(0, 5, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"), "utf-8"},
        {"GBK decoded as GB18030", "GBK", "\xCE\xD2\xB5\xC4\xCD\xF8\xD5\xBE", "我的网站", "gb18030"},
        {"GB2312 decoded as GB18030", "gb2312", "\xD3\xD1\xC7\xE9", "友情", "gb18030"},
        {"GB18030 four-byte sequence", "gb18030", "\x94\x39\xFC\x36", "😀", "gb18030"},
        {"GBK with an unreadable pair and a truncated end", "gbk", "\xCA\xBE\xFF\xFFok\xC0",
         "示\xEF\xBF\xBD\xEF\xBF\xBDok\xEF\xBF\xBD", "gb18030"},
        {"Big5", "big5", "\xA5\xDC\xA8\xD2", "示例", "big5"},
        {"Latin-1 read as windows-1252", "ISO-8859-1", "caf\xE9 \x80", "café €", "windows-1252"},
        {"unknown label falls back to UTF-8", "x-no-such-charset", "示例", "示例", "utf-8"},
        {"label with odd characters is not handed to iconv", "utf-8//TRANSLIT", "\xFF", "\xEF\xBF\xBD", "utf-8"},
        {"UTF-8 byte order mark dropped", "utf-8", "\xEF\xBB\xBFok", "ok", "utf-8"},
        {"UTF-16LE with byte order mark", "utf-16le", std::string("\xFF\xFEo\x00k\x00", 6), "ok", "utf-16le"},
        {"empty body", "gbk", "", "", "gb18030"},
        {"Shift_JIS read as windows-31j", "Shift_JIS", "\x82\xA0\x87\x40", "あ①", "shift_jis"},
        {"EUC-JP", "euc-jp", "\xA4\xA2", "あ", "euc-jp"},
        {"EUC-KR read as windows-949", "ks_c_5601-1987", "\xC7\xD1", "한", "euc-kr"},
        {"KOI8-R", "koi8-r", "\xD0\xD2", "пр", "koi8-r"},
        {"KOI8-U", "KOI8-U", "\xA4", "є", "koi8-u"},
        {"windows-1251", "cp1251", "\xEF\xF0", "пр", "windows-1251"},
        {"ISO-8859-9 read as windows-1254", "latin5", "\xFD\x80", "ı€", "windows-1254"},
        {"ISO-8859-15", "ISO8859-15", "\xA4", "€", "iso-8859-15"},
        {"ISO-8859-11 read as windows-874", "tis-620", "\xA1", "ก", "windows-874"},
        {"label in capitals with blanks around it", " WINDOWS-1250 ", "\x8A", "Š", "windows-1250"},
        // Converters the system has but pages have no business choosing: never opened.
        {"UTF-7 is not a page charset", "utf-7", "+AGE-", "+AGE-", "utf-8"},
        {"EBCDIC is not a page charset", "IBM037", "\xC1", "\xEF\xBF\xBD", "utf-8"},
        {"UTF-32 is not a page charset", "utf-32", "ok", "ok", "utf-8"},
        {"ISO-2022-JP is not read", "iso-2022-jp", "\x1B$B$\"\x1B(B", "\x1B$B$\"\x1B(B", "utf-8"},
        {"a converter option is not a label", "gbk//IGNORE", "\xCE\xD2\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "utf-8"},
        // Without a label a browser takes, a page that is not UTF-8 but reads as GBK throughout is GBK.
        {"an unknown label leaves GBK to be recognised", "x-unknown", "\xCE\xD2", "\xE6\x88\x91", "gb18030"},
        {"no label, GBK", "", "\xCE\xD2\xB5\xC4", "\xE6\x88\x91\xE7\x9A\x84", "gb18030"},
        {"no label, neither UTF-8 nor GBK", "", "\xCE\xD2\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "utf-8"},
        {"two labels are not one", "gbk utf-8", "ok", "ok", "utf-8"},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh page for each row, so text or charset left from the row before cannot make a
        // check pass.
        DecodedPage page;
        decodePage(row.body, row.label, page);
        EXPECT_EQ(page.text, row.text);
        EXPECT_EQ(page.charset, row.charset);
    }
}

TEST(CharsetParameter, FromContentType) {
    // Blanks and either kind of quote around the value are dropped, the next semicolon ends it,
    // and its letter case stays. The parameter name matches in any case; without a value the
    // result is empty.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"text/html; charset=UTF-8", "UTF-8"}, {"text/html;charset = gbk ;foo=bar", "gbk"},
        {"text/html; charset='big5'", "big5"}, {"text/html; CHARSET=\"gb2312\"", "gb2312"},
        {"text/html; xcharset", ""},           {"text/html", ""},
    };
    for (const auto& [value, expected] : rows) {
        SCOPED_TRACE(value);
        EXPECT_EQ(charsetParameter(value), expected);
    }
}

}  // namespace
