/*
 * Serves a set of pages from a local server, has the browser read them and collects what
 * comparePage finds for each. judgePages starts the server, puts its port into copies of the pages
 * and fills a route table that the request handler shares. Routes for page URLs and for incoming
 * requests come from two functions that must give the same string, or the page is answered with
 * 404.
 */
#include <algorithm>
#include <map>
#include <memory>

#include "corelib/text.h"
#include "corelib/url.h"
#include "tests/judge/judge_pages.h"
#include "tests/support/local_server.h"

namespace {

std::string withPort(std::string text, int port) {
    const std::string mark = kPortMark, value = ":" + std::to_string(port);
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

JudgePage servedAt(const JudgePage& page, int port) {
    JudgePage served = page;
    served.url = withPort(page.url, port);
    served.body = withPort(page.body, port);
    for (std::string& own : served.ownUrls) own = withPort(own, port);
    return served;
}

bool isAddress(std::string_view host) { return host.find_first_not_of("0123456789.") == std::string_view::npos; }

// What the browser sends for the page: "host path?query" (host without port).
std::string routeOf(std::string_view host, std::string_view target) {
    // Without a colon rfind gives npos and the whole host is kept.
    return lowerAscii(host.substr(0, host.rfind(':'))) + " " + std::string(target);
}

std::string routeOfUrl(const std::string& url) {
    const auto parts = parseUrl(url);
    if (!parts) return {};
    const std::size_t hostStart = url.find("//") + 2;
    const std::size_t pathStart = url.find_first_of("/?#", hostStart);
    std::string target = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    target = target.substr(0, target.find('#'));
    if (target.starts_with("?")) target.insert(0, "/");
    return lowerAscii(parts->host) + " " + target;
}

}  // namespace

JudgeRun judgePages(const std::vector<JudgePage>& pages) {
    JudgeRun run;
    auto routes = std::make_shared<std::map<std::string, const JudgePage*>>();
    LocalServer server;
    server.get(".*", [routes](const httplib::Request& req, httplib::Response& res) {
        const auto it = routes->find(routeOf(req.get_header_value("Host"), req.target));
        if (it == routes->end()) {
            res.status = 404;
            return;
        }
        std::string type = "text/html";
        for (const auto& [name, value] : it->second->headers)
            if (equalsIgnoreCase(name, "content-type"))
                type = value;
            else
                res.set_header(name.c_str(), value);
        res.set_content(it->second->body, type.c_str());
    });
    // Started before the copies are made, since they need its port.
    server.start();

    std::vector<JudgePage> served;
    for (const JudgePage& page : pages) served.push_back(servedAt(page, server.port()));
    std::vector<std::string> urls, hosts;
    // The routes point into served, so it must be complete before this loop: a later push_back
    // could move the pages.
    for (const JudgePage& page : served) {
        const std::string route = routeOfUrl(page.url);
        // A second page on the same route could not be served, so the run stops with an error
        // naming it.
        if (route.empty() || !routes->emplace(route, &page).second) {
            run.error = page.name + ": no URL of its own to be served at (" + page.url + ")";
            return run;
        }
        urls.push_back(page.url);
        const std::string host = route.substr(0, route.find(' '));
        if (!isAddress(host) && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    }
    const std::vector<BrowserPage> read = readInBrowser(urls, hosts, run.error);
    if (!run.error.empty()) return run;
    // Pairs by index, which relies on readInBrowser keeping the order of urls.
    for (std::size_t i = 0; i < served.size(); ++i) {
        std::vector<Disagreement> found = comparePage(served[i], read[i]);
        run.disagreements.insert(run.disagreements.end(), found.begin(), found.end());
        run.ownUrls += served[i].ownUrls.size();
    }
    run.pages = served.size();
    return run;
}
