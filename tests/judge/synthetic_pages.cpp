/*
 * Builds HTML pages in memory for the judge tests, each written around one family of URL, markup
 * or link oddities. A page is made by htmlPage from a name, the address it is served at, a content
 * type, the markup and a list of own URLs, and is appended to the caller's vector.
 * addSyntheticPages, the one function outside the anonymous namespace, runs the builders in a
 * fixed order, so the pages come out in the same sequence on each run. The builders share nothing
 * but that vector and the constants at the top. No expected verdict is passed along with a page.
 */
#include "tests/judge/corpus.h"

namespace {

// Held as std::string so that the builders can join paths with +. The paths they append begin with
// a slash, so neither prefix may end in one.
const std::string partner = kPartner;
const std::string ownSite = kOwnSite;
// The raw Chinese and accented text in the markup matches this charset only while the source file
// itself is saved as UTF-8.
const char* const utf8 = "text/html; charset=utf-8";

// Own URLs on the own site's pages carry the port, as the links there do.
std::vector<std::string> onOwnSite(std::initializer_list<const char*> paths) {
    std::vector<std::string> urls = {"http://mysite.test@PORT@/"};
    for (const char* path : paths) urls.push_back(std::string("mysite.test@PORT@") + path);
    return urls;
}

// These links have to be resolved against the address of the page. The pages lie two directories
// deep so that ../ and ../../ lead to different places.
void relativeForms(std::vector<JudgePage>& pages) {
    const std::string page = ownSite + "/dir/sub/page.html";
    // From /dir/sub/ the link ./x gives /dir/sub/x, ../x gives /dir/x and ../../x gives /x; four
    // steps up give /x as well, because surplus dots stop at the root. /a/./b/../c gives /a/c.
    // x/../../x and %2e%2e/x both give /dir/x, as an encoded double dot still counts as one.
    pages.push_back(htmlPage("relative-dots", page, utf8, document("", R"(
<a href="./x">dot</a> <a href="../x">up</a> <a href="../../x">up twice</a> <a href="../../../../x">above the root</a>
<a href="/a/./b/../c">dots inside</a> <a href="x/../../x">down and up</a> <a href="%2e%2e/x">encoded dots</a>
<a href=".">here</a> <a href="..">parent</a> <a href="/dir/sub/..">parent, absolute</a>)"),
                             onOwnSite({"/dir/x", "/dir/sub/x", "/x", "/a/c", "/dir/", "/dir/sub/"})));
    // The same path on the host without "www.": each page is served at a URL of its own.
    pages.push_back(htmlPage("relative-query-fragment", "http://mysite.test@PORT@/dir/sub/page.html", utf8,
                             document("", R"(
<a href="?q=1">query</a> <a href="#f">fragment</a> <a href="">empty</a> <a href="page.html">file</a>
<a href="?">empty query</a> <a href="page.html?q=1#top">both</a> <a href="?Q=1">upper-case query</a>)"),
                             onOwnSite({"/dir/sub/page.html", "/dir/sub/page.html?q=1", "/dir/sub/page.html?Q=1"})));
    // The ~ in the raw string's delimiter is needed: the script link contains a parenthesis
    // followed by a quote, which would end a plain raw string. The tab and the line break inside
    // two of the hrefs are part of the test, since a URL parser drops both and arrives at /dir/x;
    // an editor that reformats them changes the case. The last own URL asks whether a host written
    // without a scheme was taken for a path below /dir/sub/.
    pages.push_back(htmlPage("relative-odd", ownSite + "/dir/sub/odd.html", utf8, document("", R"~(
<a href="  /dir/x  ">padded</a> <a href="\dir\x">backslashes</a> <a href="/dir/	x">tab inside</a>
<a href="/di
r/x">line break inside</a> <a href="HTTP://WWW.MYSITE.TEST@PORT@/dir/x">upper-case scheme and host</a>
<a href="http:x">scheme, relative path</a> <a href="http:/dir/x">scheme, absolute path</a>
<a href="//www.mysite.test@PORT@/dir/x">scheme-relative</a> <a href="/dir//x">double slash</a>
<a href="/dir/x/">trailing slash</a> <a href="/DIR/X">upper-case path</a> <a href="/dir/%78">encoded letter</a>
<a href="www.mysite.test@PORT@/dir/x">host without scheme</a> <a href="mysite.test@PORT@/dir/x">bare host</a>
<a href="javascript:void('/dir/x')">script</a> <a href="mailto:me@mysite.test">mail</a>
<a href="http://user@www.mysite.test@PORT@/dir/x">user part</a> <a href="http://www.mysite.test.@PORT@/dir/x">trailing dot</a>)~"),
                             onOwnSite({"/dir/x", "/dir/sub/x", "/DIR/X", "/dir/sub/www.mysite.test@PORT@/dir/x"})));
    // Own URLs stand here in raw and in encoded spelling. In UTF-8 é is C3 A9, so café and
    // caf%C3%A9 are the same path, and xn--fsqu00a.xn--0zwm56d is the punycode form of 例子.测试. The
    // blank in the last link becomes %20.
    pages.push_back(htmlPage("non-ascii-urls", partner + "/links.html", utf8, document("", R"(
<a href="http://www.mysite.test/café">UTF-8 path</a> <a href="http://www.mysite.test/caf%C3%A9">encoded path</a>
<a href="http://mysite.test/search?q=café">UTF-8 query</a> <a href="http://例子.测试/">Chinese host</a>
<a href="http://xn--fsqu00a.xn--0zwm56d/x">punycode host</a> <a href="http://MYSITE.test/%7Euser/">tilde encoded</a>
<a href="http://mysite.test/~user/">tilde</a> <a href="http://mysite.test/a b">blank in path</a>)"),
                             {"mysite.test/café", "mysite.test/caf%C3%A9", "mysite.test/search?q=caf%C3%A9",
                              "例子.测试", "xn--fsqu00a.xn--0zwm56d", "mysite.test/~user/", "mysite.test/a%20b"}));
}

// On the partner's host a relative link reaches the own site only through a base element; without
// one, post-1.html stays under /news/. The last page differs in that it stands on the own site
// itself.
void baseUrls(std::vector<JudgePage>& pages) {
    // /post-1.html at the root is listed beside /blog/post-1.html because that is where the first
    // link lands when the base lacks its final slash.
    const std::vector<std::string> blog = {"mysite.test/blog/post-1.html", "mysite.test/blog/", "mysite.test",
                                           "mysite.test/post-1.html"};
    // With the base at /blog/ these lead to /blog/post-1.html, /blog/, /about, /blog/?p=1 and
    // /blog/post-1.html. The own list holds neither /about nor the query form.
    const std::string links = R"(<a href="post-1.html">post</a> <a href="./">blog</a> <a href="../about">about</a>
<a href="?p=1">query</a> <a href="/blog/post-1.html">absolute path</a>)";
    // The name also goes into the address, so base-two is served at /news/base-two.html; keep
    // names free of characters that would need encoding.
    const auto add = [&](const char* name, const std::string& head, const std::string& body) {
        pages.push_back(htmlPage(name, partner + "/news/" + name + ".html", utf8, document(head, body), blog));
    };
    add("base-absolute", R"(<base href="http://www.mysite.test/blog/">)", links);
    // Resolving drops whatever follows the last slash of the base, so post-1.html now gives
    // /post-1.html and ./ gives the root.
    add("base-no-slash", R"(<base href="http://www.mysite.test/blog">)", links);
    add("base-scheme-relative", R"(<base href="//mysite.test/blog/">)", links);
    // A plain literal, so that \n is a real line feed; a raw string would leave a backslash and an
    // n. A URL parser strips the blanks and the line feed from both ends.
    add("base-padded", "<base href=\"  http://www.mysite.test/blog/\n\">", links);
    // This base resolves to /blog/ on the partner's host, so the relative links stay there and
    // just the added absolute link leads to the own site.
    add("base-relative", R"(<base href="/blog/">)",
        links + R"( <a href="http://mysite.test/blog/post-1.html">own</a>)");
    // HTML takes the first base element that has an href, so elsewhere.test has no effect here,
    // and in the next case the base with nothing but a target is passed over.
    add("base-two", R"(<base href="http://www.mysite.test/blog/"><base href="http://elsewhere.test/">)", links);
    add("base-first-without-href", R"(<base target="_blank"><base href="http://www.mysite.test/blog/">)", links);
    // The links stand on both sides of the base because it applies to the whole document,
    // including links above it.
    add("base-in-body", "", links + R"(<p><base href="http://www.mysite.test/blog/"></p>)" + links);
    // The contents of a template are kept apart from the page's tree, so this base does not apply
    // and the links stay on the partner's host.
    add("base-in-template", R"(<template><base href="http://www.mysite.test/blog/"></template>)", links);
    add("base-javascript", R"~(<base href="javascript:void(0)">)~", links);
    // An empty href resolves to the page's own address, so the links go where they would without a
    // base.
    add("base-empty", R"(<base href="">)", links);
    // &#58; is a colon and &#46; a dot. Attribute values are decoded before the URL is read, which
    // makes this the same base as in base-absolute.
    add("base-entity", R"(<base href="http&#58;//www.mysite&#46;test/blog/">)", links);
    // The base is itself relative: ../other/ seen from /dir/sub/ is /dir/other/, so x gives
    // /dir/other/x and ../y gives /dir/y. /dir/sub/x is where x would land if the base were
    // ignored.
    pages.push_back(htmlPage("base-relative-own-site", ownSite + "/dir/sub/base.html", utf8,
                             document(R"(<base href="../other/">)", R"(<a href="x">x</a> <a href="../y">y</a>)"),
                             onOwnSite({"/dir/other/x", "/dir/y", "/dir/sub/x"})));
}

void inertMarkup(std::vector<JudgePage>& pages) {
    // Two own URLs let one page treat them differently: in template-beside-nofollow the root has a
    // visible nofollow link, while /blog/ occurs only in a nested template.
    const std::vector<std::string> root = {"mysite.test", "http://www.mysite.test/blog/"};
    const auto add = [&](const char* name, const std::string& body) {
        pages.push_back(htmlPage(name, partner + "/inert/" + name + ".html", utf8, document("", body), root));
    };
    add("template-beside-nofollow", R"(<template><a href="http://mysite.test/">in a template</a></template>
<a href="http://mysite.test/" rel="nofollow">visible</a> <a href="http://other.test/">other</a>
<template><a href="http://other.test/t">other in a template</a><template><a href="http://mysite.test/blog/">nested</a></template></template>)");
    add("template-only",
        R"(<p>Partners:</p><template id="row"><a href="http://www.mysite.test/blog/">My Site</a></template>)");
    add("comment-only", R"(<!-- <a href="http://www.mysite.test/blog/">My Site</a> --><p>No link here.</p>)");
    // To the parser this anchor is script text; a link would come into being only if the script
    // ran.
    add("script-only", R"(<script>document.write('<a href="http://www.mysite.test/blog/">My Site</a>');</script>)");
    // The parser's scripting flag decides this case: with scripting on the content is text, with
    // it off the link is real.
    add("noscript-link", R"(<noscript><a href="http://www.mysite.test/blog/">My Site</a></noscript>)");
    // The contents of these elements are text to an HTML parser, so none of the anchors becomes
    // part of the page. The one for the iframe sits in srcdoc, which describes a separate
    // document.
    add("rawtext-elements", R"(<textarea><a href="http://mysite.test/blog/">t</a></textarea>
<xmp><a href="http://mysite.test/blog/">x</a></xmp><noembed><a href="http://mysite.test/">e</a></noembed>
<noframes><a href="http://mysite.test/">f</a></noframes><style>a[href="http://mysite.test/"]{}</style>
<iframe srcdoc='<a href="http://mysite.test/">s</a>'></iframe><title><a href="http://mysite.test/">t</a></title>)");
    // Nothing closes plaintext: from here to the end of the file the parser sees text, end tags
    // included.
    add("plaintext", R"(<p>before</p><plaintext><a href="http://mysite.test/blog/">after plaintext</a>)");
    // Outside svg the parser treats this opening as a comment that ends at the first >, the one
    // closing the a start tag, which leaves "cdata" as plain text. Inside svg it is a true CDATA
    // section and the whole anchor is text.
    add("cdata",
        R"(<![CDATA[<a href="http://mysite.test/blog/">cdata</a>]]><svg><![CDATA[<a href="http://mysite.test/">svg cdata</a>]]></svg>)");
    add("svg-link",
        R"(<svg><a href="http://mysite.test/blog/"><text>svg</text></a><a xlink:href="http://mysite.test/">xlink</a></svg>)");
    add("select-link", R"(<select><option>one</option><a href="http://mysite.test/blog/">in a select</a></select>)");
    // A table cannot hold a link directly, so the parser moves it in front of the table, where it
    // is still a link.
    add("table-foster", R"(<table><a href="http://mysite.test/blog/">fostered</a><tr><td>cell</td></tr></table>)");
    // In the first line the parser splits the link at the new paragraph into two elements with the
    // same href. An a start tag closes an a that is still open, so outer and inner end up as two
    // separate links.
    add("misnested", R"(<p><a href="http://mysite.test/blog/">one<p>two</a></p>
<a href="http://mysite.test/">outer<a href="http://other.test/">inner</a></a> <b><a href="http://mysite.test/x">bold</b>after</a>)");
    add("head-and-after-html", R"(</body></html><a href="http://mysite.test/blog/" rel="nofollow">after the end</a>)");
    // The end tags of body and html close nothing: text after them still belongs to the open link.
    pages.push_back(htmlPage("link-across-body-end", partner + "/inert/across.html", utf8,
                             "<html><body><a href=\"http://mysite.test/blog/\">before</body></html>\nafter</a>", root));
    // A link is not allowed in the head, so the parser ends the head and opens the body before it.
    // The markup is spelled out in full because the places of these tags are the point of the
    // case.
    pages.push_back(htmlPage("link-in-head", partner + "/head.html", utf8,
                             "<html><head><a href=\"http://mysite.test/blog/\">in head</a></head><body>x</body></html>",
                             root));
}

void attributes(std::vector<JudgePage>& pages) {
    // Of a repeated attribute the parser keeps the first, so "two hrefs" leads to /first and "two
    // rels" is nofollow. In an attribute &copy followed by = stays as typed, whereas &copy;
    // becomes ©, encoded as %C2%A9; hence the two own URLs that look alike. An empty href means
    // the page itself.
    pages.push_back(htmlPage(
        "attribute-forms", partner + "/attrs.html", utf8, document("", R"(
<A HREF="http://mysite.test/upper" REL="NoFollow">upper-case tag</A>
<a href=http://mysite.test/unquoted rel=nofollow>unquoted</a>
<a href="http://mysite.test/first" href="http://other.test/second">two hrefs</a>
<a rel="nofollow" rel="follow" href="http://mysite.test/two-rels">two rels</a>
<a href="http&#58;//mysite&#46;test/entities">entities</a>
<a href="http://mysite.test/list.php?id=7&amp;x=1">ampersand</a>
<a href="http://mysite.test/list.php?id=7&copy=2">legacy entity before =</a>
<a href="http://mysite.test/list.php?id=7&copy;=2">entity with semicolon</a>
<a href="http://mysite.test/nul&#0;x">nul</a> <a>no href</a> <a href>empty href</a>)"),
        {"mysite.test", "mysite.test/upper", "mysite.test/first", "mysite.test/two-rels", "mysite.test/entities",
         "mysite.test/list.php?id=7&x=1", "mysite.test/list.php?id=7&copy=2", "mysite.test/list.php?id=7%C2%A9=2"}));
    // Each link has its own number, so its text can be traced back to it. &nbsp;, &#x3000; and
    // &#x2003; are spaces in Unicode, but &#x200B; is not counted as one. The text of link 8 has
    // 120 + 1 + 200 + 5 = 326 characters.
    pages.push_back(htmlPage("image-links-and-text", partner + "/text.html", utf8, document("", R"(
<a href="http://mysite.test/1"><img src="logo.png" alt="My Site"></a>
<a href="http://mysite.test/2"> <img src="logo.png"> &nbsp; </a>
<a href="http://mysite.test/3">  My
  Site&nbsp;&#x3000;Blog	</a>
<a href="http://mysite.test/4">My<br>Site <span>and <b>more</b></span></a>
<a href="http://mysite.test/5">before<script>var s = "script";</script><style>.x{}</style>after</a>
<a href="http://mysite.test/6">a<!-- comment -->b<template>inert</template>c</a>
<a href="http://mysite.test/7">zero&#x200B;width&#xA0;nbsp&#x2003;em space</a>
<a href="http://mysite.test/8">)" + std::string(120, 'w') + " " + std::string(200, 'x') + R"( long</a>
<a href="http://mysite.test/9"><noscript>no script</noscript>text</a>
<map name="m"><area href="http://mysite.test/10" alt="area" rel="nofollow"><area href="http://other.test/"></map><img usemap="#m" src="map.png">)"),
                             {"mysite.test", "mysite.test/1", "mysite.test/3", "mysite.test/10"}));
}

void relSpellings(std::vector<JudgePage>& pages) {
    // HTML splits rel at space, tab, line feed, form feed and carriage return and ignores ASCII
    // case. So nofollow\fx holds the token nofollow, while the forms with a comma, a hyphen, a
    // vertical tab or a no-break space do not. The x after \xA0 ends the escape because it is no
    // hex digit; a letter from a to f would be drawn into it.
    const std::vector<std::string> rels = {"NOFOLLOW",
                                           "nofollow noopener",
                                           "noopener\tnofollow",
                                           "\n nofollow\n",
                                           "ugc",
                                           "sponsored",
                                           "UGC Sponsored",
                                           "nofollow,noopener",
                                           "no-follow",
                                           "nofollow nofollow NoFollow",
                                           "external nofollow ugc",
                                           "",
                                           "nofollow\vx",
                                           "nofollow\xC2\xA0x",
                                           "nofollow\fx"};
    std::string body;
    std::vector<std::string> owns;
    // Numbering starts at 1, so NOFOLLOW is /r/1 and the form feed case /r/15. A spelling inserted
    // in the middle renumbers those after it.
    for (std::size_t i = 0; i < rels.size(); ++i) {
        const std::string path = "/r/" + std::to_string(i + 1);
        // The spelling goes in unescaped between double quotes, so it must not contain one itself.
        body += "<a href=\"http://mysite.test" + path + "\" rel=\"" + rels[i] + "\">rel " + std::to_string(i + 1) +
                "</a>\n";
        owns.push_back("mysite.test" + path);
    }
    body += R"(<a href="http://mysite.test/r/none">no rel</a> <a href="http://mysite.test/r/area-map">map</a>
<map name="r"><area href="http://mysite.test/r/area" rel="NoFollow Sponsored"></map>)";
    // No link on this page leads to the root, and /r/area-map is linked but not listed as an own
    // URL.
    owns.insert(owns.end(), {"mysite.test/r/none", "mysite.test/r/area", "mysite.test"});
    pages.push_back(htmlPage("rel-spellings", partner + "/rel.html", utf8, document("", body), owns));
}

// The own site occurs on these pages as text, in attributes or inside other addresses, but no link
// leads to it.
void mentions(std::vector<JudgePage>& pages) {
    // Case matters in a path but not in a host, so MYSITE.TEST/Blog/Post-1.html names the third
    // own URL and /blog/post-1.html would not.
    const std::vector<std::string> owns = {"mysite.test", "http://www.mysite.test/blog/",
                                           "mysite.test/Blog/Post-1.html"};
    const auto add = [&](const char* name, const std::string& body) {
        pages.push_back(htmlPage(name, partner + "/mention/" + name + ".html", utf8, document("", body), owns));
    };
    add("mention-text", "<p>Read more on www.mysite.test/blog/ and MYSITE.TEST/Blog/Post-1.html.</p>");
    add("mention-attribute",
        R"(<img src="http://mysite.test/blog/logo.png" alt="logo"><div data-url="mysite.test/Blog/Post-1.html"></div>)");
    // The dot and the slashes are entities, so the address appears only once the text is decoded.
    add("mention-escaped", "<p>mysite&#46;test&#47;blog&#47; is a friend.</p>");
    add("mention-redirect-link", R"(<a href="/go?u=http://mysite.test/blog/">via a redirect</a>
<a href="/out?url=http%3A%2F%2Fmysite.test%2F">encoded</a>)");
    add("mention-none", R"(<p>Nothing about the site here.</p><a href="http://other.test/">other</a>)");
    // The first host ends with the own host's name and the second begins with it, so a plain
    // substring search would match both.
    add("mention-other-host",
        R"(<a href="http://notmysite.test/blog/">a longer host</a> <a href="http://mysite.test.other.test/">a sub-domain</a>)");
}

void outbound(std::vector<JudgePage>& pages) {
    const std::string body = R"~(
<a href="http://other.test/">plain</a> <a href="https://www.other.test/x">www</a> <a href="//cdn.other.test/a">scheme-relative</a>
<a href="http://partner.test@PORT@/">own host without www</a> <a href="http://WWW.PARTNER.TEST@PORT@/x">own host upper case</a>
<a href="/local">path</a> <a href="local.html">file</a> <a href="mailto:a@other.test">mail</a> <a href="javascript:void(0)">script</a>
<a href="ftp://other.test/">ftp</a> <a href="http://partner.test.@PORT@/">trailing dot</a> <a href="HTTP://OTHER.TEST/">upper case</a>
<a href="http:other.test">scheme, relative path</a> <a href="http:\\other.test\x">backslashes</a> <a href=" http://other.test/ ">padded</a>
<a href="http://other.test:8080/">port</a> <a href="http://partner.test@other.test/">user part</a>
<a href="http://other.test@www.partner.test@PORT@/">user part, own host</a> <a href="http://mysite.test/">own site</a>
<a href="http:/other.test/x">one slash</a> <a href="http:///other.test/x">three slashes</a>
<map name="m"><area href="http://other.test/area"></map> <template><a href="http://other.test/t">inert</a></template>
<!-- <a href="http://other.test/c">comment</a> --> <svg><a href="http://other.test/svg">svg</a></svg>)~";
    pages.push_back(htmlPage("outbound-www-page", partner + "/out.html", utf8, document("", body), {"mysite.test"}));
    pages.push_back(htmlPage("outbound-bare-page", "http://partner.test@PORT@/out.html", utf8, document("", body),
                             {"mysite.test"}));
}

void manyLinks(std::vector<JudgePage>& pages) {
    std::string body;
    for (int i = 0; i < 150; ++i) {
        // Odd numbers get nofollow, which makes 75 of the 150 links: /p/7 carries it, /p/140 does
        // not and comes late enough to be missed by a reader that stops early. The conditional
        // needs its parentheses because + binds tighter than ?:.
        body += "<a href=\"http://mysite.test/p/" + std::to_string(i) + "\"" + (i % 2 ? " rel=\"nofollow\"" : "") +
                ">link " + std::to_string(i) + "</a>\n";
    }
    pages.push_back(htmlPage("many-own-links", partner + "/many.html", utf8, document("", body),
                             {"mysite.test", "mysite.test/p/140", "mysite.test/p/7"}));
}

}  // namespace

// Appends without clearing, so pages already in the vector stay in front. A new builder has to be
// called here to take part.
void addSyntheticPages(std::vector<JudgePage>& pages) {
    relativeForms(pages);
    baseUrls(pages);
    inertMarkup(pages);
    attributes(pages);
    relSpellings(pages);
    mentions(pages);
    outbound(pages);
    manyLinks(pages);
}
