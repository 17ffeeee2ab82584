/*
 * Turns a web page into a list of the other sites it links to. readPageLinks runs a single check
 * on an engine of its own and waits for it, making the callback-driven engine look like a plain
 * call. partnersOf then reduces the links to one per foreign site, and the remaining functions
 * produce URL text for the import.
 */
#include "app/from_page.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "checker/engine.h"
#include "evidence/site_url.h"

std::vector<PagePartner> partnersOf(const std::vector<FoundLink>& links, std::string_view pageUrl) {
    // The port tells two sites on one host apart, as the own-site test does.
    const auto siteOf = [](std::string_view url) {
        const auto site = parseSiteUrl(url, true);
        if (!site || site->host.empty()) return std::string();
        return site->port.empty() ? site->host : site->host + ":" + site->port;
    };
    std::vector<PagePartner> partners;
    // Starting with the page's own site makes links to it look like repeats, so the loop drops
    // them without a test of their own.
    std::unordered_set<std::string> seen{siteOf(pageUrl)};
    for (const FoundLink& link : links) {
        const std::string site = siteOf(link.url);
        // The first link to a site wins and supplies URL and anchor text; hosts "a" and "a:8080"
        // count as two sites.
        if (site.empty() || !seen.insert(site).second) continue;
        partners.push_back({link.url, link.anchorText});
    }
    return partners;
}

std::string siteRootOf(std::string_view url) {
    std::string root(url.substr(0, hostPartEnd(url)));
    if (root.find("://") == std::string::npos && !root.starts_with("//")) root.insert(0, "http://");
    return root + "/";
}

PageRead readPageLinks(const std::string& url, const std::string& userAgent) {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<CheckOutcome> result;
    {
        // The engine lives in this inner block, so it is destroyed before the mutex, condition and
        // result its callback refers to. The lock below goes before the engine does, leaving the
        // mutex free during its shutdown.
        EngineOptions options;
        options.userAgent = userAgent;
        CheckEngine engine(std::move(options), [&](CheckOutcome outcome) {
            std::lock_guard lock(mutex);
            result = std::move(outcome);
            ended.notify_all();
        });
        // Only the links count; the byte search looks for the page's own host, which no one reads.
        engine.submit({.id = 1, .partnerUrl = url, .ownUrl = siteHost(url), .wantLinks = true});
        std::unique_lock lock(mutex);
        // The predicate covers a check that ended before the wait began, and spurious wake-ups.
        ended.wait(lock, [&] { return result.has_value(); });
    }
    if (!pageWasRead(result->outcome)) {
        // The error must not stay empty, since callers take an empty one to mean the page was
        // read.
        const std::string label = outcomeLabel(result->outcome);
        return {{}, label.empty() ? "the page could not be read" : label};
    }
    return {std::move(result->links), {}};
}

std::string partnerLines(const std::vector<PagePartner>& partners) {
    std::string lines;
    for (const PagePartner& partner : partners) lines.append(partner.url).append(1, '\n');
    return lines;
}
