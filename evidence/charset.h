#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How far into the page a <meta> charset declaration is looked for. Browsers stop at 1024 bytes; pages in
// the wild put long comments or scripts first, and looking a little further costs nothing.
inline constexpr std::size_t kMetaCharsetScanBytes = 4096;

// The charset label that applies to a page: a byte order mark, then the Content-Type header, then <meta
// charset> or <meta http-equiv="Content-Type">. Empty when none is declared.
std::string declaredCharset(const HeaderList& headers, std::string_view body);

// The "charset=" parameter of a Content-Type value, unquoted; empty when absent.
std::string charsetParameter(std::string_view contentType);

struct DecodedPage {
    std::string_view text;  // valid UTF-8: the body itself when it was valid UTF-8 already, else `converted`
    std::string charset;    // the decoder used, lower case ("utf-8", "gb18030", "windows-1252", ...)
    std::string converted;

    DecodedPage() = default;
    DecodedPage(const DecodedPage&) = delete;  // `text` may point into `converted`
    DecodedPage& operator=(const DecodedPage&) = delete;
};

// Decodes the body to UTF-8. GBK and GB2312 are decoded as their superset GB18030; an unknown or unusable
// label falls back to UTF-8. Bytes the decoder cannot read become U+FFFD.
// The body must outlive the result.
void decodePage(std::string_view body, std::string_view label, DecodedPage& page);
