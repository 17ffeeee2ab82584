#include "evidence/charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "evidence/charset_labels.h"
#include "evidence/html_scan.h"
#include "evidence/text_util.h"

namespace {

std::string_view byteOrderMark(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) return "utf-8";
    if (body.starts_with("\xFF\xFE")) return "utf-16le";
    if (body.starts_with("\xFE\xFF")) return "utf-16be";
    return {};
}

std::string metaCharset(std::string_view body) {
    const std::string_view head = body.substr(0, kMetaCharsetScanBytes);
    std::size_t i = 0;
    while ((i = head.find('<', i)) != std::string_view::npos) {
        if (head.compare(i, 4, "<!--") == 0) {
            i = commentEnd(head, i);
        } else if (startsWithIgnoreCase(head.substr(i), "<meta") && tagNameEnd(head, i + 1) == i + 5) {
            std::string charset, httpEquiv, content;
            i = scanAttributes(head, i + 5, [&](std::string_view name, std::string_view value) {
                if (equalsIgnoreCase(name, "charset") && charset.empty()) charset = trimAsciiSpace(value);
                if (equalsIgnoreCase(name, "http-equiv")) httpEquiv = trimAsciiSpace(value);
                if (equalsIgnoreCase(name, "content")) content = value;
            });
            if (i == kNoEnd) break;
            if (!charset.empty()) return charset;
            if (equalsIgnoreCase(httpEquiv, "content-type") && !content.empty())
                if (std::string fromContent = charsetParameter(content); !fromContent.empty()) return fromContent;
        } else if (i + 1 < head.size() && (isAsciiAlpha(head[i + 1]) || head[i + 1] == '/')) {
            i = scanAttributes(head, tagNameEnd(head, i + 1), [](std::string_view, std::string_view) {});
        } else {
            ++i;
        }
        if (i == kNoEnd) break;
    }
    return {};
}

using IconvHandle = std::unique_ptr<void, void (*)(void*)>;

// Converts with iconv; false when iconv does not know the charset.
bool decodeWithIconv(std::string_view body, std::string_view decoder, std::string& out) {
    const std::string name(converterName(decoder));
    iconv_t raw = iconv_open("UTF-8", name.c_str());
    if (raw == reinterpret_cast<iconv_t>(-1)) return false;
    IconvHandle cd(raw, [](void* h) { iconv_close(static_cast<iconv_t>(h)); });

    out.assign(body.size() + body.size() / 2 + 16, '\0');
    std::size_t written = 0;
    const auto reserve = [&](std::size_t need) {
        if (out.size() - written < need) out.resize(std::max(out.size() * 2, written + need));
    };
    char* in = const_cast<char*>(body.data());  // iconv's signature is not const-correct; it only reads
    std::size_t inLeft = body.size();
    while (inLeft > 0) {
        reserve(16);
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = iconv(raw, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        written = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // An unreadable or truncated sequence: mark it and go on after its first byte.
        reserve(3);
        out.replace(written, 3, "\xEF\xBF\xBD");
        written += 3;
        ++in;
        --inLeft;
        iconv(raw, nullptr, nullptr, nullptr, nullptr);
    }
    reserve(16);
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    iconv(raw, nullptr, nullptr, &outPtr, &outLeft);  // flushes stateful decoders
    out.resize(out.size() - outLeft);
    return true;
}

}  // namespace

std::string charsetParameter(std::string_view contentType) {
    std::size_t at = 0;
    while ((at = findIgnoreCase(contentType, "charset", at)) != std::string_view::npos) {
        std::size_t i = at + 7;
        at = i;
        while (i < contentType.size() && isAsciiSpace(contentType[i])) ++i;
        if (i >= contentType.size() || contentType[i] != '=') continue;
        ++i;
        while (i < contentType.size() && isAsciiSpace(contentType[i])) ++i;
        if (i < contentType.size() && (contentType[i] == '"' || contentType[i] == '\'')) {
            const std::size_t close = contentType.find(contentType[i], i + 1);
            return std::string(contentType.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
        }
        const std::size_t end = contentType.find_first_of("; \t\"'", i);
        return std::string(contentType.substr(i, end == std::string_view::npos ? end : end - i));
    }
    return {};
}

std::string declaredCharset(const HeaderList& headers, std::string_view body) {
    if (const std::string_view bom = byteOrderMark(body); !bom.empty()) return std::string(bom);
    for (const auto& [name, value] : headers)
        if (equalsIgnoreCase(trimAsciiSpace(name), "content-type"))
            if (std::string charset = charsetParameter(value); !charset.empty()) return charset;
    std::string fromMeta = metaCharset(body);
    // A page cannot declare UTF-16 for itself in ASCII; browsers read such a page as UTF-8.
    if (startsWithIgnoreCase(trimAsciiSpace(fromMeta), "utf-16")) return "utf-8";
    return fromMeta;
}

void decodePage(std::string_view body, std::string_view label, DecodedPage& page) {
    std::string decoder(decoderForLabel(label));
    const std::string_view bom = byteOrderMark(body);
    if (!bom.empty() && bom == decoder) body.remove_prefix(bom == "utf-8" ? 3 : 2);
    if (!decoder.empty() && decoder != "utf-8" && decodeWithIconv(body, decoder, page.converted)) {
        page.charset = std::move(decoder);
        page.text = page.converted;
        return;
    }
    page.charset = "utf-8";
    if (isValidUtf8(body)) {
        page.text = body;
    } else {
        page.converted = validUtf8(body);
        page.text = page.converted;
    }
}
