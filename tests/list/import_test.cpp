/*
 * Fixes how the bytes of a list file become rows. FileExists and readWholeFile deal with the file,
 * and importText fills a UrlList from the content, giving each row a number, a partner URL and an
 * own cell that holds either the own URL or a mark saying why the row was set aside. The rules for
 * ignore keys and for URL form are also tested alone, on input that importText would already have
 * trimmed or changed. Most tests are tables whose case name is put in the trace, so a failure
 * tells which entry broke.
 */
#include "list/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

const std::string kIgnored(MARK_IGNORED);
const std::string kMalformed(MARK_MALFORMED);

// The cells an import decides. The id is left out because its value depends on earlier imports,
// and the result because the tests check it through pending(). The defaulted comparison lets whole
// vectors of rows be compared at once.
struct Row {
    std::string number, partner, own;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator by argument lookup and prints failing rows with it; without it a
// mismatch would show as raw object bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.number << " | " << row.partner << " | " << row.own << "}";
}

// Keeps the list's order, so a comparison also fails when rows are right but swapped.
std::vector<Row> rowsOf(const UrlList& list) {
    std::vector<Row> rows;
    for (const UrlRow& row : list.rows) rows.push_back({row.number, row.partner, row.own});
    return rows;
}

struct ImportCase {
    const char* name;
    std::string content;
    ImportOptions options;
    std::vector<Row> expected;
};

// The fields are, in order: whether lines carry their own URL, the own URL for lines that do not,
// and the ignore keys as typed.
const ImportOptions kPlain{false, "my.com", ""};
// The own URL given here must not turn up in a row: a paired line without a comma gets an empty
// own cell, not this one.
const ImportOptions kPaired{true, "unused.com", ""};
// Splits into the two keys "bad" and "spam"; were the blank kept, the second key would be " spam"
// and "a.com/spam/x" would not match.
const ImportOptions kKeys{false, "my.com", "bad, spam"};

