#include <gumbo.h>
#include <malloc.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "evidence/charset.h"
#include "evidence/charset_labels.h"
#include "evidence/condense.h"
#include "evidence/extract_internal.h"
#include "evidence/html_scan.h"
#include "evidence/judge.h"
#include "evidence/robots.h"
#include "evidence/site_url.h"
#include "corelib/text.h"

namespace {

// Gumbo's allocations, each linked into a list so that the whole tree goes with one walk over the list:
// gumbo_destroy_output recurses once per level of nesting, and a deeply nested page would run it off the stack.
// Memory gumbo releases while parsing goes back to malloc at once, which keeps the peak near gumbo's own.
class TrackedMemory {
public:
    explicit TrackedMemory(std::size_t limit) : m_limit(limit) {}
    TrackedMemory(const TrackedMemory&) = delete;
    TrackedMemory& operator=(const TrackedMemory&) = delete;
    ~TrackedMemory() {
        for (Block* b = m_head.next; b != &m_head;) {
            Block* next = b->next;
            std::free(b);
            b = next;
        }
    }

    // Gumbo cannot handle a failed allocation, and ending the process would take the check's verdict with
    // it: the parse is left instead, back to where it began (see TreeReader::read). Only gumbo's C frames and
    // this one lie in between, and every block it took is in the list.
    static void* allocate(void* self, std::size_t size) {
        auto& memory = *static_cast<TrackedMemory*>(self);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block) std::longjmp(memory.m_escape, 1);
        memory.m_taken += malloc_usable_size(block);
        if (memory.m_taken > memory.m_limit) {
            std::free(block);
            std::longjmp(memory.m_escape, 1);
        }
        Block& head = memory.m_head;
        block->prev = &head;
        block->next = head.next;
        head.next->prev = block;
        head.next = block;
        return block + 1;
    }

    static void release(void* self, void* p) {
        if (!p) return;
        Block* block = static_cast<Block*>(p) - 1;
        static_cast<TrackedMemory*>(self)->m_taken -= malloc_usable_size(block);
        block->prev->next = block->next;
        block->next->prev = block->prev;
        std::free(block);
    }

    std::jmp_buf& escape() { return m_escape; }

private:
    struct alignas(16) Block {
        Block* prev;
        Block* next;
    };
    Block m_head{&m_head, &m_head};
    std::size_t m_limit;
    std::size_t m_taken = 0;
    std::jmp_buf m_escape;
};

bool isReconstructedCopy(const GumboNode* node) {
    // One tag in the page is one link: the copies a parser makes of an unclosed <a> are not counted again.
    return node->parse_flags &
           (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED);
}

const char* attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* attr = gumbo_get_attribute(&element.attributes, name);
    return attr ? attr->value : nullptr;
}

// An attribute's value, empty when the element has none.
std::string_view valueOf(const GumboElement& element, const char* name) {
    const char* value = attribute(element, name);
    return value ? value : "";
}

bool declaresShadowRoot(const GumboNode* node) {
    return gumbo_get_attribute(&node->v.element.attributes, "shadowrootmode") ||
           gumbo_get_attribute(&node->v.element.attributes, "shadowroot");
}

template <class OnNode>
void forEachNode(const GumboNode* root, OnNode&& onNode) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (!onNode(node)) continue;
        // A template's content is inert: no browser shows it, its links and directives are none. One that
        // declares a shadow root (as a rendered page hands its open shadow roots over) is shown.
        if (node->type != GUMBO_NODE_ELEMENT && !(node->type == GUMBO_NODE_TEMPLATE && declaresShadowRoot(node)))
            continue;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
}

// Appends text with runs of white space (ASCII, no-break and ideographic spaces) collapsed to one space.
class AnchorText {
public:
    bool full() const { return m_text.size() > kMaxAnchorTextBytes; }

