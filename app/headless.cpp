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
#include <map>
#include <optional>

#include "app/engine_launcher.h"
#include "app/from_page.h"
#include "app/headless_history.h"
#include "app/headless_render.h"
#include "checker/ostrel.h"
#include "corelib/CCore.h"
#include "corelib/file_write.h"
#include "list/clean.h"
#include "list/export.h"
#include "list/import.h"
#include "list/report.h"
#include "list/row_kinds.h"
#include "panel/RunSettings.h"
#include "platform/messages.h"
#include "platform/posted_message.h"
#include "run/check_run.h"
#include "run/result_channel.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSigint(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Drives one run without a window: a slot is refilled as soon as its check reports.
class HeadlessRun : public QObject {
public:
    // Without a checker program the checks run in this process, on the engine.
    HeadlessRun(UrlList& list, const CheckCommand& command, CheckerSettings checker)
        : m_list(list),
          m_threads(command.threads),
          m_channel(std::make_shared<ResultChannel>(this)),
          m_run(list, m_channel, RunHooks{.startFailed = [] { std::cerr << "Cannot Start New Thread\n"; }}) {
        m_run.setPerHost(command.perHost);
        if (checker.checkerPath.empty()) {
            EngineOptions options;
            options.userAgent = command.userAgent;
            m_engine = std::make_unique<EngineLauncher>(std::move(options));
            // Every check would end as "no session": say why once, not only by the rows.
            if (const std::string failure = m_engine->failure(); !failure.empty())
                std::cerr << "Tarnwell check: the checks cannot run in this process: " << failure << "\n";
            m_run.setLauncher([this](std::unique_ptr<CheckJob> job) { return m_engine->launch(std::move(job)); });
        }
        m_run.setChecker(std::move(checker));
    }
    ~HeadlessRun() override { m_channel->close(); }

    // Stops the engine's threads and closes its connections: nothing is checked after the run.
    void endEngine() { m_engine.reset(); }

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
        refill();
        if (!m_run.finished()) m_loop.exec();
        if (progress.isActive()) std::fputs("\r\033[K", stderr);
        return !m_interrupted;
    }
    double seconds() const { return m_clock.elapsed() / 1000.0; }

protected:
    bool event(QEvent* e) override {
        if (e->type() != PostedMessage::eventType()) return QObject::event(e);
        const auto* m = static_cast<PostedMessage*>(e);
        m_run.apply(m->message, m->wParam, m->lParam, m->rowId, m->evidence);
        ++m_done;
        refill();
        if (m_run.finished()) m_loop.quit();
        return true;
    }

private:
    void refill() {
        if (!m_run.stopping()) m_run.dispatch(m_threads - m_run.inFlight());
    }
    void onInterrupt() {
        char buffer[16];
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
        m_interrupted = true;
        if (m_run.stopping()) return m_loop.quit();  // the second Ctrl-C stops waiting
        m_run.stop();
        std::cerr << "\r\033[Kstopping: waiting for " << m_run.inFlight()
                  << " checks in flight (Ctrl-C again to stop waiting)\n";
        if (m_run.finished()) m_loop.quit();
    }
    void drawProgress() const {
        const double elapsed = std::max(0.001, seconds());
        const double rate = m_done / elapsed;
        const int width = 24;
        const int filled = m_total ? static_cast<int>(width * static_cast<double>(m_done) / m_total) : width;
        std::string bar(filled, '#');
        bar.resize(width, '-');
        const int left = rate > 0 ? static_cast<int>((m_total - m_done) / rate) : 0;
        std::fprintf(stderr, "\r\033[K[%s] %d/%d rows  in flight %d  %.1f/s  left %d:%02d", bar.c_str(), m_done,
                     m_total, m_run.inFlight(), rate, left / 60, left % 60);
        std::fflush(stderr);
    }

    UrlList& m_list;
    const int m_threads;
    std::shared_ptr<ResultChannel> m_channel;
    CheckRun m_run;
    std::unique_ptr<EngineLauncher> m_engine;
    QEventLoop m_loop;
    QElapsedTimer m_clock;
    int m_total = 0;
    int m_done = 0;
    bool m_interrupted = false;
};

