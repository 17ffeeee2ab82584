// Pages shaped like the ones partner links sit on: a blog's sidebar, a portal's friend links in GBK, a news
// article, a forum thread, a footer, a link directory.
#include "tests/judge/corpus.h"

namespace {

// A std::string, so that paths can be appended with +, which two character pointers do not allow.
const std::string partner = kPartner;

// The four common own URLs come first, then the ones that matter to a single page.
std::vector<std::string> owns(std::initializer_list<const char*> more) {
    std::vector<std::string> urls = ownSiteUrls();
    urls.insert(urls.end(), more.begin(), more.end());
    return urls;
}

// Served at /2024/05/hello-world/, so "./" is the post itself and "../../" is /2024/. The own site
// is linked three times: in the article, in a comment with nofollow among other rel tokens, and in
// the sidebar with mixed host case. Its list.php?id=7 URL stands only in the script, where it is a
// string and no link.
const char* const blogSidebar =
    R"(<div id="page"><header class="site-header"><h1><a href="/" rel="home">Partner Blog</a></h1>
<nav><ul><li><a href="/">Home</a></li><li><a href="/about/">About</a></li><li><a href="../../">May</a></li></ul></nav></header>
<main><article id="post-12"><h2><a href="./" rel="bookmark">Hello world</a></h2>
<p>Welcome. See <a href="#comments">the comments</a> or my <a href="https://www.mysite.test/blog/">friend's blog</a>.</p></article>
<section id="comments"><ol><li><cite><a href="http://www.mysite.test/Blog/Post-1.html" rel="external nofollow ugc" class="url">Visitor</a></cite>
<p>Nice post!</p></li></ol></section></main>
<aside id="secondary" class="widget-area"><section class="widget widget_links"><h3 class="widget-title">友情链接</h3>
<ul class="blogroll">
<li><a href="http://www.friend-one.test/" target="_blank">Friend One</a></li>
<li><a href="https://www.MySite.test/" title="My Site" target="_blank" rel="noopener">我的网站</a></li>
<li><a href="http://friend-two.test" rel="nofollow">Friend Two</a></li>
<li><a href="http://friend-three.test/blog/" target="_blank"><img src="/wp-content/uploads/f3.png" alt="Friend Three"></a></li>
</ul></section>
<section class="widget"><h3>Archives</h3><ul><li><a href="/2024/05/">May 2024</a></li></ul></section></aside>
<footer><p>Powered by a blog engine. <a href="https://blogengine.test/" rel="nofollow">Blog engine</a></p></footer></div>
<script src="/wp-includes/js/app.js"></script><script>var friends = ["http://mysite.test/list.php?id=7"];</script>)";

const char* const portal = R"(<table width="960" border="0" align="center" cellpadding="0" cellspacing="0"><tr><td>
<table width=100% border=0><tr><td class=title>友情链接</td><td align=right><a href=/links/ target=_blank>更多&gt;&gt;</a></td></tr></table>
<table width=100% border=0 cellpadding=3><tr>
<td><a href=http://www.sina.test target=_blank>新浪</a></td>
<td><a href=http://www.mysite.test target=_blank><font color=#FF0000>我的网站</font></a></td>
<td><a href="http://www.mysite.test/Blog/Post-1.html" target=_blank title="文章">好文章</a></td>
<td><a href=http://www.other.test/ target=_blank><img src=/images/other.gif width=88 height=31 border=0 alt=其他></a></td>
<td><a href='http://bbs.partner.test/' target=_blank>论坛</a></td>
</tr></table></td></tr></table>
<div class=copyright>Copyright &copy; 2008-2024 合作网站 版权所有 <a href=http://www.miibeian.test/ target=_blank>京ICP备00000000号</a></div>)";

// The first own link carries a query, so under pointsToOwnSite it does not match the plain
// Post-1.html URL, only the one with utm_source=news that addShapedPages adds. The "#comments" on
// the list link makes no difference there. The figure's link holds just an image, and
// "//cdn.partner-media.test/video/1" takes its scheme from the base URL.
const char* const newsArticle =
    R"(<header><nav class="top"><a href="/">Home</a> | <a href="/world/">World</a> | <a href="/tech/">Tech</a></nav></header>
<article><h1>Small sites link up</h1><p class="byline">By A. Writer</p>
<p>According to <a href="https://mysite.test/Blog/Post-1.html?utm_source=news">a post on My Site</a>, link exchanges are back.
The list is at <a href="http://www.mysite.test/list.php?id=7#comments">mysite.test/list.php?id=7</a>.</p>
<figure><a href="https://www.mysite.test/blog/"><img src="/img/chart.png" alt="chart"></a><figcaption>Chart</figcaption></figure>
</article><aside class="related"><h2>Related</h2><ul><li><a href="/tech/2024/05/links.html">Links</a></li>
<li><a href="//cdn.partner-media.test/video/1">Video</a></li></ul></aside>
<footer><a href="http://mysite.test/" rel="sponsored noopener">Sponsor: My Site</a> <a href="/privacy">Privacy</a></footer>)";

