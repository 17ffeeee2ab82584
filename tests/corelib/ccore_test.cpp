/*
 * Tests that settings survive from one CCore object to the next through a file on disk, and checks
 * the static text and path helpers. Most settings tests write with one object inside a block, let
 * it go, and read with a second one, so a value can only come back through the file. Each test has
 * its own configuration folder, reached through the environment, so the user's real settings stay
 * untouched.
 */
#include "corelib/CCore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/test_files.h"

namespace {

using namespace std::string_literals;

// Points XDG_CONFIG_HOME at a fresh folder for each test and puts the old value back afterwards.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied before the variable is changed, since the pointer from getenv may no
        // longer be valid after setenv.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_oldConfigHome = old;
        ::setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
    }
    void TearDown() override {
        // A variable that was not set before is removed again instead of being left empty.
        if (m_oldConfigHome)
            ::setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string settingsFile() const { return m_folder.path() + "/Tarnwell/Tarnwell.conf"; }

    // The framework builds a new fixture object for each test, so each one starts with a folder
    // that holds no settings.
    TempFolder m_folder;

private:
    // Empty means the variable was not set, which differs from its being set to an empty text.
    std::optional<std::string> m_oldConfigHome;
};

// The counter is an int because a char cannot reach 256, so the loop would never end.
std::string everyByte() {
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
}

TEST_F(Settings, TextValuesOfAnyBytesComeBackInTheNextRun) {
    struct Row {
        const char* name;
        std::string key;
        std::string value;
    };
    // The values target what a line-based "key=value" file could damage: line ends, equals signs,
    // backslashes and outer blanks. Text that already looks like an escape has to come back
    // literally and not be decoded into another character.
    const Row rows[] = {
        {"plain", "myurl", "www.mysite.example"},
        {"empty", "empty", ""},
        {"line feed", "lf", "first\nsecond"},
        {"CR LF and a lone CR", "crlf", "a\r\nb\rc"},
        {"backslashes", "path", "C:\\lists\\urls.txt\\"},
        {"text that looks like an escape", "escape", "\\x41\\\\x0a"},
        {"equals signs", "keypass", "a=b==c="},
        {"non-ASCII", "fileurls", "/home/\xe7\x94\xa8\xe6\x88\xb7/\xe7\xbd\x91\xe5\x9d\x80.txt"},
        {"zero byte", "zero", "a\0b"s},
        {"every byte", "bytes", everyByte()},
        {"comment-like start", "hash", "# not a comment"},
        {"outer blanks", "blanks", "  x  "},
    };
    {
        // All rows are saved into the same file before the first is read, so a badly stored value
        // could also show up as damage to its neighbours.
        CCore core;
        core.autoFileConfig();
        for (const Row& row : rows) core.saveConfigStr(row.key, row.value);
    }
    CCore next;
    next.autoFileConfig();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(next.getConfigStr(row.key), row.value);
    }
}

TEST_F(Settings, NumbersAndFlagsComeBackInTheNextRun) {
    {
        CCore core;
        core.autoFileConfig();
        core.saveConfigInt("threadcount", 30);
        core.saveConfigInt("negative", -5);
        // The two extremes of int catch parsing that builds the absolute value first: the
        // magnitude of INT_MIN is one more than INT_MAX.
        core.saveConfigInt("smallest", INT_MIN);
        core.saveConfigInt("largest", INT_MAX);
        core.saveConfigB("withmyurl", true);
        core.saveConfigB("off", false);
    }
    CCore next;
    next.autoFileConfig();
    EXPECT_EQ(next.getConfigInt("threadcount"), 30);
    EXPECT_EQ(next.getConfigInt("negative"), -5);
    EXPECT_EQ(next.getConfigInt("smallest"), INT_MIN);
    EXPECT_EQ(next.getConfigInt("largest"), INT_MAX);
    EXPECT_TRUE(next.getConfigB("withmyurl"));
    EXPECT_FALSE(next.getConfigB("off"));
}

