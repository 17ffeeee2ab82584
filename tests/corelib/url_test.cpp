/*
 * Checks how a URL is split into scheme, user, host and port, and then two functions that judge
 * only how a text begins. A rejected URL yields no parts at all, so the rows for rejected ones
 * leave the expected parts blank and the comparison stops early.
 */
#include "corelib/url.h"

#include <gtest/gtest.h>

namespace {

// Scheme and host come back in lower case while the user keeps its case, the brackets of an IPv6
// host are dropped, and the port is text that stays empty when the URL names none: no default such
// as 80 is filled in.
TEST(ParseUrl, PartsAsTheHttpLibraryReadsThem) {
    struct Row {
        std::string url;
        bool parsed;
        const char* scheme;
        const char* user;
        const char* host;
        const char* port;
    } rows[] = {
        {"http://example.com/a", true, "http", "", "example.com", ""},
        {"HTTPS://User@WWW.Example.COM:8443/x?y#z", true, "https", "User", "www.example.com", "8443"},
        {"http://a:b@c@example.com/", false, "", "", "", ""},  // an unescaped second "@"
        {"http://[::1]:8080/", true, "http", "", "::1", "8080"},
        {"ftp://files.example/", true, "ftp", "", "files.example", ""},
        {"http://例子.example/", true, "http", "", "例子.example", ""},
        {"http:///etc/passwd", false, "", "", "", ""},
        {"http://", false, "", "", "", ""},
        {"example.com/a", false, "", "", "", ""},
        {"http://exa mple.com/", false, "", "", "", ""},
        {"http://example.com:80a/", false, "", "", "", ""},
        {"http://example.com:99999/", false, "", "", "", ""},
        {std::string("http://examp\0le.com/", 21), false, "", "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const auto parts = parseUrl(row.url);
        // An assertion, because a wrong result here would leave the checks below without parts to
        // read.
        ASSERT_EQ(parts.has_value(), row.parsed);
        if (!parts) continue;
        EXPECT_EQ(parts->scheme, row.scheme);
        EXPECT_EQ(parts->user, row.user);
        EXPECT_EQ(parts->host, row.host);
        EXPECT_EQ(parts->port, row.port);
    }
}

TEST(Schemes, ASchemeIsANameAndAColonButAPortIsNot) {
    const struct {
        const char* text;
        std::size_t schemeLength;  // of "scheme://"
        // True for mailto: as well, but false for host:8080/x, where a port follows the colon, and
        // for 1http, which starts with a digit.
        bool namesScheme;          // "scheme:"
    } rows[] = {
        {"http://x", 7, true},     {"Svn+SSH://x", 10, true},    {"mailto:a@b", 0, true}, {"javascript:go()", 0, true},
        {"host:8080/x", 0, false}, {"host.example/x", 0, false}, {"1http://x", 0, false}, {"", 0, false},
        {"://x", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(schemeLength(row.text), row.schemeLength);
        EXPECT_EQ(namesScheme(row.text), row.namesScheme);
    }
}

}  // namespace
