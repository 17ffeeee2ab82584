#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "evidence/extract_internal.h"

// Rows name only what differs from the defaults; GCC 12 warns about every member a designated initializer skips.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a row expects of the page. The rows use designated initializers, which must follow the
// order of declaration, so moving a member here breaks the rows that name it together with its
// neighbours.
struct Expected {
    // Links to the own site in page order. The href is kept as written apart from decoded
    // character references: &amp; becomes &, but surrounding blanks and ../ stay, although
    // matching looks past them. The rel values are split at white space, put in lower case and
    // listed once, so "NoFollow  UGC\tSponsored nofollow" gives nofollow, ugc, sponsored.
    std::vector<LinkEvidence> links;
    // True when the own URL occurs somewhere in the page, in any letter case, but no link to it
    // counts. Comments, scripts and look-alike hosts such as example.com.evil.test are enough to
    // set it; one counting link clears it.
    bool textOnly = false;
    // Links that lead to a host other than the final page's, own links included and www ignored.
    // In the row with nine anchors, a.test, b.test, c.test and example.com make 4; the same host,
    // the local path, javascript:, mailto: and the anchor without href add nothing. The comparison
    // is with the page and not with its base, so two relative links under a base on example.com
    // count as 2.
    int outboundLinks = 0;
    // Directives in lower case, listed once in order of appearance, whether commas or blanks
    // separate them and across repeated tags. A header directive meant for one crawler keeps its
    // prefix, as in "googlebot: nofollow".
    std::vector<std::string> metaRobots, metaBaiduspider, xRobotsTag;
    // Set by nofollow or none for all robots, or by nofollow for Baiduspider, from a meta tag or a
    // header. A directive for another crawler may be recorded in xRobotsTag but leaves this false.
    bool pageNofollow = false;
    // The charset the text was decoded with, not the one declared, so a page that says gbk or
    // gb2312 expects gb18030.
    std::string charset = "utf-8";
    bool parsed = true;
};

// One page and what must be read from it. The members are filled by position, so a row that needs
// headers has to spell out ownUrl and finalUrl as well, even when they equal the defaults.
struct Row {
    std::string name;
    // Page bytes before decoding. Bodies with zero bytes are built from a literal and a length,
    // since the literal alone would end at the first zero. One zero byte where an attribute name
    // starts still leaves an href that is read; two of them, or one inside the name, do not.
    std::string body;
    // An empty body expects parsed to be false, while one of white space alone counts as parsed.
    // Headers are read in either case: the X-Robots-Tag row has no body and still expects
    // pageNofollow.
    Expected expected;
    // Scheme, www, host letter case and a trailing slash make no difference to a match. Without a
    // path the whole host is the own site. With one, only that page is: example.com/shop matches
    // /shop/ but not /shop/item?id=2, /shopping or /. Letter case counts in the path, so /Shop and
    // /shop differ. Port 80 on http equals no port, whereas 8080 is another site.
    std::string ownUrl = "example.com";
    std::string finalUrl = "http://partner.test/links.html";
    // Names match in any letter case, and the same name may come more than once. A charset given
    // here overrules the meta tag: CA BE C0 FD reads as 示例 under a GBK header although the page
    // claims utf-8.
    Headers headers = {};
};

