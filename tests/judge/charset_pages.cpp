/*
 * Builds test pages whose bytes, charset labels and byte order marks agree or conflict in chosen
 * ways, and appends them to the caller's list. pageIn encodes a small document into a real charset
 * and can splice in raw bytes, and add wraps the result with its Content-Type and the own URLs to
 * look for. The label in the header or meta tag is chosen apart from the encoding, so a case can
 * make them differ.
 */
#include "tests/judge/corpus.h"

namespace {

const std::string partner = kPartner;

// A page whose own link's text is `text` in `charset`, with `extra` (raw bytes) right after it.
std::string pageIn(const char* charset, std::string_view head, std::string_view text, std::string_view extra = "") {
    // The byte 0x01 marks the splice point, because extra must reach the page without being
    // converted. The first such byte counts, so neither head nor text may contain one.
    const std::string whole =
        document(head, "<p>Friends:</p>\n<a href=\"http://www.mysite.test/blog/\">" + std::string(text) +
                           "\x01</a>\n<a href=\"http://other.test/\">Other</a>"
                           "\n<p>mysite.test</p>");
    const std::size_t cut = whole.find('\x01');
    return encoded(whole.substr(0, cut), charset) + std::string(extra) + encoded(whole.substr(cut + 1), charset);
}

// A query holds the bytes of the page's own charset: a browser percent-encodes them as they are.
std::string gbkQueryPage(std::string_view head) {
    // The text starts by closing the link that pageIn opened and ends by opening another, so the
    // tags still balance. The byte 0x80 thus becomes the whole text of the last link.
    return pageIn("GBK", head,
                  "</a><a href=\"http://mysite.test/list.php?id=7&q=中文\">列表</a>\n"
                  "<a href=\"http://mysite.test/中文/\">路径</a>\n<a href=\"http://www.mysite.test/blog/\">",
                  "\x80");
}

// The name also forms the page's URL, so two cases with the same name would share one address.
void add(std::vector<JudgePage>& pages, const char* name, const char* contentType, std::string body,
         std::vector<std::string> owns = {"mysite.test", "http://www.mysite.test/blog/"}) {
    pages.push_back(
        htmlPage(name, partner + "/charset/" + name + ".html", contentType, std::move(body), std::move(owns)));
}

}  // namespace

void addCharsetPages(std::vector<JudgePage>& pages) {
    add(pages, "utf8-header", "text/html; charset=utf-8", pageIn("UTF-8", "", "我的网站 – café"));
    add(pages, "gbk-header", "text/html; charset=gbk", pageIn("GBK", "", "我的网站 ", "\x80"));
    add(pages, "gbk-quoted-label", "text/html; charset=\"GBK\"", pageIn("GBK", "", "我的网站", "\x80"));
    add(pages, "gb2312-meta", "text/html", pageIn("GBK", "<meta charset=\"gb2312\">", "我的网站", "\x80"));
    add(pages, "x-gbk-http-equiv", "text/html",
        pageIn("GBK", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-gbk\">", "我的网站", "\x80"));
    add(pages, "gb18030-header", "text/html; charset=gb18030", pageIn("GB18030", "", "我的网站", "\x80"));
    add(pages, "big5-header", "text/html; charset=big5", pageIn("BIG5", "", "我的網站"));
    add(pages, "shift-jis-meta", "text/html", pageIn("SHIFT_JIS", "<meta charset=\"shift_jis\">", "私のサイト"));
    // Browsers read the label iso-8859-1 as windows-1252, where the curly quotes and the bytes
    // 0x80 and 0x85 are printable characters.
    add(pages, "latin1-label", "text/html; charset=iso-8859-1", pageIn("WINDOWS-1252", "", "“My Site” ", "\x80\x85"));
    add(pages, "header-beats-meta", "text/html; charset=utf-8", pageIn("UTF-8", "<meta charset=\"gbk\">", "我的网站"));
    // The mark is put in front after encoding, as raw bytes, so it stands at the very start of the
    // body.
    add(pages, "bom-beats-header", "text/html; charset=gbk", "\xEF\xBB\xBF" + pageIn("UTF-8", "", "我的网站"));
    add(pages, "unlabeled-utf8", "text/html", pageIn("UTF-8", "", "我的网站，欢迎光临。这是一个中文网站的友情链接。"));
    add(pages, "unknown-header-label", "text/html; charset=no-such-charset",
        pageIn("GBK", "<meta charset=\"gbk\">", "我的网站"));
    // A meta tag that can be read as ASCII cannot be in UTF-16, so the HTML standard takes this
    // label as UTF-8.
    add(pages, "meta-utf16", "text/html", pageIn("UTF-8", "<meta charset=\"utf-16\">", "我的网站"));
    // The 2000 dashes push the meta tag past the first 1024 bytes, the part in which browsers look
    // for a charset before parsing.
    add(pages, "late-meta", "text/html",
        pageIn("GBK", "<!-- " + std::string(2000, '-') + " --><meta charset=\"gbk\">", "我的网站"));
    // Unlabeled: the browser falls back to its locale's legacy charset.
    add(pages, "unlabeled-gbk", "text/html", pageIn("GBK", "", "我的网站，欢迎光临。这是一个中文网站的友情链接。"));
    // In a GBK page the query 中文 becomes %D6%D0%CE%C4, but the same word in a path is encoded as
    // UTF-8, %E4%B8%AD%E6%96%87. Both spellings of each are listed as own URLs.
    const std::vector<std::string> queryOwns = {"mysite.test/list.php?id=7&q=%D6%D0%CE%C4",
                                                "mysite.test/list.php?id=7&q=中文", "mysite.test/%E4%B8%AD%E6%96%87/",
                                                "mysite.test/中文/", "http://www.mysite.test/blog/"};
    add(pages, "gbk-query-header", "text/html; charset=gbk", gbkQueryPage(""), queryOwns);
    add(pages, "gbk-query-meta", "text/html", gbkQueryPage("<meta charset=\"gbk\">"), queryOwns);
}
