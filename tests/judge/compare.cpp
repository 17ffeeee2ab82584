/*
 * Checks the evidence extracted from a served page against what a browser read from the same page,
 * and lists each difference as a Disagreement. PageComparison extracts the evidence for each own
 * URL, first in the condensed scope and then from the whole page, and compares outbound links,
 * outcome, hrefs, rel tokens and link text. The condensed pass has to come first, since the second
 * reports only what the first did not. describe turns one difference into a line of text.
 */
#include <algorithm>
#include <set>
#include <sstream>

#include "corelib/text.h"
#include "corelib/url.h"
#include "evidence/extract_internal.h"
#include "evidence/judge.h"
#include "evidence/site_url.h"
#include "tests/judge/judge_pages.h"

namespace {

// Host folded as the evidence folds it for "another host": case, trailing dots and a leading "www.".
std::string foldedHost(std::string host) {
    host = lowerAscii(host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

bool isWeb(const BrowserLink& link) { return link.protocol == "http:" || link.protocol == "https:"; }

// The own URL as a page may write it in text: no scheme, no "www.", no trailing slash; found without case.
std::string mentionOf(std::string_view ownUrl) {
    std::string m = lowerAscii(trimAsciiSpace(ownUrl));
    if (const std::size_t scheme = schemeLength(m)) m.erase(0, scheme);
    if (m.starts_with("//")) m.erase(0, 2);
    if (m.starts_with("www.")) m.erase(0, 4);
    while (!m.empty() && m.back() == '/') m.pop_back();
    return m;
}

// Lowers the case and drops repeats but keeps the order of first appearance, because the result is
// compared with the evidence element by element: "NoFollow", "ugc", "nofollow" gives "nofollow",
// "ugc".
std::vector<std::string> relTokens(const std::vector<std::string>& written) {
    std::vector<std::string> tokens;
    for (const std::string& t : written)
        if (std::string token = lowerAscii(t); std::find(tokens.begin(), tokens.end(), token) == tokens.end())
            tokens.push_back(std::move(token));
    return tokens;
}

bool nofollow(const std::vector<std::string>& rel) {
    return std::find(rel.begin(), rel.end(), "nofollow") != rel.end();
}

// Evidence text may be cut and end in an ellipsis. Only when the browser's text exceeds the limit
// and the evidence ends that way is the part before the ellipsis matched as a prefix; otherwise
// the two must be equal.
bool sameText(const std::string& browser, const std::string& evidence) {
    static const std::string ellipsis = "…";
    if (browser.size() <= kMaxAnchorTextBytes || !evidence.ends_with(ellipsis)) return browser == evidence;
    return browser.starts_with(evidence.substr(0, evidence.size() - ellipsis.size()));
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

// Control characters shown as escapes, so that a line of the report stays one line.
std::string visible(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters. As unsigned values they pass unchanged, while a line feed becomes \x0A.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::string shown(const std::string& raw, const std::vector<std::string>& rel, const std::string& text) {
    std::string out = "<" + visible(raw) + ">";
    if (!rel.empty()) out += " rel=" + visible(joined(rel));
    return out + " \"" + visible(text) + "\"";
}

std::string shownList(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) out += (i ? " " : "") + items[i];
    return items.size() > limit ? out + " ..." : out;
}

// What each side holds that the other lacks (by href as written, each as often as it stands); both lists in full
// when they differ only in order.
std::pair<std::string, std::string> linkLists(const std::vector<std::string>& shownB,
                                              const std::vector<std::string>& hrefsB,
                                              const std::vector<std::string>& shownE,
                                              const std::vector<std::string>& hrefsE) {
    // Pairs each browser href with the first unused equal one in the evidence, so repeats count.
    // With a, a, b against a, c, the browser alone has a, b and the evidence alone has c. The
    // shown and href lists of a side must run in parallel, as an index found in one is used in the
    // other.
    std::vector<std::string> onlyB, onlyE;
    std::vector<bool> used(hrefsE.size(), false);
    for (std::size_t i = 0; i < hrefsB.size(); ++i) {
        std::size_t j = 0;
        while (j < hrefsE.size() && (used[j] || hrefsE[j] != hrefsB[i])) ++j;
        if (j < hrefsE.size())
            used[j] = true;
        else
            onlyB.push_back(shownB[i]);
    }
    for (std::size_t j = 0; j < hrefsE.size(); ++j)
        if (!used[j]) onlyE.push_back(shownE[j]);
    // The caller comes here only when the href lists differ, so if nothing is left over on either
    // side, the order is what differs.
    const bool reordered = onlyB.empty() && onlyE.empty();
    const auto side = [&](std::size_t count, const std::vector<std::string>& all,
                          const std::vector<std::string>& only) {
        if (reordered) return std::to_string(count) + " in order: " + shownList(all, 20);
        return std::to_string(count) + (only.empty() ? "" : ", only here: " + shownList(only, 20));
    };
    return {side(hrefsB.size(), shownB, onlyB), side(hrefsE.size(), shownE, onlyE)};
}

// Own URLs for a saved page that names none: a few hosts it links to, as site roots, and a few of its links as
// written out by the browser.
std::vector<std::string> ownUrlsFromLinks(const BrowserPage& page) {
    std::vector<std::string> roots, exact;
    std::set<std::string> seen;
    for (const BrowserLink& link : page.links) {
        if (!isWeb(link) || !link.href) continue;
        if (roots.size() < 3 && seen.insert(foldedHost(link.hostname)).second)
            roots.push_back("http://" + link.hostname + "/");
        const std::string href = link.href->substr(0, link.href->find('#'));
        if (exact.size() < 3 && seen.insert(href).second) exact.push_back(href);
    }
    roots.insert(roots.end(), exact.begin(), exact.end());
    return roots;
}

// Compares one page and is meant for a single run, because run moves the collected list out.
class PageComparison {
public:
    PageComparison(const JudgePage& served, const BrowserPage& browser) : m_served(served), m_browser(browser) {}

    std::vector<Disagreement> run() {
        // Without a browser reading there is nothing to compare, so its error becomes the only
        // entry.
        if (!m_browser.error.empty()) {
            add("", "browser", m_browser.error, "");
            return std::move(m_out);
        }
        const std::vector<std::string> owns = m_served.ownUrls.empty() ? ownUrlsFromLinks(m_browser) : m_served.ownUrls;
        // The whole page parsed at once must tell the same as the condensed reading; where it parts from the
        // browser in another way, that is said apart.
        for (const ParseScope scope : {ParseScope::Condensed, ParseScope::WholePage}) {
            m_wholePage = scope == ParseScope::WholePage;
            for (std::size_t i = 0; i < owns.size(); ++i) {
                const Evidence e = evidenceFor(owns[i], scope);
                // The browser's outbound count does not depend on the own URL, so one check per
                // scope is enough.
                if (i == 0) compareOutbound(e);
                if (!e.parsed) add(owns[i], "parse", "read", "not parsed");
                compareLinks(owns[i], e);
            }
        }
        return std::move(m_out);
    }

private:
    Evidence evidenceFor(const std::string& ownUrl, ParseScope scope) const {
        EvidenceInput input;
        // The input describes a plain fetch with status 200 and no redirect hops. Body and headers
        // are the served ones, and the browser contributes just its final URL, when it has one.
        input.probeStatus = input.finalStatus = 200;
        input.finalUrl = m_browser.finalUrl.empty() ? m_served.url : m_browser.finalUrl;
        input.redirectChain = {m_served.url};
        input.headers = m_served.headers;
        input.body = m_served.body;
        input.ownUrl = ownUrl;
        input.outcome = {OutcomeKind::Missing};
        return extractEvidence(input, scope);
    }

    void compareOutbound(const Evidence& e) {
        const auto page = parseUrl(m_browser.finalUrl.empty() ? m_served.url : m_browser.finalUrl);
        // If the page's URL cannot be parsed, the host stays empty and every web link that has a
        // host counts as outbound.
        const std::string pageHost = page ? foldedHost(page->host) : std::string();
        std::vector<std::string> outbound;
        for (const BrowserLink& link : m_browser.links)
            if (isWeb(link) && foldedHost(link.hostname) != pageHost) outbound.push_back(*link.href);
        if (static_cast<int>(outbound.size()) == e.outboundLinks) return;
        // The evidence holds only a number here, so the browser's URLs are listed, up to 30, to
        // help find the link that makes the difference.
        add("", "outbound", std::to_string(outbound.size()) + ": " + shownList(outbound, 30),
            std::to_string(e.outboundLinks));
    }

    void compareLinks(const std::string& ownUrl, const Evidence& e) {
        std::vector<const BrowserLink*> own;
        std::size_t nofollowLinks = 0;
        for (const BrowserLink& link : m_browser.links) {
            // A link without an href cannot point to the own site, and the test also keeps the
            // dereference valid.
            if (!link.href || !pointsToOwnSite(ownUrl, *link.href)) continue;
            nofollowLinks += nofollow(relTokens(link.rel)) ? 1 : 0;
            own.push_back(&link);
        }
        const bool mentioned = findIgnoreCase(m_browser.mentionText, mentionOf(ownUrl)) != std::string_view::npos;
        // Judges the browser's own counts to an outcome kind that can be set against the one from
        // the evidence. It uses all own links, before the cut to kMaxRecordedLinks below, so a
        // link past the cut still affects the outcome.
        const OutcomeKind browserKind = judgeOwnLinks(own.size(), nofollowLinks, mentioned);
        const OutcomeKind evidenceKind = judgedOutcome(e).kind;
        if (browserKind != evidenceKind)
            add(ownUrl, "outcome", outcomeCode({browserKind}), outcomeCode({evidenceKind}));

        const std::size_t recorded = std::min(own.size(), kMaxRecordedLinks);
        // The size test comes first and keeps e.links[i] in range. Hrefs are compared as written
        // in the page, not as resolved by the browser.
        bool sameHrefs = recorded == e.links.size();
        for (std::size_t i = 0; sameHrefs && i < recorded; ++i) sameHrefs = own[i]->raw == e.links[i].href;
        if (!sameHrefs) {
            std::vector<std::string> shownB, hrefsB, shownE, hrefsE;
            for (std::size_t i = 0; i < recorded; ++i) {
                shownB.push_back(shown(own[i]->raw, relTokens(own[i]->rel), own[i]->text));
                hrefsB.push_back(own[i]->raw);
            }
            for (const LinkEvidence& l : e.links) {
                shownE.push_back(shown(l.href, l.rel, l.anchorText));
                hrefsE.push_back(l.href);
            }
            // Once the lists differ, position i may hold different links on each side, so the
            // lists are reported as a whole and the check of single links is skipped.
            auto [browser, evidence] = linkLists(shownB, hrefsB, shownE, hrefsE);
            add(ownUrl, "links", std::move(browser), std::move(evidence));
            return;
        }
        // Here both lists have the same length and the same href at each position, so rel and text
        // can be compared by index. The report counts links from 1.
        for (std::size_t i = 0; i < recorded; ++i) {
            const BrowserLink& b = *own[i];
            const LinkEvidence& l = e.links[i];
            if (relTokens(b.rel) != l.rel || !sameText(b.text, l.anchorText))
                add(ownUrl, "link " + std::to_string(i + 1), shown(b.raw, relTokens(b.rel), b.text),
                    shown(l.href, l.rel, l.anchorText));
        }
    }

    void add(const std::string& ownUrl, std::string what, std::string browser, std::string evidence) {
        Disagreement d{m_served.name, ownUrl, std::move(what), std::move(browser), std::move(evidence)};
        // In the whole-page pass, a finding equal to one already listed is dropped. The search
        // must run before the prefix is added, or it would never match: an outbound count of 2 in
        // both scopes is listed once, but 2 and then 4 gives a second entry, "whole page:
        // outbound".
        if (m_wholePage) {
            if (std::find(m_out.begin(), m_out.end(), d) != m_out.end()) return;
            d.what = "whole page: " + d.what;
        }
        m_out.push_back(std::move(d));
    }

    // Both are references, so the page and the browser's reading must outlive this object;
    // comparePage uses it as a temporary within one expression.
    const JudgePage& m_served;
    const BrowserPage& m_browser;
    std::vector<Disagreement> m_out;
    bool m_wholePage = false;
};

}  // namespace

std::vector<Disagreement> comparePage(const JudgePage& served, const BrowserPage& browser) {
    return PageComparison(served, browser).run();
}

// The own URL and the evidence are left out when empty. A page the browser did not answer for
// reads "gbk-header browser: browser no answer from the browser".
std::string describe(const Disagreement& d) {
    std::ostringstream out;
    out << d.page;
    if (!d.ownUrl.empty()) out << " [" << d.ownUrl << "]";
    out << " " << d.what << ": browser " << d.browser;
    if (!d.evidence.empty()) out << " | evidence " << d.evidence;
    return out.str();
}
