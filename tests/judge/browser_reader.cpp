/*
 * Runs a Node script over a list of URLs and turns what it prints, one JSON object per line, into
 * one BrowserPage for each requested URL. readInBrowser passes the URLs through a temporary file,
 * drains the script's pipe, waits for it to exit and only then parses the lines with pageFrom. A
 * failure of the whole run sets error and returns an empty list, while a URL without an answer
 * gets a page with its own error.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/spawn.h"
#include "tests/judge/judge_pages.h"
#include "tests/support/test_files.h"

namespace {

using Json = nlohmann::json;

// Tries the folders in order and returns the first executable match, or an empty string. An empty
// entry means the current folder: "/a::/b" tries /a, then ".", then /b.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string readAll(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return out;
        }
    }
}

// A missing key and a value that is not a string, such as null, both give an empty string, so
// neither throws.
std::string text(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

BrowserPage pageFrom(const Json& j) {
    BrowserPage page;
    page.url = text(j, "url");
    page.error = text(j, "error");
    page.finalUrl = text(j, "finalUrl");
    page.baseUri = text(j, "baseURI");
    page.charset = text(j, "charset");
    page.mentionText = text(j, "mentionText");
    for (const Json& l : j.value("links", Json::array())) {
        BrowserLink link;
        link.tag = text(l, "tag");
        // href stays unset when it is absent or null, which the comparison tells apart from a link
        // whose href is an empty string.
        if (l.contains("href") && l["href"].is_string()) link.href = l["href"].get<std::string>();
        link.raw = text(l, "raw");
        for (const Json& token : l.value("rel", Json::array())) link.rel.push_back(token.get<std::string>());
        link.text = text(l, "text");
        link.protocol = text(l, "protocol");
        link.hostname = text(l, "hostname");
        page.links.push_back(std::move(link));
    }
    return page;
}

}  // namespace

std::vector<BrowserPage> readInBrowser(const std::vector<std::string>& urls, const std::vector<std::string>& hosts,
                                       std::string& error) {
    const std::string node = onPath("node");
    if (node.empty()) {
        error = "node is missing: install the package nodejs (scripts/setup does)";
        return {};
    }
    TempFolder folder;
    std::string list;
    for (const std::string& url : urls) list += url + "\n";
    writeBytes(folder.file("urls"), list);
    std::vector<std::string> args = {JUDGE_BROWSER_SCRIPT, "--urls", folder.file("urls")};
    for (const std::string& host : hosts) args.insert(args.end(), {"--map-host", host});
    const auto child = spawnWithPipe(node, args);
    if (!child) {
        error = "cannot start " + node;
        return {};
    }
    // The pipe must be drained before waitpid: a script with more output than the pipe holds would
    // block on writing and never exit.
    const std::string output = readAll(child->outFd);
    ::close(child->outFd);
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }

    std::map<std::string, BrowserPage> byUrl;
    std::string messages;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // With exceptions off, a line that is not JSON yields a discarded value, which is no
        // object, so it lands in messages.
        Json j = Json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("url")) {
            BrowserPage page = pageFrom(j);
            byUrl[page.url] = std::move(page);
        } else {
            messages += line + "\n";
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = messages.empty() ? "the browser script failed" : messages;
        return {};
    }
    std::vector<BrowserPage> pages;
    // The result follows the order of urls, whatever order the answers came in. The lookup needs
    // the script to repeat each URL exactly as it was given.
    for (const std::string& url : urls) {
        BrowserPage page;
        if (byUrl.count(url)) {
            page = byUrl[url];
        } else {
            page.url = url;
            page.error = "no answer from the browser";
        }
        pages.push_back(std::move(page));
    }
    return pages;
}
