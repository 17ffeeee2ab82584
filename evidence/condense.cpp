#include "evidence/condense.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "evidence/html_scan.h"

namespace {

// How many elements of each name are open in the page so far, roughly: elements a parser closes implicitly stay
// counted. Enough to tell an end tag that closes something from a stray one, which parsers ignore.
class OpenElements {
public:
    void opened(std::string_view name) { ++m_count[key(name)]; }
    void closed(std::string_view name) {
        const auto it = m_count.find(key(name));
        if (it != m_count.end() && it->second > 0) --it->second;
    }
    bool isOpen(std::string_view name) const {
        const auto it = m_count.find(key(name));
        return it != m_count.end() && it->second > 0;
    }

private:
    // Tag names are short, so the key stays in the string's own buffer.
    std::string& key(std::string_view name) const {
        m_key.assign(name);
        for (char& c : m_key) c = asciiLower(c);
        return m_key;
    }

    std::unordered_map<std::string, unsigned> m_count;
    mutable std::string m_key;
};

bool isCellStart(std::string_view name) {
    return equalsIgnoreCase(name, "td") || equalsIgnoreCase(name, "th") || equalsIgnoreCase(name, "tr");
}

class Condenser {
public:
    Condenser(std::string_view html, const std::function<LinkRoute(std::string_view)>& route)
        : m_s(html), m_route(route) {}

    CondensedPage run() {
        std::size_t i = 0;
        while (i != kNoEnd) {
            if (inLink() && i - m_linkStart > kMaxOwnLinkBytes) closeLink(i);
            const std::size_t lt = m_s.find('<', i);
            if (lt == std::string_view::npos) break;
            i = token(lt);
        }
        if (inLink()) closeLink(m_s.size());
        return std::move(m_out);
    }

private:
    bool inLink() const { return m_linkStart != kNoEnd; }

    // Each own link is parsed on its own, so the end of its text ends the link; nothing needs to be added.
    void closeLink(std::size_t end) {
        m_out.ownLinks.emplace_back(m_s.substr(m_linkStart, end - m_linkStart));
        m_linkStart = kNoEnd;
        m_open.clear();
    }

    // Handles the markup at `lt`; returns where scanning goes on, kNoEnd when the page ends inside it.
    std::size_t token(std::size_t lt) {
        const char next = lt + 1 < m_s.size() ? m_s[lt + 1] : '\0';
        if (next == '!') return m_s.compare(lt, 4, "<!--") == 0 ? commentEnd(m_s, lt) : bogusCommentEnd(m_s, lt);
        if (next == '?') return bogusCommentEnd(m_s, lt);
        if (next == '/') {
            if (lt + 2 < m_s.size() && isAsciiAlpha(m_s[lt + 2])) return endTag(lt);
            return m_s.compare(lt, 3, "</>") == 0 ? lt + 3 : bogusCommentEnd(m_s, lt);
        }
        if (isAsciiAlpha(next)) return startTag(lt);
        return lt + 1;
    }

    std::size_t endTag(std::size_t lt) {
        const std::size_t nameEnd = tagNameEnd(m_s, lt + 2);
        const std::string_view name = m_s.substr(lt + 2, nameEnd - lt - 2);
        const std::size_t end = scanAttributes(m_s, nameEnd, [](std::string_view, std::string_view) {});
        if (end == kNoEnd) return end;
        if (equalsIgnoreCase(name, "template") && !m_templates.empty()) {
            if (m_templates.back()) --m_templateDepth;
            m_templates.pop_back();
            if (m_templateDepth > 0) return end;
        }
        if (m_templateDepth > 0) return end;
        const bool wasOpen = m_page.isOpen(name);
        m_page.closed(name);
        if (!inLink()) return end;
        if (equalsIgnoreCase(name, "a")) {
            closeLink(end);
            return end;
        }
        const auto open =
            std::find_if(m_open.rbegin(), m_open.rend(), [&](std::string_view n) { return equalsIgnoreCase(n, name); });
        if (open != m_open.rend())
            m_open.erase(std::next(open).base(), m_open.end());
        else if (wasOpen)  // closes an element the link stands in, and with it the link
            closeLink(lt);
        return end;
    }

    std::size_t startTag(std::size_t lt) {
        const std::size_t nameEnd = tagNameEnd(m_s, lt + 1);
        const std::string_view name = m_s.substr(lt + 1, nameEnd - lt - 1);
        if (m_templateDepth == 0 && equalsIgnoreCase(name, "a")) return linkTag(lt, nameEnd);
        if (m_templateDepth == 0 && equalsIgnoreCase(name, "area")) return areaTag(lt, nameEnd);
        bool shadowRoot = false;
        const std::size_t end = scanAttributes(m_s, nameEnd, [&](std::string_view attribute, std::string_view) {
            shadowRoot = shadowRoot || equalsIgnoreCase(attribute, "shadowrootmode") ||
                         equalsIgnoreCase(attribute, "shadowroot");
        });
        if (end == kNoEnd) return end;
        const std::string_view raw = rawTextTag(name);
        if (equalsIgnoreCase(name, "template")) {
            // A template that declares a shadow root holds what the page shows; any other is inert.
            const bool inert = m_templateDepth > 0 || !shadowRoot;
            m_templates.push_back(inert);
            if (inert) ++m_templateDepth;
        }
        if (m_templateDepth > 0) return raw.empty() ? end : rawTextEnd(m_s, end, raw);
        const bool isVoid = isVoidElement(name);
        // A new cell or row ends the cell a link stands in, unless the link holds a table of its own.
        if (inLink() && isCellStart(name) && m_linkInCell &&
            !std::any_of(m_open.begin(), m_open.end(), [](auto n) { return equalsIgnoreCase(n, "table"); }))
            closeLink(lt);
        if (!isVoid) m_page.opened(name);
        if (inLink()) {
            if (!isVoid) m_open.push_back(name);
            if (m_open.size() >= kMaxOwnLinkDepth) closeLink(end);
        } else if (equalsIgnoreCase(name, "meta")) {
            m_out.tags.append(m_s.substr(lt, end - lt));
        }
        return raw.empty() ? end : rawTextEnd(m_s, end, raw);
    }

