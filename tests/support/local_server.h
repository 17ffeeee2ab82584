#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// An HTTP or HTTPS server on 127.0.0.1 at a free port, answering from background threads.
// Register routes first, then start(); the destructor stops it.
//
//     LocalServer server(LocalServer::Scheme::Https);
//     server.page("/ok", "<a href=\"http://mysite.example/\">");
//     server.start();
//     setenv("SSL_CERT_FILE", server.caFile().c_str(), 1);  // the test CA that signed it
//     fetch(server.url("/ok"));
class LocalServer {
public:
    enum class Scheme { Http, Https };

    // What reached the server, in arrival order.
    struct Request {
        std::string method;
        std::string path;  // with the query, as sent
        httplib::Headers headers;
    };

    explicit LocalServer(Scheme scheme = Scheme::Http);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Routes, registered before start(). `pattern` is httplib's (a regular expression).
    void get(const std::string& pattern, httplib::Server::Handler handler);
    void page(const std::string& path, std::string body, int status = 200, std::string contentType = "text/html");
    void redirect(const std::string& path, std::string location, int status = 301);
    // Every reply waits this long before it is made.
    void setLatency(std::chrono::milliseconds latency);
    // The underlying server, for what the helpers above do not cover.
    httplib::Server& http() { return *m_server; }

    void start();
    int port() const { return m_port; }
    std::string baseUrl() const;  // "http://127.0.0.1:PORT" or "https://..."
    std::string url(std::string_view path) const { return baseUrl() + std::string(path); }
    // The CA certificate that signed the HTTPS server's certificate (for 127.0.0.1 and localhost);
    // empty for plain HTTP.
    const std::string& caFile() const { return m_caFile; }

    std::vector<Request> requests() const;

private:
    Scheme m_scheme;
    std::string m_caFile;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<long> m_latencyMs{0};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

// A bare TCP server on 127.0.0.1 for what an HTTP library will not do: answer nothing, close in
// the middle of a body, watch whether the peer hangs up. Each accepted connection goes to the
// handler on the server's one thread, one after the other; the socket is closed when it returns.
class RawServer {
public:
    using Handler = std::function<void(RawServer& server, int fd)>;

    explicit RawServer(Handler onConnection);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return m_port; }
    std::string url(std::string_view path) const;

    // For handlers. Each returns early when the server stops.
    // The request head up to and including the blank line (less when the peer closed first).
    std::string readRequestHead(int fd);
    bool sendAll(int fd, std::string_view bytes);
    // Waits until the peer closes the connection (true), discarding what it sends, or until the
    // server stops (false).
    bool waitForPeerClose(int fd);

    int connectionsAccepted() const { return m_accepted; }

private:
    void serve();
    // Waits until `fd` is readable (true) or the server stops (false).
    bool waitReadable(int fd);

    Handler m_onConnection;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// A port on 127.0.0.1 with nothing listening on it: connecting is refused.
int closedPort();