TEST_F(Settings, LaterSaveOfAKeyWinsAndOtherKeysStay) {
    {
        CCore core;
        core.autoFileConfig();
        core.saveConfigStr("myurl", "old.example");
        core.saveConfigStr("keypass", "kept");
        // Saves the same key again with another key in between, so the test covers replacing an
        // entry that is not the last one.
        core.saveConfigStr("myurl", "new.example");
    }
    CCore next;
    next.autoFileConfig();
    EXPECT_EQ(next.getConfigStr("myurl"), "new.example");
    EXPECT_EQ(next.getConfigStr("keypass"), "kept");
}

TEST_F(Settings, SavingWithoutLoadingFirstKeepsTheOtherKeys) {
    {
        CCore core;
        core.autoFileConfig();
        core.saveConfigStr("myurl", "mine.example");
        core.saveConfigInt("threadcount", 12);
    }
    {
        // This object never calls autoFileConfig, so it knows nothing of the two stored values.
        // Its saves must take in what the file already holds; otherwise threadcount would be lost.
        CCore unloaded;
        unloaded.saveConfigStr("keypass", "spam");
        unloaded.saveConfigStr("myurl", "other.example");
    }
    CCore next;
    next.autoFileConfig();
    EXPECT_EQ(next.getConfigStr("keypass"), "spam");
    EXPECT_EQ(next.getConfigStr("myurl"), "other.example") << "the newer save wins";
    EXPECT_EQ(next.getConfigInt("threadcount"), 12);
}

TEST_F(Settings, MissingFileReadsAsEmptyZeroAndFalseAndIsCreated) {
    CCore core;
    core.autoFileConfig();
    EXPECT_EQ(core.getConfigStr("myurl"), "");
    EXPECT_EQ(core.getConfigInt("threadcount"), 0);
    EXPECT_FALSE(core.getConfigB("withmyurl"));
    EXPECT_EQ(CCore::configFilePath(), settingsFile());
    // Nothing was saved here, so it is loading or reading alone that has to create the file.
    EXPECT_TRUE(std::filesystem::is_regular_file(settingsFile()));
}

