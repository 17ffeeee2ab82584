// Charset detection and decoding. Input: a Content-Type header value, LF, then the body.
#include "evidence/charset.h"
#include "evidence/charset_labels.h"
#include "corelib/text.h"
#include "fuzz/fuzz_support.h"

namespace {

void checkDecoded(std::string_view body, std::string_view label) {
    DecodedPage page;
    decodePage(body, label, page);
    require(isValidUtf8(page.text));
    require(!page.charset.empty());
    if (page.charset == "utf-8" && isValidUtf8(body) && !body.starts_with("\xEF\xBB\xBF")) require(page.text == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body = bytesOf(data, size);
    const std::string contentType(takeLine(body));
    const std::string parameter = charsetParameter(contentType);
    require(contentType.find(parameter) != std::string::npos);

    HeaderList headers;
    if (!contentType.empty()) headers.emplace_back("Content-Type", contentType);
    const std::string declared = declaredCharset(headers, body);
    // A label no decoder knows is passed over for the page's own declaration, as browsers pass it over.
    if (!decoderForLabel(parameter).empty() && !body.starts_with("\xEF\xBB\xBF") &&
        !body.starts_with("\xFF\xFE") && !body.starts_with("\xFE\xFF"))
        require(declared == parameter);

    checkDecoded(body, declared);
    checkDecoded(body, contentType);
    return 0;
}
