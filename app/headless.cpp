#include "app/headless.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>

#include "app/messages.h"
#include "corelib/CCore.h"
#include "corelib/text.h"
#include "list/clean.h"
#include "corelib/file_write.h"
#include "list/export.h"
#include "list/import.h"
#include "list/report.h"
#include "platform/posted_message.h"
#include "run/CCheckThread.h"
#include "run/active_checks.h"
#include "run/dispatch.h"
#include "run/result_channel.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSigint(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// A refill walks a window of this many rows, not the whole list: with a walk per report, whole-list
// walks would make a long run quadratic. Nothing but this run changes the rows meanwhile, so rows
// above the window, which have no pending row left, never get one again.
constexpr size_t kWindowRows = 256;

// Drives one run without a window: a slot is refilled as soon as its check reports.
class HeadlessRun : public QObject {
public:
    HeadlessRun(UrlList& list, int threads, std::string checkerPath, bool wantEvidence)
        : m_list(list), m_threads(threads), m_checkerPath(std::move(checkerPath)), m_wantEvidence(wantEvidence),
          m_channel(std::make_shared<ResultChannel>(this)) {}
    ~HeadlessRun() override { m_channel->close(); }

    // Returns false when it was interrupted.
    bool run() {
        for (const UrlRow& row : m_list.rows) m_total += row.pending();
        m_clock.start();
        QTimer progress;
        if (::isatty(STDERR_FILENO)) {
            connect(&progress, &QTimer::timeout, this, [this] { drawProgress(); });
            progress.start(200);
        }
        QSocketNotifier interrupts(g_signalPipe[0], QSocketNotifier::Read);
        connect(&interrupts, &QSocketNotifier::activated, this, [this] { onInterrupt(); });
        dispatch();
        if (!finished()) m_loop.exec();
        if (progress.isActive()) std::fputs("\r\033[K", stderr);
        return !m_interrupted;
    }
    double seconds() const { return m_clock.elapsed() / 1000.0; }

protected:
    bool event(QEvent* e) override {
        if (e->type() != PostedMessage::eventType()) return QObject::event(e);
        const auto* m = static_cast<PostedMessage*>(e);
        applyCheckResult(m_list, m->lParam, m->rowId, m->message, m->wParam, m->payload);
        --m_inFlight;
        --activeChecks();
        ++m_done;
        if (!m_stopping) dispatch();
        if (finished()) m_loop.quit();
        return true;
    }

private:
    // The lowest-indexed pending rows, walked window by window from the first that may hold one. The
    // window's rows move into a list of their own for the walk and straight back.
    void dispatch() {
        int freeSlots = m_threads - m_inFlight;
        auto& rows = m_list.rows;
        for (; m_first < rows.size(); m_first += kWindowRows) {
            const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(m_first);
            const auto end = rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), m_first + kWindowRows));
            m_window.rows.assign(std::make_move_iterator(begin), std::make_move_iterator(end));
            int handed = 0;
            const int pending = dispatchTick(
                m_window, freeSlots,
                [this, &handed](int row, std::uint64_t id, const std::string& partner, const std::string& own) {
                    ++handed;
                    startCheck(static_cast<int>(m_first) + row, id, partner, own);
                });
            std::move(m_window.rows.begin(), m_window.rows.end(), begin);
            freeSlots -= handed;
            if (pending > handed) return;  // every slot is taken and this window still has rows
        }
    }
    void startCheck(int row, std::uint64_t id, const std::string& partner, const std::string& own) {
        auto job = makeCheckJob(m_channel, row, id, partner, own, m_checkerPath);
        job->pauseMs = 0;  // nothing paces this mode but the checks themselves
        job->wantEvidence = m_wantEvidence;  // parsing pages costs time: only for a report
        if (!CCheckThread::start(std::move(job))) {
            std::cerr << "Cannot Start New Thread\n";
            return;
        }
        ++m_inFlight;
        ++activeChecks();
    }
    bool finished() const { return m_inFlight == 0 && (m_stopping || m_first >= m_list.rows.size()); }
    void onInterrupt() {
        char buffer[16];
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
        m_interrupted = true;
        if (m_stopping) return m_loop.quit();  // the second Ctrl-C stops waiting
        m_stopping = true;
        std::cerr << "\r\033[Kstopping: waiting for " << m_inFlight << " checks in flight (Ctrl-C again to stop waiting)\n";
        if (finished()) m_loop.quit();
    }
    void drawProgress() const {
        const double elapsed = std::max(0.001, seconds());
        const double rate = m_done / elapsed;
        const int width = 24;
        const int filled = m_total ? static_cast<int>(width * static_cast<double>(m_done) / m_total) : width;
        std::string bar(filled, '#');
        bar.resize(width, '-');
        const int left = rate > 0 ? static_cast<int>((m_total - m_done) / rate) : 0;
        std::fprintf(stderr, "\r\033[K[%s] %d/%d rows  in flight %d  %.1f/s  left %d:%02d", bar.c_str(), m_done, m_total,
                     m_inFlight, rate, left / 60, left % 60);
        std::fflush(stderr);
    }

    UrlList& m_list;
    const int m_threads;
    const std::string m_checkerPath;
    const bool m_wantEvidence;
    std::shared_ptr<ResultChannel> m_channel;
    UrlList m_window;    // rows being walked, for the length of one walk
    size_t m_first = 0;  // the first row that may still be pending
    QEventLoop m_loop;
    QElapsedTimer m_clock;
    int m_inFlight = 0;
    int m_total = 0;
    int m_done = 0;
    bool m_stopping = false;
    bool m_interrupted = false;
};