    void append(std::string_view s) {
        for (std::size_t i = 0; i < s.size() && !full(); ++i) {
            const std::size_t spaceLength = s[i] == '\v' ? 0 : foldedSpaceWidth(s, i);
            if (spaceLength) {
                m_pendingSpace = !m_text.empty();
                i += spaceLength - 1;
                continue;
            }
            if (m_pendingSpace) m_text.push_back(' ');
            m_pendingSpace = false;
            m_text.push_back(s[i]);
        }
    }

    std::string take() {
        if (full()) {
            std::size_t cut = kMaxAnchorTextBytes;
            while (cut > 0 && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80) --cut;
            m_text.resize(cut);
            m_text.append("…");
        }
        return std::move(m_text);
    }

private:
    std::string m_text;
    bool m_pendingSpace = false;
};

std::string anchorText(const GumboNode* link) {
    AnchorText text;
    forEachNode(link, [&](const GumboNode* node) {
        if (text.full()) return false;
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text.append(node->v.text.text);
                return false;
            case GUMBO_NODE_ELEMENT:
                return node->v.element.tag != GUMBO_TAG_SCRIPT && node->v.element.tag != GUMBO_TAG_STYLE;
            default:
                return false;
        }
    });
    return text.take();
}

std::vector<std::string> relTokens(std::string_view s) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isHtmlSpace(s[i])) ++i;
        std::size_t end = i;
        while (end < s.size() && !isHtmlSpace(s[end])) ++end;
        if (end > i) {
            std::string token = lowerAscii(s.substr(i, end - i));
            if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) tokens.push_back(std::move(token));
        }
        i = end;
    }
    return tokens;
}

// An own link written the plainest way: `<a`, attributes in quotes without references or control
// characters, then text without markup, references or control characters (but tabs and line breaks),
// up to the piece's end or its `</a>`. A parser reads such a piece byte for byte as it stands, so it
// needs none: most own links are written so.
struct PlainLink {
    std::optional<std::string_view> href, rel;
    std::string_view text;
};

// Text a parser keeps as it is: no markup, references, zero bytes or control characters but tab and
// line feed, and beyond ASCII only well-formed two- and three-byte UTF-8 sequences that are neither C1
// controls nor noncharacters.
bool isPlainText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '<' || c == '&' || c == 0x7F || (c < 0x20 && c != '\t' && c != '\n')) return false;
            continue;
        }
        const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : 0;
        if (length == 0 || i + length > text.size() || !isValidUtf8(text.substr(i, length))) return false;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        if (c == 0xC2 && b1 < 0xA0) return false;
        if (c == 0xEF && ((b1 == 0xB7 && static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
                           static_cast<unsigned char>(text[i + 2]) <= 0xAF) ||
                          (b1 == 0xBF && static_cast<unsigned char>(text[i + 2]) >= 0xBE)))
            return false;
        i += length - 1;
    }
    return true;
}

std::optional<PlainLink> plainLink(std::string_view piece) {
    if (piece.size() < 3 || piece[0] != '<' || (piece[1] != 'a' && piece[1] != 'A') || !isHtmlSpace(piece[2]))
        return std::nullopt;
    PlainLink link;
    std::vector<std::string_view> names;
    std::size_t i = 2;
    for (;;) {
        if (i >= piece.size() || !isHtmlSpace(piece[i])) return std::nullopt;
        while (i < piece.size() && isHtmlSpace(piece[i])) ++i;
        if (i < piece.size() && piece[i] == '>') break;
        const std::size_t nameStart = i;
        while (i < piece.size() && (isAsciiAlpha(piece[i]) || piece[i] == '-' || piece[i] == '_' ||
                                    (piece[i] >= '0' && piece[i] <= '9')))
            ++i;
        if (i == nameStart || i + 1 >= piece.size() || piece[i] != '=' || (piece[i + 1] != '"' && piece[i + 1] != '\''))
            return std::nullopt;
        const std::string_view name = piece.substr(nameStart, i - nameStart);
        // The first of two same names counts to a parser: such a tag is left to it.
        if (std::any_of(names.begin(), names.end(), [&](std::string_view n) { return equalsIgnoreCase(n, name); }))
            return std::nullopt;
        names.push_back(name);
        const char quote = piece[i + 1];
        const std::size_t close = piece.find(quote, i + 2);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view value = piece.substr(i + 2, close - i - 2);
        if (std::any_of(value.begin(), value.end(), [](char c) {
                return c == '&' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
            }))
            return std::nullopt;
        if (equalsIgnoreCase(name, "href")) link.href = value;
        if (equalsIgnoreCase(name, "rel")) link.rel = value;
        i = close + 1;
        if (i < piece.size() && piece[i] == '>') break;
    }
    std::string_view text = piece.substr(i + 1);
    if (text.size() >= 4 && equalsIgnoreCase(text.substr(text.size() - 4), "</a>")) text.remove_suffix(4);
    if (!isPlainText(text)) return std::nullopt;
    link.text = text;
    return link;
}

