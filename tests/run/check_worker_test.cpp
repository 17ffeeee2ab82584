/*
 * Drives the check workers against a fake checker program and asserts which messages reach the
 * receiving QObject. Most tests build a CheckJob whose partner URL carries the fake checker's
 * instructions, start it through CCheckThread::start and pump the event loop until a Recorder has
 * the result. Each job shares ownership of the ResultChannel, so a use count back at one tells a
 * test that the workers have freed their jobs. Child processes are held at known points with
 * marker files: the child announces itself with one file and waits for another. The remaining
 * tests call the spawn, command and environment functions directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "run/verdict.h"
#include "platform/dialogs.h"
#include "platform/posted_message.h"
#include "platform/spawn.h"
#include "run/CCheckThread.h"
#include "run/result_channel.h"
#include "tests/support/test_files.h"

namespace {

// Holds copies of the values, because Qt deletes a posted event once it has been delivered. The
// member order must match the braces in Recorder::event.
struct Received {
    int message;
    std::int32_t wParam;
    std::int32_t row;
    std::uint64_t rowId;
};

// Stands where the view stands: a QObject on the test's (user-interface) thread.
class Recorder : public QObject {
public:
    // Filled by event() and read by the tests without a lock, which holds only while events are
    // delivered on the thread that pumps the loop.
    std::vector<Received> got;

    // Returns the first match, so a duplicate result shows only in got.size(). The pointer leads
    // into the vector and may dangle after the next message arrives; look it up again after
    // pumping events.
    const Received* find(std::uint64_t rowId) const {
        for (const Received& r : got)
            if (r.rowId == rowId) return &r;
        return nullptr;
    }

protected:
    bool event(QEvent* e) override {
        // The type has to be tested before the cast below, which is unchecked. Other events go on
        // to QObject, which needs them for its own work.
        if (e->type() != PostedMessage::eventType()) return QObject::event(e);
        const auto* m = static_cast<PostedMessage*>(e);
        got.push_back({m->message, m->wParam, m->lParam, m->rowId});
        return true;
    }
};

// Runs the event loop until `done` holds. The limit only keeps a broken build from hanging.
bool waitUntil(const std::function<bool()>& done) {
    // A steady clock keeps the limit right even if the system time is changed during the run.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before any events are pumped, so one that already holds returns at
    // once with messages possibly still queued. That is why tests that assert silence call
    // processEvents again afterwards.
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Instructions for the fake checker: key=value pairs, values percent-encoded.
std::string instructions(std::initializer_list<std::pair<const char*, std::string>> keys) {
    std::string out;
    for (const auto& [key, value] : keys) {
        out += key;
        out += '=';
        // The unsigned type matters: a negative char would be undefined in isalnum and would index
        // wrongly in the hex table. Since '=', ';' and '%' are encoded inside values, they stay
        // unambiguous as separators. For example, {"out", "-2\n"} becomes "out=-2%0A;".
        for (unsigned char c : value) {
            if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
                out += static_cast<char>(c);
            } else {
                static const char hex[] = "0123456789ABCDEF";
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        out += ';';
    }
    return out;
}

// The channel is taken by value, so each job owns exactly one reference; the tests rely on that
// when they compare use_count() with 1. The partner string comes first in the checker's argument,
// which is how the instructions get there.
std::unique_ptr<CheckJob> makeJob(std::shared_ptr<ResultChannel> channel, std::string partner, std::int32_t row,
                                  std::uint64_t rowId, std::string checker = FAKE_CHECKER_PATH) {
    auto job = std::make_unique<CheckJob>();
    job->channel = std::move(channel);
    job->partnerUrl = std::move(partner);
    job->ownUrl = "mine.example";
    job->row = row;
    job->rowId = rowId;
    job->checkerPath = std::move(checker);
    job->pauseMs = 0;
    return job;
}

// For UM_CHECK_OK the wParam is 0, for UM_CHECK_FAILED it is the reason. Cases that leave out
// pauseMs run without a pause.
struct VerdictCase {
    const char* name;
    std::string partner;  // instructions for the fake checker
    int message;
    std::int32_t wParam;
    int pauseMs = 0;
};

TEST(CheckWorker, PostsOneResultForItsRowForEachVerdict) {
    // The table pins how output is read: leading blanks, a plus sign, leading zeros and trailing
    // letters do not matter, and standard error counts like standard output. Only 1, -1, -2 and -3
    // have a meaning of their own; other numbers, other text and no output end as unreachable.
    const VerdictCase cases[] = {
        {"linked", instructions({{"out", "1\n"}}), UM_CHECK_OK, 0},
        {"linked with CR LF", instructions({{"out", "1\r\n"}}), UM_CHECK_OK, 0},
        {"not found", instructions({{"out", "-1\n"}}), UM_CHECK_FAILED, REASON_NOT_FOUND},
        {"bad domain after blanks", instructions({{"out", "  -2\n"}}), UM_CHECK_FAILED, REASON_BAD_DOMAIN},
        {"nofollow", instructions({{"out", "-3\n"}}), UM_CHECK_FAILED, REASON_NOFOLLOW},
        {"http status", instructions({{"out", "404\n"}}), UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"no argument", instructions({{"out", "-11\n"}}), UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"no session", instructions({{"out", "-12\n"}}), UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"zero", instructions({{"out", "0\n"}}), UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"nothing printed", instructions({}), UM_CHECK_FAILED, REASON_UNREACHABLE},
        {"start-up failure on stderr",
         instructions({{"err", "1"}, {"out", "Fatal Error: MFC initialization failed\n"}}), UM_CHECK_FAILED,
         REASON_UNREACHABLE},
        {"verdict on stderr", instructions({{"err", "1"}, {"out", "-2\n"}}), UM_CHECK_FAILED, REASON_BAD_DOMAIN},
        {"letters after the one", instructions({{"out", "1abc"}}), UM_CHECK_OK, 0},
        {"plus sign", instructions({{"out", "+1"}}), UM_CHECK_OK, 0},
        {"leading zero", instructions({{"out", "01"}}), UM_CHECK_OK, 0},
        {"verdict in two reads", instructions({{"out", "-2\n"}, {"split", "200"}}), UM_CHECK_FAILED, REASON_BAD_DOMAIN},
        {"two reads with the pause", instructions({{"out", "-3\n"}, {"split", "100"}}), UM_CHECK_FAILED,
         REASON_NOFOLLOW, 500},
        {"long output after the verdict", instructions({{"out", "-3\n"}, {"tail", "300000"}}), UM_CHECK_FAILED,
         REASON_NOFOLLOW},
    };
    // Declared before the channel, which is given its address, so it is destroyed after the test's
    // own channel reference.
    Recorder view;
    auto channel = std::make_shared<ResultChannel>(&view);
    const int n = static_cast<int>(std::size(cases));
    for (int i = 0; i < n; ++i) {
        // Rows and ids differ from each other and from the case's position.
        auto job = makeJob(channel, cases[i].partner, 3 * i + 1, 1000 + i);
        job->pauseMs = cases[i].pauseMs;
        ASSERT_TRUE(CCheckThread::start(std::move(job)));
    }
    // All workers run at once and finish in any order, so results are counted here and matched by
    // row id below.
    ASSERT_TRUE(waitUntil([&] { return static_cast<int>(view.got.size()) >= n; }));
    // Every worker is done with its job once it has freed it; then nothing more can arrive.
    ASSERT_TRUE(waitUntil([&] { return channel.use_count() == 1; }));
    // A message posted just before its job was freed may still be queued. Delivering it now lets
    // the exact count below catch a duplicate.
    QCoreApplication::processEvents();

    EXPECT_EQ(static_cast<int>(view.got.size()), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].name);
        // Case 2, for example, was started with row 7 and id 1002, so a worker that mixed up row,
        // id and position would be noticed.
        const Received* r = view.find(1000 + i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, cases[i].message);
        EXPECT_EQ(r->wParam, cases[i].wParam);
        EXPECT_EQ(r->row, 3 * i + 1);
    }
}

TEST(CheckWorker, ACheckerThatCannotStartIsUnreachableWithoutAMessageBox) {
    TempFolder folder;
    const std::string notExecutable = folder.file("Ostrel");
    // The script would print a valid verdict if it ran, so an unreachable result shows that it did
    // not. Mode 0644 leaves it without an execute bit.
    writeBytes(notExecutable, "#!/bin/sh\necho 1\n");
    ::chmod(notExecutable.c_str(), 0644);
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", folder.file("missing")},
        {"not executable", notExecutable},
        {"a folder", folder.path()},
        {"empty path", ""},
    };
    Recorder view;
    auto channel = std::make_shared<ResultChannel>(&view);
    const int n = static_cast<int>(std::size(cases));
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(CCheckThread::start(makeJob(channel, instructions({{"out", "1\n"}}), i, 50 + i, cases[i].path)));
    ASSERT_TRUE(waitUntil([&] { return static_cast<int>(view.got.size()) >= n; }));

    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].name);
        const Received* r = view.find(50 + i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->message, UM_CHECK_FAILED);
        EXPECT_EQ(r->wParam, REASON_UNREACHABLE);
        EXPECT_EQ(r->row, i);
    }
    // The posted result is the only report of the failure; no dialog text may have been recorded.
    EXPECT_TRUE(Dialogs::testing::shownTexts().isEmpty());
}

TEST(CheckWorker, TheArgumentArrivesWholeAndUnchanged) {
    TempFolder folder;
    const std::string echo = folder.file("argument");
    // Shell characters, quotes, blanks, backslashes and backquotes, far past any command-line limit.
    const std::string special = "&|;$()'\" \t<>*?~!#\\`{}[]%^";
    std::string own;
    while (own.size() < 5000) own += special + "http://www.example.com/a b?c=d&e=f ";
    // The special characters are appended unencoded, since percent-encoding them would hide the
    // very thing under test.
    const std::string partner = instructions({{"echo", echo}, {"out", "1\n"}}) + special;

    Recorder view;
    auto channel = std::make_shared<ResultChannel>(&view);
    auto job = makeJob(channel, partner, 7, 77);
    job->ownUrl = own;
    ASSERT_TRUE(CCheckThread::start(std::move(job)));
    ASSERT_TRUE(waitUntil([&] { return !view.got.empty(); }));

    // Partner and own URL travel as one argument joined by a backquote. Both halves contain
    // backquotes too, so this compares the whole argument byte for byte.
    EXPECT_EQ(readBytes(echo), partner + "`" + own);
    EXPECT_EQ(view.got[0].message, UM_CHECK_OK);
    EXPECT_EQ(view.got[0].row, 7);
}

TEST(CheckWorker, EachWorkerFinishesOnItsOwnChild) {
    TempFolder folder;
    // A child creates its "started" file and then waits for its gate file to exist, which lets the
    // test fix the order in which the children end.
    const std::string firstGate = folder.file("first-gate"), secondGate = folder.file("second-gate");
    const std::string firstStarted = folder.file("first-started"), secondStarted = folder.file("second-started");
    Recorder view;
    auto channel = std::make_shared<ResultChannel>(&view);
    // The first child stays until after the second has ended; the second worker must not wait for it.
    ASSERT_TRUE(CCheckThread::start(
        makeJob(channel, instructions({{"started", firstStarted}, {"wait", firstGate}, {"out", "-1\n"}}), 0, 1)));
    ASSERT_TRUE(CCheckThread::start(
        makeJob(channel, instructions({{"started", secondStarted}, {"wait", secondGate}, {"out", "1\n"}}), 1, 2)));
    // Both children must be alive before a gate opens; otherwise they might never overlap and the
    // test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return fileExists(firstStarted) && fileExists(secondStarted); }));

    writeBytes(secondGate, "");
    ASSERT_TRUE(waitUntil([&] { return view.find(2) != nullptr; }));
    // The first child is still held at its gate, so a result for it now could not come from its
    // own output.
    EXPECT_EQ(view.find(1), nullptr);
    EXPECT_EQ(view.find(2)->message, UM_CHECK_OK);

    writeBytes(firstGate, "");
    ASSERT_TRUE(waitUntil([&] { return view.find(1) != nullptr; }));
    EXPECT_EQ(view.find(1)->wParam, REASON_NOT_FOUND);
    // Both jobs must be gone before the view and the folder are destroyed at the end of the test.
    ASSERT_TRUE(waitUntil([&] { return channel.use_count() == 1; }));
}

TEST(Spawn, TheChildHoldsNoDescriptorButStdioAndItsOwnPipe) {
    TempFolder folder;
    const std::string gate = folder.file("gate"), started = folder.file("started"), fds = folder.file("fds");
    // Another worker's pipe as it would be if it lacked close-on-exec.
    int other[2];
    // Plain pipe() sets no close-on-exec flag, so both ends would pass into a child that does not
    // close them itself.
    ASSERT_EQ(::pipe(other), 0);

    const auto child =
        spawnWithPipe(FAKE_CHECKER_PATH, {instructions({{"started", started}, {"fds", fds}, {"wait", gate}})});
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE(waitUntil([&] { return fileExists(started); }));

    // While the child runs, the other pipe ends as soon as this process lets go of its write end.
    ::close(other[1]);
    ::fcntl(other[0], F_SETFL, O_NONBLOCK);
    char byte;
    // Zero means end of file, which comes only when no process holds the write end. If the child
    // held it, the non-blocking read would return -1; a blocking one would hang, because the child
    // is itself waiting for the gate.
    EXPECT_EQ(::read(other[0], &byte, 1), 0) << "the child holds another pipe's write end";
    ::close(other[0]);

    // Read while the child still waits at its gate, so the test relies on the list being written
    // before the "started" file appears.
    std::istringstream listed(readBytes(fds));
    std::set<int> open;
    for (int fd; listed >> fd;) open.insert(fd);
    // Standard input may be open or closed; only output and error are required.
    EXPECT_TRUE(open.count(STDOUT_FILENO) && open.count(STDERR_FILENO));
    for (int fd : open) EXPECT_LE(fd, STDERR_FILENO) << "descriptor " << fd << " leaked into the child";

    // The gate opens before the pipe is drained, since the read would otherwise wait for a child
    // that is waiting for the gate. Reading to the end lets the child finish writing before it is
    // reaped.
    writeBytes(gate, "");
    char buffer[64];
    while (::read(child->outFd, buffer, sizeof buffer) > 0) {
    }
    ::close(child->outFd);
    reapChild(child->pid);
}

TEST(RunCommand, KeepsTheStartOfLongOutputAndReapsTheChild) {
    const std::string output =
        CCheckThread::RunCommand(FAKE_CHECKER_PATH, instructions({{"out", "-2\n"}, {"tail", "200000"}}), 0, std::vector<std::string>{});
    // Expects exactly the limit, not merely at most: the output is cut there, while the verdict at
    // its start survives.
    ASSERT_EQ(output.size(), kMaxCheckOutput);
    EXPECT_EQ(output.substr(0, 4), "-2\nx");
    // No child of this process is left, not even a zombie.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // Only -1 with ECHILD means there are no children. A running child would have given 0 and a
    // zombie its process id, including one left by an earlier test in this process.
    EXPECT_EQ(errno, ECHILD);
}

TEST(CheckWorker, AClosedChannelDropsTheResult) {
    Recorder view;
    auto channel = std::make_shared<ResultChannel>(&view);
    channel->close();
    ASSERT_TRUE(CCheckThread::start(makeJob(channel, instructions({{"out", "1\n"}}), 0, 1)));
    // No message will come to wait for, so the freed job is the sign that the worker has finished.
    ASSERT_TRUE(waitUntil([&] { return channel.use_count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.got.empty());
}

TEST(CheckWorker, AWorkerOutlivingItsReceiverTouchesNothing) {
    TempFolder folder;
    const std::string gate = folder.file("gate"), started = folder.file("started");
    auto view = std::make_unique<Recorder>();
    auto channel = std::make_shared<ResultChannel>(view.get());
    ASSERT_TRUE(CCheckThread::start(
        makeJob(channel, instructions({{"started", started}, {"wait", gate}, {"out", "1\n"}}), 0, 1)));
    ASSERT_TRUE(waitUntil([&] { return fileExists(started); }));

    // What the view's destructor does, while the check is in flight.
    channel->close();
    // The channel must be closed first, because it was built on a plain pointer to this object.
    view.reset();
    // Watches the channel without keeping it alive. After the reset below, the job holds the last
    // reference, so expiry means the worker has let go.
    std::weak_ptr<ResultChannel> stillThere = channel;
    channel.reset();

    writeBytes(gate, "");
    ASSERT_TRUE(waitUntil([&] { return stillThere.expired(); }));
    // Would deliver an event still addressed to the destroyed view. There is nothing left to
    // compare; the test passes by getting through this.
    QCoreApplication::processEvents();
}

TEST(CheckThread, AFailedStartFreesTheJobAndPostsNothing) {
    Recorder view;
    auto channel = std::make_shared<ResultChannel>(&view);
    CCheckThread::failStartsForTesting(true);
    const bool started = CCheckThread::start(makeJob(channel, instructions({{"out", "1\n"}}), 0, 1));
    // Switched back before the first assertion, so a failure here cannot make later tests' starts
    // fail.
    CCheckThread::failStartsForTesting(false);

    EXPECT_FALSE(started);
    // Checked without waiting: the job must already be freed when start() returns false.
    EXPECT_EQ(channel.use_count(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.got.empty());
}

}  // namespace

// The checker learns its User-Agent, judging mode, the own URL as typed and whether it reads robots.txt from
// the spawn only: every
// variable is always set, empty when unused, so a stray value in the window's environment cannot stand in.
TEST(CheckerEnvironment, AlwaysSetsEveryVariable) {
    CheckJob job;
    // Compares the whole vector, so the order of the variables is fixed as well as their values.
    EXPECT_EQ(checkerEnvironment(job), (std::vector<std::string>{"OSTREL_USER_AGENT=", "OSTREL_JUDGE=", "OSTREL_OWN_URL=",
                                                                 "OSTREL_ALSO_OWN=", "OSTREL_ANCHORS=", "OSTREL_ROBOTS="}));
    job.userAgent = "Bot/1";
    job.judge = Judge::Link;
    job.ownSite = "https://www.Mine.example/Shop";
    job.alsoOwn = {"old.example", "older.example/home"};
    // The texts are joined with line breaks, so one that contains a break would read as two. It is
    // left out, and its neighbours stay.
    job.anchors = {"我的站", "line\nbreak", "My Site"};
    job.robots = true;
    EXPECT_EQ(checkerEnvironment(job),
              (std::vector<std::string>{"OSTREL_USER_AGENT=Bot/1", "OSTREL_JUDGE=link",
                                        "OSTREL_OWN_URL=https://www.Mine.example/Shop",
                                        "OSTREL_ALSO_OWN=old.example\nolder.example/home",
                                        "OSTREL_ANCHORS=我的站\nMy Site", "OSTREL_ROBOTS=1"}));
    // The explicit length keeps the zero byte in the string. An environment entry ends at its
    // first zero byte, so passing this on would hand over a shortened "a"; the variable is left
    // empty instead.
    job.ownSite = std::string("a\0b", 3);
    EXPECT_EQ(checkerEnvironment(job)[2], "OSTREL_OWN_URL=");
}
