#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// The DevTools protocol on a browser's pipe: JSON messages each ended by a zero byte. Requests get an
// id and their reply goes to the callback given with them; everything else is an event. Non-blocking:
// the owner's poll loop calls flush() when writable and receive() when readable.
class DevToolsPipe {
public:
    using Json = nlohmann::json;
    using ReplyHandler = std::function<void(const Json& reply)>;  // the whole message; "error" when it failed

    DevToolsPipe(int writeFd, int readFd) : m_writeFd(writeFd), m_readFd(readFd) {}

    // Queues a request; `sessionId` empty for the browser itself.
    void send(const std::string& method, Json params, const std::string& sessionId = {}, ReplyHandler onReply = {});
    // Writes what it can; false when the pipe is broken.
    bool flush();
    bool wantsWrite() const { return m_written < m_out.size(); }
    // Reads what is there, hands replies to their handlers and events to `onEvent`. False at end of
    // file or on an error: the browser is gone.
    bool receive(const std::function<void(const Json& event)>& onEvent);
    // Drops every handler still waiting (the browser went away; their callers are told otherwise).
    void forgetPending() { m_pending.clear(); }

    int writeFd() const { return m_writeFd; }
    int readFd() const { return m_readFd; }

private:
    int m_writeFd;
    int m_readFd;
    long m_nextId = 1;
    std::string m_out;
    std::size_t m_written = 0;
    std::string m_in;
    std::unordered_map<long, ReplyHandler> m_pending;
};