// Reads links and robots directives from parsed markup into the evidence.
class TreeReader {
public:
    TreeReader(OwnSite& site, const std::vector<std::string>& alsoOwn, Evidence& evidence, std::size_t parseMemory)
        : m_site(site), m_alsoOwn(alsoOwn), m_evidence(evidence), m_parseMemory(parseMemory) {}

    // Takes the document's base URL from the first <base href> of each piece read from now on.
    void findBase() { m_findBase = true; }
    // Every link goes to `found` instead of the evidence.
    void collectAll(std::vector<FoundLink>& found) { m_found = &found; }

    // An own link's piece that needs no parser (see plainLink) is read here; false for any other.
    bool readPlainLink(std::string_view piece) {
        if (m_found) return false;
        const std::optional<PlainLink> plain = plainLink(piece);
        if (!plain) return false;
        if (plain->href) {
            AnchorText text;
            text.append(plain->text);
            addLink(*plain->href, plain->rel.value_or(std::string_view()), [&] { return text.take(); });
        }
        return true;
    }

    bool read(std::string_view html) {
        // On the heap, so that nothing the parse changes lives in this frame when it is left by a long jump.
        const auto memory = std::make_unique<TrackedMemory>(m_parseMemory);
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &TrackedMemory::allocate;
        options.deallocator = &TrackedMemory::release;
        options.userdata = memory.get();
        // The error list stays on although it is not read: when gumbo may not record an error it skips the reset
        // that goes with it, and a duplicated attribute's name is glued to the next one ("x x href" gives "xhref").
        if (setjmp(memory->escape()) != 0) return false;  // out of memory: this piece is not read
        const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
        if (!output) return false;
        if (m_findBase) readBase(output->root);
        forEachNode(output->root, [&](const GumboNode* node) {
            if (node->type == GUMBO_NODE_ELEMENT) element(node);
            return true;
        });
        return true;
    }

private:
    // Every link resolves against the first <base href> in the document, wherever it stands.
    void readBase(const GumboNode* root) {
        m_findBase = false;
        bool found = false;
        forEachNode(root, [&](const GumboNode* node) {
            if (found || node->type != GUMBO_NODE_ELEMENT) return false;
            if (node->v.element.tag == GUMBO_TAG_BASE && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
                if (const char* href = attribute(node->v.element, "href")) {
                    m_site.setBase(href);
                    found = true;
                }
            return true;
        });
    }

    void element(const GumboNode* node) {
        const GumboElement& element = node->v.element;
        // An SVG <a href> is a link as well, to browsers and to the condensed scan.
        if ((element.tag == GUMBO_TAG_A && !isReconstructedCopy(node)) || element.tag == GUMBO_TAG_AREA) link(node);
        if (element.tag == GUMBO_TAG_META && element.tag_namespace == GUMBO_NAMESPACE_HTML) meta(element);
    }

    void link(const GumboNode* node) {
        // Only a plain href: an SVG link's xlink:href is no href to a browser's link list.
        const GumboAttribute* hrefAttribute = gumbo_get_attribute(&node->v.element.attributes, "href");
        const char* href = hrefAttribute && hrefAttribute->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE
                               ? hrefAttribute->value
                               : nullptr;
        if (!href) return;
        if (m_found) {
            if (auto url = resolveHref(href, m_site.base()))
                m_found->push_back({std::move(*url), relTokens(valueOf(node->v.element, "rel")), anchorText(node)});
            return;
        }
        addLink(href, valueOf(node->v.element, "rel"), [&] { return anchorText(node); });
    }

    template <class AnchorOf>
    void addLink(std::string_view href, std::string_view rel, AnchorOf&& anchorOf) {
        if (m_site.isOutbound(href)) ++m_evidence.outboundLinks;
        if (m_evidence.links.size() >= kMaxRecordedLinks) return;
        const int match = m_site.matchOf(href);
        if (match < 0) return;
        m_evidence.links.push_back(
            {std::string(href), relTokens(rel), anchorOf(), match > 0 ? m_alsoOwn[match - 1] : std::string()});
    }

    void meta(const GumboElement& element) {
        const char* name = attribute(element, "name");
        const char* content = attribute(element, "content");
        if (!name || !content) return;
        const std::string_view who = trimAsciiSpace(name);
        if (equalsIgnoreCase(who, "robots")) addMetaDirectives(m_evidence.metaRobots, content);
        if (equalsIgnoreCase(who, "baiduspider")) addMetaDirectives(m_evidence.metaBaiduspider, content);
    }

    OwnSite& m_site;
    const std::vector<std::string>& m_alsoOwn;
    Evidence& m_evidence;
    std::size_t m_parseMemory;
    bool m_findBase = false;
    std::vector<FoundLink>* m_found = nullptr;
};

bool readCondensed(std::string_view html, OwnSite& site, TreeReader& reader, Evidence& e) {
    // The base decides where every relative link points, so it is read before any link is routed.
    if (const std::string baseTag = firstBaseTag(html); !baseTag.empty()) {
        reader.findBase();
        reader.read(baseTag);
    }
    std::size_t parsesLeft = kMaxLinkParses;
    std::size_t certainOwnLinks = 0;
    const auto route = [&](std::string_view rawHref) {
        // Character references ("&amp;", "&#46;") are decoded only by the parser, and control characters it
        // hands over as U+FFFD, where the raw href's clean-up may trim them; tabs and line breaks, which URL
        // parsers drop anywhere, can hide where the host part begins ("http:\r//host"). An href without any
        // of these reads the same raw as parsed; one with them only after its host part at least names the
        // same host.
        const auto control = std::find_if(rawHref.begin(), rawHref.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        // The first of either; the href's size for none.
        const std::size_t reference =
            std::min(rawHref.find('&'), static_cast<std::size_t>(control - rawHref.begin()));
        const bool asParsed = reference >= rawHref.size();
        if (asParsed || reference >= hostPartEnd(rawHref)) {
            const bool own = asParsed ? site.isOwnLink(rawHref) : site.mayBeOwnLink(rawHref);
            // Own links past the recorded number still count as outbound links, which needs no parse.
            if (!own || (asParsed && certainOwnLinks >= kMaxRecordedLinks)) {
                if (site.isOutbound(rawHref)) ++e.outboundLinks;
                return LinkRoute::Skip;
            }
            if (asParsed) ++certainOwnLinks;
        } else if (!site.hasTargets()) {
            return LinkRoute::Tag;
        }
        if (parsesLeft == 0) return LinkRoute::Tag;
        --parsesLeft;
        return LinkRoute::Content;
    };
    const CondensedPage page = condensePage(html, route);
    bool parsed = true;
    // Own links first, each on its own so that markup left open in one cannot swallow the next.
    for (const std::string& link : page.ownLinks) parsed = (reader.readPlainLink(link) || reader.read(link)) && parsed;
    // A page without tags worth reading (most small pages: their own link went above) has nothing to parse.
    return (page.tags.empty() || reader.read(page.tags)) && parsed;
}

// Whether the own URL stands in the page, also when written with character references ("mysite&#46;test"),
// as a reader sees it.
bool mentionsAny(std::string_view text, const std::vector<std::string>& mentions) {
    const auto foundIn = [&](std::string_view where) {
        return std::any_of(mentions.begin(), mentions.end(), [&](const std::string& m) {
            return !m.empty() && findIgnoreCase(where, m) != std::string_view::npos;
        });
    };
    if (foundIn(text)) return true;
    // The page is decoded once, and only when it holds a reference at all.
    return text.find('&') != std::string_view::npos && foundIn(decodeAsciiReferences(text));
}

std::string pageUrlOf(const EvidenceInput& input) {
    if (!input.finalUrl.empty()) return input.finalUrl;
    return input.redirectChain.empty() ? std::string() : input.redirectChain.back();
}

}  // namespace

Evidence extractEvidence(const EvidenceInput& input, ParseScope scope, std::size_t parseMemory) {
    Evidence e;
    e.probeStatus = input.probeStatus;
    e.finalStatus = input.finalStatus;
    e.finalUrl = input.finalUrl;
    e.redirectChain = input.redirectChain;
    e.elapsedMs = input.elapsedMs;
    e.pageSize = input.body.size();
    for (const auto& [name, value] : input.headers)
        if (equalsIgnoreCase(trimAsciiSpace(name), "x-robots-tag")) addHeaderDirectives(e.xRobotsTag, value);

    DecodedPage page;
    decodePage(input.body, declaredCharset(input.headers, input.body), page);
    e.charset = page.charset;
    OwnSite site(input.ownUrl, pageUrlOf(input), input.alsoOwn);
    if (page.charset != "utf-8" && !page.charset.starts_with("utf-16"))
        site.setQueryCharset(std::string(converterName(page.charset)));
    if (!input.body.empty()) {
        TreeReader reader(site, input.alsoOwn, e, parseMemory);
        if (scope == ParseScope::WholePage) {
            reader.findBase();
            e.parsed = reader.read(page.text);
        } else {
            e.parsed = readCondensed(page.text, site, reader, e);
        }
    }
    e.pageNofollow =
        forbidsFollowing(e.metaRobots) || forbidsFollowing(e.metaBaiduspider) || forbidsFollowing(e.xRobotsTag);
    e.textOnly = e.links.empty() && mentionsAny(page.text, site.mentions());
    if (!input.anchors.empty() && !e.links.empty()) e.anchorAgreed = anchorAgrees(countingLink(e), input.anchors);
    e.outcome = input.outcome;
    if (pageWasRead(input.outcome)) {
        // The checker named a read page's outcome after its byte search; the page's links decide it, and
        // the search's verdict stays beside them.
        e.search = verdictOfJudgement(input.outcome.kind);
        e.outcome = judgedOutcome(e);
    }
    return e;
}

Evidence extractEvidence(const EvidenceInput& input, ParseScope scope) {
    return extractEvidence(input, scope, kMaxParseMemory);
}

Evidence extractEvidence(const EvidenceInput& input) { return extractEvidence(input, ParseScope::Condensed); }

std::vector<FoundLink> linksOf(std::string_view body, const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view finalUrl) {
    std::vector<FoundLink> found;
    if (body.empty()) return found;
    DecodedPage page;
    decodePage(body, declaredCharset(headers, body), page);
    OwnSite site(finalUrl, finalUrl);
    Evidence unused;
    const std::vector<std::string> noOtherOwnUrls;
    TreeReader reader(site, noOtherOwnUrls, unused, kMaxParseMemory);
    reader.collectAll(found);
    // Every link is wanted, so the whole page is parsed: the condensed scan only pays off for a few.
    reader.findBase();
    reader.read(page.text);
    return found;
}
