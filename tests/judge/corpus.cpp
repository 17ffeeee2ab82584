/*
 * Builds the generated pages the judge runs over. Small helpers supply own URLs, wrap markup into
 * a page, convert it to a legacy charset and fill a JudgePage; generatedPages passes one vector
 * through three adders in turn.
 */
#include "tests/judge/corpus.h"

#include <iconv.h>

#include <stdexcept>

std::vector<std::string> ownSiteUrls() {
    return {"mysite.test", "http://www.mysite.test/blog/", "mysite.test/Blog/Post-1.html", "mysite.test/list.php?id=7"};
}

std::string document(std::string_view head, std::string_view body) {
    return "<!DOCTYPE html>\n<html><head>" + std::string(head) + "<title>Page</title></head>\n<body>\n" +
           std::string(body) + "\n</body></html>\n";
}

std::string encoded(std::string_view utf8, const char* charset) {
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no converter to ") + charset);
    // Four output bytes for each input byte plus 16 spare ones: 10 bytes in give room for 56.
    std::string in(utf8), out(utf8.size() * 4 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size(), toLeft = out.size();
    const std::size_t done = iconv(cd, &from, &fromLeft, &to, &toLeft);
    // Closed before the result is checked, so the descriptor is released when the conversion fails
    // too.
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("not in ") + charset);
    // toLeft counts the bytes iconv did not fill, so this cuts the zero padding off the end.
    out.resize(out.size() - toLeft);
    return out;
}

JudgePage htmlPage(std::string name, std::string url, std::string contentType, std::string body,
                   std::vector<std::string> ownUrls) {
    return {std::move(name),
            std::move(url),
            {{"Content-Type", std::move(contentType)}},
            std::move(body),
            std::move(ownUrls)};
}

std::vector<JudgePage> generatedPages() {
    std::vector<JudgePage> pages;
    addSyntheticPages(pages);
    addCharsetPages(pages);
    addShapedPages(pages);
    return pages;
}
