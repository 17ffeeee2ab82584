#include "history/cell_text.h"

#include "evidence/charset.h"
#include "evidence/text_util.h"

std::string utf8Text(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    DecodedPage page;
    decodePage(bytes, "gb18030", page);
    return std::string(page.text);
}

std::string hostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    const std::size_t at = url.find_first_of("@/?#");
    if (at != std::string_view::npos && url[at] == '@') url.remove_prefix(at + 1);
    url = url.substr(0, url.find_first_of("/?#:"));
    return utf8Text(url);
}