const char* const forumThread = R"(<div class="thread"><div class="post" id="p1"><div class="author">alice</div>
<div class="content">Try <a href="http://www.mysite.test/blog/" rel="nofollow ugc" target="_blank">this blog</a>.
<blockquote>bob wrote: mysite.test/Blog/Post-1.html is good</blockquote></div>
<div class="signature"><a href="https://mysite.test/" rel="nofollow noopener ugc">My Site — 我的网站</a></div></div>
<div class="post" id="p2"><div class="content">Link: <a href="/link.php?url=http%3A%2F%2Fwww.mysite.test%2Fblog%2F" rel="nofollow">www.mysite.test/blog/</a>
<a href="showthread.php?t=12&amp;page=2">next page</a></div></div></div>)";

// The first link is an image without alt text, so it has no text to read. Its "/blog" has no
// trailing slash, while the own URL added for this page does. The map puts an own link and a
// foreign one into area elements, which count as links beside the a elements.
const char* const footer = R"(<div id="content"><p>Our partners are listed below.</p></div>
<div id="footer"><div class="links"><span>Links:</span>
<a href=http://mysite.test/blog target=_blank><img src=/img/mysite.gif border=0></a>
<a href="about.html">About us</a> <a href="http://other.test/" target="_blank">Other</a>
<img src="/img/map.png" usemap="#partners"><map name="partners"><area shape="rect" coords="0,0,10,10" href="http://mysite.test/list.php?id=7" alt="list">
<area shape="rect" coords="10,0,20,10" href="http://other.test/area" alt="other"></map></div>
<p class="copy">&copy; Partner</p></div>)";

// Near misses around the own URLs, one a row. For "mysite.test/blog/" pointsToOwnSite accepts rows
// 4, 5, 7, 8 and 9, which differ in slash, scheme, fragment, empty query or port, but not row 6,
// whose path differs in case. Rows 11 and 12 miss "list.php?id=7" because queries are compared as
// they stand. Rows 15 to 18 hold the own name in a path, a longer host name or a query, so their
// host is another one.
std::string directory() {
    const char* const hrefs[] = {"http://MySite.Test",
                                 "http://www.mysite.test/",
                                 "http://mysite.test/index.html",
                                 "http://mysite.test/blog/",
                                 "http://mysite.test/blog",
                                 "http://mysite.test/BLOG/",
                                 "https://mysite.test/blog/#x",
                                 "http://mysite.test/blog/?",
                                 "http://mysite.test:80/blog/",
                                 "http://mysite.test/list.php?id=7",
                                 "http://mysite.test/list.php?id=07",
                                 "http://mysite.test/list.php?ID=7",
                                 "http://mysite.test/Blog/Post-1.html",
                                 "http://mysite.test/blog/post-1.html",
                                 "http://other.test/mysite.test/",
                                 "http://mysite.test.other.test/",
                                 "http://other.test/?u=mysite.test",
                                 "/mysite.test/"};
    std::string rows;
    int n = 0;
    for (const char* href : hrefs) {
        const std::string number = std::to_string(++n);
        // Rows 3, 6, 9, 12, 15 and 18 get nofollow. The href goes unescaped into both the
        // attribute and a text cell, so entries must hold no quotes, ampersands or angle brackets.
        // The text cell also makes each URL a mention outside its link.
        rows += "<tr><td>" + number + "</td><td><a href=\"" + href + "\"" + (n % 3 == 0 ? " rel=\"nofollow\"" : "") +
                ">Site " + number + "</a></td><td>" + href + "</td></tr>\n";
    }
    return "<h1>Link directory</h1><table class=\"links\"><tr><th>#</th><th>Site</th><th>URL</th></tr>\n" + rows +
           "</table>";
}

}  // namespace

// Each page needs a URL of its own, since judgePages refuses two pages on one route, and a name of
// its own, since writePageFolder makes file names from it and a repeated name would overwrite the
// earlier page.
void addShapedPages(std::vector<JudgePage>& pages) {
    pages.push_back(htmlPage("blog-sidebar", partner + "/2024/05/hello-world/", "text/html; charset=UTF-8",
                             document("<meta charset=\"UTF-8\">", blogSidebar), owns({"https://mysite.test/"})));
    // The header names no charset, so the meta element is the only label. The whole document is
    // converted, meta included, which stays readable because ASCII is the same in GBK. Browsers
    // take the label gb2312 to mean GBK.
    pages.push_back(htmlPage(
        "portal-friend-links-gbk", partner + "/index.html", "text/html",
        encoded(document("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", portal), "GBK"),
        owns({})));
    pages.push_back(htmlPage("news-article", partner + "/tech/2024/05/small-sites.html", "text/html; charset=utf-8",
                             document("", newsArticle), owns({"mysite.test/Blog/Post-1.html?utm_source=news"})));
    // This base has no port mark, so relative links resolve to the partner's host without a port,
    // unlike the page's own URL.
    pages.push_back(htmlPage("forum-thread", partner + "/forum/showthread.php?t=12", "text/html; charset=utf-8",
                             document("<base href=\"http://www.partner.test/forum/\">", forumThread), owns({})));
    // The base is the site root although the page lies in /partners/, so "about.html" resolves to
    // /about.html and not to /partners/about.html.
    pages.push_back(htmlPage("footer-links", partner + "/partners/", "text/html; charset=utf-8",
                             document("<base href=\"http://www.partner.test@PORT@/\">", footer),
                             owns({"mysite.test/blog/"})));
    // The added index.html URL matches row 3 alone: a file name is not folded into the site root.
    pages.push_back(htmlPage("link-directory", partner + "/directory.html", "text/html; charset=utf-8",
                             document("", directory()), owns({"mysite.test/blog/", "mysite.test/index.html"})));
}