// Builds an expected link. The anchor is the collected text of the link: runs of white space,
// &nbsp; and the ideographic space U+3000 included, become one blank, and the ends are trimmed.
// Script and style content is left out, and so is an image's alt text, so a link around a logo has
// an empty anchor. The member after the anchor, used further down for links to an old domain,
// keeps its default.
LinkEvidence link(std::string href, std::vector<std::string> rel, std::string anchor) {
    return {std::move(href), std::move(rel), std::move(anchor)};
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // ---- links and their rel values ----
        {"plain link",
         R"(<p>合作 <a href="http://www.example.com/">示例网站</a></p>)",
         {.links = {link("http://www.example.com/", {}, "示例网站")}, .outboundLinks = 1}},
        {"rel before href",
         R"(<a rel="nofollow" href="http://example.com">x</a>)",
         {.links = {link("http://example.com", {"nofollow"}, "x")}, .outboundLinks = 1}},
        {"rel after href",
         R"(<a href="http://example.com" target=_blank rel="nofollow">x</a>)",
         {.links = {link("http://example.com", {"nofollow"}, "x")}, .outboundLinks = 1}},
        {"several rel values in mixed case, repeated",
         "<a href=\"https://example.com/\" rel=\"NoFollow  UGC\tSponsored nofollow\">x</a>",
         {.links = {link("https://example.com/", {"nofollow", "ugc", "sponsored"}, "x")}, .outboundLinks = 1}},
        {"unquoted and single-quoted attributes",
         "<a href=http://example.com/ rel='noopener'>x</a>",
         {.links = {link("http://example.com/", {"noopener"}, "x")}, .outboundLinks = 1}},
        {"quoted value holding >",
         R"(<a title="a > b" href="http://example.com/" rel="ugc">x</a>)",
         {.links = {link("http://example.com/", {"ugc"}, "x")}, .outboundLinks = 1}},
        {"first href wins",
         R"(<a href="http://other.test/" href="http://example.com/">x</a>)",
         {.textOnly = true, .outboundLinks = 1}},
        {"several own links in page order",
         R"(<a href="http://example.com/">one</a> text <a href="https://www.example.com/a" rel="ugc">two</a>)",
         {.links = {link("http://example.com/", {}, "one"), link("https://www.example.com/a", {"ugc"}, "two")},
          .outboundLinks = 2}},

        // ---- matching the own URL ----
        {"https, www and capitals in the host",
         R"(<a href="HTTPS://WWW.EXAMPLE.COM">X</a>)",
         {.links = {link("HTTPS://WWW.EXAMPLE.COM", {}, "X")}, .outboundLinks = 1}},
        {"own URL given with www, scheme and trailing slash",
         R"(<a href="http://example.com">x</a>)",
         {.links = {link("http://example.com", {}, "x")}, .outboundLinks = 1},
         "https://www.example.com/"},
        {"scheme-relative href",
         R"(<a href="//example.com/">x</a>)",
         {.links = {link("//example.com/", {}, "x")}, .outboundLinks = 1}},
        {"href without scheme as partners type it",
         R"(<a href="www.example.com">x</a>)",
         {.textOnly = true}},
        {"white space around the href",
         "<a href=\" \n http://example.com/ \">x</a>",
         {.links = {link(" \n http://example.com/ ", {}, "x")}, .outboundLinks = 1}},
        {"deeper page of the own site",
         R"(<a href="http://example.com/about.html?x=1">x</a>)",
         {.links = {link("http://example.com/about.html?x=1", {}, "x")}, .outboundLinks = 1}},
        {"own URL with a path matches only that page",
         R"(<a href="http://example.com/shop/">a</a><a href="http://example.com/shop/item?id=2">b</a>)"
         R"(<a href="http://example.com/shopping">c</a><a href="http://example.com/">d</a>)",
         {.links = {link("http://example.com/shop/", {}, "a")},
          .outboundLinks = 4},
         "example.com/shop"},
        {"look-alike hosts are not the own site",
         R"(<a href="http://example.com.evil.test/">a</a><a href="http://notexample.com/">b</a>)"
         R"(<a href="http://blog.example.com/">c</a><a href="mailto:me@example.com">d</a>)",
         {.textOnly = true, .outboundLinks = 3}},
        {"port in the href",
         R"(<a href="http://example.com:8080/">x</a><a href="http://example.com:80/">y</a>)",
         {.links = {link("http://example.com:80/", {}, "y")}, .outboundLinks = 2}},
        {"character references in the href",
         R"(<a href="http://example.com/?a=1&amp;b=2">a</a><a href="http://exa&#109;ple.com/">b</a>)",
         {.links = {link("http://example.com/?a=1&b=2", {}, "a"), link("http://example.com/", {}, "b")},
          .outboundLinks = 2}},
        {"relative links on a page of the own site",
         R"(<a href="friends.html">a</a><a href="/other/">b</a><a href="?page=2">c</a><a href="http://x.test/">d</a>)",
         {.links = {link("friends.html", {}, "a"), link("/other/", {}, "b"), link("?page=2", {}, "c")},
          .outboundLinks = 1},
         "example.com",
         "https://www.example.com/links/index.html"},
        {"relative links on a partner page are not own",
         R"(<a href="/example.com">x</a><a href="example">y</a>)",
         {.textOnly = true}},

        // ---- text only ----
        {"own link inside a comment",
         R"(<!-- <a href="http://example.com/">x</a> --><p>hello</p>)",
         {.textOnly = true}},
        {"own link written by a script",
         R"(<script>document.write('<a href="http://example.com/">x</a>');</script>)",
         {.textOnly = true}},
        {"script hiding a nested script in escaped text",
         R"(<script><!-- document.write("<script>x</script><a href='http://example.com/'>"); --></script>)"
         R"(<a href="http://example.com/real">real</a>)",
         {.links = {link("http://example.com/real", {}, "real")}, .outboundLinks = 1}},
        {"own link inside title and textarea",
         R"(<title><a href="http://example.com/">t</a></title><textarea><a href="http://example.com/">x</a></textarea>)",
         {.textOnly = true}},
        {"own URL in the text", "<p>Every visitor: 欢迎访问 Example.COM 交换链接</p>", {.textOnly = true}},
        {"anchor without href", R"(<a name="top">example.com</a>)", {.textOnly = true}},
        {"own URL nowhere", R"(<p>nothing here</p><a href="http://other.test/">o</a>)", {.outboundLinks = 1}},
        {"short comment forms end at once",
         R"(<!--><a href="http://example.com/a">a</a><!---><a href="http://example.com/b">b</a>)",
         {.links = {link("http://example.com/a", {}, "a"), link("http://example.com/b", {}, "b")}, .outboundLinks = 2}},
        {"comment closed by --!>",
         R"(<!-- x -- y --!><a href="http://example.com/">a</a>)",
         {.links = {link("http://example.com/", {}, "a")}, .outboundLinks = 1}},
        {"own URL in a style sheet",
         R"(<style>a[href="http://example.com/"] { color: red }</style>)",
         {.textOnly = true}},
        {"script end tag in capitals with white space",
         R"(<SCRIPT>var a = "<a href='http://example.com/'>";</SCRIPT ><a href="http://example.com/">x</a>)",
         {.links = {link("http://example.com/", {}, "x")}, .outboundLinks = 1}},
        {"noscript content is markup",
         R"(<noscript><a href="http://example.com/">x</a></noscript>)",
         {.links = {link("http://example.com/", {}, "x")}, .outboundLinks = 1}},

        // ---- anchor text ----
        {"anchor text from descendants, white space collapsed",
         "<a href=\"http://example.com/\">\n  <b>示例</b>\n\t<span>网站</span>&nbsp;&nbsp;\xE3\x80\x80首页 </a>",
         {.links = {link("http://example.com/", {}, "示例 网站 首页")}, .outboundLinks = 1}},
        {"anchor text leaves scripts and styles out",
         R"(<a href="http://example.com/">A<script>var x = 1;</script><style>b{}</style>B</a>)",
         {.links = {link("http://example.com/", {}, "AB")}, .outboundLinks = 1}},
        {"image link has no anchor text",
         R"(<a href="http://example.com/"><img src="logo.png" alt="logo"></a>)",
         {.links = {link("http://example.com/", {}, "")}, .outboundLinks = 1}},
        {"references in anchor text",
         R"(<a href="http://example.com/">A &amp; B &lt;3&gt; &#x4F60;</a>)",
         {.links = {link("http://example.com/", {}, "A & B <3> 你")}, .outboundLinks = 1}},

        // ---- outbound links ----
        {"outbound links count other hosts only",
         R"(<a href="http://a.test/">1</a><a href="https://b.test/x">2</a><a href="//c.test/">3</a>)"
         R"(<a href="http://www.partner.test/about">same host</a><a href="/local">local</a>)"
         R"h(<a href="javascript:void(0)">js</a><a href="mailto:x@a.test">mail</a><a>no href</a>)h"
         R"(<a href="http://example.com/">own</a>)",
         {.links = {link("http://example.com/", {}, "own")}, .outboundLinks = 4}},
        {"outbound links with references in the path",
         R"(<a href="http://forum.test/t.php?a=1&amp;b=2">1</a><a href="/t.php?a=1&amp;b=2">2</a>)",
         {.outboundLinks = 1}},
        {"outbound links without a page URL count every absolute link",
         R"(<a href="http://partner.test/">1</a><a href="/x">2</a>)",
         {.outboundLinks = 1},
         "example.com",
         ""},

        // ---- robots directives ----
        {"meta robots nofollow",
         R"(<meta name="robots" content="noindex, NOFOLLOW"><a href="http://example.com/">x</a>)",
         {.links = {link("http://example.com/", {}, "x")},
          .outboundLinks = 1,
          .metaRobots = {"noindex", "nofollow"},
          .pageNofollow = true}},
        {"meta robots none", R"(<META NAME="Robots" CONTENT="none">)", {.metaRobots = {"none"}, .pageNofollow = true}},
        {"meta robots follow", R"(<meta name="robots" content="index,follow">)", {.metaRobots = {"index", "follow"}}},
        {"meta robots separated by spaces, twice",
         R"(<meta name="robots" content="noindex nofollow"><meta name="robots" content="noarchive, nofollow">)",
         {.metaRobots = {"noindex", "nofollow", "noarchive"}, .pageNofollow = true}},
        {"meta baiduspider",
         R"(<meta name="Baiduspider" content="nofollow">)",
         {.metaBaiduspider = {"nofollow"}, .pageNofollow = true}},
        {"meta for another crawler is not read", R"(<meta name="googlebot" content="nofollow">)", {}},
        {"X-Robots-Tag header",
         "",
         {.xRobotsTag = {"noindex", "nofollow"}, .pageNofollow = true, .parsed = false},
         "example.com",
         "http://partner.test/",
         {{"X-Robots-Tag", "noindex, nofollow"}}},
        {"X-Robots-Tag for another crawler",
         "<p>x</p>",
         {.xRobotsTag = {"googlebot: nofollow"}},
         "example.com",
         "http://partner.test/",
         {{"x-robots-tag", "googlebot: nofollow"}}},
        {"X-Robots-Tag for baiduspider, several headers",
         "<p>x</p>",
         {.xRobotsTag = {"noarchive", "baiduspider: nofollow"}, .pageNofollow = true},
         "example.com",
         "http://partner.test/",
         {{"X-Robots-Tag", "noarchive"}, {"X-ROBOTS-TAG", "BaiduSpider: NoFollow"}}},

        // ---- charsets ----
        {"GBK page declared by meta",
         "<meta charset=\"gbk\"><a href=\"http://example.com/\">\xCE\xD2\xB5\xC4\xCD\xF8\xD5\xBE</a>",
         {.links = {link("http://example.com/", {}, "我的网站")}, .outboundLinks = 1, .charset = "gb18030"}},
        {"GB2312 page declared by http-equiv",
         "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>"
         "<a href=\"http://example.com/\" rel=\"nofollow\">\xD3\xD1\xC7\xE9\xC1\xB4\xBD\xD3</a>",
         {.links = {link("http://example.com/", {"nofollow"}, "友情链接")}, .outboundLinks = 1, .charset = "gb18030"}},
        {"charset from the header wins over meta",
         "<meta charset=\"utf-8\"><a href=\"http://example.com/\">\xCA\xBE\xC0\xFD</a>",
         {.links = {link("http://example.com/", {}, "示例")}, .outboundLinks = 1, .charset = "gb18030"},
         "example.com",
         "http://partner.test/",
         {{"Content-Type", "text/html; charset=GBK"}}},
        {"header without charset leaves it to meta",
         "<meta charset=\"big5\"><a href=\"http://example.com/\">\xA5\xDC\xA8\xD2</a>",
         {.links = {link("http://example.com/", {}, "示例")}, .outboundLinks = 1, .charset = "big5"},
         "example.com",
         "http://partner.test/",
         {{"Content-Type", "text/html"}}},
        {"unknown charset falls back to UTF-8",
         R"(<meta charset="x-no-such-charset"><a href="http://example.com/">示例</a>)",
         {.links = {link("http://example.com/", {}, "示例")}, .outboundLinks = 1}},
        {"invalid UTF-8 in anchor text replaced",
         "<a href=\"http://example.com/\">A\xFF\xC3"
         "B</a>",
         {.links = {link("http://example.com/", {},
                         "A\xEF\xBF\xBD\xEF\xBF\xBD"
                         "B")},
          .outboundLinks = 1}},

        // ---- malformed pages ----
        {"empty body", "", {.parsed = false}},
        {"white space only", " \r\n\t", {}},
        {"unclosed elements",
         "<div><p><a href=\"http://example.com/\" rel=nofollow>示例<b>网站",
         {.links = {link("http://example.com/", {"nofollow"}, "示例网站")}, .outboundLinks = 1}},
        {"unclosed attribute quote swallows the rest",
         "<a href=\"http://example.com/>x</a><p>more",
         {.textOnly = true}},
        {"page ends inside a tag",
         "<a href=\"http://example.com/\">x</a><a href=\"http://other.test/\"",
         {.links = {link("http://example.com/", {}, "x")}, .outboundLinks = 1}},
        {"unclosed link ended by the next link",
         R"(<a href="http://example.com/">one<a href="http://other.test/">two</a>)",
         {.links = {link("http://example.com/", {}, "one")}, .outboundLinks = 2}},
        {"stray end tags inside a link are ignored",
         R"(<p><a href="http://example.com/">示例</span>网站</td></table>首页</a></p>)",
         {.links = {link("http://example.com/", {}, "示例网站首页")}, .outboundLinks = 1}},
        {"unclosed link ended by its table cell",
         R"(<table><tr><td><a href="http://example.com/">示例</td><td>其他</td></tr></table>)",
         {.links = {link("http://example.com/", {}, "示例")}, .outboundLinks = 1}},
        {"unclosed link ended by the next cell",
         R"(<table><tr><td><a href="http://example.com/">示例<td>其他<tr><td>更多</table>)",
         {.links = {link("http://example.com/", {}, "示例")}, .outboundLinks = 1}},
        {"unclosed link ended by its list item",
         R"(<ul><li><a href="http://example.com/">one</li><li>two</li></ul>)",
         {.links = {link("http://example.com/", {}, "one")}, .outboundLinks = 1}},
        {"comment running to the end",
         R"(<a href="http://example.com/">x</a><!-- <a href="http://o.test/">)",
         {.links = {link("http://example.com/", {}, "x")}, .outboundLinks = 1}},
        {"stray markup characters",
         "<<a href=\"http://example.com/\">x</a> a < b > c </> <? pi ?> <!doctype x>",
         {.links = {link("http://example.com/", {}, "x")}, .outboundLinks = 1}},
        {"binary garbage around a link",
         std::string("\x00\x01\xFE\xFF\x80<\x00>\x1B[0m\xC0\xAF", 14) + "<a href=\"http://example.com/\">ok</a>" +
             std::string("\xFF\x00\xD8\x00", 4),
         {.links = {link("http://example.com/", {}, "ok")}, .outboundLinks = 1}},
        {"duplicated attribute without a value before the href",
         R"(<a target=_blank target href="http://example.com/" download download rel=nofollow>x</a>)",
         {.links = {link("http://example.com/", {"nofollow"}, "x")}, .outboundLinks = 1}},
        {"zero bytes where attribute names start",
         std::string("<a \0href=\"http://example.com/\">x</a><a /\0href=//other.test/ \0rel=nofollow>o</a>", 79),
         {.links = {link("http://example.com/", {}, "x")}, .outboundLinks = 2}},
        {"two zero bytes where an attribute name starts",
         std::string("<a \0\0href=\"http://example.com/\">x</a><a \0=x href=//other.test/>o</a>", 68),
         {.links = {}, .textOnly = true, .outboundLinks = 1}},
        // ---- links as a browser resolves them ----
        {"relative links keep no dot segments",
         R"(<a href="../shop">a</a><a href="/x/./y">b</a><a href="./../shop/">c</a><a href="/a/./../shop">d</a>)",
         {.links = {link("../shop", {}, "a"), link("./../shop/", {}, "c"), link("/a/./../shop", {}, "d")}},
         "http://www.example.com/shop",
         "http://example.com/a/page.html"},
        {"base href moves relative links to the own site",
         R"(<head><base href="http://example.com/blog/post/1"></head><a href="2">x</a><a href="/">home</a>)",
         {.links = {link("2", {}, "x"), link("/", {}, "home")}, .outboundLinks = 2}},
        {"only the first base counts, also after the links",
         R"(<a href="x">x</a><base href="//www.example.com/"><base href="http://other.test/">)",
         {.links = {link("x", {}, "x")}, .outboundLinks = 1}},
        {"a relative base resolves against the page",
         R"(<base href="../other/"><a href="p">x</a><a href="../p">y</a>)",
         {.links = {link("p", {}, "x")}},
         "partner.test/other/p",
         "http://partner.test/a/b.html"},
        {"a base inside a template is inert",
         R"(<template><base href="http://example.com/"></template><a href="p">x</a>)",
         {.textOnly = true}},
        {"links inside templates are inert",
         R"(<template><a href="http://example.com/">t</a><template><a href="http://example.com/">u</a></template></template>)"
         R"(<a href="http://other.test/">o</a>)",
         {.textOnly = true, .outboundLinks = 1}},
        {"a template that declares a shadow root shows its links",
         R"(<div><template shadowrootmode="open"><a href="http://example.com/">shadow</a>)"
         R"(<template><a href="http://example.com/x">inert</a></template></template></div>)",
         {.links = {link("http://example.com/", {}, "shadow")}, .outboundLinks = 1}},
        {"image link and image map",
         R"(<a href="http://example.com/"><img src="logo.png" alt="Logo"></a><map><area href="http://example.com/" )"
         R"(rel="nofollow" alt="Map"></map>)",
         {.links = {link("http://example.com/", {}, ""), link("http://example.com/", {"nofollow"}, "")},
          .outboundLinks = 2}},
        {"host in another letter case, and a path",
         R"(<a href="HTTP://WWW.EXAMPLE.COM/Shop/">x</a><a href="http://example.com/shop">y</a>)",
         {.links = {link("HTTP://WWW.EXAMPLE.COM/Shop/", {}, "x")}, .outboundLinks = 2},
         "https://www.example.com/Shop"},
        {"another host that ends in the own one, an img and a link before the real one",
         R"(<a href="http://plus.example.com/" rel=nofollow>p</a><img src="http://example.com/i.png">)"
         R"(<link rel=icon href="http://example.com/f.ico"><a href="http://example.com/">real</a>)",
         {.links = {link("http://example.com/", {}, "real")}, .outboundLinks = 2}},
        {"GBK reads 0x80 as the euro sign",
         "<a href=\"http://example.com/\">\x80 5</a>",
         {.links = {link("http://example.com/", {}, "\u20AC 5")}, .outboundLinks = 1, .charset = "gb18030"},
         "example.com",
         "http://partner.test/links.html",
         {{"Content-Type", "text/html; charset=gbk"}}},
        {"without an own host, a host written with a reference after extra slashes still leaves the page",
         R"(<a href="http:///other&#46;test/">o</a><a href="http:\\\\more&#46;test/">m</a>)",
         {.outboundLinks = 2},
         "mailto:me"},
        {"zero byte inside an attribute name",
         std::string("<a h\0ref=\"http://example.com/\">x</a>", 36),
         {.textOnly = true}},
    };
    return table;
}

