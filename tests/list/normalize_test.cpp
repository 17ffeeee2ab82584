#include "corelib/normalize.h"

#include <gtest/gtest.h>

namespace {

struct NormalizeCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(NormalizeUrl, Table) {
    const NormalizeCase cases[] = {
        {"empty stays empty", "", ""},
        {"bare host unchanged", "mysite.com", "mysite.com"},
        {"capitals with scheme and www", "HTTP://WWW.MySite.COM/Path", "mysite.com/path"},
        {"secure scheme removed", "https://www.mysite.com", "mysite.com"},
        {"secure scheme in capitals", "HTTPS://WWW.MYSITE.COM/", "mysite.com/"},
        {"scheme in the middle", "a.com/go?to=http://b.com", "a.com/go?to=b.com"},
        {"secure scheme in the middle", "a.com/go?to=https://b.com", "a.com/go?to=b.com"},
        {"www in the middle", "shop.www.site.com/www.x", "shop.site.com/x"},
        {"every occurrence", "http://http://www.www.a.com", "a.com"},
        {"joined text is not scanned again", "hthttp://tp://a.com", "http://a.com"},
        {"joined www is not scanned again", "wwwwww..a.com", "www.a.com"},
        {"scheme removal may join a www", "wwhttp://w.a.com", "a.com"},
        {"other schemes stay", "ftp://www.a.com", "ftp://a.com"},
        {"scheme without slashes stays", "http:/a.com", "http:/a.com"},
        {"non-ASCII bytes untouched", "HTTP://例子.COM/Ä", "例子.com/Ä"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormalizeUrl(c.input), c.expected);
    }
}

}  // namespace
