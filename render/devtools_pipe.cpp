/*
 * Frames JSON messages onto the browser's pipe and matches what comes back to whoever asked.
 * send() only appends to m_out, so nothing leaves until the owner calls flush(). receive() gathers
 * bytes in m_in, cuts them at zero bytes and takes a message with an integer id for a reply, one
 * with a method for an event. m_pending joins the two directions: send() adds an entry, and the
 * first reply with its id removes it.
 */
#include "render/devtools_pipe.h"

#include <unistd.h>

#include <cerrno>

void DevToolsPipe::send(const std::string& method, Json params, const std::string& sessionId,
                        std::optional<ReplyTo> replyTo) {
    const long id = m_nextId++;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    if (m_written == m_out.size()) {
        m_out.clear();
        m_written = 0;
    }
    // Page text may hold invalid UTF-8 (a URL cell); replaced rather than thrown.
    m_out += message.dump(-1, ' ', false, Json::error_handler_t::replace);
    m_out.push_back('\0');
    // A request to the browser itself is kept even when its reply is not wanted: whether it comes
    // tells whether the browser still answers.
    if (replyTo || sessionId.empty()) m_pending.emplace(id, Pending{replyTo, sessionId.empty(), Clock::now()});
}

bool DevToolsPipe::flush() {
    while (m_written < m_out.size()) {
        const ssize_t n = ::write(m_writeFd, m_out.data() + m_written, m_out.size() - m_written);
        if (n > 0) {
            m_written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full pipe is no failure: the rest stays queued from m_written on, and wantsWrite()
            // stays true.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    m_out.clear();
    m_written = 0;
    return true;
}

bool DevToolsPipe::receive(const OnReply& onReply, const OnEvent& onEvent) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        m_in.append(buffer, static_cast<std::size_t>(n));
        m_lastHeard = Clock::now();
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = m_in.find('\0', start)) != std::string::npos; start = end + 1) {
        Json message =
            Json::parse(m_in.begin() + static_cast<long>(start), m_in.begin() + static_cast<long>(end), nullptr, false);
        if (message.is_discarded() || !message.is_object()) continue;
        if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
            auto pending = m_pending.find(id->get<long>());
            if (pending == m_pending.end()) continue;
            const std::optional<ReplyTo> to = pending->second.to;
            // Copied and erased before the callback: a handler that calls send() inserts into
            // m_pending, and a rehash would invalidate the iterator.
            m_pending.erase(pending);
            if (to) onReply(*to, message);
        } else if (message.contains("method")) {
            onEvent(message);
        }
    }
    // Keeps an unfinished message for the next call: of {}\0{"i the first three bytes go and {"i
    // stays.
    m_in.erase(0, start);
    return true;
}

std::optional<DevToolsPipe::Clock::time_point> DevToolsPipe::oldestBrowserRequest() const {
    std::optional<Clock::time_point> oldest;
    for (const auto& [id, pending] : m_pending)
        if (pending.browserLevel && (!oldest || pending.sent < *oldest)) oldest = pending.sent;
    return oldest;
}