// Sets only what a row can vary. Status codes, further own URLs and agreed anchors keep the
// defaults of EvidenceInput and have tests of their own below.
EvidenceInput inputFor(const Row& row) {
    EvidenceInput in;
    in.body = row.body;
    in.ownUrl = row.ownUrl;
    in.finalUrl = row.finalUrl;
    in.headers = row.headers;
    return in;
}

// Uses expectations rather than assertions, so a single run shows each field that differs. The
// messages do not name the row; the caller's trace has to.
void expectEvidence(const Evidence& e, const Expected& x) {
    EXPECT_EQ(e.links, x.links);
    EXPECT_EQ(e.textOnly, x.textOnly);
    EXPECT_EQ(e.outboundLinks, x.outboundLinks);
    EXPECT_EQ(e.metaRobots, x.metaRobots);
    EXPECT_EQ(e.metaBaiduspider, x.metaBaiduspider);
    EXPECT_EQ(e.xRobotsTag, x.xRobotsTag);
    EXPECT_EQ(e.pageNofollow, x.pageNofollow);
    EXPECT_EQ(e.charset, x.charset);
    EXPECT_EQ(e.parsed, x.parsed);
}

}  // namespace

// PrintTo for readable failures of link comparisons.
void PrintTo(const LinkEvidence& l, std::ostream* os) {
    *os << "{href=\"" << l.href << "\" rel=[";
    for (const auto& r : l.rel) *os << r << ' ';
    *os << "] anchor=\"" << l.anchorText << "\"}";
}

