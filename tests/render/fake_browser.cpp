// A stand-in for a headless browser on its DevTools pipe: reads messages ended by a zero byte on
// descriptor 3 and writes on 4. It answers as a browser would, with one page per context and pages
// that load at once and all read the same, until it is asked the method named in
// FAKE_BROWSER_SILENT_FROM: from then on it reads everything and answers nothing, as a browser that
// hangs. With FAKE_BROWSER_STARTS set to a file it counts its starts there, and while they are no more
// than FAKE_BROWSER_ENDS_AT_START it ends at once, as a browser that cannot start. Its arguments (the
// real browser's) are ignored.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::json;

constexpr const char* kPage =
    "<!DOCTYPE html><html><head></head><body><a href=\"http://mysite.example/\">My Site</a></body></html>";

void write(const Json& message) {
    std::string bytes = message.dump();
    bytes.push_back('\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(4, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::exit(0);
        done += static_cast<std::size_t>(n);
    }
}

class FakeBrowser {
public:
    // Answers one message; false once the browser has gone silent.
    bool answer(const Json& message) {
        const std::string method = message.value("method", "");
        if (const char* silentFrom = std::getenv("FAKE_BROWSER_SILENT_FROM"); silentFrom && method == silentFrom)
            return false;
        const std::string session = message.value("sessionId", "");
        const Json params = message.value("params", Json::object());
        Json result = Json::object();
        if (method == "Target.createBrowserContext") {
            result["browserContextId"] = "context" + std::to_string(++m_made);
        } else if (method == "Target.createTarget") {
            result["targetId"] = "target" + std::to_string(++m_made);
        } else if (method == "Target.attachToTarget") {
            const std::string id = "session" + std::to_string(++m_made);
            m_targets[id] = params.value("targetId", "");
            result["sessionId"] = id;
        } else if (method == "Runtime.evaluate") {
            result["result"] = {{"type", "string"}, {"value", kPage}};
        } else if (method == "Page.navigate") {
            const std::string loader = "loader" + std::to_string(++m_made);
            result = {{"frameId", m_targets[session]}, {"loaderId", loader}};
            reply(message, result);
            load(session, params.value("url", ""), loader);
            return true;
        }
        reply(message, result);
        return true;
    }

private:
    static void reply(const Json& message, const Json& result) {
        Json out = {{"id", message.value("id", 0)}, {"result", result}};
        if (message.contains("sessionId")) out["sessionId"] = message["sessionId"];
        write(out);
    }
    void event(const std::string& session, const char* method, Json params) {
        write({{"method", method}, {"params", std::move(params)}, {"sessionId", session}});
    }
    void load(const std::string& session, const std::string& url, const std::string& loader) {
        const std::string frame = m_targets[session];
        event(session, "Page.frameStartedLoading", {{"frameId", frame}});
        if (url != "about:blank") {
            event(session, "Network.requestWillBeSent",
                  {{"requestId", loader}, {"frameId", frame}, {"type", "Document"}, {"request", {{"url", url}}}});
            event(session, "Network.responseReceived",
                  {{"requestId", loader},
                   {"frameId", frame},
                   {"type", "Document"},
                   {"response", {{"status", 200}, {"url", url}, {"headers", {{"Content-Type", "text/html"}}}}}});
            event(session, "Network.loadingFinished", {{"requestId", loader}});
        }
        event(session, "Page.frameNavigated", {{"frame", {{"id", frame}, {"loaderId", loader}, {"url", url}}}});
        event(session, "Page.loadEventFired", Json::object());
        event(session, "Page.frameStoppedLoading", {{"frameId", frame}});
    }

    int m_made = 0;
    std::map<std::string, std::string> m_targets;  // by session
};

}  // namespace

int main() {
    if (const char* starts = std::getenv("FAKE_BROWSER_STARTS")) {
        std::ofstream(starts, std::ios::app) << '.';
        const long count = static_cast<long>(std::ifstream(starts, std::ios::ate).tellg());
        const char* endsUpTo = std::getenv("FAKE_BROWSER_ENDS_AT_START");
        if (endsUpTo && count <= std::atol(endsUpTo)) return 1;
    }
    FakeBrowser browser;
    bool silent = false;
    std::string in;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(3, buffer, sizeof buffer);
        if (n <= 0) return 0;
        in.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = in.find('\0', start)) != std::string::npos; start = end + 1) {
            const Json message =
                Json::parse(in.begin() + static_cast<long>(start), in.begin() + static_cast<long>(end), nullptr, false);
            if (!silent && message.is_object()) silent = !browser.answer(message);
        }
        in.erase(0, start);
    }
}
