#include "render/devtools_pipe.h"

#include <unistd.h>

#include <cerrno>

void DevToolsPipe::send(const std::string& method, Json params, const std::string& sessionId, ReplyHandler onReply) {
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
    if (onReply) m_pending.emplace(id, std::move(onReply));
}

bool DevToolsPipe::flush() {
    while (m_written < m_out.size()) {
        const ssize_t n = ::write(m_writeFd, m_out.data() + m_written, m_out.size() - m_written);
        if (n > 0) {
            m_written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    m_out.clear();
    m_written = 0;
    return true;
}

bool DevToolsPipe::receive(const std::function<void(const Json& event)>& onEvent) {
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
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = m_in.find('\0', start)) != std::string::npos; start = end + 1) {
        Json message = Json::parse(m_in.begin() + static_cast<long>(start), m_in.begin() + static_cast<long>(end),
                                   nullptr, false);
        if (message.is_discarded() || !message.is_object()) continue;
        if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
            auto handler = m_pending.find(id->get<long>());
            if (handler == m_pending.end()) continue;
            ReplyHandler call = std::move(handler->second);
            m_pending.erase(handler);
            call(message);
        } else if (message.contains("method")) {
            onEvent(message);
        }
    }
    m_in.erase(0, start);
    return true;
}