// The condensed scope hands the parser a reduced page. A row that passes whole and fails condensed
// therefore means that the reduction dropped or changed something the parser needed, while a
// failure in both points at the reading itself or at the row.
TEST(ExtractEvidence, FixturesReadTheSameWhetherCondensedOrParsedWhole) {
    for (const Row& row : rows()) {
        for (ParseScope scope : {ParseScope::Condensed, ParseScope::WholePage}) {
            // Adds the scope to the row's name, because the same row runs twice and the messages
            // would otherwise look alike.
            SCOPED_TRACE(row.name + (scope == ParseScope::Condensed ? " (condensed)" : " (whole page)"));
            expectEvidence(extractEvidence(inputFor(row), scope), row.expected);
        }
    }
}

// Control characters in an href reach the tree as U+FFFD, where the raw href's clean-up would trim some of
// them, and a line break can hide where the host begins: the condensed scan leaves such hrefs to the
// parser, so that both scans read them alike.
TEST(ExtractEvidence, HrefsWithControlCharactersReadTheSameWhetherCondensedOrParsedWhole) {
    const std::string hrefs[] = {"http://other.test\v", "\vhttp://other.test/", "http://oth\x01er.test/",
                                 "http://other.test/\v", "http://example.com\v", "http://example.com/\x7F",
                                 "http://exa\x1Fmple.com/", "http:\r//other&#46;test/", "http:\t//exa&#109;ple.com/",
                                 "http:/\n/other.test/"};
    for (const std::string ownUrl : {"example.com", "mailto:me"}) {
        for (const std::string& href : hrefs) {
            SCOPED_TRACE(ownUrl + " / " + href);
            EvidenceInput in;
            in.body = "<p><a href=\"" + href + "\">x</a><a href=\"http://third.test/\">y</a></p>";
            in.ownUrl = ownUrl;
            in.finalUrl = "http://partner.test/links.html";
            EXPECT_EQ(extractEvidence(in, ParseScope::Condensed), extractEvidence(in, ParseScope::WholePage));
        }
    }
}

