#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct RenderRequest {
    std::uint64_t id = 0;  // the caller's; comes back with the result
    std::string url;       // http or https
};

enum class RenderEnd {
    Settled,  // the network went quiet: the HTML is the page as a visitor sees it
    Limit,    // the time limit came first: the HTML is the page as it stood then
    NoPage,   // the page gave no HTML when asked (a script that never yields)
    Failed,   // no page: the navigation failed, or the tab or the browser crashed twice
};

struct RenderResult {
    std::uint64_t id = 0;
    RenderEnd end = RenderEnd::Failed;
    std::string html;  // UTF-8, open shadow roots included as declarative shadow roots
    int status = 0;    // of the main document's last response
    std::string finalUrl;
    std::vector<std::string> redirectChain;                    // the requested URL first
    std::vector<std::pair<std::string, std::string>> headers;  // the main document's response headers
    long elapsedMs = 0;
    std::string error;  // why it failed
};

struct RenderOptions {
    std::string browser = {};  // the program; empty: the default (findBrowser)
    int tabs = 4;              // pages rendering at once
    int idleMs = 500;          // a page is settled after this long without a request
    int limitMs = 15000;       // and is taken as it stands after this long
    int captureMs = 3000;      // a page that does not hand over its HTML in this long is stuck
    int tabStepMs = 20000;     // a tab the browser has not opened or cleared in this long is stuck
    int startMs = 30000;       // a browser that has not answered this long after its start is not used
    int silenceMs = 30000;     // a browser that leaves a request to itself unanswered this long is hung
};

// One headless browser for a run, driven over its DevTools pipe on a thread of its own. Each tab keeps
// a browser context of its own and is cleared between pages (cookies, storage, the document with its
// handlers), so a page sees nothing the one before left. Images, fonts and media are never loaded.
// Dialogs are dismissed, downloads refused, popups closed. A crashed tab or browser is restarted and
// the pages it held are tried once more. Nothing waits for ever: a tab stuck in any state is made
// anew (and given up when it keeps failing), a browser that stops answering is restarted once, and
// after that every page gets a Failed result.
//
// `onResult` is called once per submitted request, on the renderer's thread, unless the renderer is
// destroyed first; it must return soon and may call submit().
class Renderer {
public:
    Renderer(RenderOptions options, std::function<void(RenderResult)> onResult);
    ~Renderer();  // stops, ends the browser's whole process tree and removes its profile
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Starts the browser on the renderer's thread and returns at once. `started` is called there,
    // once: with the reason when the browser cannot be used (none found, it does not start or does
    // not answer), else with an empty text. Pages submitted meanwhile wait; after a failure each gets
    // a Failed result with the reason.
    void begin(std::function<void(const std::string& error)> started = {});
    // begin(), waiting for the browser's answer; the reason when it cannot be used.
    std::string start();
    void submit(RenderRequest request);

    // The browser's process id now (tests end it to see the run go on); -1 when none runs.
    int browserPid() const;

    class Loop;

private:
    std::unique_ptr<Loop> m_loop;
};
