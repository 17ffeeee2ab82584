// The options Tarnwell answers before any window exists, and the ones it leaves to Qt.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

// Where an answer is expected; None means that both streams stay empty.
enum class Stream { None, Out, Err };

// Calls handleWindowOptions with string streams, so no process starts. The rows pin down how
// values are told from options: `--odd` after `-qwindowtitle` is consumed as its value and the
// window starts, while `--bogus` on its own gives status 2.
TEST(WindowOptions, AnsweredOrLeftToTheWindow) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::optional<int> status;  // none: the window starts
        Stream stream;
        const char* mentions;
    } rows[] = {
        {"no arguments", {}, std::nullopt, Stream::None, ""},
        {"help", {"--help"}, 0, Stream::Out, "usage: Tarnwell"},
        {"version", {"--version"}, 0, Stream::Out, kTarnwellVersion},
        {"help after a Qt option", {"-platform", "offscreen", "--help"}, 0, Stream::Out, "--version"},
        {"Qt option with one dash", {"-platform", "offscreen"}, std::nullopt, Stream::None, ""},
        {"Qt option with two dashes", {"--platform", "offscreen"}, std::nullopt, Stream::None, ""},
        {"Qt option with its value after =", {"--style=fusion"}, std::nullopt, Stream::None, ""},
        {"Qt option without a value", {"-reverse"}, std::nullopt, Stream::None, ""},
        {"a Qt option's value is not an option", {"-qwindowtitle", "--odd"}, std::nullopt, Stream::None, ""},
        {"one-dash option left to Qt", {"-x"}, std::nullopt, Stream::None, ""},
        {"unknown two-dash option", {"--bogus"}, 2, Stream::Err, "unknown option \"--bogus\""},
        {"unknown after a Qt option", {"-style", "fusion", "--fast"}, 2, Stream::Err, "usage: Tarnwell"},
        {"bare double dash", {"--"}, 2, Stream::Err, "unknown option \"--\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream out, err;
        EXPECT_EQ(handleWindowOptions(row.args, out, err), row.status);
        // With None, `written` is standard output and `silent` the error stream, so the two
        // emptiness checks below cover both.
        const std::string& written = row.stream == Stream::Err ? err.str() : out.str();
        const std::string& silent = row.stream == Stream::Err ? out.str() : err.str();
        // An empty `mentions` is found in any string, so a row that expects no output passes here
        // and depends on the check for None below.
        EXPECT_NE(written.find(row.mentions), std::string::npos) << written;
        EXPECT_EQ(silent, "");
        if (row.stream == Stream::None) {
            EXPECT_EQ(written, "");
        }
    }
}

// The real program, on a machine without any display: each answer comes before Qt would need one.
TEST(ProgramOptions, AnsweredWithoutADisplay) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        // A plain int, unlike the optional above: each row here must make the program answer and
        // exit.
        int status;
        Stream stream;
        // Looked for anywhere in the output, so it may be just the start of a line, as with the
        // error prefix of the history row.
        std::string line;
    } rows[] = {
        {"help", {"--help"}, 0, Stream::Out, "usage: Tarnwell [--engine] [QT-OPTION]..."},
        {"version", {"--version"}, 0, Stream::Out, std::string("Tarnwell ") + TARNWELL_VERSION},
        {"check help", {"check", "--help"}, 0, Stream::Out, "usage: Tarnwell check (LIST | --from-page URL)"},
        {"history help", {"history", "--help"}, 0, Stream::Out, "Usage: Tarnwell history"},
        {"check's short help", {"check", "-h"}, 0, Stream::Out, "usage: Tarnwell check (LIST | --from-page URL)"},
        {"history's short help", {"history", "-h"}, 0, Stream::Out, "Usage: Tarnwell history"},
        {"history's error", {"history", "--history", "/nonexistent/h.sqlite"}, 2, Stream::Err, "Tarnwell history: "},
        {"unknown option", {"--bogus"}, 2, Stream::Err, "Tarnwell: unknown option \"--bogus\""},
        {"check's unknown option", {"check", "--bogus"}, 2, Stream::Err, "unknown option \"--bogus\""},
    };
    // Lives outside the loop, so the environment of each run is built on the same temporary
    // folder, which outlasts them.
    TempFolder home;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramRun run = runProgram(TARNWELL_PATH, row.args, displaylessEnvironment(home.path()));
        // A wrong status prints the program's error output, which tells more than the number.
        EXPECT_EQ(run.status, row.status) << run.err;
        const std::string& written = row.stream == Stream::Out ? run.out : run.err;
        EXPECT_NE(written.find(row.line), std::string::npos) << written;
        // The other stream must stay empty: help never leaks into the errors, nor an error into
        // standard output.
        EXPECT_EQ(row.stream == Stream::Out ? run.err : run.out, "");
    }
}

// Anything but a command opens the window: Tarnwell hands over to the window's program, which keeps
// the process, its name and its arguments.
TEST(ProgramOptions, TheWindowOpensInItsOwnProgram) {
    TempFolder home;
    std::vector<std::string> env = displaylessEnvironment(home.path());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = TARNWELL_PATH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()), 0);
    const std::string proc = "/proc/" + std::to_string(pid);
    // Polls for the hand-over and then for the window's library, each an event of its own; the guard
    // only ends a hung child.
    std::string exe, maps;
    for (int i = 0; i < 6000 && maps.find("libQt6Widgets") == std::string::npos; ++i) {
        std::error_code ec;
        exe = std::filesystem::read_symlink(proc + "/exe", ec).filename().string();
        if (exe == kWindowProgram) maps = readBytes(proc + "/maps");
        if (maps.find("libQt6Widgets") == std::string::npos) ::usleep(10000);
    }
    const std::string cmdline = readBytes(proc + "/cmdline");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(exe, kWindowProgram);
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(cmdline, std::string(TARNWELL_PATH) + '\0') << "the name it was started by";
}

}  // namespace
