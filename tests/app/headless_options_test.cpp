#include <gtest/gtest.h>

#include "app/headless.h"
#include "list/export.h"
#include "platform/messages.h"

namespace {

TEST(CheckArguments, ParsesEveryOption) {
    auto parsed = parseCheckArguments({"list.txt",
                                       "--own",
                                       "http://www.mine.example",
                                       "--ignore",
                                       "Spam casino",
                                       "--threads",
                                       "30",
                                       "--dedupe",
                                       "--purge",
                                       "--export",
                                       "valid=ok.txt",
                                       "--export",
                                       "urls=/tmp/u=v.txt",
                                       "--report",
                                       "r.csv",
                                       "--checker",
                                       "/opt/c",
                                       "--history",
                                       "h.sqlite",
                                       "--notify",
                                       "http://127.0.0.1:9/hook",
                                       "--notify-unreachable-after",
                                       "5"});
    ASSERT_TRUE(parsed.command) << parsed.error;
    const CheckCommand& c = *parsed.command;
    EXPECT_EQ(c.listPath, "list.txt");
    EXPECT_EQ(c.ownUrl.value_or(""), "http://www.mine.example");
    EXPECT_EQ(c.ignoreKeys, "Spam casino");
    EXPECT_EQ(c.threads, 30);
    EXPECT_TRUE(c.dedupe);
    EXPECT_TRUE(c.purge);
    ASSERT_EQ(c.exports.size(), 2u);
    EXPECT_EQ(c.exports[0], std::make_pair(int(EXPORT_VALID), std::string("ok.txt")));
    EXPECT_EQ(c.exports[1], std::make_pair(int(EXPORT_URLS), std::string("/tmp/u=v.txt")));
    EXPECT_EQ(c.reportPath, "r.csv");
    EXPECT_EQ(c.checkerPath, "/opt/c");
    EXPECT_EQ(c.historyPath, "h.sqlite");
    EXPECT_FALSE(c.noHistory);
    EXPECT_EQ(c.notifyUrl, "http://127.0.0.1:9/hook");
    EXPECT_EQ(c.notifyUnreachableAfter, 5);
    EXPECT_EQ(parseCheckArguments({"list.txt", "--threads", "1000"}).command->threads, 1000)
        << "checks in this process";
}

TEST(CheckArguments, DefaultsWithoutOptions) {
    auto parsed = parseCheckArguments({"list.txt"});
    ASSERT_TRUE(parsed.command);
    EXPECT_FALSE(parsed.command->ownUrl.has_value()) << "lines then hold partner,own";
    EXPECT_EQ(parsed.command->threads, 10);
    EXPECT_FALSE(parsed.command->dedupe);
    EXPECT_TRUE(parsed.command->exports.empty());
    EXPECT_EQ(parsed.command->notifyUnreachableAfter, 3);
}

TEST(CheckArguments, MailNoticeOptions) {
    auto parsed = parseCheckArguments({"a.txt", "--mail-to", "me@x.example", "--mail-to", "you@y.example", "--smtp",
                                       "smtps://robot@mail.example:465", "--mail-from", "t@x.example", "--smtp-user",
                                       "other", "--notify-unreachable-after", "4"});
    ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
    EXPECT_EQ(parsed.command->mailTo, (std::vector<std::string>{"me@x.example", "you@y.example"}));
    EXPECT_EQ(parsed.command->smtpUrl, "smtps://robot@mail.example:465");
    EXPECT_EQ(parsed.command->mailFrom, "t@x.example");
    EXPECT_EQ(parsed.command->smtpUser, "other");
    EXPECT_EQ(parsed.command->notifyUnreachableAfter, 4) << "the mail tells unreachable pairs as the webhook does";
}

TEST(CheckArguments, ALinksPageStandsInsteadOfTheList) {
    auto parsed =
        parseCheckArguments({"--from-page", "http://mysite.example/links", "--own", "http://mysite.example/"});
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->fromPage, "http://mysite.example/links");
    EXPECT_EQ(parsed.command->listPath, "");
    EXPECT_EQ(parsed.command->ownUrl, "http://mysite.example/");
}

