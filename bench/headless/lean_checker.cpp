// A stand-in checker for the benchmark: the same two requests as the real one (a status probe, then
// the page), over one kept-alive connection with plain sockets, statically linked, so that a check
// costs almost nothing but the farm's latency. Tarnwell run beside it shows what its own scheduling
// costs; the real checker's start-up is then the difference.
//
// Usage: lean_checker "http://127.0.0.1:PORT/path`own text"   (numeric hosts, no redirects: the
// farm's pages all answer 200)
// Prints 1 when the page holds the own text, -1 when not, the status for other probe statuses, -2
// for a host it cannot use.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// One GET on the open connection; the status, and the body in `body`. -1 on any failure.
int get(int fd, const std::string& host, const std::string& path, std::string& body) {
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: " + host +
        "\r\nAccept: */*\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
    std::string reply;
    char buffer[8192];
    size_t headEnd = std::string::npos;
    long length = -1;
    for (;;) {
        if (headEnd == std::string::npos && (headEnd = reply.find("\r\n\r\n")) != std::string::npos) {
            const std::string head = lower(reply.substr(0, headEnd));
            const size_t at = head.find("content-length:");
            length = at == std::string::npos ? 0 : std::atol(head.c_str() + at + 15);
        }
        if (headEnd != std::string::npos && reply.size() >= headEnd + 4 + length) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return -1;
        reply.append(buffer, static_cast<size_t>(n));
    }
    body = reply.substr(headEnd + 4, length);
    return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string argument = argc > 1 ? argv[1] : "";
    const size_t tick = argument.find('`');
    std::string url = argument.substr(0, tick);
    const std::string own = tick == std::string::npos ? "" : lower(argument.substr(tick + 1));
    if (url.rfind("http://", 0) == 0) url = url.substr(7);
    const size_t slash = url.find('/');
    const std::string host = url.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    const size_t colon = host.find(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(colon == std::string::npos ? 80 : std::atoi(host.c_str() + colon + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::inet_pton(AF_INET, host.substr(0, colon).c_str(), &address.sin_addr) != 1) return std::puts("-2"), 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::puts("-1"), 0;
    std::string page;
    const int status = get(fd, host, path, page);
    if (status != 200 && status != 301) return std::printf("%d\n", status), 0;
    if (get(fd, host, path, page) != 200) page.clear();
    std::puts(lower(page).find(own) != std::string::npos ? "1" : "-1");
    return 0;
}