TEST(ImportText, LinesBecomeRows) {
    // The cases also fix an order of steps. The byte-order mark goes before the lines are split,
    // full stops are replaced before keys and form are tested, and keys are tested before form:
    // "bad com" has a blank and would be malformed, but its key makes it ignored. A line of blanks
    // trims to "", has no dot and so becomes a malformed row, which keeps later numbers equal to
    // line numbers. Literals are split after \xBF because the a or b of the URL would be read as
    // part of the hex escape.
    const ImportCase cases[] = {
        {"empty file gives no rows", "", kPlain, {}},
        {"last line without line end counts", "a.com", kPlain, {{"1", "a.com", "my.com"}}},
        {"final LF adds no row", "a.com\nb.com\n", kPlain, {{"1", "a.com", "my.com"}, {"2", "b.com", "my.com"}}},
        {"a lone LF is one blank row", "\n", kPlain, {{"1", "", kMalformed}}},
        {"CR LF line ends", "a.com\r\nb.com\r\n", kPlain, {{"1", "a.com", "my.com"}, {"2", "b.com", "my.com"}}},
        {"a CR not before LF stays in the line", "a.com\rb.com\n", kPlain, {{"1", "a.com\rb.com", "my.com"}}},
        {"blank lines are rows and keep the count",
         "a.com\n\n  \t\nb.com",
         kPlain,
         {{"1", "a.com", "my.com"}, {"2", "", kMalformed}, {"3", "", kMalformed}, {"4", "b.com", "my.com"}}},
        {"partner trimmed of ASCII white space", " \t\va.com \f\t\r\n", kPlain, {{"1", "a.com", "my.com"}}},
        {"full-width full stops become dots", "www。a。com", kPlain, {{"1", "www.a.com", "my.com"}}},
        {"full stop replaced before the form test",
         "a。com\nacom",
         kPlain,
         {{"1", "a.com", "my.com"}, {"2", "acom", kMalformed}}},
        {"blank inside is malformed and kept", "a .com", kPlain, {{"1", "a .com", kMalformed}}},
        {"tab inside is allowed", "a\t.com", kPlain, {{"1", "a\t.com", "my.com"}}},
        {"a UTF-8 byte-order mark is never part of the first URL",
         "\xEF\xBB\xBF"
         "a.com\nb.com",
         kPlain,
         {{"1", "a.com", "my.com"}, {"2", "b.com", "my.com"}}},
        {"paired: the mark goes before the partner's own URL is split off",
         "\xEF\xBB\xBF"
         "a.com,own.com",
         kPaired,
         {{"1", "a.com", "own.com"}}},
        {"a mark alone is an empty file", "\xEF\xBB\xBF", kPlain, {}},
        {"only the file's first bytes are a mark",
         "a.com\n\xEF\xBB\xBF"
         "b.com",
         kPlain,
         {{"1", "a.com", "my.com"},
          {"2",
           "\xEF\xBB\xBF"
           "b.com",
           "my.com"}}},
        {"half a mark stays", "\xEF\xBB" "a.com", kPlain, {{"1", "\xEF\xBB" "a.com", "my.com"}}},
        {"letter case kept", "A.COM", kPlain, {{"1", "A.COM", "my.com"}}},
        {"comma is part of the line without own URLs", "a.com,x.com", kPlain, {{"1", "a.com,x.com", "my.com"}}},
        {"own URL from the settings unchanged",
         "a.com",
         ImportOptions{false, " My。Site ", ""},
         {{"1", "a.com", " My。Site "}}},
        {"paired: two fields", "a.com,own.com", kPaired, {{"1", "a.com", "own.com"}}},
        {"paired: third field dropped", "a.com,own.com,extra", kPaired, {{"1", "a.com", "own.com"}}},
        {"paired: blanks after the comma stay", " a.com , own.com\r\n", kPaired, {{"1", "a.com", " own.com"}}},
        {"paired: own URL not trimmed nor full stops replaced",
         "a.com,own。com \t\n",
         kPaired,
         {{"1", "a.com", "own。com \t"}}},
        {"paired: no comma gives an empty own URL", "a.com", kPaired, {{"1", "a.com", ""}}},
        {"paired: empty second field", "a.com,", kPaired, {{"1", "a.com", ""}}},
        {"paired: empty partner is malformed", ",own.com", kPaired, {{"1", "", kMalformed}}},
        {"paired: full stop in the partner replaced", "a。com,b。com", kPaired, {{"1", "a.com", "b。com"}}},
        {"key in the host is ignored", "bad.com", kKeys, {{"1", "bad.com", kIgnored}}},
        {"key in the path is ignored", "a.com/spam/x", kKeys, {{"1", "a.com/spam/x", kIgnored}}},
        {"key only in capitals is not", "BAD.com", kKeys, {{"1", "BAD.com", "my.com"}}},
        {"ignored wins over malformed", "bad com", kKeys, {{"1", "bad com", kIgnored}}},
        {"malformed without a key", "a com", kKeys, {{"1", "a com", kMalformed}}},
        {"keys match after the full-stop replacement",
         "spam。net",
         ImportOptions{false, "my.com", "spam.net"},
         {{"1", "spam.net", kIgnored}}},
        {"paired: ignored replaces the line's own URL",
         "spam.net,own.com",
         ImportOptions{true, "", "spam"},
         {{"1", "spam.net", kIgnored}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UrlList list;
        importText(c.content, c.options, list);
        EXPECT_EQ(rowsOf(list), c.expected);
        // Marked rows are pending as well: a mark stands in the own cell and leaves the result
        // empty.
        for (const UrlRow& row : list.rows) EXPECT_TRUE(row.pending());
    }
}

TEST(ImportText, NumbersAreLineNumbersInDecimal) {
    std::string content;
    for (int i = 0; i < 1200; ++i) content += "a.com\n";
    UrlList list;
    importText(content, kPlain, list);
    ASSERT_EQ(list.size(), 1200);
    // Index 8 gives "9" and index 9 gives "10"; 99 and 999 are likewise the first rows with one
    // more digit, and 1199 is the last row.
    for (int i : {0, 8, 9, 99, 999, 1199}) EXPECT_EQ(list.rows[i].number, std::to_string(i + 1));
}

TEST(ImportText, ReplacesEveryRowAndIdsKeepRising) {
    UrlList list;
    importText("a.com\nb.com\nc.com", kPlain, list);
    list.rows[1].result = "OK";
    // The highest id so far, read before the next import discards the row that has it. Line
    // numbers start again at 1 with each import while ids go on, so an id kept from the old list
    // cannot match a new row.
    const std::uint64_t lastId = list.rows.back().id;
    importText("d.com", kPlain, list);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.rows[0].partner, "d.com");
    EXPECT_TRUE(list.rows[0].pending());
    EXPECT_GT(list.rows[0].id, lastId);
    // Empty content still clears the list instead of leaving the former rows in place.
    importText("", kPlain, list);
    EXPECT_EQ(list.size(), 0);
}

// Replacing the pair A1 A3 wherever it occurs would damage URLs: B0 A1 A3 C1 is the two characters
// B0 A1 and A3 C1, and the pair lies across them. In the last case the content is valid UTF-8, so
// the UTF-8 full stop becomes a dot while the same two bytes inside E0 A1 A3 stay.
TEST(ImportText, FullStopReplacedOnlyWhereItIsOneCharacter) {
    // "中。" in GBK is D6 D0 A1 A3; in GBK "\xB0\xA1\xA3\xC1" and in UTF-8 "\xE0\xA1\xA3" (U+0863) the
    // bytes A1 A3 are parts of other characters.
    const ImportCase cases[] = {
        {"whole GBK full stop",
         "a\xD6\xD0\xA1\xA3"
         "com",
         kPlain,
         {{"1", "a\xD6\xD0.com", "my.com"}}},
        {"pair across two characters stays", "a.\xB0\xA1\xA3\xC1", kPlain, {{"1", "a.\xB0\xA1\xA3\xC1", "my.com"}}},
        {"pair inside a UTF-8 character stays", "a.\xE0\xA1\xA3", kPlain, {{"1", "a.\xE0\xA1\xA3", "my.com"}}},
        {"UTF-8 and GBK stop bytes mixed in UTF-8", "a。b.\xE0\xA1\xA3", kPlain, {{"1", "a.b.\xE0\xA1\xA3", "my.com"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UrlList list;
        importText(c.content, c.options, list);
        EXPECT_EQ(rowsOf(list), c.expected);
    }
}

// No empty key may come out, whatever the separators: an empty string is contained in every URL,
// so as a key it would match them all. ", a b ," gives just "a" and "b".
TEST(SplitIgnoreKeys, AnyRunOfBlanksAndCommasSeparates) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"separators only", " , ,, ", {}},
        {"comma", "a,b", {"a", "b"}},
        {"comma and blank", "a, b", {"a", "b"}},
        {"several blanks", "a    b", {"a", "b"}},
        {"two commas", "a,,b", {"a", "b"}},
        {"leading and trailing separators", ", a b ,", {"a", "b"}},
        {"tab is not a separator", "a\tb", {"a\tb"}},
        {"one key", "spam", {"spam"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitIgnoreKeys(c.text), c.expected);
    }
}

// The test is deliberately loose: at least one ASCII dot and no space character, so "." and a URL
// with a tab pass. It neither trims nor replaces full stops, hence "a.com " and "a。com" fail here
// although importText accepts such lines.
TEST(IsUrlWellFormed, DotAndNoBlank) {
    struct Case {
        const char* name;
        std::string partner;
        bool expected;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"host", "a.com", true},
        {"no dot", "acom", false},
        {"blank", "a .com", false},
        {"tab", "a\t.com", true},
        {"dot alone", ".", true},
        {"full-width stop is not a dot", "a。com", false},
        {"trailing blank", "a.com ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUrlWellFormed(c.partner), c.expected);
    }
}

// A key counts wherever it stands in the URL, host or path, and one matching key is enough.
// Neither side is folded to one case, so "spam" does not match "SPAM.com".
TEST(IsUrlIgnored, AnyKeyAnywhereByteForByte) {
    struct Case {
        const char* name;
        std::string partner;
        std::vector<std::string> keys;
        bool expected;
    };
    const Case cases[] = {
        {"no keys", "spam.com", {}, false},
        {"second key matches", "a.com/ads", {"spam", "ads"}, true},
        {"no key matches", "a.com", {"spam", "ads"}, false},
        {"case differs", "SPAM.com", {"spam"}, false},
        {"key longer than the URL", "a.c", {"a.com"}, false},
        {"multibyte key", "例子.com", {"例子"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUrlIgnored(c.partner, c.keys), c.expected);
    }
}

TEST(FileExists, OnlyReadableRegularFiles) {
    TempFolder folder;
    writeBytes(folder.file("list.txt"), "a.com\n");
    writeBytes(folder.file("locked.txt"), "a.com\n");
    ::chmod(folder.file("locked.txt").c_str(), 0);
    // Opening a FIFO for reading normally waits until a writer opens it, and none ever does here,
    // so a plain open would hang the whole test run.
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        bool expected;
        // Set for the case that depends on file permissions, which do not stop root from reading.
        bool needsNonRoot;
    };
    const Case cases[] = {
        {"regular file", folder.file("list.txt"), true, false},
        {"missing file", folder.file("missing.txt"), false, false},
        {"directory", folder.path(), false, false},
        {"FIFO without a writer (must not block)", folder.file("pipe"), false, false},
        {"empty path", "", false, false},
        {"unreadable file", folder.file("locked.txt"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // root reads any file
        EXPECT_EQ(FileExists(c.path), c.expected);
    }
}

TEST(ReadWholeFile, GivesBytesOrTheSystemReason) {
    TempFolder folder;
    // The content mixes a CR LF, GBK bytes that are not valid UTF-8 and, just below, a NUL, so
    // reading as text or stopping at the NUL would show.
    std::string bytes = "a.com\r\n\xD6\xD0";
    bytes += std::string("\0x", 2);
    // Adds 208,890 bytes, so the content has to be put together from several reads unless the
    // buffer is larger than that.
    for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\n";  // beyond one read
    writeBytes(folder.file("list.txt"), bytes);

    // Old text in the output must be replaced, not added to, and a failed read must clear it, so a
    // caller never takes an earlier file's content for this one.
    std::string content = "stale";
    EXPECT_EQ(readWholeFile(folder.file("list.txt"), content), std::nullopt);
    EXPECT_EQ(content, bytes);

    struct Case {
        const char* name;
        std::string path;
        int error;
    };
    // A directory can be opened for reading on Linux; it is the read that fails with EISDIR, so
    // errors after a successful open have to be reported too.
    const Case cases[] = {
        {"missing file", folder.file("missing.txt"), ENOENT},
        {"directory", folder.path(), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        content = "stale";
        EXPECT_EQ(readWholeFile(c.path, content), std::string(std::strerror(c.error)));
        EXPECT_EQ(content, "");
    }
}

}  // namespace