// "N rows in T s: text count, ..." over the rows as printed; for a links page also how many of the
// sites it links to do not link back.
std::string summaryOf(const UrlList& list, double seconds, bool fromPage) {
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
    if (fromPage) {
        // Only a page that was read can show it does not link back; one that could not be read says nothing.
        const auto read = [](const UrlRow& row) {
            if (row.evidence && row.evidence->outcome.kind != OutcomeKind::None)
                return pageWasRead(row.evidence->outcome);
            return row.result == TEXT_NOT_FOUND || row.result == TEXT_NOFOLLOW;
        };
        const auto oneWay = std::count_if(list.rows.begin(), list.rows.end(),
                                          [&](const UrlRow& row) { return row.invalid() && read(row); });
        const auto unreadable = std::count_if(list.rows.begin(), list.rows.end(),
                                              [&](const UrlRow& row) { return row.invalid() && !read(row); });
        summary += "; 单向 " + std::to_string(oneWay);
        if (unreadable) summary += ", 无法访问 " + std::to_string(unreadable);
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

// Writes one output file, or standard output for "-" or a path that reaches it (/dev/stdout); a
// file that cannot be written is told on stderr and turns an all-OK status into 1.
void cannotWrite(const std::string& path, const std::string& reason, int& status) {
    std::cerr << "Tarnwell check: cannot write \"" << path << "\": " << reason << "\n";
    if (status == CHECK_ALL_OK) status = CHECK_SOME_INVALID;
}

void writeOutput(const std::string& path, const std::string& bytes, StandardOutput& out, int& status) {
    if (path == kStandardOutputPath || standardStreamAt(path) == STDOUT_FILENO) return out.write(bytes, status);
    if (auto error = writeFileThrough(path, bytes)) cannotWrite(path, *error, status);
}

// The report in the format its path's extension names; one that cannot be made fails as a write does.
void writeReport(const std::string& path, const UrlList& list, StandardOutput& out, int& status) {
    std::string bytes;
    if (auto error = reportFor(path, list, bytes)) return cannotWrite(path, *error, status);
    writeOutput(path, bytes, out, status);
}

std::string rowLines(const UrlList& list) {
    std::string lines;
    for (const UrlRow& row : list.rows)
        lines.append(row.number)
            .append(1, ',')
            .append(row.partner)
            .append(1, ',')
            .append(row.own)
            .append(1, ',')
            .append(row.result)
            .append(1, '\n');
    return lines;
}

// The rows of a links page: one a site it links to, each checked for the own URL (by default the page's
// site root). Without rows, the exit status to end with, the reason told: 2 when the page cannot be
// read, 0 when it links to no other site.
std::optional<int> loadFromPage(const CheckCommand& command, UrlList& list) {
    PageRead page = readPageLinks(command.fromPage, command.userAgent);
    if (!page.error.empty()) {
        std::cerr << "Tarnwell check: cannot read the page \"" << command.fromPage << "\": " << page.error << "\n";
        return CHECK_USAGE;
    }
    const std::vector<PagePartner> partners = partnersOf(page.links, command.fromPage);
    if (partners.empty()) {
        std::cerr << "Tarnwell check: the page \"" << command.fromPage
                  << "\" links to no other site: nothing to check\n";
        return CHECK_ALL_OK;
    }
    const ImportOptions options{false, command.ownUrl.value_or(siteRootOf(command.fromPage)),
                                ignoreKeysFrom(command.ignoreKeys)};
    importText(partnerLines(partners), options, list);
    return std::nullopt;
}

int check(const CheckCommand& command) {
    // Declared first, so it closes the history file last, while the run and its rows are let go.
    std::optional<RunRecording> recording;
    const bool withMyUrl = !command.ownUrl.has_value() && command.fromPage.empty();
    const ImportOptions options{withMyUrl, command.ownUrl.value_or(""), ignoreKeysFrom(command.ignoreKeys)};
    UrlList list;
    if (!command.fromPage.empty()) {
        if (const auto status = loadFromPage(command, list)) return *status;
    } else if (auto error = loadListFile(command.listPath, options, list)) {
        std::cerr << "Tarnwell check: cannot read the list \"" << command.listPath
                  << "\": " << (error->missing ? "it does not exist or is not a readable file" : error->reason) << "\n";
        return CHECK_USAGE;
    }
    if (command.dedupe) removeDuplicateRows(list);

    // Nothing paces this mode but the checks themselves, and parsing pages costs time: only for a
    // report or the history.
    // Judged by its links, a page's record is made anyway; kept, it tells where the byte search disagrees.
    const bool wantEvidence = !command.reportPath.empty() || !command.noHistory ||
                              command.render != RenderMode::Never || command.judge == Judge::Link;
    HeadlessRun run(list, command,
                    CheckerSettings{command.checkerPath, 0, wantEvidence, command.userAgent, command.judge,
                                    command.alsoOwn, command.anchors, !command.noRobots});
    bool completed = run.run();
    completed = completed && renderRows(command, list, g_signalPipe[0], std::cerr);

    recording.emplace(command, list, std::cerr);
    run.endEngine();
    recording->finish(list, std::cerr);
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
    if (!command.reportPath.empty()) writeReport(command.reportPath, list, out, status);
    if (rowsWanted) out.write(rowLines(list), status);
    std::cerr << summaryOf(list, run.seconds(), !command.fromPage.empty());
    if (const int differ = searchDisagreements(list)) std::cerr << searchDisagreementLine(differ) << "\n";
    return status;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
    std::vector<std::string> args(argv + 2, argv + argc);
    CheckCommandParse parsed = parseCheckArguments(args);
    if (parsed.help) {
        std::cout << kCheckUsage;
        return CHECK_ALL_OK;
    }
    if (!parsed.command) {
        std::cerr << "Tarnwell check: " << parsed.error << "\n" << kCheckUsage;
        return CHECK_USAGE;
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (!startHttpFramework()) {
        std::cerr << "Tarnwell check: the HTTP library cannot start\n";
        return CHECK_USAGE;
    }
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return CHECK_USAGE;
    struct sigaction action {};
    action.sa_handler = onSigint;
    ::sigaction(SIGINT, &action, nullptr);
    // Qt's own dispatcher wakes the loop once for a burst of posted results; the GLib one writes its
    // wake-up descriptor for each. Nothing here needs GLib, and children do not inherit the choice.
    const bool glibChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!glibChosen) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!glibChosen) qunsetenv("QT_NO_GLIB");
    return check(*parsed.command);
}
