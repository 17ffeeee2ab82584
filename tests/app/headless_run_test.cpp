// End-to-end runs of `Tarnwell check`: the real program runs as a child process and its real Ostrel
// checks pages of a server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/local_server.h"
#include "tests/support/run_program.h"
#include "tests/support/smtp_server.h"
#include "tests/support/test_files.h"
#include "tests/support/workbook.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Only a guard against a hung child; no test depends on how fast anything is.
constexpr auto kHangGuard = 60s;

const char* kLinked = R"(<html><body><a href="http://www.mysite.example/">mine</a></body></html>)";
const char* kNofollow =
    R"(<html><body><p>friends</p><a href="http://mysite.example/" rel="nofollow">x</a></body></html>)";
const char* kNoLink = "<html><body>nothing to see</body></html>";
const char* kOwn = "http://WWW.MySite.example";

struct Outcome {
    int status = -1;  // exit code; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

// The environment of a machine without any display, with its own settings folders.
std::vector<std::string> headlessEnvironment(const std::string& configHome, const std::string& home) {
    static const char* const dropped[] = {
        "DISPLAY=", "WAYLAND_DISPLAY=",   "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
        "HOME=",    "OSTREL_EVIDENCE_FD="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(dropped), std::end(dropped), [&](const char* d) { return entry.rfind(d, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.push_back("HOME=" + home);
    return env;
}

// One running `Tarnwell check` with stdout and stderr on pipes, or stderr on a terminal.
class CheckProcess {
public:
    CheckProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, int terminal = -1,
                 int terminalMaster = -1, const std::string& program = TARNWELL_PATH,
                 const char* stdoutPath = nullptr) {
        int out[2], err[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (terminal < 0 && ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutPath)
            posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, terminal >= 0 ? terminal : err[1], 2);
        std::vector<std::string> argvText = {program, "check"};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (const std::string& a : argvText) argv.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // A process group of its own, as a shell gives a foreground job: a test can then interrupt the
        // whole group the way a terminal's Ctrl-C does.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (err[1] >= 0) ::close(err[1]);
        if (spawned != 0) throw std::runtime_error("cannot start " + program);
        m_fds[0] = out[0];
        m_fds[1] = terminal >= 0 ? terminalMaster : err[0];
        if (stdoutPath) closeOut();
        m_started = std::chrono::steady_clock::now();
    }
    ~CheckProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    pid_t pid() const { return m_pid; }
    const std::string& err() const { return m_text[1]; }
    // The reader of standard output goes away, as `| head` does once it has enough.
    void closeOut() {
        ::close(m_fds[0]);
        m_fds[0] = -1;
    }

    // Reads on until stderr holds `needle`; false when the output ended first.
    bool waitForErr(const std::string& needle) {
        while (m_text[1].find(needle) == std::string::npos)
            if (!pump()) return false;
        return true;
    }
    // Reads both streams to their end and reaps the program.
    Outcome finish() {
        while (pump()) {
        }
        Outcome outcome;
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status))
            outcome.status = WEXITSTATUS(status);
        m_pid = -1;
        outcome.out = m_text[0];
        outcome.err = m_text[1];
        return outcome;
    }

private:
    // Waits for output and reads it; false once both streams have ended or the hang guard struck.
    bool pump() {
        if (m_fds[0] < 0 && m_fds[1] < 0) return false;
        if (std::chrono::steady_clock::now() - m_started > kHangGuard) {
            ADD_FAILURE() << "Tarnwell check did not finish; killed";
            ::kill(m_pid, SIGKILL);
            return false;
        }
        pollfd fds[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0) return true;
        for (int i = 0; i < 2; ++i) {
            if (m_fds[i] < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(m_fds[i], buffer, sizeof buffer);
            if (n > 0) {
                m_text[i].append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // a terminal's master reports its end as EIO
                ::close(m_fds[i]);
                m_fds[i] = -1;
            }
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_fds[2] = {-1, -1};
    std::string m_text[2];
    std::chrono::steady_clock::time_point m_started;
};

// Holds every reply of /hold-* until opened, so that a test decides when checks in flight end.
class Gate {
public:
    void pass() {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(lock, kHangGuard, [this] { return m_open; });
    }
    bool waitForArrivals(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kHangGuard, [&] { return m_arrived >= count; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The summary line "N rows in S s: TEXT COUNT, ..." as (N, {TEXT: COUNT}); N is -1 when it does not parse.
std::pair<int, std::map<std::string, int>> parseSummary(const std::string& line) {
    static const std::regex form(R"(^(\d+) rows in \d+\.\d s: (.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) return {-1, {}};
    std::map<std::string, int> counts;
    std::string rest = m[2];
    for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find(", ", start);
        if (end == std::string::npos) end = rest.size();
        const std::string item = rest.substr(start, end - start);
        const size_t blank = item.rfind(' ');
        if (blank == std::string::npos) return {-1, {}};
        counts[item.substr(0, blank)] = std::stoi(item.substr(blank + 1));
        start = end + 2;
    }
    return {std::stoi(m[1]), counts};
}

class HeadlessCheck : public ::testing::Test {
protected:
    void SetUp() override {
        server.page("/linked", kLinked);
        server.page("/nofollow", kNofollow);
        server.page("/nolink", kNoLink);
        server.page("/gone", "gone", 404);
        server.page("/old-domain", R"(<a href="https://old.example/">Old &amp; gold</a><a href="/x">mine</a>)");
        server.redirect("/moved", "/linked");
        server.get("/hold-(linked|nolink)", [this](const httplib::Request& request, httplib::Response& response) {
            gate.pass();
            response.set_content(request.matches[1] == "linked" ? kLinked : kNoLink, "text/html");
        });
        server.start();
        std::filesystem::create_directories(configHome);
        std::filesystem::create_directories(home);
    }
    void TearDown() override { gate.open(); }

    // "@" stands for the server's base URL in lists and expectations.
    std::string expand(std::string text) const {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, server.baseUrl());
        return text;
    }
    std::vector<std::string> expand(const std::vector<std::string>& texts) const {
        std::vector<std::string> out;
        for (const std::string& t : texts) out.push_back(expand(t));
        return out;
    }
    std::vector<std::string> withList(const std::string& listText, std::vector<std::string> args) {
        writeBytes(listPath, expand(listText));
        args.insert(args.begin(), listPath);
        return args;
    }
    std::vector<std::string> env() const { return headlessEnvironment(configHome, home); }
    Outcome check(const std::string& listText, const std::vector<std::string>& args) {
        return CheckProcess(withList(listText, args), env()).finish();
    }
    int requestsFor(const std::string& path) const {
        const auto all = server.requests();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
    }

    Gate gate;  // declared before the server: it must outlive the handlers that wait on it
    LocalServer server;
    TempFolder dir;
    const std::string listPath = dir.file("list.txt");
    const std::string configHome = dir.file("config");
    const std::string home = dir.file("home");
};

struct ExportCase {
    const char* kind;
    const char* bytes;  // "@" for the server's base URL
};

struct RunCase {
    const char* name;
    const char* list;
    std::vector<std::string> args;  // "@" for the server's base URL; exports go beside the list
    std::vector<std::string> rows;  // stdout, in order
    int status;
    std::vector<ExportCase> exports;
};

// The summary counts that belong to the rows printed.
std::map<std::string, int> countsOf(const std::vector<std::string>& rows) {
    std::map<std::string, int> counts;
    for (const std::string& row : rows) {
        const std::string result = row.substr(row.rfind(',') + 1);
        counts[result.empty() ? "(unchecked)" : result]++;
    }
    return counts;
}

TEST_F(HeadlessCheck, RunsTheListPrintsEveryRowAndExportsLikeTheWindow) {
    const std::vector<RunCase> cases = {
        {"own URL given: every line is a partner URL; every result text",
         "@/linked\n@/nofollow\n@/nolink\n@/gone\n@/moved\nhttp://partner.invalid/page\n",
         {"--own", kOwn},
         {"1,@/linked,http://WWW.MySite.example,OK", "2,@/nofollow,http://WWW.MySite.example,nofollow!",
          "3,@/nolink,http://WWW.MySite.example,Not Find!", "4,@/gone,http://WWW.MySite.example,访问超时!",
          "5,@/moved,http://WWW.MySite.example,OK",
          "6,http://partner.invalid/page,http://WWW.MySite.example,域名无效!"},
         1,
         {{"all", "@/linked\r\n@/nofollow\r\n@/nolink\r\n@/gone\r\n@/moved\r\nhttp://partner.invalid/page\r\n"},
          {"valid", "@/linked\r\n@/moved\r\n"},
          {"invalid", "@/nofollow\r\n@/nolink\r\n@/gone\r\nhttp://partner.invalid/page\r\n"},
          {"urls", "@/linked\r\n@/nofollow\r\n@/nolink\r\n@/gone\r\n@/moved\r\nhttp://partner.invalid/page\r\n"}}},
        {"no own URL: lines hold partner,own; full export lines",
         "@/linked,http://www.mysite.example\r\n@/linked,http://elsewhere.example\r\n"
         "  @/nofollow\t,http://mysite.example,third field\r\nbad "
         "url.invalid,http://mysite.example\r\n@/moved,www.MYSITE.example",
         {},
         {"1,@/linked,http://www.mysite.example,OK", "2,@/linked,http://elsewhere.example,Not Find!",
          "3,@/nofollow,http://mysite.example,nofollow!", "4,bad url.invalid,格式不正确！,域名无效!",
          "5,@/moved,www.MYSITE.example,OK"},
         1,
         {{"all",
           "1,@/linked,http://www.mysite.example,OK\r\n2,@/linked,http://elsewhere.example,Not Find!\r\n"
           "3,@/nofollow,http://mysite.example,nofollow!\r\n4,bad url.invalid,格式不正确！,域名无效!\r\n"
           "5,@/moved,www.MYSITE.example,OK\r\n"},
          {"valid", "1,@/linked,http://www.mysite.example,OK\r\n5,@/moved,www.MYSITE.example,OK\r\n"},
          {"invalid",
           "2,@/linked,http://elsewhere.example,Not Find!\r\n3,@/nofollow,http://mysite.example,nofollow!\r\n"
           "4,bad url.invalid,格式不正确！,域名无效!\r\n"},
          {"urls", "@/linked\r\n@/linked\r\n@/nofollow\r\nbad url.invalid\r\n@/moved\r\n"}}},
        {"every row OK: exit 0 and an empty invalid export",
         "@/linked\n@/moved\n",
         {"--own", kOwn, "--threads", "1"},
         {"1,@/linked,http://WWW.MySite.example,OK", "2,@/moved,http://WWW.MySite.example,OK"},
         0,
         {{"invalid", ""}, {"valid", "@/linked\r\n@/moved\r\n"}}},
        {"ignore keys are lower-cased and matched case-sensitively; marked rows are still checked",
         "@/linked\n@/nolink\n@/GONE\nnot a url.invalid\n",
         {"--own", kOwn, "--ignore", "NOLINK,, url"},
         {"1,@/linked,http://WWW.MySite.example,OK", "2,@/nolink,用户忽略！,Not Find!",
          "3,@/GONE,http://WWW.MySite.example,访问超时!", "4,not a url.invalid,用户忽略！,域名无效!"},
         1,
         {{"valid", "@/linked\r\n"}}},
        {"purge removes the invalid rows after the run, before the exports",
         "@/linked\n@/nolink\n@/moved\n@/gone\n",
         {"--own", kOwn, "--purge"},
         {"1,@/linked,http://WWW.MySite.example,OK", "3,@/moved,http://WWW.MySite.example,OK"},
         1,
         {{"all", "@/linked\r\n@/moved\r\n"}, {"invalid", ""}}},
        {"a list saved with a UTF-8 byte-order mark: the first row is checked like the others",
         "\xEF\xBB\xBF@/linked\r\n@/moved\r\n",
         {"--own", kOwn},
         {"1,@/linked,http://WWW.MySite.example,OK", "2,@/moved,http://WWW.MySite.example,OK"},
         0,
         {{"urls", "@/linked\r\n@/moved\r\n"}}},
        {"dedupe removes repeated partner URLs before the run; case and trimming as the import does",
         "@/linked\n@/nolink\n  @/linked\n@/LINKED\n@/nolink\n",
         {"--own", kOwn, "--dedupe"},
         {"1,@/linked,http://WWW.MySite.example,OK", "2,@/nolink,http://WWW.MySite.example,Not Find!",
          "4,@/LINKED,http://WWW.MySite.example,访问超时!"},
         1,
         {{"all", "@/linked\r\n@/nolink\r\n@/LINKED\r\n"}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = expand(c.args);
        for (const ExportCase& e : c.exports) {
            args.push_back("--export");
            args.push_back(std::string(e.kind) + "=" + dir.file(std::string("export-") + e.kind + ".txt"));
        }
        const Outcome run = check(c.list, args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(lines(run.out), expand(c.rows));
        // Not a terminal: no progress bar, only the summary.
        const std::vector<std::string> err = lines(run.err);
        ASSERT_EQ(err.size(), 1u) << run.err;
        const auto [rowCount, counts] = parseSummary(err[0]);
        EXPECT_EQ(rowCount, static_cast<int>(c.rows.size())) << err[0];
        EXPECT_EQ(counts, countsOf(c.rows)) << err[0];
        for (const ExportCase& e : c.exports) {
            SCOPED_TRACE(e.kind);
            EXPECT_EQ(readBytes(dir.file(std::string("export-") + e.kind + ".txt")), expand(e.bytes));
        }
    }
}

TEST_F(HeadlessCheck, DuplicatesAreRemovedBeforeTheyAreChecked) {
    const Outcome run = check("@/linked\n@/nolink\n@/linked\n@/linked\n", {"--own", kOwn, "--dedupe"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.out).size(), 2u);
    // Both pages are checked the same way, so one check each means the same number of requests.
    EXPECT_GT(requestsFor("/linked"), 0);
    EXPECT_EQ(requestsFor("/linked"), requestsFor("/nolink"));
}

TEST_F(HeadlessCheck, EveryRowOfALongListGetsItsOwnResultInListOrder) {
    // Thousands of real checks would take minutes: a checker program of the user's answers at once
    // with the verdict its URL asks for.
    const std::string checker = dir.file("checker");
    writeBytes(checker, "#!/bin/sh\ncase \"$1\" in */no\\`*) echo -1 ;; *) echo 1 ;; esac\n");
    std::filesystem::permissions(checker, std::filesystem::perms::owner_all);
    std::string list;
    std::vector<std::string> expected;
    for (int i = 1; i <= 1100; ++i) {
        const std::string partner = "http://partner.example/" + std::to_string(i) + (i % 7 ? "/ok" : "/no");
        list += partner + "\n";
        expected.push_back(std::to_string(i) + "," + partner + "," + kOwn + "," + (i % 7 ? "OK" : "Not Find!"));
    }
    const Outcome run =
        CheckProcess(withList(list, {"--own", kOwn, "--threads", "30", "--checker", checker}), env()).finish();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(lines(run.out), expected);
}

TEST_F(HeadlessCheck, AnExportThatCannotBeWrittenIsToldAndTheOthersAreStillWritten) {
    const std::string missing = dir.file("no-such-folder/all.txt");
    const Outcome run = check(
        "@/linked\n", {"--own", kOwn, "--export", "all=" + missing, "--export", "valid=" + dir.file("valid.txt")});
    EXPECT_NE(run.status, 0) << "a script must notice the missing file";
    EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(dir.file("valid.txt")), expand("@/linked\r\n"));
    EXPECT_EQ(lines(run.out), expand(std::vector<std::string>{"1,@/linked,http://WWW.MySite.example,OK"}));
}

// Output paths are reached the way a shell's redirection reaches them; "-" is standard output.
TEST_F(HeadlessCheck, OutputsGoThroughLinksDevicesAndStandardOutput) {
    std::filesystem::create_directories(dir.file("out"));
    std::filesystem::create_symlink("out/made.txt", dir.file("dangling"));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    std::thread reader([&] { fromFifo = readBytes(fifo); });
    const Outcome run = check("@/linked\n@/nolink\n", {"--own", kOwn, "--export", "valid=-", "--export",
                                                       "all=" + dir.file("dangling"), "--export", "invalid=" + fifo});
    reader.join();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, expand("@/linked\r\n")) << "the export alone, without the rows";
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling")));
    EXPECT_EQ(readBytes(dir.file("out/made.txt")), expand("@/linked\r\n@/nolink\r\n"));
    EXPECT_EQ(fromFifo, expand("@/nolink\r\n"));

    const Outcome report = check("@/linked\n", {"--own", kOwn, "--report", "-"});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(report.out.starts_with("\xEF\xBB\xBF")) << report.out;
    EXPECT_EQ(lines(report.out).size(), 2u) << "the header and the one row";
}

// `Tarnwell check ... --export all=/dev/stdout > out.txt`: the export and the rows both land in
// out.txt, whatever standard output is, and nothing replaces the file the rows went to.
TEST_F(HeadlessCheck, AnOutputPathThatIsStandardOutputKeepsTheRows) {
    std::filesystem::create_symlink("/proc/self/fd/1", dir.file("to-fd1"));
    const std::string rows =
        expand("1,@/linked,http://WWW.MySite.example,OK\n2,@/nolink,http://WWW.MySite.example,Not Find!\n");
    struct Output {
        const char* name;
        std::vector<std::string> args;
        std::string before;  // what comes before the rows
    } outputs[] = {
        {"export to /dev/stdout", {"--export", "all=/dev/stdout"}, expand("@/linked\r\n@/nolink\r\n")},
        {"export through a link to /proc/self/fd/1",
         {"--export", "invalid=" + dir.file("to-fd1")},
         expand("@/nolink\r\n")},
        {"report to /dev/stdout", {"--report", "/dev/stdout"}, ""},
    };
    const std::string outFile = dir.file("out.txt");
    for (const Output& output : outputs) {
        for (const char* stdoutKind : {"a file", "a pipe", "/dev/null"}) {
            SCOPED_TRACE(std::string(output.name) + ", standard output " + stdoutKind);
            std::vector<std::string> args = {"--own", kOwn};
            args.insert(args.end(), output.args.begin(), output.args.end());
            const std::string kind = stdoutKind;
            writeBytes(outFile, "");
            const char* stdoutPath = kind == "a file" ? outFile.c_str() : kind == "/dev/null" ? "/dev/null" : nullptr;
            struct stat before {};
            ::stat(outFile.c_str(), &before);
            const Outcome run =
                CheckProcess(withList("@/linked\n@/nolink\n", args), env(), -1, -1, TARNWELL_PATH, stdoutPath).finish();
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
            const std::string written = kind == "a file" ? readBytes(outFile) : kind == "a pipe" ? run.out : "";
            if (kind == "/dev/null") {
                struct stat null {};
                ASSERT_EQ(::stat("/dev/null", &null), 0);
                EXPECT_TRUE(S_ISCHR(null.st_mode));
                continue;
            }
            EXPECT_TRUE(written.ends_with(rows)) << written;
            if (output.before.empty()) {
                EXPECT_TRUE(written.starts_with("\xEF\xBB\xBF")) << written;
                EXPECT_EQ(lines(written.substr(0, written.size() - rows.size())).size(), 3u) << "header and two rows";
            } else {
                EXPECT_EQ(written, output.before + rows);
            }
            struct stat after {};
            ::stat(outFile.c_str(), &after);
            EXPECT_EQ(after.st_ino, before.st_ino) << "out.txt was replaced";
        }
    }
}

TEST_F(HeadlessCheck, StandardOutputThatCannotBeWrittenIsToldAndTheFilesAreStillWritten) {
    writeBytes(listPath, expand("@/linked\n"));
    const std::vector<std::string> args = {listPath, "--own", kOwn, "--export", "valid=" + dir.file("valid.txt")};
    const Outcome full = CheckProcess(args, env(), -1, -1, TARNWELL_PATH, "/dev/full").finish();
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("standard output: No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(readBytes(dir.file("valid.txt")), expand("@/linked\r\n"));
    EXPECT_NE(full.err.find("1 rows in"), std::string::npos) << "the summary still comes: " << full.err;

    // A reader that went away is no failure of the run: no message, no crash, the run's own status.
    std::filesystem::remove(dir.file("valid.txt"));
    CheckProcess gone(args, env());
    gone.closeOut();
    const Outcome quiet = gone.finish();
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("standard output"), std::string::npos) << quiet.err;
    EXPECT_EQ(readBytes(dir.file("valid.txt")), expand("@/linked\r\n"));
}

TEST_F(HeadlessCheck, UsageErrorsAndUnreadableListsExitWithTwoAndNameTheProblem) {
    writeBytes(listPath, expand("@/linked\n"));
    std::filesystem::create_directories(dir.file("a-folder"));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string mentions;
    } rows[] = {
        {"no list", {}, "list"},
        {"threads out of range", {listPath, "--threads", "1001"}, "--threads"},
        {"unknown option", {listPath, "--fast"}, "--fast"},
        {"unknown export kind", {listPath, "--export", "good=x.txt"}, "good=x.txt"},
        {"list does not exist", {dir.file("missing.txt")}, dir.file("missing.txt")},
        {"list is a folder", {dir.file("a-folder")}, dir.file("a-folder")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome run = CheckProcess(row.args, env()).finish();
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(row.mentions), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(server.requests().size(), 0u) << "nothing is checked after a usage error";
}

// The user's links page on this server; its partners are other sites: servers on other ports.
class FromPage : public HeadlessCheck {
protected:
    void SetUp() override {
        stranger.page("/nolink", kNoLink);
        stranger.start();
        // The own site's port is known once it runs: the pages are made when asked for.
        partner.get("/back", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content("<a href=\"" + server.baseUrl() + "/\">my site</a>", "text/html");
        });
        partner.start();
        server.get("/links", [this](const httplib::Request&, httplib::Response& response) {
            const std::string own = server.baseUrl();
            const std::string links[] = {
                "<base href=\"" + own + "/dir/\">",
                "<a href=\"../about\">about</a>",                         // own, relative
                "<a href=\"" + partner.url("/back#top") + "\">back</a>",  // partner 1
                "<a href=\"mailto:me@mysite.example\">mail</a>",          // other schemes
                "<a href=\"ftp://x.example/\">ftp</a>",
                "<a rel=\"nofollow\" href=\"" + stranger.url("/nolink") + "\">other</a>",  // partner 2
                "<a href=\"" + partner.url("/X") + "\">again</a>",                         // duplicate
                "<a href=\"" + own + "/page\">own</a>",                                    // own
            };
            std::string page;
            for (const std::string& link : links) page += link;
            response.set_content(page, "text/html");
        });
        server.page("/own-only", "<a href=\"/a\">a</a><a href=\"mailto:x@y.example\">m</a>");
        HeadlessCheck::SetUp();
    }
    Outcome checkPage(const std::string& path, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--from-page", server.url(path), "--no-history"});
        return CheckProcess(args, env()).finish();
    }

    LocalServer partner;
    LocalServer stranger;
};

TEST_F(FromPage, ChecksEverySiteThePageLinksToOnceForALinkToThePagesSite) {
    const Outcome run = checkPage("/links");
    const std::string own = server.baseUrl() + "/";
    const std::string rows =
        "1," + partner.url("/back") + "," + own + ",OK\n" + "2," + stranger.url("/nolink") + "," + own + ",Not Find!\n";
    EXPECT_EQ(run.out, rows) << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("2 rows in"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("单向 1"), std::string::npos) << run.err;
    for (const auto& request : partner.requests()) EXPECT_EQ(request.path, "/back") << "one check a site";
    for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/links") << "the own site is not checked";
}

TEST_F(FromPage, AnOwnUrlGivenIsWhatEveryRowChecksFor) {
    const Outcome run = checkPage("/links", {"--own", "http://www.mysite.example"});
    EXPECT_EQ(run.out, "1," + partner.url("/back") + ",http://www.mysite.example,Not Find!\n" + "2," +
                           stranger.url("/nolink") + ",http://www.mysite.example,Not Find!\n")
        << run.err;
    EXPECT_NE(run.err.find("单向 2"), std::string::npos) << run.err;
}

TEST_F(FromPage, APageThatCannotBeReadOrLinksNowhereChecksNothing) {
    struct Row {
        const char* path;
        int status;
        const char* mentions;
    } rows[] = {{"/gone", 2, "cannot read the page"}, {"/own-only", 0, "links to no other site"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const Outcome run = checkPage(row.path);
        EXPECT_EQ(run.status, row.status);
        EXPECT_NE(run.err.find(row.mentions), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(server.url(row.path)), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.path == "/gone" || request.path == "/own-only")
            << "only the pages are read: " << request.path;
    EXPECT_TRUE(partner.requests().empty());
    EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(HeadlessCheck, RunsWithoutAnyDisplayAndLoadsNoGuiPlatform) {
    CheckProcess process(withList("@/hold-linked\n@/linked\n", {"--own", kOwn}), env());
    ASSERT_TRUE(gate.waitForArrivals(1));
    // Mid-run: neither a platform plugin nor the GUI libraries, which only the window's program loads.
    const std::string maps = readBytes("/proc/" + std::to_string(process.pid()) + "/maps");
    EXPECT_NE(maps.find("libQt6Core"), std::string::npos) << "the map of the right process was read";
    EXPECT_EQ(maps.find("/platforms/"), std::string::npos);
    EXPECT_EQ(maps.find("libQt6Gui"), std::string::npos);
    EXPECT_EQ(maps.find("libQt6Widgets"), std::string::npos);
    gate.open();
    const Outcome run = process.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), expand(std::vector<std::string>{"1,@/hold-linked,http://WWW.MySite.example,OK",
                                                              "2,@/linked,http://WWW.MySite.example,OK"}));
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? readBytes(entry.path().string()) : "<folder>";
    return files;
}

TEST_F(HeadlessCheck, NeverReadsOrWritesTheSavedSettings) {
    struct Row {
        const char* name;
        bool settingsSaved;
    } rows[] = {{"empty settings folder", false}, {"settings saved by the window", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(configHome);
        std::filesystem::create_directories(configHome + "/Tarnwell");
        if (row.settingsSaved) {
            // Were these read, rows holding "linked" would be marked as ignored.
            writeBytes(configHome + "/Tarnwell/Tarnwell.conf", "keypass=linked\nthreadcount=1\nwithmyurl=1\n");
        } else {
            std::filesystem::remove(configHome + "/Tarnwell");
        }
        const auto before = snapshot(configHome);
        const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watcher, 0);
        ASSERT_GE(::inotify_add_watch(watcher, configHome.c_str(), IN_ALL_EVENTS), 0);
        if (row.settingsSaved) {
            ASSERT_GE(::inotify_add_watch(watcher, (configHome + "/Tarnwell").c_str(), IN_ALL_EVENTS), 0);
        }

        const Outcome run = check("@/linked\n", {"--own", kOwn});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lines(run.out), expand(std::vector<std::string>{"1,@/linked,http://WWW.MySite.example,OK"}));
        char events[4096];
        const ssize_t n = ::read(watcher, events, sizeof events);
        EXPECT_LT(n, 0) << "the settings folder was touched";
        if (n > 0) {
            const auto* event = reinterpret_cast<const inotify_event*>(events);
            ADD_FAILURE() << "first event mask " << std::hex << event->mask << " on "
                          << (event->len ? event->name : ".");
        }
        ::close(watcher);
        EXPECT_EQ(snapshot(configHome), before);
    }
}

struct InterruptCase {
    const char* name;
    int interrupts;
    bool checkerProgram;  // checks by a checker process per row, else in Tarnwell's own process
    std::vector<std::string> rows;
};
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class HeadlessInterrupt : public HeadlessCheck, public ::testing::WithParamInterface<InterruptCase> {};

const std::vector<std::string> kAfterOne = {
    "1,@/hold-linked,http://WWW.MySite.example,OK", "2,@/hold-nolink,http://WWW.MySite.example,Not Find!",
    "3,@/linked,http://WWW.MySite.example,", "4,@/linked,http://WWW.MySite.example,",
    "5,@/nolink,http://WWW.MySite.example,"};
const std::vector<std::string> kAfterTwo = {
    "1,@/hold-linked,http://WWW.MySite.example,执行中", "2,@/hold-nolink,http://WWW.MySite.example,执行中",
    "3,@/linked,http://WWW.MySite.example,", "4,@/linked,http://WWW.MySite.example,",
    "5,@/nolink,http://WWW.MySite.example,"};

// Two checks are held in flight by the server while Ctrl-C arrives; three rows wait behind them. The
// interrupt goes to the whole process group, as a terminal sends it: checker processes must not be
// cut short by it, or their rows would read "访问超时!".
TEST_P(HeadlessInterrupt, StopsDispatchingAndPrintsTheRowsAsTheyStand) {
    std::vector<std::string> args = {"--own", kOwn, "--threads", "2"};
    if (GetParam().checkerProgram) args.insert(args.end(), {"--checker", OSTREL_PATH});
    CheckProcess process(withList("@/hold-linked\n@/hold-nolink\n@/linked\n@/linked\n@/nolink\n", args), env());
    ASSERT_TRUE(gate.waitForArrivals(2));
    ::kill(-process.pid(), SIGINT);
    // The notice says the interrupt was taken; until then the held checks must not end.
    ASSERT_TRUE(process.waitForErr("\n")) << process.err();
    EXPECT_NE(process.err().find("2 checks in flight"), std::string::npos) << process.err();
    if (GetParam().interrupts == 2)
        ::kill(-process.pid(), SIGINT);
    else
        gate.open();
    const Outcome run = process.finish();
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(lines(run.out), expand(GetParam().rows));
    const auto [rowCount, counts] = parseSummary(lines(run.err).back());
    EXPECT_EQ(rowCount, 5) << run.err;
    EXPECT_EQ(counts, countsOf(GetParam().rows)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(CtrlC, HeadlessInterrupt,
                         ::testing::Values(InterruptCase{"OnceWaitsForTheChecksInFlight", 1, false, kAfterOne},
                                           InterruptCase{"OnceWaitsForTheCheckerProcesses", 1, true, kAfterOne},
                                           InterruptCase{"TwiceStopsWaiting", 2, false, kAfterTwo},
                                           InterruptCase{"TwiceStopsWaitingForTheCheckerProcesses", 2, true,
                                                         kAfterTwo}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeadlessCheck, ShowsAProgressBarOnATerminalAndClearsItBeforeTheSummary) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) GTEST_SKIP() << "this machine offers no pseudo-terminal";
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    CheckProcess process(withList("@/hold-linked\n@/linked\n", {"--own", kOwn, "--threads", "2"}), env(), terminal,
                         master);
    ::close(terminal);
    // One row done, one held in flight: the bar must say so before anything ends.
    ASSERT_TRUE(process.waitForErr("1/2 rows")) << process.err();
    gate.open();
    const Outcome run = process.finish();
    EXPECT_EQ(run.status, 0);
    const std::string bar = run.err.substr(run.err.find("1/2 rows"));
    EXPECT_NE(bar.find("in flight 1"), std::string::npos) << bar;
    EXPECT_NE(run.err.find("\r\033[K2 rows in "), std::string::npos) << "the bar is erased before the summary";
    EXPECT_EQ(lines(run.out).size(), 2u) << "stdout carries no bar";
}

}  // namespace

namespace {

TEST_F(HeadlessCheck, ReportHoldsEveryRowWithItsEvidence) {
    const std::string report = dir.file("report.csv");
    const Outcome run = check("@/linked\n@/nofollow\n@/gone\n", {"--own", kOwn, "--report", report});
    EXPECT_EQ(run.status, 1);
    const std::string csv = readBytes(report);
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF") << "a byte-order mark for spreadsheet programs";
    const std::vector<std::string> records = lines(csv);
    ASSERT_EQ(records.size(), 4u) << csv;
    EXPECT_EQ(records[0].substr(3, records[0].find(',') - 3), "序号");
    EXPECT_TRUE(records[1].starts_with("1," + expand("@/linked") + "," + kOwn + ",OK,200,200,")) << records[1];
    EXPECT_NE(records[1].find(",正常,"), std::string::npos) << records[1];
    EXPECT_NE(records[2].find(",nofollow!,200,200,"), std::string::npos) << records[2];
    EXPECT_NE(records[3].find(",访问超时!,404,"), std::string::npos) << records[3];
    for (const std::string& record : records) EXPECT_EQ(record.back(), '\r') << "CR LF line ends";
}

// A link to an old domain of the user's counts as an own link and its anchor is held to the agreed
// ones; the verdict of the byte search stays the checker's own.
TEST_F(HeadlessCheck, OtherOwnUrlsAndAgreedAnchorsReachTheReport) {
    const std::string records = dir.file("report.json");
    const Outcome run =
        check("@/old-domain\n@/linked\n", {"--own", kOwn, "--also-own", "http://OLD.example", "--anchor",
                                           " old  & GOLD ", "--judge", "link", "--report", records});
    EXPECT_EQ(lines(run.out), expand(std::vector<std::string>{"1,@/old-domain,http://WWW.MySite.example,OK",
                                                              "2,@/linked,http://WWW.MySite.example,OK"}))
        << run.err;
    const nlohmann::json rows = nlohmann::json::parse(readBytes(records));
    ASSERT_EQ(rows.size(), 2u);
    const nlohmann::json& old = rows[0]["evidence"];
    ASSERT_EQ(old["links"].size(), 1u) << old.dump();
    EXPECT_EQ(old["links"][0]["matched"], "http://OLD.example") << old.dump();
    EXPECT_EQ(old["links"][0]["anchorText"], "Old & gold");
    EXPECT_EQ(rows[0]["outcome"]["code"], "linked");
    // "mine" is no agreed anchor.
    const std::string book = dir.file("report.csv");
    // By the bytes, the old domain's page does not hold the own URL.
    const Outcome text = check("@/old-domain\n@/linked\n", {"--own", kOwn, "--also-own", "http://old.example",
                                                            "--anchor", "old & gold", "--report", book});
    EXPECT_EQ(lines(text.out)[0], expand("1,@/old-domain,http://WWW.MySite.example,Not Find!")) << text.err;
    const std::vector<std::string> csv = lines(readBytes(book));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_NE(csv[0].find("锚文本符合,匹配网址"), std::string::npos) << csv[0];
    EXPECT_TRUE(csv[1].ends_with(",是,http://old.example\r")) << csv[1];
    EXPECT_TRUE(csv[2].ends_with(",否," + std::string(kOwn) + "\r")) << csv[2];
    EXPECT_NE(csv[2].find("锚文本不符"), std::string::npos) << csv[2];
}

// The report's path names its format in any letter case; a report that cannot be written is told as
// any output is, and an all-OK run then ends with 1.
TEST_F(HeadlessCheck, ReportFormatFollowsThePathsExtension) {
    const std::string book = dir.file("Report.XLSX");
    const Outcome asBook = check("@/linked\n@/nofollow\n", {"--own", kOwn, "--report", book});
    EXPECT_EQ(asBook.status, 1) << asBook.err;
    const std::string read = readWorkbook(book);
    ASSERT_FALSE(read.empty()) << "not a workbook";
    const nlohmann::json sheet = nlohmann::json::parse(read);
    EXPECT_EQ(sheet["cells"]["A1"]["value"], "序号");
    EXPECT_EQ(sheet["cells"]["D3"]["value"], "nofollow!");
    EXPECT_EQ(sheet["links"]["B2"], expand("@/linked"));

    const std::string records = dir.file("report.json");
    const Outcome asJson = check("@/linked\n@/nofollow\n", {"--own", kOwn, "--report", records});
    EXPECT_EQ(asJson.status, 1) << asJson.err;
    const nlohmann::json rows = nlohmann::json::parse(readBytes(records));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["row"], 1);
    EXPECT_EQ(rows[0]["partner"], expand("@/linked"));
    EXPECT_EQ(rows[0]["own"], kOwn);
    EXPECT_EQ(rows[0]["verdict"], "OK");
    EXPECT_EQ(rows[1]["outcome"]["code"], "nofollow");
    EXPECT_EQ(rows[1]["evidence"]["finalStatus"], 200);

    for (const char* name : {"missing/report.xlsx", "missing/report.json"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const Outcome failed = check("@/linked\n", {"--own", kOwn, "--report", path});
        EXPECT_EQ(failed.status, 1) << "all rows OK, but the report is missing";
        EXPECT_NE(failed.err.find("Tarnwell check: cannot write \"" + path + "\": "), std::string::npos) << failed.err;
        EXPECT_EQ(lines(failed.out).size(), 1u) << "the rows are still printed";
    }
}

}  // namespace

namespace {

// A partner page that drops the link between two runs: the second run knows it was lost, tells the
// receiver, and the history lists it.
TEST_F(HeadlessCheck, ALinkLostBetweenRunsIsRecordedListedAndNoticed) {
    LocalServer partner;  // also the notice's receiver
    std::atomic<bool> dropped{false};
    std::mutex posted;
    std::vector<std::string> bodies;
    partner.get("/flip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(dropped ? kNoLink : kLinked, "text/html");
    });
    partner.http().Post("/hook", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(posted);
        bodies.push_back(request.body);
        response.status = 204;
    });
    partner.start();
    const std::string history = dir.file("history.sqlite");
    writeBytes(listPath, partner.url("/flip") + "\n");
    const std::vector<std::string> args = {
        listPath, "--own", kOwn, "--history", history, "--notify", partner.url("/hook")};

    const Outcome first = CheckProcess(args, env()).finish();
    EXPECT_EQ(first.status, 0) << first.err;
    const Outcome same = CheckProcess(args, env()).finish();
    EXPECT_NE(same.err.find("nothing changed since the last run"), std::string::npos) << same.err;
    dropped = true;
    const Outcome lost = CheckProcess(args, env()).finish();
    EXPECT_EQ(lost.status, 1) << lost.err;
    EXPECT_NE(lost.err.find("notice delivered to 127.0.0.1\n"), std::string::npos) << lost.err;
    EXPECT_EQ(lost.err.find("/hook"), std::string::npos) << "the webhook's path is its secret: " << lost.err;
    {
        std::lock_guard lock(posted);
        ASSERT_EQ(bodies.size(), 2u) << "one for the first check, one for the loss";
        EXPECT_NE(bodies[0].find("\"first_run\":true"), std::string::npos) << bodies[0];
        EXPECT_NE(bodies[0].find("first check of 1 partners: 1 link to you"), std::string::npos) << bodies[0];
        EXPECT_NE(bodies[1].find("\"lost\":[{\"partner\":\"" + partner.url("/flip")), std::string::npos) << bodies[1];
        EXPECT_NE(bodies[1].find("\"text\":\"Tarnwell: 1 partner"), std::string::npos) << bodies[1];
    }

    // Each run leaves the file whole by itself: a copy of it alone, as a backup takes it, holds every run.
    EXPECT_FALSE(std::filesystem::exists(history + "-wal"));
    const std::string copy = dir.file("copy.sqlite");
    std::filesystem::copy_file(history, copy);
    const ProgramRun listed = runProgram(TARNWELL_PATH, {"history", "--history", copy, "--lost"}, env());
    EXPECT_EQ(listed.status, 0);
    const std::vector<std::string> records = lines(listed.out);
    ASSERT_EQ(records.size(), 2u) << listed.out;
    EXPECT_EQ(records[0], "partner,own,result,since,previous,checks,outcome,failures\r");
    // The history keys the pair as the check sees it: the own URL as it is searched for.
    EXPECT_TRUE(records[1].starts_with(partner.url("/flip") + ",mysite.example,Not Find!,")) << records[1];
    EXPECT_TRUE(records[1].ends_with(",OK,3,missing,0\r")) << records[1];
}

// A history that refuses a write part-way through the recording: the refusal is told, the batch before it
// stays recorded, and the rows and exit status are as without a history.
TEST_F(HeadlessCheck, AHistoryThatRefusesAWriteIsToldAndChangesNothingElse) {
    const std::string checker = dir.file("checker");
    writeBytes(checker, "#!/bin/sh\necho 1\n");
    std::filesystem::permissions(checker, std::filesystem::perms::owner_all);
    const std::string history = dir.file("history.sqlite");
    const Outcome created = CheckProcess(withList("http://partner.example/0\n", {"--own", kOwn, "--history", history,
                                                                                "--checker", checker}),
                                         env())
                                .finish();
    ASSERT_EQ(created.status, 0) << created.err;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(history.c_str(), &db), SQLITE_OK);
        // Past the first full transaction the file answers as a full disk would.
        const char* refuse =
            "CREATE TRIGGER refuse AFTER INSERT ON checks WHEN (SELECT count(*) FROM checks) > 1001 "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
        EXPECT_EQ(sqlite3_exec(db, refuse, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::string list;
    std::vector<std::string> expected;
    for (int i = 1; i <= 2500; ++i) {
        list += "http://partner.example/" + std::to_string(i) + "\n";
        expected.push_back(std::to_string(i) + ",http://partner.example/" + std::to_string(i) + "," + kOwn + ",OK");
    }
    const Outcome run = CheckProcess(withList(list, {"--own", kOwn, "--threads", "30", "--history", history,
                                                     "--checker", checker}),
                                     env())
                            .finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), expected);
    EXPECT_NE(run.err.find("Tarnwell check: the history could not record every check: History file " + history +
                           ": the checks could not be recorded (database or disk is full).\n"),
              std::string::npos)
        << run.err;
    const std::size_t told = run.err.find("could not record"), summary = run.err.find("2500 rows in");
    EXPECT_LT(told, summary) << "the summary comes last: " << run.err;

    const ProgramRun listed = runProgram(TARNWELL_PATH, {"history", "--history", history}, env());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(lines(listed.out).size(), 1u + 1001u) << "the first run's pair and the first batch of this run";
}

// The notice by mail: sent when a pair changed, with the run's report attached; none when nothing
// changed; a refusal told on stderr, the rows and exit status as without it.
TEST_F(HeadlessCheck, TheNoticeMailCarriesTheReportAndNeverChangesTheRun) {
    LocalServer partner;
    std::atomic<bool> dropped{false};
    partner.get("/flip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(dropped ? kNoLink : kLinked, "text/html");
    });
    partner.start();
    SmtpServer accepting, refusing(SmtpServer::Mode::Refuse);
    const std::string history = dir.file("history.sqlite"), report = dir.file("report.csv");
    writeBytes(listPath, partner.url("/flip") + "\n");
    const auto args = [&](const SmtpServer& mail) {
        const std::string smtp = "smtp://robot@127.0.0.1:" + std::to_string(mail.port());
        return std::vector<std::string>{listPath,
                                        "--own",
                                        kOwn,
                                        "--history",
                                        history,
                                        "--report",
                                        report,
                                        "--mail-to",
                                        "me@mysite.example",
                                        "--mail-from",
                                        "tarnwell@mysite.example",
                                        "--smtp",
                                        smtp};
    };
    std::vector<std::string> environment = env();
    environment.push_back("TARNWELL_SMTP_PASSWORD=s3cret");

    const Outcome first = CheckProcess(args(accepting), environment).finish();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("Tarnwell check: the notice mail was sent through 127.0.0.1\n"), std::string::npos)
        << first.err;
    EXPECT_EQ(first.err.find("s3cret"), std::string::npos) << first.err;
    auto sessions = accepting.sessions();
    ASSERT_EQ(sessions.size(), 1u) << first.err;
    EXPECT_EQ(sessions[0].auth, std::string("robot\0s3cret", 12));
    EXPECT_EQ(sessions[0].to, std::vector<std::string>{"me@mysite.example"});
    const std::string& data = sessions[0].data;
    const size_t attached = data.find("filename=\"tarnwell-report.csv\"");
    ASSERT_NE(attached, std::string::npos) << data;
    const size_t body = data.find("\r\n\r\n", attached) + 4;
    EXPECT_EQ(decodeBase64(data.substr(body, data.find("--", body) - body)), readBytes(report));

    const Outcome same = CheckProcess(args(accepting), environment).finish();
    EXPECT_NE(same.err.find("nothing changed since the last run"), std::string::npos) << same.err;
    EXPECT_EQ(accepting.connections(), 1) << "no mail when nothing changed";

    dropped = true;
    const Outcome refused = CheckProcess(args(refusing), environment).finish();
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.out.find(",Not Find!"), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("Tarnwell check: the notice mail was not sent: 550 5.1.1 <me@mysite.example>"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refusing.connections(), 1) << "one try";
}

// A notice receiver on 127.0.0.1 that keeps every body it is sent.
class RecordingHook {
public:
    RecordingHook() {
        m_server.http().Post("/hook", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_bodies.push_back(request.body);
            response.status = 204;
        });
        m_server.start();
    }
    std::string url() const { return m_server.url("/hook"); }
    // The server's threads write them; a run that ended is no ordering a thread checker sees.
    std::vector<std::string> bodies() const {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    LocalServer m_server;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_bodies;
};

// The partner's server goes down after a check that found the link: the row still reads as the
// verdict has it, but the history, the report and the notice say it could not be read, never lost.
TEST_F(HeadlessCheck, AServerThatGoesDownIsUnreachableNotLost) {
    RecordingHook hook;
    auto partner = std::make_unique<LocalServer>();
    partner->page("/links", kLinked);
    partner->start();
    const std::string url = partner->url("/links");
    const std::string history = dir.file("history.sqlite"), report = dir.file("report.csv");
    writeBytes(listPath, url + "\n");
    // Told when it goes down and again at two failed checks in a row.
    const std::vector<std::string> args = {listPath, "--own",    kOwn,       "--history",
                                           history,  "--notify", hook.url(), "--notify-unreachable-after",
                                           "2",      "--report", report};
    EXPECT_EQ(CheckProcess(args, env()).finish().status, 0);
    partner.reset();  // the port now refuses

    const auto listed = [&](std::vector<std::string> filter) {
        filter.insert(filter.begin(), {"history", "--history", history});
        return lines(runProgram(TARNWELL_PATH, filter, env()).out).size() - 1;
    };
    for (int failures = 1; failures <= 2; ++failures) {
        SCOPED_TRACE("failed checks in a row: " + std::to_string(failures));
        const Outcome down = CheckProcess(args, env()).finish();
        EXPECT_EQ(lines(down.out), std::vector<std::string>{"1," + url + "," + kOwn + ",Not Find!"});
        EXPECT_EQ(listed({"--lost"}), 0u);
        EXPECT_EQ(listed({"--unreachable", std::to_string(failures)}), 1u);
        EXPECT_EQ(listed({"--unreachable", std::to_string(failures + 1)}), 0u);
        const std::string csv = readBytes(report);
        EXPECT_NE(csv.find(",Not Find!,-1,"), std::string::npos) << csv;
        EXPECT_NE(csv.find(",连接被拒,"), std::string::npos) << csv;
        const std::vector<std::string> bodies = hook.bodies();
        ASSERT_EQ(bodies.size(), 1u + failures);
        EXPECT_NE(bodies.back().find("\"lost\":[]"), std::string::npos) << bodies.back();
        EXPECT_NE(bodies.back().find("\"unreachable\":[{"), std::string::npos) << bodies.back();
        EXPECT_NE(bodies.back().find("\"outcome\":\"refused\",\"failures\":" + std::to_string(failures)),
                  std::string::npos)
            << bodies.back();
        EXPECT_NE(bodies.back().find("1 could not be read"), std::string::npos) << bodies.back();
    }
}

// A partner that stays unreachable is told when it goes down and when its failed checks in a row reach
// the threshold, not on every run.
TEST_F(HeadlessCheck, AStillUnreachablePartnerIsToldAtItsThresholdsOnly) {
    struct Row {
        const char* name;
        std::vector<std::string> option;
        std::vector<int> failuresTold;  // per run: the failures in the notice, 0 for no notice
    } rows[] = {
        {"default: became unreachable, then 3 in a row", {}, {1, 0, 3}},
        {"after 2", {"--notify-unreachable-after", "2"}, {1, 2, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHook hook;
        const std::string history = dir.file(std::string("history-") + std::to_string(&row - rows) + ".sqlite");
        writeBytes(listPath, "http://127.0.0.1:" + std::to_string(closedPort()) + "/links\n");
        std::vector<std::string> args = {listPath, "--own", kOwn, "--history", history, "--notify", hook.url()};
        args.insert(args.end(), row.option.begin(), row.option.end());
        std::size_t expected = 0;
        for (std::size_t run = 0; run < row.failuresTold.size(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            const Outcome checked = CheckProcess(args, env()).finish();
            ASSERT_EQ(checked.status, 1) << checked.err;
            const int told = row.failuresTold[run];
            expected += told > 0;
            const std::vector<std::string> bodies = hook.bodies();
            ASSERT_EQ(bodies.size(), expected) << checked.err;
            if (told == 0) {
                EXPECT_NE(checked.err.find("no notice sent"), std::string::npos) << checked.err;
            } else if (run > 0) {
                EXPECT_NE(bodies.back().find("\"outcome\":\"refused\",\"failures\":" + std::to_string(told)),
                          std::string::npos)
                    << bodies.back();
            } else {
                EXPECT_NE(bodies.back().find("\"first_run\":true"), std::string::npos) << bodies.back();
            }
        }
    }
}

// A receiver that is not there: the run's rows and status stay as they are, stderr says so.
TEST_F(HeadlessCheck, ANoticeThatCannotBeDeliveredChangesNothingElse) {
    const std::string history = dir.file("history.sqlite");
    const Outcome run =
        check("@/linked\n", {"--own", kOwn, "--history", history, "--notify", "http://127.0.0.1:1/hook"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out), expand(std::vector<std::string>{"1,@/linked,http://WWW.MySite.example,OK"}));
    EXPECT_NE(run.err.find("Tarnwell check: The notice to 127.0.0.1 was not delivered"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("/hook"), std::string::npos) << run.err;
}

}  // namespace

namespace {

TEST_F(HeadlessCheck, PerHostKeepsOneHostToItsLimitWhileOthersGoAhead) {
    using namespace std::chrono_literals;
    constexpr int kLimit = 4;
    // The busy host's first requests are held until its whole limit is in and the other host has
    // been asked too: both are events, so a slow machine only makes the test wait, never fail.
    std::mutex mutex;
    std::condition_variable changed;
    int busyNow = 0, busyMost = 0;
    bool otherAsked = false, released = false, metBeforeRelease = false;
    LocalServer busy, other;
    for (LocalServer* server : {&busy, &other})
        server->http().new_task_queue = [] { return new httplib::ThreadPool(256); };
    busy.get("/p.*", [&](const httplib::Request&, httplib::Response& response) {
        {
            std::unique_lock lock(mutex);
            busyMost = std::max(busyMost, ++busyNow);
            changed.notify_all();
            changed.wait_for(lock, 30s, [&] { return released || (busyNow >= kLimit && otherAsked); });
            if (!released) metBeforeRelease = busyNow >= kLimit && otherAsked;
            released = true;
            changed.notify_all();
        }
        std::this_thread::sleep_for(20ms);
        response.set_content(kLinked, "text/html");
        std::lock_guard lock(mutex);
        --busyNow;
    });
    other.get("/p.*", [&](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            otherAsked = true;
            changed.notify_all();
        }
        response.set_content(kLinked, "text/html");
    });
    busy.start();
    other.start();
    std::string list;
    for (int i = 0; i < 120; ++i) list += busy.url("/p" + std::to_string(i)) + "\n";
    // The other server comes last in the list.
    for (int i = 0; i < 8; ++i) list += other.url("/p" + std::to_string(i)) + "\n";
    const Outcome run =
        check(list, {"--own", kOwn, "--threads", "200", "--per-host", std::to_string(kLimit), "--no-history"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.out).size(), 128u);
    std::lock_guard lock(mutex);
    EXPECT_LE(busyMost, kLimit);
    EXPECT_TRUE(metBeforeRelease) << "the busy host had its whole limit at once, and the other host did not wait "
                                     "behind it";
}

TEST_F(HeadlessCheck, AHostThatAnswers429GetsFewerChecksAtOnce) {
    using namespace std::chrono_literals;
    constexpr int kThreads = 20, kRows = 60;
    // The first wave is held until all of it has arrived, so that it is known to be the run's whole
    // limit; later checks are counted among themselves only, because a first-wave connect retried
    // after a full listen queue may reach the server late, and that says nothing of the halved limit.
    std::mutex mutex;
    std::condition_variable waveIn;
    int firstWave = 0, arrived = 0, laterNow = 0, laterMost = 0, lastNow = 0, lastMost = 0;
    LocalServer server;
    server.http().new_task_queue = [] { return new httplib::ThreadPool(256); };
    server.get(R"(/p(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        const int index = std::stoi(request.matches[1].str());
        std::unique_lock lock(mutex);
        ++arrived;
        if (index < kThreads) {
            ++firstWave;
            waveIn.notify_all();
            waveIn.wait_for(lock, 60s, [&] { return firstWave == kThreads; });
        } else {
            // Halved on each burst's answer: 10, 5, 2, then 1 from about the 37th row on.
            const bool last = index >= 40;
            laterMost = std::max(laterMost, ++laterNow);
            if (last) lastMost = std::max(lastMost, ++lastNow);
            lock.unlock();
            std::this_thread::sleep_for(100ms);
            lock.lock();
            --laterNow;
            if (last) --lastNow;
        }
        response.status = 429;
    });
    server.start();
    std::string list;
    for (int i = 0; i < kRows; ++i) list += server.url("/p" + std::to_string(i)) + "\n";
    const Outcome run = check(list, {"--own", kOwn, "--threads", std::to_string(kThreads), "--no-history"});
    EXPECT_EQ(run.status, 1) << run.err;
    std::lock_guard lock(mutex);
    EXPECT_EQ(arrived, kRows);
    EXPECT_EQ(firstWave, kThreads) << "the first wave is the run's";
    EXPECT_LE(laterMost, kThreads / 2);
    EXPECT_GE(laterMost, 1);
    EXPECT_EQ(lastMost, 1) << "the last rows go one at a time";
}

}  // namespace
