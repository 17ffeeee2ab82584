// The scheduled check as installed (by the install_into_test_prefix fixture, into a prefix other than
// the configured one): its systemd units pass systemd's own verification, and the service's command
// and the cron line run from a fresh account, with the bare environment a scheduler gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/local_server.h"
#include "tests/support/run_program.h"
#include "tests/support/smtp_server.h"
#include "tests/support/test_files.h"

namespace {

const std::string kPrefix = INSTALL_PREFIX;
const char* const kPage = R"(<html><body><a href="http://www.mysite.example/">mine</a></body></html>)";
const char* const kHookPath = "/hooks/your-webhook";

std::string installed(const std::string& path) { return kPrefix + "/" + path; }

// The first line of `text` that starts with `prefix`, without it; "" when there is none.
std::string lineAfter(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    return "";
}

void replaceOnce(std::string& text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    ASSERT_NE(at, std::string::npos) << "\"" << what << "\" in " << text;
    text.replace(at, what.size(), with);
}

// What cron or a user manager gives a job: no DISPLAY, no XDG folders, PATH=/usr/bin:/bin, HOME of
// the user. The sanitizers' settings are the test run's, not the account's, and go along.
std::vector<std::string> schedulerEnvironment(const std::string& home, std::vector<std::string> extra = {}) {
    std::vector<std::string> env = {"HOME=" + home, "PATH=/usr/bin:/bin", "SHELL=/bin/sh", "LOGNAME=tarnwell"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A partner page that links, and a webhook that counts the notices it got.
class ScheduledCheck : public ::testing::Test {
protected:
    void SetUp() override {
        server.page("/links.html", kPage);
        server.http().Post(kHookPath, [this](const httplib::Request&, httplib::Response& response) {
            ++notices;
            response.status = 204;
        });
        server.start();
    }
    // A fresh account's home with the partner list in it.
    std::string freshHome(const std::string& name) {
        const std::string home = folder.file(name);
        std::filesystem::create_directories(home);
        writeBytes(home + "/partners.txt", server.url("/links.html") + "\n");
        return home;
    }

    LocalServer server;
    std::atomic<int> notices{0};
    TempFolder folder;
};

TEST_F(ScheduledCheck, UnitsPassSystemdVerification) {
    const char* const analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze, X_OK) != 0) GTEST_SKIP() << analyze << " is not installed (scripts/setup installs systemd)";
    // A user manager's verification wants a runtime folder of the user's own, as a login gives one.
    const std::string runtime = folder.file("runtime");
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const ProgramRun run = runProgram(analyze,
                                      {"--user", "verify", "--man=no", installed("lib/systemd/user/tarnwell-check.service"),
                                       installed("lib/systemd/user/tarnwell-check.timer")},
                                      schedulerEnvironment(freshHome("home"), {"XDG_RUNTIME_DIR=" + runtime}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

// The service's command as the user manager runs it, with the settings file's variables. Its quoting
// is the shell's (single and double quotes) and its "$$" the shell's "$", so sh runs it as systemd does.
TEST_F(ScheduledCheck, TheServiceRunsTheInstalledProgramWithAndWithoutANotice) {
    std::string command = lineAfter(readBytes(installed("lib/systemd/user/tarnwell-check.service")), "ExecStart=");
    ASSERT_NE(command.find("\"" + installed("bin/Tarnwell") + "\""), std::string::npos)
        << "the program by the path it was installed to: " << command;
    for (size_t at = command.find("$$"); at != std::string::npos; at = command.find("$$", at + 1))
        command.erase(at, 1);
    struct Row {
        const char* name;
        std::string notify;
        int notices;
        std::string mailTo;
    } rows[] = {
        {"an empty notice URL sends none", "", 0, ""},
        {"a notice URL gets the first run's news", server.url(kHookPath), 1, ""},
        {"a mail address gets it by mail, with the password from the settings", "", 0, "me@mysite.example"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string home = freshHome(row.name);
        notices = 0;
        SmtpServer mail;
        const ProgramRun run = runProgram(
            "/bin/sh", {"-c", command},
            schedulerEnvironment(home, {"TARNWELL_LIST=" + home + "/partners.txt",
                                        "TARNWELL_OWN=https://www.mysite.example", "TARNWELL_NOTIFY=" + row.notify,
                                        "TARNWELL_MAIL_TO=" + row.mailTo, "TARNWELL_MAIL_FROM=tarnwell@mysite.example",
                                        "TARNWELL_SMTP=smtp://robot@127.0.0.1:" + std::to_string(mail.port()),
                                        "TARNWELL_SMTP_PASSWORD=s3cret"}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "1," + server.url("/links.html") + ",https://www.mysite.example,OK\n") << run.err;
        EXPECT_EQ(notices, row.notices) << run.err;
        ASSERT_EQ(mail.connections(), row.mailTo.empty() ? 0 : 1) << run.err;
        if (!row.mailTo.empty()) EXPECT_EQ(mail.sessions().at(0).auth, std::string("robot\0s3cret", 12));
        EXPECT_EQ(run.err.find(kHookPath), std::string::npos) << "the webhook's path is its secret: " << run.err;
    }
}

// The line as cron runs it: the command after the five time fields, through sh -c, in a home where
// nothing of Tarnwell's exists yet.
TEST_F(ScheduledCheck, TheCronLineRunsFromAFreshAccount) {
    const std::string example = readBytes(installed("share/doc/tarnwell/examples/cron.example"));
    std::string line;
    std::istringstream in(example);
    while (std::getline(in, line) && (line.empty() || line.starts_with("#"))) {
    }
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5; ++i) fields >> field;
    std::string command;
    std::getline(fields >> std::ws, command);
    ASSERT_FALSE(command.empty()) << example;
    EXPECT_EQ(command.find('%'), std::string::npos) << "cron turns % into a new line";
    replaceOnce(command, "https://chat.example/hooks/your-webhook", server.url(kHookPath));

    const std::string home = freshHome("account");
    const ProgramRun run = runProgram("/bin/sh", {"-c", command}, schedulerEnvironment(home));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(notices, 1);
    const std::string log = home + "/.local/state/Tarnwell/scheduled-check.log";
    ASSERT_TRUE(std::filesystem::is_regular_file(log)) << run.err;
    const std::string logged = readBytes(log);
    EXPECT_NE(logged.find("1 rows in"), std::string::npos) << logged;
    EXPECT_NE(logged.find("notice delivered to 127.0.0.1\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(kHookPath), std::string::npos) << "the webhook's path is its secret: " << logged;
    EXPECT_TRUE(std::filesystem::is_regular_file(home + "/.local/share/Tarnwell/history.sqlite"));
}

}  // namespace
