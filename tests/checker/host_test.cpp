#include "corelib/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The host field holds the whole expected URL.
struct HostRow {
    const char* name;
    std::string url;
    std::string host;
};

TEST(RequestUrlOf, AddsHttpOnlyWhereNoSchemeStandsAndEscapesBlanks) {
    // A colon before a port must not pass for the end of a scheme.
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


}  // namespace
