#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

// Who a reply is for: the sender's own numbers, handed back with the reply. A reply finds its
// sender by these, never through a pointer that may have gone meanwhile.
struct ReplyTo {
    int tab = -1;        // -1: the browser itself
    unsigned epoch = 0;  // the tab's, when it was sent: a reply to a tab since opened anew or moved on is dropped
    int step = 0;        // what was asked
};

// The DevTools protocol on a browser's pipe: JSON messages each ended by a zero byte. Requests get an
// id, and their reply goes back with the ReplyTo given; everything else is an event. Non-blocking:
// the owner's poll loop calls flush() when writable and receive() when readable.
class DevToolsPipe {
public:
    using Json = nlohmann::json;
    using Clock = std::chrono::steady_clock;
    using OnReply = std::function<void(const ReplyTo& to, const Json& reply)>;  // "error" when it failed
    using OnEvent = std::function<void(const Json& event)>;

    DevToolsPipe(int writeFd, int readFd) : m_writeFd(writeFd), m_readFd(readFd) {}

    // Queues a request; `sessionId` empty for the browser itself. Without `replyTo` the reply is dropped.
    void send(const std::string& method, Json params, const std::string& sessionId = {},
              std::optional<ReplyTo> replyTo = std::nullopt);
    // Writes what it can; false when the pipe is broken.
    bool flush();
    bool wantsWrite() const { return m_written < m_out.size(); }
    // Reads what is there and hands each message on. False at end of file or on an error: the
    // browser is gone.
    bool receive(const OnReply& onReply, const OnEvent& onEvent);

    // When the browser last said anything.
    Clock::time_point lastHeard() const { return m_lastHeard; }
    // When the oldest request to the browser itself (no session) that still waits for its reply was
    // sent; nullopt when none waits. The browser answers these itself, whatever its pages do.
    std::optional<Clock::time_point> oldestBrowserRequest() const;

    int writeFd() const { return m_writeFd; }
    int readFd() const { return m_readFd; }

private:
    struct Pending {
        std::optional<ReplyTo> to;
        bool browserLevel = false;
        Clock::time_point sent;
    };

    int m_writeFd;
    int m_readFd;
    long m_nextId = 1;
    std::string m_out;
    std::size_t m_written = 0;
    std::string m_in;
    std::unordered_map<long, Pending> m_pending;
    Clock::time_point m_lastHeard = Clock::now();
};
