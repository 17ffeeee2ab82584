// The window's check run, driven offscreen the way a user drives it: the list is imported through the
// panel, Start is pressed, and the run is timed from the press to the last result. Prints key=value
// lines for bench_run.py.
//
// Usage: bench_run LIST OWN_URL THREADS [--window SECONDS] [--checker PATH] [--engine]
//   --window  stop the run (as the Stop button does) after this many seconds instead of waiting for
//             the last result; for long lists, where only the ticks' cost is of interest
//   --engine  check on the built-in engine (as `Tarnwell --engine` does) instead of one checker a row
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/CMainFrame.h"
#include "platform/messages.h"
#include "app/CSandelView.h"
#include "panel/CPanelBar.h"
#include "panel/CRunPanelDlg.h"
#include "panel/RunSettings.h"
#include "platform/posted_message.h"
#include "run/active_checks.h"
#include "run/dispatch.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system time of this process, all its threads, no children (the checkers are children).
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// CPU time of the calling thread: what a tick costs, without the time other threads took the core.
double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Times the view's handling of every run tick and counts the results it applies.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::vector<double> tickMs;     // elapsed
    std::vector<double> tickCpuMs;  // the user-interface thread's CPU
    int results = 0;
    bool measuring = false;
    std::function<void()> afterResult;
    // When set, each check's time from its dispatching tick to its result (a walk per tick: short
    // lists only).
    const UrlList* followed = nullptr;
    std::unordered_map<std::uint64_t, Clock::time_point> dispatchedAt;
    std::vector<double> checkMs;

    // The longest single event handled, with its own CPU: tells work on this thread from waiting.
    struct Slowest {
        double ms = 0, cpuMs = 0;
        int type = 0, message = 0;
        std::string receiver;
    } slowest;
    double mostCpuMs = 0;  // the most CPU one event took, events it sent inside it included
    bool notify(QObject* receiver, QEvent* e) override {
        if (!measuring) return QApplication::notify(receiver, e);
        const int type = e->type();
        const int message = type == PostedMessage::eventType() ? static_cast<PostedMessage*>(e)->message : 0;
        const char* receiverClass = receiver->metaObject()->className();  // it may go while handling
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        const bool handled = QApplication::notify(receiver, e);
        const double cpuMs = threadCpuMs() - cpuStart;
        if (const double ms = seconds(Clock::now() - start) * 1000; ms > slowest.ms)
            slowest = {ms, cpuMs, type, message, receiverClass};
        mostCpuMs = std::max(mostCpuMs, cpuMs);
        if (type != PostedMessage::eventType()) return handled;
        if (message == UM_RUN_TICK) {
            tickMs.push_back(seconds(Clock::now() - start) * 1000);
            tickCpuMs.push_back(threadCpuMs() - cpuStart);
            if (followed)
                for (const UrlRow& row : followed->rows)
                    if (row.result == TEXT_RUNNING) dispatchedAt.emplace(row.id, start);
        }
        if ((message == UM_CHECK_OK || message == UM_CHECK_FAILED) && afterResult) {
            if (auto at = dispatchedAt.find(static_cast<PostedMessage*>(e)->rowId); at != dispatchedAt.end())
                checkMs.push_back(seconds(Clock::now() - at->second) * 1000);
            ++results;
            afterResult();
        }
        return handled;
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * (values.size() - 1) + 0.5)];
}

