#include "checker/host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <memory>

#include "corelib/text.h"
#include "corelib/url.h"

std::string requestUrlOf(std::string_view partnerUrl) {
    std::string url = schemeLength(partnerUrl) == 0 ? "http://" : "";
    url.reserve(url.size() + partnerUrl.size());
    for (char c : partnerUrl) {
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

std::string hostOf(std::string_view url) {
    std::string_view authority = url.substr(schemeLength(url));
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // A user part may itself hold "@" when it is not escaped; the host follows the last one.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
        if (std::size_t close = authority.find(']'); close != std::string_view::npos)
            host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }

    return lowerAscii(host);
}

std::string resolveHost(const std::string& host) {
    if (host.empty()) return std::string(UNRESOLVED_HOST);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::string(UNRESOLVED_HOST);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);

    if (found->ai_family == AF_INET) {
        const auto* bytes =
            reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
        return text;
    }
    if (found->ai_family == AF_INET6) {
        char text[INET6_ADDRSTRLEN];
        if (::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr, text, sizeof text))
            return text;
    }
    return std::string(UNRESOLVED_HOST);
}