TEST(CheckArguments, UsageErrors) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* mentions;
    } rows[] = {
        {"no list", {}, "no list"},
        {"two lists", {"a.txt", "b.txt"}, "b.txt"},
        {"a list and a links page", {"a.txt", "--from-page", "http://mysite.example/"}, "exclude each other"},
        {"a links page and a list", {"--from-page", "http://mysite.example/", "a.txt"}, "exclude each other"},
        {"links page missing", {"--from-page"}, "--from-page needs a URL"},
        {"threads zero", {"a.txt", "--threads", "0"}, "1 to 1000"},
        {"threads 1001", {"a.txt", "--threads", "1001"}, "1 to 1000"},
        {"threads 31 with a checker program", {"a.txt", "--checker", "/bin/c", "--threads", "31"}, "1 to 30"},
        {"checker missing", {"a.txt", "--checker"}, "--checker"},
        {"history and none", {"a.txt", "--history", "h", "--no-history"}, "--no-history"},
        {"notice without a history", {"a.txt", "--no-history", "--notify", "http://127.0.0.1/"}, "--notify"},
        {"unreachable after zero checks",
         {"a.txt", "--notify", "http://127.0.0.1/", "--notify-unreachable-after", "0"},
         "--notify-unreachable-after"},
        {"unreachable after no number",
         {"a.txt", "--notify", "http://127.0.0.1/", "--notify-unreachable-after"},
         "--notify-unreachable-after"},
        {"unreachable after without a notice", {"a.txt", "--notify-unreachable-after", "2"}, "needs --notify"},
        {"mail without a server", {"a.txt", "--mail-to", "me@x.example", "--mail-from", "t@x.example"}, "--smtp"},
        {"mail without a sender",
         {"a.txt", "--mail-to", "me@x.example", "--smtp", "smtp://mail.example"},
         "--mail-from"},
        {"mail without a history",
         {"a.txt", "--no-history", "--mail-to", "me@x.example", "--mail-from", "t@x.example", "--smtp", "smtp://m.x"},
         "history"},
        {"server without a recipient",
         {"a.txt", "--smtp", "smtp://mail.example", "--mail-from", "t@x.example"},
         "--mail-to"},
        {"recipient with a line break", {"a.txt", "--mail-to", "me@x.example\r\nRCPT TO:<y@z.example>"}, "--mail-to"},
        {"recipient with two at signs", {"a.txt", "--mail-to", "me@x@y"}, "--mail-to"},
        {"recipient without a domain", {"a.txt", "--mail-to", "me@"}, "--mail-to"},
        {"sender without a name", {"a.txt", "--mail-from", "@x.example"}, "--mail-from"},
        {"server over http", {"a.txt", "--smtp", "http://mail.example"}, "--smtp"},
        {"server without a host", {"a.txt", "--smtp", "smtp://"}, "--smtp"},
        {"threads letters", {"a.txt", "--threads", "7abc"}, "7abc"},
        {"threads missing", {"a.txt", "--threads"}, "--threads"},
        {"own missing", {"a.txt", "--own"}, "--own"},
        {"own empty", {"a.txt", "--own", ""}, "--own"},
        {"report empty", {"a.txt", "--report", ""}, "--report"},
        {"export kind", {"a.txt", "--export", "good=x.txt"}, "good=x.txt"},
        {"export no path", {"a.txt", "--export", "all="}, "all="},
        {"export no equals", {"a.txt", "--export", "all"}, "KIND=PATH"},
        {"unknown option", {"a.txt", "--fast"}, "--fast"},
        {"two outputs to standard output", {"a.txt", "--export", "all=-", "--report", "-"}, "standard output"},
        {"two exports to standard output", {"a.txt", "--export", "all=-", "--export", "urls=-"}, "standard output"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = parseCheckArguments(row.args);
        EXPECT_FALSE(parsed.command.has_value());
        EXPECT_NE(parsed.error.find(row.mentions), std::string::npos) << parsed.error;
        EXPECT_FALSE(parsed.help);
    }
}

TEST(CheckArguments, HelpWinsOverEverythingElse) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"alone", {"--help"}},
        {"short", {"-h"}},
        {"short after a list", {"list.txt", "-h", "--own"}},
        {"after a list", {"list.txt", "--help"}},
        {"before a usage error", {"--help", "--threads", "0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = parseCheckArguments(row.args);
        EXPECT_TRUE(parsed.help);
        EXPECT_FALSE(parsed.command.has_value());
        EXPECT_EQ(parsed.error, "");
    }
}

}  // namespace
