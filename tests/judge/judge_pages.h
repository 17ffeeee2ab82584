#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A page held up to a browser: its bytes and headers as served, where it is served and the own URLs to judge it for.
// "@PORT@" in the URL, the own URLs and the body stands for the local server's port.
struct JudgePage {
    std::string name;
    std::string url;  // http://HOST@PORT@/path: the host is mapped to 127.0.0.1 in the browser
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
    std::string body;
    std::vector<std::string> ownUrls;  // empty: taken from the links the browser finds
};

inline constexpr const char* kPortMark = "@PORT@";

// The generated corpus: relative forms, base URLs, inert markup, rel spellings, charsets, real-world shapes.
std::vector<JudgePage> generatedPages();

// A folder of saved pages: NAME.html (or .htm) with optional NAME.headers ("Name: value" lines; default
// "Content-Type: text/html"), NAME.url (where the page was; default http://127.0.0.1/NAME.html) and NAME.own
// (own URLs, one a line). Empty with `error` set when the folder cannot be read.
std::vector<JudgePage> readPageFolder(const std::string& folder, std::string& error);
// Writes pages in that form.
bool writePageFolder(const std::string& folder, const std::vector<JudgePage>& pages, std::string& error);

// What the browser found in one page.
struct BrowserLink {
    std::string tag;                  // "a" or "area"
    std::optional<std::string> href;  // resolved; none when the browser cannot resolve it
    std::string raw;                  // the attribute as the DOM holds it
    std::vector<std::string> rel;     // as relList gives them
    std::string text;                 // without script and style, white space collapsed
    std::string protocol;             // "http:"; empty when unresolved
    std::string hostname;
};

struct BrowserPage {
    std::string url;  // as asked for
    std::string error;
    std::string finalUrl, baseUri, charset;
    std::vector<BrowserLink> links;
    std::string mentionText;  // text, comments and attribute values, template contents included
};

// Reads every URL in a headless browser with scripts off (tests/judge/browser_links.js). `hosts` are the names that
// resolve to 127.0.0.1. Pages in the order of `urls`; empty with `error` set when the browser cannot run.
std::vector<BrowserPage> readInBrowser(const std::vector<std::string>& urls, const std::vector<std::string>& hosts,
                                       std::string& error);

// Where the evidence and the browser part for one page and own URL ("" when it concerns the page as a whole). The
// evidence is read as the product reads it (condensed); what reading the whole page at once adds is marked so.
struct Disagreement {
    std::string page;
    std::string ownUrl;
    std::string what;  // "links", "link 2", "outbound", "outcome", "parse"; "whole page: ..."
    std::string browser;
    std::string evidence;

    bool operator==(const Disagreement&) const = default;
};

// Compares the evidence of the page's served bytes with what the browser found, for each own URL.
std::vector<Disagreement> comparePage(const JudgePage& served, const BrowserPage& browser);

// Serves the pages on 127.0.0.1, reads them in the browser and compares. Empty `error` when the comparison ran.
struct JudgeRun {
    std::vector<Disagreement> disagreements;
    std::size_t pages = 0, ownUrls = 0;
    std::string error;
};
JudgeRun judgePages(const std::vector<JudgePage>& pages);

std::string describe(const Disagreement& d);
