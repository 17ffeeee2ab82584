/*
 * Runs two kinds of loopback server for tests. LocalServer wraps an httplib server: its
 * constructor picks plain or TLS and installs a hook that records and delays requests, and start()
 * binds a port before a thread begins to listen. RawServer owns a listening socket and one thread,
 * and its waits for input go through waitReadable, which also watches a stop pipe so that the
 * destructor can end them. The certificates for HTTPS come from the openssl command, run when the
 * first HTTPS server is built.
 */
#include "tests/support/local_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/test_files.h"

extern char** environ;

namespace {

// Runs a command found through PATH with its output discarded, and waits for it. A failed start,
// death by a signal and a nonzero exit all throw. The message reads args[1], so pass at least two
// entries.
void runQuietly(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is only meaningful after a successful spawn, and status only after
    // waitpid has returned that pid.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + args[0] + " " + args[1]);
}

// A CA and a server certificate for 127.0.0.1 and localhost, made once per test process.
struct TestCertificates {
    // Must stay the first member: members are initialised in declaration order, and the paths
    // below are built from it.
    TempFolder folder;
    std::string caFile = folder.file("ca.pem");
    std::string certFile = folder.file("server.pem");
    std::string keyFile = folder.file("server.key");

    TestCertificates() {
        const std::string caKey = folder.file("ca.key");
        const std::string request = folder.file("server.csr");
        const std::string extensions = folder.file("server.ext");
        writeBytes(extensions,
                   "basicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        runQuietly({"openssl",
                    "req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    caKey,
                    "-out",
                    caFile,
                    "-days",
                    "2",
                    "-subj",
                    "/CN=Tarnwell Test CA",
                    "-addext",
                    "basicConstraints=critical,CA:TRUE",
                    "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"});
        runQuietly({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", keyFile, "-out", request, "-subj", "/CN=127.0.0.1"});
        runQuietly({"openssl", "x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey, "-CAcreateserial",
                    "-out", certFile, "-days", "2", "-extfile", extensions});
    }
};

// Built on the first call and kept until the process exits, so later HTTPS servers reuse the same
// files. If the constructor throws, the next call tries again.
const TestCertificates& testCertificates() {
    static const TestCertificates certificates;
    return certificates;
}

}  // namespace

LocalServer::LocalServer(Scheme scheme) : m_scheme(scheme) {
    if (scheme == Scheme::Https) {
        const TestCertificates& certificates = testCertificates();
        m_caFile = certificates.caFile;
        m_server = std::make_unique<httplib::SSLServer>(certificates.certFile.c_str(), certificates.keyFile.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid()) throw std::runtime_error("the test server cannot be set up");
    // Bounds how long stop() waits for an idle kept-alive connection.
    m_server->set_keep_alive_timeout(1);
    // Runs before a route is looked up, so requests that match no route are recorded too.
    // Returning Unhandled lets httplib go on to the routes.
    m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        {
            // httplib calls this from several worker threads. The block ends the lock before the
            // delay below, so a slow reply holds up neither other requests nor requests().
            std::lock_guard lock(m_mutex);
            std::string path = request.target.empty() ? request.path : request.target;
            m_requests.push_back({request.method, path, request.headers});
        }
        if (long latency = m_latencyMs.load(); latency > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(latency));
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

// The thread is joinable only once start() has created it; a server that was never started has
// nothing to stop.
LocalServer::~LocalServer() {
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void LocalServer::get(const std::string& pattern, httplib::Server::Handler handler) {
    m_server->Get(pattern, std::move(handler));
}

// The handler outlives this call, so it owns the body and content type; each reply gets its own
// copy of the body.
void LocalServer::page(const std::string& path, std::string body, int status, std::string contentType) {
    get(path, [body = std::move(body), status, contentType = std::move(contentType)](const httplib::Request&,
                                                                                     httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType);
    });
}

void LocalServer::redirect(const std::string& path, std::string location, int status) {
    get(path, [location = std::move(location), status](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location, status);
    });
}

void LocalServer::setLatency(std::chrono::milliseconds latency) { m_latencyMs = latency.count(); }

void LocalServer::start() {
    // Binding here rather than on the thread means the port is known, and a bind failure is thrown
    // to the caller, before any listening begins.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("the test server cannot bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() does nothing before the loop runs, so the destructor must not get there first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!m_server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the test server does not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string LocalServer::baseUrl() const {
    return (m_scheme == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

// Returns a copy made under the lock, so the caller can walk it while more requests arrive.
std::vector<LocalServer::Request> LocalServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The address leaves sin_port at 0, so the kernel picks a free port and getsockname reads it back.
RawServer::RawServer(Handler onConnection) : m_onConnection(std::move(onConnection)) {
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the raw test server cannot listen");
    m_port = ntohs(address.sin_port);
    // Started last, because serve() uses the listening socket and the stop pipe at once.
    m_thread = std::thread([this] { serve(); });
}

// The stop byte is never read, so the pipe stays readable and every later waitReadable returns
// false too, in a handler as well as in serve(). The join comes before the closes so that the
// thread never polls a closed descriptor; it ends only when the current handler returns.
RawServer::~RawServer() {
    const char stop = 's';
    (void)!::write(m_stopPipe[1], &stop, 1);
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

std::string RawServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

bool RawServer::waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    while (true) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // Checked before fd, so a stop wins even when data is waiting.
        if (ready < 0 || fds[1].revents) return false;
        // Any event counts, a hang-up or error included; the caller's next recv or accept then
        // reports it.
        if (fds[0].revents) return true;
    }
}

void RawServer::serve() {
    while (waitReadable(m_listenFd)) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before the handler runs, so a test can see the connection while it is still
        // being handled. The handler must not close fd, as that is done after it returns.
        ++m_accepted;
        m_onConnection(*this, fd);
        ::close(fd);
    }
}

std::string RawServer::readRequestHead(int fd) {
    std::string head;
    char buffer[4096];
    // The whole text is searched each time, so a blank line split between two reads is still
    // found. Bytes that came in the same read after it stay in the result.
    while (head.find("\r\n\r\n") == std::string::npos && waitReadable(fd)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
    }
    return head;
}

// One send may take only part of the bytes, so the view shrinks until it is empty. MSG_NOSIGNAL
// turns a write to a closed connection into a false result instead of a SIGPIPE that would end the
// test process.
bool RawServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool RawServer::waitForPeerClose(int fd) {
    char buffer[4096];
    while (waitReadable(fd)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A reset counts as a close, like an orderly end; only an interrupted call goes back to
        // waiting.
        if (n == 0 || (n < 0 && errno != EINTR)) return true;
    }
    return false;
}

// Binds to port 0 to have the kernel choose a free port, reads the number back, and closes the
// socket without ever listening.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}