TEST_F(Settings, DamagedFileReadsAsEmptyZeroAndFalseWhereItIsDamaged) {
    struct Row {
        const char* name;
        std::string contents;
        std::string myurl;  // what a line that survived the damage still gives
        int threadcount;
        bool withmyurl;
    };
    // Damage is confined to the line it is in. The value 99999999999 does not fit an int and reads
    // as 0, not as a clamped or wrapped number, and "yes" is not a true flag. An escape cut short
    // is returned as the characters that are there. The last row ends without a line feed and its
    // final line still counts.
    const Row rows[] = {
        {"empty file", "", "", 0, false},
        {"binary garbage", "\x89PNG\r\n\x1a\n\0\xff\xfe="s + everyByte(), "", 0, false},
        {"lines without =", "myurl\nthreadcount\nwithmyurl\n", "", 0, false},
        {"empty key", "=x\n", "", 0, false},
        {"text where numbers belong", "threadcount=abc\nwithmyurl=yes\n", "", 0, false},
        {"numbers out of range", "threadcount=99999999999\nwithmyurl=-99999999999\n", "", 0, false},
        {"cut in the middle of an escape", "myurl=a\\x4", "a\\x4", 0, false},
        {"good lines among bad ones", "garbage\nmyurl=ok.example\n\xff\xfe\nthreadcount=12\nwithmyurl=1", "ok.example",
         12, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The test writes the file by itself before any CCore exists, so it has to create the
        // folder too. In later rows the folder is already there, which is not an error.
        std::filesystem::create_directories(m_folder.path() + "/Tarnwell");
        writeBytes(settingsFile(), row.contents);
        CCore core;
        core.autoFileConfig();
        EXPECT_EQ(core.getConfigStr("myurl"), row.myurl);
        EXPECT_EQ(core.getConfigInt("threadcount"), row.threadcount);
        EXPECT_EQ(core.getConfigB("withmyurl"), row.withmyurl);
    }
}

TEST_F(Settings, SaveReplacesTheFileWholeInsteadOfRewritingIt) {
    CCore core;
    core.autoFileConfig();
    core.saveConfigStr("myurl", "first.example");
    const std::string before = readBytes(settingsFile());
    // A second name for the file as it is now: rewriting in place would change what it shows.
    const std::string oldFile = m_folder.file("old.conf");
    // The hard link keeps the old contents reachable: if the save puts a new file under the
    // settings name, the link still shows the old bytes. It lies outside the Tarnwell folder, so
    // it does not disturb the listing below.
    ASSERT_EQ(::link(settingsFile().c_str(), oldFile.c_str()), 0);

    core.saveConfigStr("myurl", "second.example");
    EXPECT_EQ(readBytes(oldFile), before);
    EXPECT_NE(readBytes(settingsFile()), before);
    // A leftover temporary file from either save would appear here under another name.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path() + "/Tarnwell"))
        EXPECT_EQ(entry.path().filename(), "Tarnwell.conf");
}

TEST_F(Settings, FailedSaveKeepsThePreviousFile) {
    {
        CCore core;
        core.autoFileConfig();
        core.saveConfigStr("myurl", "kept.example");
    }
    {
        CCore core;
        core.autoFileConfig();
        // The cap is set after loading and ends with the block, so it affects this save but not
        // the reading that follows.
        const FileSizeCap cap(4);  // the save fails midway
        core.saveConfigStr("myurl", "lost.example");
    }
    CCore next;
    next.autoFileConfig();
    EXPECT_EQ(next.getConfigStr("myurl"), "kept.example");
}

TEST_F(Settings, RelativeConfigHomeIsIgnoredForTheHomeFolder) {
    const char* oldHome = std::getenv("HOME");
    // Copied before HOME is replaced, for the same reason as in SetUp. The fixture restores only
    // XDG_CONFIG_HOME, so this test puts HOME back itself.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", m_folder.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // The XDG rules accept absolute paths only, so a relative value counts as not set and the
    // default .config folder under HOME applies. A failed EXPECT does not leave the test, so HOME
    // is still restored.
    EXPECT_EQ(CCore::configFilePath(), m_folder.path() + "/.config/Tarnwell/Tarnwell.conf");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(GetFg, CutsAtEverySeparator) {
    struct Row {
        const char* name;
        std::string text;
        int index;
        std::string field;
    };
    // Fields count from 0, and "a`b`c" gives a, b and c for 0, 1 and 2. Two neighbouring
    // separators enclose an empty field instead of merging into one. An index outside the text,
    // negative ones included, gives an empty string, so callers cannot tell a missing field from
    // an empty one.
    const Row rows[] = {
        {"first of two", "http://a.example/`mysite.example", 0, "http://a.example/"},
        {"second of two", "http://a.example/`mysite.example", 1, "mysite.example"},
        {"two separators: middle field", "a`b`c", 1, "b"},
        {"two separators: last field", "a`b`c", 2, "c"},
        {"no separator: field 0 is all", "http://a.example/", 0, "http://a.example/"},
        {"no separator: field 1 is empty", "http://a.example/", 1, ""},
        {"empty text", "", 0, ""},
        {"empty text, field 1", "", 1, ""},
        {"separator first", "`mysite.example", 0, ""},
        {"separator last", "http://a.example/`", 1, ""},
        {"two separators side by side", "a``c", 1, ""},
        {"index past the end", "a`b", 5, ""},
        {"negative index", "a`b", -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CCore::getFg(row.text, '`', row.index), row.field);
    }
}

TEST(GetStrInt, IsPlainDecimal) {
    EXPECT_EQ(CCore::getStrInt(0), "0");
    EXPECT_EQ(CCore::getStrInt(1), "1");
    EXPECT_EQ(CCore::getStrInt(-1), "-1");
    EXPECT_EQ(CCore::getStrInt(-12), "-12");
    EXPECT_EQ(CCore::getStrInt(404), "404");
    EXPECT_EQ(CCore::getStrInt(INT_MAX), "2147483647");
    // The smallest int has no positive counterpart, so a conversion that negates first would
    // overflow here.
    EXPECT_EQ(CCore::getStrInt(INT_MIN), "-2147483648");
}

TEST(GetAppPath, IsTheRunningProgramsFolderWithATrailingSlash) {
    // canonical resolves symbolic links and needs the folder to exist. The slash is added because
    // callers get a path to which a file name can be appended directly.
    EXPECT_EQ(CCore::getAppPath(), std::filesystem::canonical(TEST_BIN_DIR).string() + "/");
}

}  // namespace
