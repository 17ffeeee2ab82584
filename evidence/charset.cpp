/*
 * Finds out which charset a page is in and turns its bytes into UTF-8. declaredCharset yields a
 * label from the byte order mark, the headers or the markup; decodePage takes such a label, maps
 * it to a decoder through the label table and fills a DecodedPage. The label may be empty or
 * unknown, and decodePage then settles on a decoder from the bytes themselves. Both look at the
 * byte order mark, so they need the same, unstripped body.
 */
#include "evidence/charset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "corelib/text.h"
#include "evidence/charset_labels.h"
#include "evidence/html_scan.h"

namespace {

// The results are spelled as the label table spells its decoder names, since decodePage compares
// the two directly.
std::string_view byteOrderMark(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) return "utf-8";
    if (body.starts_with("\xFF\xFE")) return "utf-16le";
    if (body.starts_with("\xFE\xFF")) return "utf-16be";
    return {};
}

// Walks the markup tag by tag instead of searching for "charset", so a declaration inside a
// comment or a quoted attribute value is not taken for a real one.
std::string metaCharset(std::string_view body) {
    const std::string_view head = body.substr(0, kMetaCharsetScanBytes);
    std::size_t i = 0;
    while ((i = head.find('<', i)) != std::string_view::npos) {
        if (head.compare(i, 4, "<!--") == 0) {
            // The name must end right after "meta", five bytes past the '<', so "<metadata" is not
            // accepted.
            i = commentEnd(head, i);
        } else if (startsWithIgnoreCase(head.substr(i), "<meta") && tagNameEnd(head, i + 1) == i + 5) {
            std::string charset, httpEquiv, content;
            i = scanAttributes(head, i + 5, [&](std::string_view name, std::string_view value) {
                if (equalsIgnoreCase(name, "charset") && charset.empty()) charset = trimAsciiSpace(value);
                if (equalsIgnoreCase(name, "http-equiv")) httpEquiv = trimAsciiSpace(value);
                if (equalsIgnoreCase(name, "content")) content = value;
            });
            // The tag does not end within the scanned head, so its attributes may be cut short and
            // are not used.
            if (i == kNoEnd) break;
            if (!charset.empty()) return charset;
            if (equalsIgnoreCase(httpEquiv, "content-type") && !content.empty())
                if (std::string fromContent = charsetParameter(content); !fromContent.empty()) return fromContent;
        } else if (i + 1 < head.size() && (isAsciiAlpha(head[i + 1]) || head[i + 1] == '/')) {
            // Other tags are scanned to their end, so the '<' in title="<meta charset=gbk>" starts
            // no tag.
            i = scanAttributes(head, tagNameEnd(head, i + 1), [](std::string_view, std::string_view) {});
        } else {
            ++i;
        }
        if (i == kNoEnd) break;
    }
    return {};
}

}  // namespace

std::string charsetParameter(std::string_view contentType) {
    std::size_t at = 0;
    while ((at = findIgnoreCase(contentType, "charset", at)) != std::string_view::npos) {
        std::size_t i = at + 7;
        // The next search starts after this word: in "charset; charset=gbk" the first hit has no
        // '=' and the second gives "gbk".
        at = i;
        while (i < contentType.size() && isHtmlSpace(contentType[i])) ++i;
        if (i >= contentType.size() || contentType[i] != '=') continue;
        ++i;
        while (i < contentType.size() && isHtmlSpace(contentType[i])) ++i;
        if (i < contentType.size() && (contentType[i] == '"' || contentType[i] == '\'')) {
            const std::size_t close = contentType.find(contentType[i], i + 1);
            // Without a closing quote the value runs to the end of the string.
            return std::string(contentType.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
        }
        const std::size_t end = contentType.find_first_of("; \t\"'", i);
        return std::string(contentType.substr(i, end == std::string_view::npos ? end : end - i));
    }
    return {};
}

std::string declaredCharset(const HeaderList& headers, std::string_view body) {
    if (const std::string_view bom = byteOrderMark(body); !bom.empty()) return std::string(bom);
    // A label no decoder knows is passed over, as browsers pass it over, for the page's own declaration.
    for (const auto& [name, value] : headers)
        if (equalsIgnoreCase(trimAsciiSpace(name), "content-type"))
            if (std::string charset = charsetParameter(value); !decoderForLabel(charset).empty()) return charset;
    std::string fromMeta = metaCharset(body);
    // A page cannot declare UTF-16 for itself in ASCII; browsers read such a page as UTF-8.
    if (startsWithIgnoreCase(trimAsciiSpace(fromMeta), "utf-16")) return "utf-8";
    // Unlike a header's label, this one is returned even when no decoder knows it; decodePage
    // handles that case.
    return fromMeta;
}

void decodePage(std::string_view body, std::string_view label, DecodedPage& page) {
    std::string decoder(decoderForLabel(label));
    const std::string_view bom = byteOrderMark(body);
    // The mark is dropped only when it belongs to the chosen decoder, so that it does not turn up
    // as a character at the start of the text.
    if (!bom.empty() && bom == decoder) body.remove_prefix(bom == "utf-8" ? 3 : 2);
    // A known decoder whose conversion fails skips the GB18030 attempt below, which needs an empty
    // decoder, and ends at UTF-8.
    if (!decoder.empty() && decoder != "utf-8" && convertToUtf8(body, converterName(decoder), page.converted)) {
        page.charset = std::move(decoder);
        // The text is a view of page.converted, so that string must not change afterwards.
        page.text = page.converted;
        return;
    }
    // A page that declares nothing and is not UTF-8 is, on the Chinese web this checks, GBK far more often
    // than anything else; browsers detect it so. It is taken as GBK only when it reads as GBK throughout.
    if (decoder.empty() && !isValidUtf8(body) && convertToUtf8(body, converterName("gb18030"), page.converted) &&
        page.converted.find("\xEF\xBF\xBD") == std::string::npos) {
        // Also reached with a label that no decoder knows, since it leaves the decoder empty just
        // as a missing one does.
        page.charset = "gb18030";
        page.text = page.converted;
        return;
    }
    page.charset = "utf-8";
    if (isValidUtf8(body)) {
        // No copy is made here: the view points into the caller's body, past a mark removed above.
        page.text = body;
    } else {
        page.converted = validUtf8(body);
        page.text = page.converted;
    }
}
