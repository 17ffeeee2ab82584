// The install tree (made by the install_into_test_prefix fixture): every file a desktop program
// ships, valid by the desktop's own validators, and programs that check pages from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/local_server.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

// Both values are fixed by the build, so the tests look at the tree this build installed.
const std::string kPrefix = INSTALL_PREFIX;
const std::string kAppId = APP_ID;

std::string installed(const std::string& path) { return kPrefix + "/" + path; }

// Folders usually carry the execute bit as well, so the check for a regular file is needed to tell
// a program from a folder of the same name.
bool isProgram(const std::string& path) {
    return std::filesystem::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// The program of that name on PATH, or "" when there is none.
std::string onPath(const std::string& name) {
    // An unset PATH is treated like an empty one, and the search ends with "".
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // Walks the entries between colons. For "/a:/b" the start goes 0, 3 and then 6, which is past
    // the length of 5 and ends the loop.
    for (size_t start = 0; start <= folders.size();) {
        // The last entry has no colon after it; min turns the "not found" value into the end of
        // the string.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        // An empty entry, as in "/a::/b", has end equal to start and is skipped, so no lookup is
        // made directly under the root folder.
        if (end > start && isProgram(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

TEST(Install, PutsEveryFileInItsPlace) {
    struct Row {
        const char* name;
        std::string path;
        bool program;
    } rows[] = {
        {"the program and its commands", "bin/Tarnwell", true},
        {"the window's program, off the command path", "libexec/tarnwell/Tarnwell-window", true},
        {"the checker, off the command path", "libexec/tarnwell/Ostrel", true},
        {"desktop entry", "share/applications/" + kAppId + ".desktop", false},
        {"icon", "share/icons/hicolor/scalable/apps/" + kAppId + ".svg", false},
        {"metainfo", "share/metainfo/" + kAppId + ".metainfo.xml", false},
        {"window's manual page", "share/man/man1/Tarnwell.1", false},
        {"checker's manual page", "share/man/man1/Ostrel.1", false},
        {"scheduled check's service", "lib/systemd/user/tarnwell-check.service", false},
        {"scheduled check's timer", "lib/systemd/user/tarnwell-check.timer", false},
        {"scheduled check's settings example", "share/doc/tarnwell/examples/scheduled-check.env.example", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = installed(row.path);
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_EQ(isProgram(path), row.program) << path;
        EXPECT_GT(std::filesystem::file_size(path), 0u) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(installed("bin/Ostrel"))) << "the checker is no command of its own";
    EXPECT_FALSE(std::filesystem::exists(installed("bin/Tarnwell-window"))) << "Tarnwell opens the window";
}

TEST(Install, FilesPassTheirValidators) {
    // --no-net keeps appstreamcli from contacting the addresses in the metainfo, so the outcome
    // does not depend on a connection.
    struct Row {
        const char* name;
        const char* validator;
        std::vector<std::string> args;
    } rows[] = {
        {"desktop entry", "desktop-file-validate", {installed("share/applications/" + kAppId + ".desktop")}},
        {"metainfo", "appstreamcli", {"validate", "--no-net", installed("share/metainfo/" + kAppId + ".metainfo.xml")}},
        // -k: UTF-8 through preconv, as man does; -ww: every warning; -z: only the warnings.
        {"window's manual page",
         "groff",
         {"-k", "-man", "-ww", "-z", "-Tutf8", installed("share/man/man1/Tarnwell.1")}},
        {"checker's manual page", "groff", {"-k", "-man", "-ww", "-z", "-Tutf8", installed("share/man/man1/Ostrel.1")}},
    };
    // One temporary home serves all the runs, so the tools are not given the user's own folder.
    TempFolder home;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string validator = onPath(row.validator);
        // GTEST_SKIP leaves the whole test, so the rows after a missing validator are not run
        // either.
        if (validator.empty()) GTEST_SKIP() << row.validator << " is not installed (scripts/setup installs it)";
        const ProgramRun run = runProgram(validator, row.args, displaylessEnvironment(home.path()));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // groff can exit with 0 after printing warnings, so for the manual pages the error output
        // has to be empty as well. The other validators are judged by their exit status.
        if (std::string(row.validator) == "groff") {
            EXPECT_EQ(run.err, "");
        }
    }
}

// The tree may be installed under any prefix: a manual page names no folder fixed when it was built.
TEST(Install, ManualPagesNameTheCheckerRelativeToTheProgram) {
    for (const char* page : {"share/man/man1/Ostrel.1", "share/man/man1/Tarnwell.1"}) {
        SCOPED_TRACE(page);
        const std::string text = readBytes(installed(page));
        // The folder chosen at build time must not appear in the text, as it would be wrong once
        // the tree is installed elsewhere. The relative path checked next holds under any prefix.
        EXPECT_EQ(text.find(CONFIGURED_LIBEXECDIR), std::string::npos);
        EXPECT_NE(text.find("../libexec/tarnwell/"), std::string::npos);
    }
}

// Runs the installed window program's check command against two local pages, once checking in its
// own process and once through the separate checker. Both ways must give the same output and the
// same exit status.
TEST(Install, InstalledProgramsCheckALocalPage) {
    LocalServer server;
    // The link ends in a slash and the own URL given below does not, yet the page must count as
    // linked.
    server.page("/linked.html", R"(<html><body><a href="http://www.mysite.example/">mine</a></body></html>)");
    server.page("/nolink.html", "<html><body>nothing here</body></html>");
    server.start();
    TempFolder home;
    // The list file and the home folder share one temporary folder, which keeps the run apart from
    // the user's own files.
    const std::string list = home.file("partners.txt");
    writeBytes(list, server.url("/linked.html") + "\n" + server.url("/nolink.html") + "\n");
    // One line per partner in the list's order: number, partner, own URL and result. The addresses
    // come from the running server, so the expected text is put together here and not written as a
    // constant.
    const std::string rows = "1," + server.url("/linked.html") + ",http://www.mysite.example,OK\n" + "2," +
                             server.url("/nolink.html") + ",http://www.mysite.example,Not Find!\n";
    struct Row {
        const char* name;
        std::vector<std::string> extra;
    } runs[] = {
        {"in-process", {}},
        {"the installed checker per row", {"--checker", installed("libexec/tarnwell/Ostrel")}},
    };
    for (const Row& row : runs) {
        SCOPED_TRACE(row.name);
        // --no-history leaves history out of the check, so the first run can't influence the
        // second.
        std::vector<std::string> args = {"check", list, "--own", "http://www.mysite.example", "--no-history"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const ProgramRun run = runProgram(installed("bin/Tarnwell"), args, displaylessEnvironment(home.path()));
        // The status is 1 with one of the two pages lacking the link, so the test expects a
        // non-zero exit from a run that worked as intended.
        EXPECT_EQ(run.status, 1) << run.err;
        // Compared as a whole, so an extra message on standard output would fail it; the error
        // output is added to the failure text.
        EXPECT_EQ(run.out, rows) << run.err;
    }
}

}  // namespace
