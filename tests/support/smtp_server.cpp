/*
 * Plays the server side of SMTP conversations on threads of its own. The accept loop hands each
 * connection to a worker thread, which answers commands line by line and fills a Session local to
 * it. When the conversation is over, the worker moves that Session into m_sessions under m_mutex
 * and signals m_ended, which sessions() waits on. Destruction joins the workers too, so a client
 * that keeps its connection open holds it up.
 */
#include "tests/support/smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

bool sendText(int fd, const std::string& text) { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) >= 0; }

// Reads one CR LF line (without it); false when the peer closed.
bool readLine(int fd, std::string& buffer, std::string& line) {
    // One recv may bring several lines or half of one. The buffer outlives the call, so with
    // "A\r\nB\r\n" the first call returns "A" and the next returns "B" without touching the
    // socket.
    for (;;) {
        const auto end = buffer.find("\r\n");
        if (end != std::string::npos) {
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

bool startsWithWord(const std::string& line, const char* word) {
    return ::strncasecmp(line.c_str(), word, std::strlen(word)) == 0;
}

// "MAIL FROM:<a@b> SIZE=12" gives "a@b".
std::string pathOf(const std::string& line) {
    const auto open = line.find('<'), close = line.find('>');
    // Without both brackets the whole line is returned, command word included.
    return open == std::string::npos || close == std::string::npos ? line : line.substr(open + 1, close - open - 1);
}

}  // namespace

std::string decodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (c == '=' || at == std::string::npos) continue;
        // Each character adds 6 bits, and a byte leaves once 8 are waiting. "QUI=" gives 16, 20,
        // 8: after "U" 12 bits wait and 1044 >> 4 is 65, "A"; after "I" 10 wait and the next byte
        // is "B". The 2 bits left over are dropped.
        bits = bits << 6 | static_cast<std::uint32_t>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

SmtpServer::SmtpServer(Mode mode) : m_mode(mode) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one at bind; getsockname then writes it back
    // here.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the SMTP test server could not listen");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

SmtpServer::~SmtpServer() {
    // Set before the shutdown, which wakes the poll in acceptLoop: the loop must find the flag
    // raised when it looks.
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    // The acceptor goes first because it is the thread that appends to m_workers; after this join
    // the list can be walked without the lock.
    m_acceptor.join();
    for (std::thread& worker : m_workers) worker.join();
    ::close(m_listen);
}

std::vector<SmtpServer::Session> SmtpServer::sessions(size_t count) const {
    std::unique_lock lock(m_mutex);
    // The wait releases m_mutex, letting workers file their sessions. After a timeout the result
    // holds fewer than `count`.
    m_ended.wait_for(lock, std::chrono::minutes(1), [&] { return m_sessions.size() >= count; });
    return m_sessions;
}

void SmtpServer::acceptLoop() {
    for (;;) {
        pollfd wait{m_listen, POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 || m_stopping) return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping) return;
            continue;
        }
        // Counted before the worker sends its greeting, so a client that has read the 220 line is
        // already included.
        ++m_connections;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void SmtpServer::serve(int fd) {
    Session session;
    std::string buffer, line;
    bool open = sendText(fd, "220 127.0.0.1 ESMTP test\r\n");
    while (open && readLine(fd, buffer, line)) {
        if (startsWithWord(line, "EHLO") || startsWithWord(line, "HELO")) {
            open = sendText(fd, "250-127.0.0.1\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n");
        } else if (startsWithWord(line, "AUTH PLAIN")) {
            std::string initial = line.size() > 11 ? line.substr(11) : std::string();
            // A client may send the credentials on a line of their own; the empty 334 challenge
            // asks for it.
            if (initial.empty()) {
                sendText(fd, "334 \r\n");
                if (!readLine(fd, buffer, initial)) break;
            }
            const std::string decoded = decodeBase64(initial);
            // "\0user\0password" becomes "user\0password".
            session.auth = decoded.empty() ? decoded : decoded.substr(1);  // the authorization identity is empty
            open = sendText(fd, "235 2.7.0 accepted\r\n");
        } else if (startsWithWord(line, "MAIL FROM:")) {
            session.from = pathOf(line);
            open = sendText(fd, "250 2.1.0 ok\r\n");
        } else if (startsWithWord(line, "RCPT TO:")) {
            if (m_mode == Mode::Refuse) {
                open = sendText(fd, "550 5.1.1 <" + pathOf(line) + ">: no such mailbox here\r\n");
            } else {
                session.to.push_back(pathOf(line));
                open = sendText(fd, "250 2.1.5 ok\r\n");
            }
        } else if (startsWithWord(line, "DATA")) {
            if (!sendText(fd, "354 end with <CRLF>.<CRLF>\r\n")) break;
            while (readLine(fd, buffer, line)) {
                if (line == ".") {
                    session.ended = true;
                    break;
                }
                // The lone "." is tested first, since unstuffing would turn it into an empty line.
                // A line sent as "..x" is stored as ".x".
                session.data += (line.starts_with(".") ? line.substr(1) : line) + "\r\n";
                if (m_mode == Mode::DropInData) break;
            }
            // The break above left only the message loop; this one ends the conversation without a
            // reply, and the caller closes the socket.
            if (m_mode == Mode::DropInData) break;
            if (m_mode == Mode::Hang) {
                // Silent until the client gives up and closes.
                while (readLine(fd, buffer, line)) {
                }
                break;
            }
            open = session.ended && sendText(fd, "250 2.0.0 queued\r\n");
        } else if (startsWithWord(line, "QUIT")) {
            sendText(fd, "221 2.0.0 bye\r\n");
            break;
        } else if (startsWithWord(line, "RSET") || startsWithWord(line, "NOOP")) {
            open = sendText(fd, "250 ok\r\n");
        } else {
            open = sendText(fd, "502 5.5.1 not here\r\n");
        }
    }
    // Every way out of the loop leads here, so even a connection that sent nothing adds a Session.
    std::lock_guard lock(m_mutex);
    m_sessions.push_back(std::move(session));
    m_ended.notify_all();
}
