#include "checker/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HostRow {
    const char* name;
    std::string url;
    std::string host;
};

TEST(HostOf, TakesTheAuthorityWithoutSchemeUserPartOrPort) {
    const HostRow rows[] = {
        {"plain http", "http://example.com/page.html", "example.com"},
        {"capitals are lowered", "HTTP://WWW.Example.COM/Page", "www.example.com"},
        {"https", "https://example.com/", "example.com"},
        {"scheme in mixed case", "HtTpS://example.com/", "example.com"},
        {"another scheme", "ftp://files.example.com/x", "files.example.com"},
        {"no slash after the host", "http://example.com", "example.com"},
        {"port", "http://example.com:8080/x", "example.com"},
        {"port without a slash", "http://example.com:8080", "example.com"},
        {"user part", "http://user@example.com/", "example.com"},
        {"user and password", "http://user:secret@example.com:81/", "example.com"},
        {"unescaped @ in the user part", "http://a@b@example.com/", "example.com"},
        {"@ in the path is not a user part", "http://example.com/mail@other.com", "example.com"},
        {"query without a slash", "http://example.com?next=a/b", "example.com"},
        {"fragment without a slash", "http://example.com#top", "example.com"},
        {"http:// later in the URL stays out", "http://example.com/?u=http://other.com/", "example.com"},
        {"no scheme", "example.com/page", "example.com"},
        {"no scheme with a port", "example.com:8080/page", "example.com"},
        {"IPv4 literal", "http://127.0.0.1:8080/", "127.0.0.1"},
        {"IPv6 literal with port", "http://[::1]:8080/", "::1"},
        {"IPv6 literal in capitals", "http://[FE80::A]/", "fe80::a"},
        {"non-ASCII bytes are kept", "http://\xe4\xbe\x8b\xe5\xad\x90.COM/", "\xe4\xbe\x8b\xe5\xad\x90.com"},
        {"nothing after the scheme", "http://", ""},
        {"empty", "", ""},
    };
    for (const HostRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hostOf(row.url), row.host);
    }
}

TEST(RequestUrlOf, AddsHttpOnlyWhereNoSchemeStandsAndEscapesBlanks) {
    const HostRow rows[] = {
        {"http kept", "http://example.com/x", "http://example.com/x"},
        {"https kept", "https://example.com/x", "https://example.com/x"},
        {"scheme in capitals kept", "HTTP://example.com", "HTTP://example.com"},
        {"no scheme", "example.com/x", "http://example.com/x"},
        {"no scheme, port", "example.com:8080/x", "http://example.com:8080/x"},
        {"blanks", "http://example.com/a b?c d", "http://example.com/a%20b?c%20d"},
    };
    for (const HostRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(requestUrlOf(row.url), row.host);
    }
}

TEST(ResolveHost, GivesTheFirstAddressOrNil) {
    EXPECT_EQ(resolveHost("127.0.0.1"), "127.0.0.1");
    // An IPv6-only answer counts as resolving.
    EXPECT_EQ(resolveHost("::1"), "::1");
    EXPECT_NE(resolveHost("localhost"), UNRESOLVED_HOST);
    EXPECT_EQ(resolveHost("no-such-host.invalid"), UNRESOLVED_HOST);
    EXPECT_EQ(resolveHost(""), UNRESOLVED_HOST);
}

}  // namespace