// "N rows in T s: text count, ..." over the rows as printed.
std::string summaryOf(const UrlList& list, double seconds) {
    std::map<std::string, int> counts;
    for (const UrlRow& row : list.rows) counts[row.result.empty() ? std::string("(unchecked)") : row.result]++;
    char head[64];
    std::snprintf(head, sizeof head, "%d rows in %.1f s:", list.size(), seconds);
    std::string summary = head;
    const char* sep = " ";
    for (const auto& [text, count] : counts) {
        summary += sep + text + " " + std::to_string(count);
        sep = ", ";
    }
    return summary + "\n";
}

// Standard output as the run writes it: a reader that went away (`| head`) ends the output quietly;
// any other failure (a full disk) is told once and ends the command with CHECK_USAGE, after the
// rest of the work is done.
class StandardOutput {
public:
    void write(std::string_view bytes, int& status) {
        if (m_closed) return;
        if (writeAll(STDOUT_FILENO, bytes)) return;
        m_closed = true;
        if (errno == EPIPE) return;
        std::cerr << "Tarnwell check: cannot write to standard output: " << std::strerror(errno) << "\n";
        status = CHECK_USAGE;
    }

private:
    bool m_closed = false;
};

// Writes one output file, or standard output for "-"; a file that cannot be written is told on
// stderr and turns an all-OK status into 1.
void writeOutput(const std::string& path, const std::string& bytes, StandardOutput& out, int& status) {
    if (path == kStandardOutputPath) return out.write(bytes, status);
    if (auto error = writeFileThrough(path, bytes)) {
        std::cerr << "Tarnwell check: cannot write \"" << path << "\": " << *error << "\n";
        if (status == CHECK_ALL_OK) status = CHECK_SOME_INVALID;
    }
}

std::string rowLines(const UrlList& list) {
    std::string lines;
    for (const UrlRow& row : list.rows)
        lines.append(row.number).append(1, ',').append(row.partner).append(1, ',').append(row.own).append(1, ',')
            .append(row.result).append(1, '\n');
    return lines;
}

int check(const CheckCommand& command) {
    if (!FileExists(command.listPath)) {
        std::cerr << "Tarnwell check: cannot read the list \"" << command.listPath
                  << "\": it does not exist or is not a readable file\n";
        return CHECK_USAGE;
    }
    std::string content;
    if (auto error = readWholeFile(command.listPath, content)) {
        std::cerr << "Tarnwell check: cannot read the list \"" << command.listPath << "\": " << *error << "\n";
        return CHECK_USAGE;
    }
    const bool withMyUrl = !command.ownUrl.has_value();
    UrlList list;
    importText(content, ImportOptions{withMyUrl, command.ownUrl.value_or(""), lowerAscii(command.ignoreKeys)}, list);
    if (command.dedupe) removeDuplicateRows(list);

    HeadlessRun run(list, command.threads, CCore::getAppPath() + "Ostrel", !command.reportPath.empty());
    const bool completed = run.run();

    bool anyInvalid = false;
    for (const UrlRow& row : list.rows) anyInvalid |= row.invalid();
    if (command.purge) removeInvalidRows(list);
    int status = completed ? (anyInvalid ? CHECK_SOME_INVALID : CHECK_ALL_OK) : CHECK_INTERRUPTED;
    StandardOutput out;
    bool rowsWanted = command.reportPath != kStandardOutputPath;
    for (const auto& [kind, path] : command.exports) {
        int lines = 0;
        writeOutput(path, exportText(list, kind, withMyUrl, lines), out, status);
        rowsWanted &= path != kStandardOutputPath;
    }
    if (!command.reportPath.empty()) writeOutput(command.reportPath, reportCsv(list), out, status);
    if (rowsWanted) out.write(rowLines(list), status);
    std::cerr << summaryOf(list, run.seconds());
    return status;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 2, argv + argc);
    CheckCommandParse parsed = parseCheckArguments(args);
    if (!parsed.command) {
        std::cerr << "Tarnwell check: " << parsed.error << "\n" << kCheckUsage;
        return CHECK_USAGE;
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return CHECK_USAGE;
    struct sigaction action {};
    action.sa_handler = onSigint;
    ::sigaction(SIGINT, &action, nullptr);
    QCoreApplication app(argc, argv);
    return check(*parsed.command);
}
