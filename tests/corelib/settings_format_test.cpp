/*
 * Pins the settings text form from both sides: a map that is written and parsed must come back
 * equal, and hand-written text must give a known map. The round trip alone would miss an escape
 * that writer and reader get wrong in the same way, so the second test fixes the spelling.
 */
#include "corelib/settings_format.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace std::string_literals;
using Values = std::map<std::string, std::string>;

TEST(SettingsFormat, WrittenValuesReadBackTheSame) {
    struct Row {
        const char* name;
        Values values;
    };
    // The s suffix keeps zero bytes: "k\0"s has two characters, where a plain literal would end
    // after k.
    const Row rows[] = {
        {"plain keys", {{"myurl", "www.mysite.example"}, {"threadcount", "30"}}},
        {"equals sign in a key", {{"a=b", "c"}, {"=", "="}}},
        {"key starting with a hash", {{"#a", "1"}, {"#", ""}}},
        {"hash inside a key", {{"x#y", "#z"}}},
        {"line end and backslash in a key", {{"a\nb\\", "v"}}},
        {"zero byte in a key and a value", {{"k\0"s, "v\0w"s}}},
        {"escape look-alike key", {{"\\x3d", "\\x23"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settings_format::parse(settings_format::serialize(row.values)), row.values);
    }
}

TEST(SettingsFormat, ReadsEscapedKeysOfAnyFile) {
    struct Row {
        const char* name;
        std::string text;
        Values values;
    };
    // An escape takes exactly two hex digits: in a\x3db the digits are 3d, and the b after them
    // belongs to the key, although it is a hex digit too.
    const Row rows[] = {
        {"escaped equals sign in a key", "a\\x3db=c\n", {{"a=b", "c"}}},
        {"escaped hash starting a key", "\\x23a=1\n", {{"#a", "1"}}},
        {"plain hash starts a comment", "#a=1\n", {}},
        {"first equals sign ends the key", "a=b=c\n", {{"a", "b=c"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settings_format::parse(row.text), row.values);
    }
}

}  // namespace