void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_run LIST OWN_URL THREADS [--window SECONDS] [--checker PATH]\n");
        return 2;
    }
    const std::string listPath = argv[1], ownUrl = argv[2], threads = argv[3];
    double window = 0;
    std::string checker = OSTREL_PATH;
    bool engine = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--engine") engine = true;
        if (arg == "--window" && i + 1 < argc) window = std::atof(argv[++i]);
        if (arg == "--checker" && i + 1 < argc) checker = argv[++i];
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TimingApplication app(argc, argv);
    // The panel loads and saves the settings: keep the user's own out of it.
    QTemporaryDir settings;
    ::setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
    // The run's checks go into a history of this benchmark's own, not the user's.
    ::setenv("XDG_DATA_HOME", (settings.path() + "/data").toLocal8Bit().constData(), 1);

    CMainFrame frame;
    frame.show();
    runSettings().checkerPath = checker;
    runSettings().engineThisSession = engine;
    CRunPanelDlg* panel = frame.sideBar()->panel();
    auto edit = [&](int id) { return static_cast<QLineEdit*>(panel->control(id)); };
    auto button = [&](int id) { return static_cast<QPushButton*>(panel->control(id)); };

    const auto importStart = Clock::now();
    edit(1009)->setText(QString::fromLocal8Bit(listPath.c_str()));
    edit(1017)->setText(QString::fromLocal8Bit(ownUrl.c_str()));
    button(1010)->click();
    waitUntil([&] { return button(1010)->isEnabled(); });
    UrlList& list = frame.activeView()->rows();
    const int rows = list.size();
    std::printf("rows=%d\nimport_ms=%.1f\n", rows, seconds(Clock::now() - importStart) * 1000);

    // A tick that finds nothing left to dispatch walks every row: its cost alone.
    UrlList checked = list;
    for (UrlRow& row : checked.rows) row.result = "OK";
    std::vector<double> walks;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        dispatchTick(checked, 30, [](int, std::uint64_t, const std::string&, const std::string&) {});
        walks.push_back(seconds(Clock::now() - start) * 1000);
    }
    std::printf("walk_ms_median=%.3f\n", percentile(walks, 0.5));

    edit(1015)->setText(QString::fromStdString(threads));
    QEventLoop loop;
    Clock::time_point end;
    double cpuEnd = 0;
    auto finish = [&] {
        if (end != Clock::time_point()) return;
        end = Clock::now();
        cpuEnd = cpuSeconds();
        loop.quit();
    };
    app.afterResult = [&] {
        if (app.results >= rows) finish();
    };
    if (window > 0) QTimer::singleShot(static_cast<int>(window * 1000), &loop, finish);
    if (window <= 0) app.followed = &list;

    // The longest the event loop went without running a 5 ms timer: what a user waits for a repaint or a click.
    QTimer heartbeat;
    Clock::time_point lastBeat = Clock::now(), start;
    double longestGapMs = 0, longestGapEnd = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (seconds(now - lastBeat) * 1000 > longestGapMs) {
            longestGapMs = seconds(now - lastBeat) * 1000;
            longestGapEnd = seconds(now - start);
        }
        lastBeat = now;
    });
    heartbeat.start(5);

    const double cpuStart = cpuSeconds();
    start = Clock::now();
    lastBeat = start;
    app.measuring = true;
    button(1003)->click();  // Start
    loop.exec();
    app.measuring = false;
    heartbeat.stop();
    const int resultsInRun = app.results;
    const std::vector<double> ticks = app.tickMs;
    const std::vector<double> tickCpu = app.tickCpuMs;
    if (panel->running()) button(1003)->click();  // Stop

    double tickTotal = 0;
    for (double t : ticks) tickTotal += t;
    std::printf("run_s=%.3f\nresults=%d\ncpu_s=%.3f\nloop_gap_ms_max=%.1f\nloop_gap_end_s=%.3f\n",
                seconds(end - start), resultsInRun, cpuEnd - cpuStart, longestGapMs, longestGapEnd);
    std::printf("slowest_event_ms=%.1f\nslowest_event_cpu_ms=%.1f\nslowest_event_type=%d\nslowest_event_message=%d\n",
                app.slowest.ms, app.slowest.cpuMs, app.slowest.type, app.slowest.message);
    std::printf("event_cpu_ms_max=%.1f\n", app.mostCpuMs);
    std::fprintf(stderr, "slowest event: %s\n", app.slowest.receiver.c_str());
    std::printf("ticks=%zu\ntick_ms_median=%.3f\ntick_ms_p90=%.3f\ntick_ms_max=%.3f\ntick_ms_total=%.1f\n",
                ticks.size(), percentile(ticks, 0.5), percentile(ticks, 0.9),
                ticks.empty() ? 0 : *std::max_element(ticks.begin(), ticks.end()), tickTotal);
    const std::vector<double>& checks = app.checkMs;
    const auto inTwoTicks = std::count_if(checks.begin(), checks.end(), [](double ms) { return ms < 1000; });
    std::printf("check_ms_median=%.1f\ncheck_ms_p90=%.1f\ncheck_ms_max=%.1f\nchecks_within_two_ticks=%ld\n",
                percentile(checks, 0.5), percentile(checks, 0.9),
                checks.empty() ? 0 : *std::max_element(checks.begin(), checks.end()), static_cast<long>(inTwoTicks));
    std::printf("tick_cpu_ms_median=%.3f\ntick_cpu_ms_p90=%.3f\ntick_cpu_ms_max=%.3f\n", percentile(tickCpu, 0.5),
                percentile(tickCpu, 0.9), tickCpu.empty() ? 0 : *std::max_element(tickCpu.begin(), tickCpu.end()));
    std::fflush(stdout);

    // Checks still in flight report before the windows go, so no worker outlives them.
    app.afterResult = nullptr;
    waitUntil([] { return activeChecks().load() == 0; });
    return 0;
}