// Most own links are written plainly enough to be read without a parser; those and their near misses read
// the same as in the whole page's parse: names in any case, either quotes, white space folded, text beyond
// ASCII, repeated attributes, references, control characters, a link left open.
TEST(ExtractEvidence, OwnLinksWrittenPlainlyReadTheSameAsParsedWhole) {
    const std::string links[] = {
        R"(<a href="http://www.mine.example/">My Site</a>)",
        "<A HREF='http://mine.example/x' REL=\"NoFollow  sponsored nofollow\">  My\n\tSite  </A>",
        "<a\nhref=\"http://mine.example/\"\nrel=\"nofollow\"\n>x</a>",
        R"(<a rel="nofollow" href="http://mine.example/" target="_blank">我的网站</a>)",
        "<a href=\"http://mine.example/\">\xE3\x80\x80wide\xC2\xA0space</a>",
        R"(<a href="http://mine.example/" rel="nofollow" rel="sponsored">first rel counts</a>)",
        R"(<a href="http://mine.example/" HREF="http://other.example/">first href counts</a>)",
        R"(<a href="http://mine.example/" title="a > b">x > y</a>)",
        R"(<a href="http://mine.example/" data-x="1"rel="nofollow">no space</a>)",
        R"(<a href = "http://mine.example/" rel=nofollow>spaced and bare</a>)",
        R"(<a href="http://mine.example/">x</a ><a href="http://mine.example/2">y</a>)",
        R"(<a href="http://mine.example/">Tom &amp; Jerry</a>)",
        R"(<a href="http://mine.example/?a=1&amp;b=2">ref in href</a>)",
        "<a href=\"http://mine.example/\">C1 \xC2\x85 control</a>",
        "<a href=\"http://mine.example/\">noncharacter \xEF\xB7\x90</a>",
        "<a href=\"http://mine.example/\">four bytes \xF0\x9F\x98\x80</a>",
        "<a href=\"http://mine.example/\">broken \xC3( UTF-8</a>",
        std::string("<a href=\"http://mine.example/\">zero \0 byte</a>", 46),
        "<a href=\"http://mine.example/\">line\r\nbreaks\rand\vtabs\f</a>",
        "<a href=\"http://mine.example/\">nested <b>bold</b></a>",
        "<p>before <a href=\"http://mine.example/\">left open",
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        EvidenceInput in;
        in.body = "<html><body><p>Friends: <a href=\"http://third.test/\">t</a></p>" + link + "</body></html>";
        in.ownUrl = "http://www.mine.example";
        in.finalUrl = "http://partner.test/links.html";
        const Evidence condensed = extractEvidence(in, ParseScope::Condensed);
        EXPECT_EQ(condensed, extractEvidence(in, ParseScope::WholePage));
        EXPECT_FALSE(condensed.links.empty());
    }
}

