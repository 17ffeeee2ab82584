/*
 * Runs the history command on files made for the test and compares its exit code, standard output
 * and standard error. Arguments go through runCommand, which gives the command two string streams,
 * so text sent to the wrong one shows up. The listing and filter tests share the five pairs that
 * SmallHistory records before each test; the others make a file of their own, or none. Code 0 goes
 * with a listing or the help, code 2 with bad arguments or a file that cannot be read.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "history/history_command.h"
#include "list/url_list.h"
#include "tests/history/history_fixture.h"

namespace {

struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

CommandRun runCommand(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = runHistoryCommand(args, out, err);
    return {code, out.str(), err.str()};
}

constexpr const char* kHeader = "partner,own,result,since,previous,checks,outcome,failures\r\n";

TEST_F(SmallHistory, ListsEveryPairAsCsv) {
    const CommandRun run = runCommand({"--history", path});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(kHeader) +
                           "http://a.example,my.example,Not Find!,2026-11-16T08:00:00Z,OK,4,missing,0\r\n"
                           "http://b.example,my.example,OK,2026-11-15T08:00:00Z,Not Find!,2,linked,0\r\n"
                           "http://c.example,my.example,nofollow!,2026-11-16T08:00:00Z,,1,nofollow,0\r\n"
                           "http://d.example,my.example,OK,2026-11-16T08:00:00Z,访问超时!,4,linked,0\r\n"
                           "http://e.example,my.example,Not Find!,2026-11-16T08:00:00Z,nofollow!,3,missing,0\r\n");
}

struct FilterCase {
    const char* name;
    std::vector<std::string> args;
    std::string rows;
};

// SmallHistory brings SetUp and WithParamInterface brings GetParam, so each row of kFilters runs
// against a freshly recorded file.
class CommandFilterTable : public SmallHistory, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(CommandFilterTable, ListsTheMatchingPairs) {
    std::vector<std::string> args = {"--history", path};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandRun run = runCommand(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kHeader + GetParam().rows);
}

// --partner matches part of the name in either case, so B.Ex finds b.example. --unreachable lists
// nothing, since d.example failed on day 1 but was read again on days 2 and 3. Options given
// together narrow the list: --lost alone gives a.example and e.example, and adding a. leaves the
// first.
const FilterCase kFilters[] = {
    {"Lost",
     {"--lost"},
     "http://a.example,my.example,Not Find!,2026-11-16T08:00:00Z,OK,4,missing,0\r\n"
     "http://e.example,my.example,Not Find!,2026-11-16T08:00:00Z,nofollow!,3,missing,0\r\n"},
    {"UnreachableNone", {"--unreachable"}, ""},
    {"Partner", {"--partner", "B.Ex"}, "http://b.example,my.example,OK,2026-11-15T08:00:00Z,Not Find!,2,linked,0\r\n"},
    {"Since",
     {"--since", "2026-11-16", "--partner", "c."},
     "http://c.example,my.example,nofollow!,2026-11-16T08:00:00Z,,1,nofollow,0\r\n"},
    {"SinceExcludesEarlierRuns", {"--since", "2026-11-16", "--partner", "b."}, ""},
    {"AllFilters",
     {"--lost", "--partner", "a.", "--since", "2026-11-16"},
     "http://a.example,my.example,Not Find!,2026-11-16T08:00:00Z,OK,4,missing,0\r\n"},
};

// GoogleTest builds test names from these strings, so a row's name must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(History, CommandFilterTable, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryCommand, QuotesCommasQuotesAndWritesChineseAsUtf8) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    auto store = HistoryStore::open(path);
    ASSERT_TRUE(store) << store.error();
    const std::vector<CheckRecord> run = {
        {"http://a.example/?q=1,2", "my \"best\" site", dayAt(0), std::string(TEXT_BAD_DOMAIN), -2, "",
         {OutcomeKind::DnsNotFound}},
        {"http://\xD6\xD0\xCE\xC4.example", "中文.example", dayAt(1), std::string(TEXT_OK), 1, "",
         {OutcomeKind::Linked}},  // GBK partner cell
    };
    ASSERT_TRUE(store->record(run));
    const CommandRun listed = runCommand({"--history", path});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, std::string(kHeader) +
                              "\"http://a.example/?q=1,2\",\"my \"\"best\"\" site\",域名无效!,2026-11-14T08:00:00Z,,1,"
                              "dns-not-found,1\r\n"
                              "http://中文.example,中文.example,OK,2026-11-15T08:00:00Z,,1,linked,0\r\n");
}

TEST(HistoryCommand, AnOwnUrlTypedAsAFormulaStaysText) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    auto store = HistoryStore::open(path);
    ASSERT_TRUE(store) << store.error();
    // The own URL is keyed lower-cased; the partner is keyed as requested, with a scheme in front.
    const std::string own = "=HYPERLINK(\"evil.example\",\"X\")";
    const std::vector<CheckRecord> run = {
        {"@partner.example", own, dayAt(0), std::string(TEXT_OK), 1, "", {OutcomeKind::Linked}}};
    ASSERT_TRUE(store->record(run));
    const CommandRun listed = runCommand({"--history", path});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, std::string(kHeader) +
                              "http://@partner.example,\"'=hyperlink(\"\"evil.example\"\",\"\"x\"\")\",OK,"
                              "2026-11-14T08:00:00Z,,1,linked,0\r\n");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

// 2026-02-30 has the right shape but is no day of the calendar, so checking the shape alone is not
// enough. The last message stops before the value, which works because the test looks for a part
// of the text.
const UsageCase kUsageErrors[] = {
    {"UnknownOption", {"--bogus"}, "unknown argument: --bogus"},
    {"StrayWord", {"lost"}, "unknown argument: lost"},
    {"HistoryWithoutFile", {"--history"}, "--history needs a value"},
    {"PartnerWithoutText", {"--lost", "--partner"}, "--partner needs a value"},
    {"SinceNotADay", {"--since", "yesterday"}, "--since wants a day as YYYY-MM-DD: yesterday"},
    {"SinceImpossibleDay", {"--since", "2026-02-30"}, "--since wants a day as YYYY-MM-DD: 2026-02-30"},
    {"SinceWithTime", {"--since", "2026-11-16T08:00:00Z"}, "--since wants a day"},
};

class UsageTable : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTable, ExitsTwoWithUsage) {
    const CommandRun run = runCommand(GetParam().args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: Tarnwell history"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(History, UsageTable, ::testing::ValuesIn(kUsageErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryCommand, HelpGoesToStandardOutput) {
    const CommandRun run = runCommand({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: Tarnwell history", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("Exit status: 0 when listed"), std::string::npos) << run.out;
}

TEST(HistoryCommand, DamagedFileExitsTwoWithTheReason) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    // 4096 letters Z lack the header that SQLite looks for, which makes it answer that the file is
    // not a database.
    writeBytes(path, std::string(4096, '\x5A'));
    const CommandRun run = runCommand({"--history", path});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Tarnwell history: History file " + path + " cannot be read (file is not a database)", 0),
              0u)
        << run.err;
}

TEST(HistoryCommand, NamedFileMustExist) {
    TempFolder folder;
    const CommandRun run = runCommand({"--history", folder.file("absent.sqlite")});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err.rfind("Tarnwell history: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
}

TEST(HistoryCommand, NoHistoryYetListsNoPairs) {
    TempFolder folder;
    // Without --history the command looks for its default file below XDG_DATA_HOME, and the empty
    // folder keeps the test off the user's own history. A default file that does not exist gives
    // an empty listing, whereas one named with --history is an error.
    ScopedEnv data("XDG_DATA_HOME", folder.path().c_str());
    const CommandRun run = runCommand({});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, kHeader);
}

}  // namespace