    // Walks a link tag's attributes; its end, and the first href as written (none without one).
    std::size_t hrefOf(std::size_t nameEnd, std::optional<std::string_view>& href) const {
        return scanAttributes(m_s, nameEnd, [&](std::string_view name, std::string_view value) {
            if (!href && equalsIgnoreCase(name, "href")) href = value;
        });
    }

    // An image map's link: a void element, so its tag alone says all.
    std::size_t areaTag(std::size_t lt, std::size_t nameEnd) {
        std::optional<std::string_view> href;
        const std::size_t end = hrefOf(nameEnd, href);
        if (end == kNoEnd || !href) return end;
        if (m_route(*href) != LinkRoute::Skip) m_out.tags.append(m_s.substr(lt, end - lt));
        return end;
    }

    std::size_t linkTag(std::size_t lt, std::size_t nameEnd) {
        std::optional<std::string_view> maybeHref;
        const std::size_t end = hrefOf(nameEnd, maybeHref);
        if (end == kNoEnd) return end;
        const bool hasHref = maybeHref.has_value();
        const std::string_view href = maybeHref.value_or(std::string_view());
        if (inLink()) closeLink(lt);  // a new link ends the one before
        if (!hasHref) return end;
        const LinkRoute route = m_route(href);
        if (route == LinkRoute::Content) {
            m_linkStart = lt;
            m_linkInCell = m_page.isOpen("td") || m_page.isOpen("th");
        } else if (route != LinkRoute::Skip) {
            m_out.tags.append(m_s.substr(lt, end - lt));
            m_out.tags.append("</a>");
        }
        return end;
    }

    std::string_view m_s;
    const std::function<LinkRoute(std::string_view)>& m_route;
    CondensedPage m_out;
    std::size_t m_linkStart = kNoEnd;
    bool m_linkInCell = false;
    OpenElements m_page;
    // Elements opened inside the current own link, so that an end tag for something opened before the link
    // (</p>, </li>, </td>) ends the link, as it does in the parser's tree.
    std::vector<std::string_view> m_open;
    int m_templateDepth = 0;      // inert templates open around the scan; their content is skipped
    std::vector<bool> m_templates;  // every open template, whether it is inert
};

}  // namespace

std::string firstBaseTag(std::string_view s) {
    if (findIgnoreCase(s, "<base") == std::string_view::npos) return {};
    int templateDepth = 0;
    for (std::size_t i = 0; i != kNoEnd;) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) break;
        const char next = lt + 1 < s.size() ? s[lt + 1] : '\0';
        if (next == '!') {
            i = s.compare(lt, 4, "<!--") == 0 ? commentEnd(s, lt) : bogusCommentEnd(s, lt);
        } else if (next == '?') {
            i = bogusCommentEnd(s, lt);
        } else if (next == '/' || isAsciiAlpha(next)) {
            const bool isEnd = next == '/';
            if (isEnd && !(lt + 2 < s.size() && isAsciiAlpha(s[lt + 2]))) {
                i = s.compare(lt, 3, "</>") == 0 ? lt + 3 : bogusCommentEnd(s, lt);
                continue;
            }
            const std::size_t nameStart = lt + (isEnd ? 2 : 1);
            const std::size_t nameEnd = tagNameEnd(s, nameStart);
            const std::string_view name = s.substr(nameStart, nameEnd - nameStart);
            bool hasHref = false;
            i = scanAttributes(s, nameEnd, [&](std::string_view attribute, std::string_view) {
                hasHref = hasHref || equalsIgnoreCase(attribute, "href");
            });
            if (i == kNoEnd) break;
            if (equalsIgnoreCase(name, "template")) {
                templateDepth += isEnd ? (templateDepth > 0 ? -1 : 0) : 1;
            } else if (!isEnd) {
                if (templateDepth == 0 && hasHref && equalsIgnoreCase(name, "base")) return std::string(s.substr(lt, i - lt));
                if (const std::string_view raw = rawTextTag(name); !raw.empty()) i = rawTextEnd(s, i, raw);
            }
        } else {
            i = lt + 1;
        }
    }
    return {};
}

CondensedPage condensePage(std::string_view html, const std::function<LinkRoute(std::string_view)>& route) {
    return Condenser(html, route).run();
}