// Links to an old domain of the user's count and say which URL they point to; the counting link's anchor text
// is held to the agreed ones.
TEST(ExtractEvidence, OtherOwnUrlsAndTheAgreedAnchor) {
    struct Row {
        const char* name;
        std::string body;
        std::vector<std::string> anchors;
        std::vector<LinkEvidence> links;
        std::optional<bool> agreed;
    };
    const Row rows[] = {
        {"a link to the old domain counts and names it",
         R"(<a href="http://www.old-mine.example/">Mine</a>)",
         {},
         {{"http://www.old-mine.example/", {}, "Mine", "old-mine.example"}},
         std::nullopt},
        {"the agreed anchor, other case and white space",
         "<a href=\"http://mine.example/\">  my\n  SITE </a>",
         {"My   Site"},
         {{"http://mine.example/", {}, "my SITE"}},
         true},
        {"an agreed anchor written with a character reference",
         R"(<a href="http://mine.example/">Tom &amp; Jerry</a>)",
         {"Tom &amp; Jerry"},
         {{"http://mine.example/", {}, "Tom & Jerry"}},
         true},
        {"the followed link counts, not the first",
         R"(<a href="http://mine.example/" rel=nofollow>My Site</a><a href="http://mine.example/">click</a>)",
         {"My Site", "我的站"},
         {{"http://mine.example/", {"nofollow"}, "My Site"}, {"http://mine.example/", {}, "click"}},
         false},
        {"no link: nothing to compare",
         R"(<p>mine.example</p>)",
         {"My Site"},
         {},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EvidenceInput in;
        in.body = row.body;
        in.ownUrl = "mine.example";
        in.alsoOwn = {"old-mine.example"};
        in.anchors = row.anchors;
        in.finalUrl = "http://partner.test/";
        const Evidence e = extractEvidence(in);
        EXPECT_EQ(e.links, row.links);
        EXPECT_EQ(e.anchorAgreed, row.agreed);
        if (row.agreed == false) {
            EXPECT_EQ(linkStanding(e), STANDING_ANCHOR_DIFFERS);
            EXPECT_FALSE(linkCounts(e));
        }
    }
}

TEST(ExtractEvidence, CopiesWhatTheCheckKnew) {
    EvidenceInput in;
    // Differs from finalStatus on purpose, so mixing up the two would fail the checks below.
    in.probeStatus = 301;
    in.finalStatus = 200;
    in.finalUrl = "https://partner.test/new";
    in.redirectChain = {"http://partner.test/", "https://partner.test/new"};
    in.body = "<p>hi</p>";
    in.elapsedMs = 1234;
    const Evidence e = extractEvidence(in);
    EXPECT_EQ(e.probeStatus, 301);
    EXPECT_EQ(e.finalStatus, 200);
    EXPECT_EQ(e.finalUrl, in.finalUrl);
    EXPECT_EQ(e.redirectChain, in.redirectChain);
    EXPECT_EQ(e.elapsedMs, 1234);
    // Worked out from the body rather than copied: <p>hi</p> is 9 bytes.
    EXPECT_EQ(e.pageSize, in.body.size());
}

TEST(ExtractEvidence, EmptyOwnUrlMatchesNothing) {
    EvidenceInput in;
    // ownUrl is left unset. A plain search for an empty text succeeds in any string, which would
    // turn textOnly on for every page, so this case has to be told apart before searching.
    in.body = R"(<a href="http://example.com/">x</a> example.com)";
    in.finalUrl = "http://partner.test/";
    const Evidence e = extractEvidence(in);
    EXPECT_TRUE(e.links.empty());
    EXPECT_FALSE(e.textOnly);
    // Counting needs only the page's own address, so the link is counted even when there is no own
    // URL to look for.
    EXPECT_EQ(e.outboundLinks, 1);
}

TEST(ExtractEvidence, APageWithNothingToParseNeedsNoParse) {
    // No tag worth reading: the condensed reading has nothing to hand to the parser, so even a parse
    // that could not take a kilobyte leaves the page read. Text mentioning the own site still counts.
    EvidenceInput in;
    in.body = "<p>Friends: mysite.example</p>";
    in.finalUrl = "http://partner.test/";
    in.ownUrl = "mysite.example";
    // The last argument is the memory one parse may use, in bytes.
    const Evidence e = extractEvidence(in, ParseScope::Condensed, 1024);
    EXPECT_TRUE(e.parsed);
    EXPECT_TRUE(e.links.empty());
    // Found by searching the page's text, which does not depend on a parse. For that reason a
    // mention can be reported even when the parser was not called.
    EXPECT_TRUE(e.textOnly);
    // The whole page does go to the parser, which cannot read it in a kilobyte.
    EXPECT_FALSE(extractEvidence(in, ParseScope::WholePage, 1024).parsed);
}

TEST(ExtractEvidence, ParseThatRunsOutOfMemoryLosesItsPieceNotTheProcess) {
    EvidenceInput in;
    // Markup in the link's text: its piece needs the parser too.
    in.body = R"(<meta name="robots" content="nofollow"><a href="http://mysite.example/" rel="ugc"><b>my site</b></a>)";
    in.finalUrl = "http://partner.test/";
    in.ownUrl = "mysite.example";
    struct MemoryRow {
        const char* name;
        std::size_t parseMemory;
        bool parsed;
        std::size_t links;
    };
    const MemoryRow rows[] = {
        {"enough memory", kMaxParseMemory, true, 1},
        {"a kilobyte per parse", 1024, false, 0},
    };
    for (const MemoryRow& row : rows) {
        for (ParseScope scope : {ParseScope::Condensed, ParseScope::WholePage}) {
            SCOPED_TRACE(std::string(row.name) + (scope == ParseScope::Condensed ? ", condensed" : ", whole page"));
            const Evidence e = extractEvidence(in, scope, row.parseMemory);
            EXPECT_EQ(e.parsed, row.parsed);
            EXPECT_EQ(e.links.size(), row.links);
            EXPECT_EQ(e.pageNofollow, row.parsed);
        }
    }
}
