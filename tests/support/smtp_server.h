#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small SMTP server on 127.0.0.1 at a free port (EHLO, AUTH PLAIN, MAIL FROM, RCPT TO, DATA, QUIT; no
// STARTTLS) that keeps what each session sent. Its `Mode` makes it misbehave as real servers do.
class SmtpServer {
public:
    enum class Mode {
        Accept,      // takes every message
        Refuse,      // answers RCPT TO with 550
        Hang,        // takes the whole message and never answers its end
        DropInData,  // closes the connection after the first line of the message
    };

    struct Session {
        std::string auth;  // "user\0password" from AUTH PLAIN, empty without it
        std::string from;  // MAIL FROM's path, without the brackets
        std::vector<std::string> to;
        std::string data;    // the message as sent, dots unstuffed, CR LF kept
        bool ended = false;  // the message's final "." arrived
    };

    explicit SmtpServer(Mode mode = Mode::Accept);
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
    // Sessions whose connection has closed, in the order they ended, once `count` of them have (or
    // after a minute, for a test that fails).
    std::vector<Session> sessions(size_t count = 1) const;
    // Connections accepted so far: a client that finished has been counted.
    int connections() const { return m_connections; }

private:
    void acceptLoop();
    void serve(int fd);

    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    mutable std::condition_variable m_ended;
    mutable std::mutex m_mutex;
    std::vector<Session> m_sessions;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// Base64 as RFC 4648 writes it; characters outside the alphabet (line breaks) are skipped.
std::string decodeBase64(const std::string& text);
