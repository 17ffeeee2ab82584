#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "evidence/judge.h"
#include "list/url_list.h"
#include "run/host_gate.h"

class ResultChannel;
struct CheckJob;

// How a run's checks are made.
struct CheckerSettings {
    std::string checkerPath;   // the checker program, one process per check
    int pauseMs = 500;         // the worker's pause after every read
    bool wantEvidence = true;  // ask the checker for its evidence record
    std::string userAgent;     // the User-Agent the checker sends; empty for its own
    Judge judge = Judge::Text; // how a read page's verdict is made
    std::vector<std::string> alsoOwn = {};  // other own URLs whose links count (old domains)
    std::vector<std::string> anchors = {};  // agreed anchor texts; empty: any
    bool robots = false;  // the evidence says what the partner server's robots.txt says of the page
};

// What a run tells its owner as it goes; any of them may be left empty.
struct RunHooks {
    std::function<void(int row)> rowDispatched = {};         // the row now reads "执行中"
    std::function<void(int inFlight)> inFlightChanged = {};  // after each check started and each result
    std::function<void()> startFailed = {};                  // no worker could be started for a row
    std::function<void(int row)> resultWritten = {};         // a check's result landed in this row
};

// One run over a UrlList: hands pending rows to checks, counts the checks in flight and applies
// their results to their rows by identity. It knows no widget: the window drives it from its tick,
// the headless command from each finished check. Results come back as posted messages to the
// channel's receiver, which hands them to apply().
class CheckRun {
public:
    // Starts one job's check; false when it cannot. The default runs a worker thread and a checker process.
    using Launcher = std::function<bool(std::unique_ptr<CheckJob>)>;

    CheckRun(UrlList& list, std::shared_ptr<ResultChannel> channel, RunHooks hooks = {});

    void setChecker(CheckerSettings settings) { m_checker = std::move(settings); }
    void setLauncher(Launcher launcher) { m_launch = std::move(launcher); }
    // At most this many checks in flight against one host; 0: no limit (hosts that answer 429 or 503
    // are held back all the same).
    void setPerHost(int perHost) { m_gate.setLimit(perHost); }

    // Hands the lowest pending rows to new checks, at most `freeSlots` of them. Returns the pending
    // rows met (those handed out and at most one more); 0 means nothing is left to dispatch.
    int dispatch(int freeSlots);
    // A check's result message. Returns the row written, or -1 when the row is gone.
    int apply(int message, int reason, int row, std::uint64_t rowId, std::shared_ptr<const Evidence> evidence);
    // The rows were replaced or cleaned under the run: the next dispatch walks from the top.
    void rowsChanged() {
        m_firstPending = 0;
        ++m_generation;
    }
    // No more dispatching; the checks in flight still report.
    void stop() { m_stopping = true; }

    bool stopping() const { return m_stopping; }
    int inFlight() const;
    int resultsWritten() const { return m_resultsWritten; }
    // Nothing in flight, and stopped or nothing left to dispatch.
    bool finished() const { return inFlight() == 0 && (m_stopping || !m_moreToDispatch); }

private:
    void start(int row, std::uint64_t rowId, const std::string& partner, const std::string& own);

    UrlList& m_list;
    std::shared_ptr<ResultChannel> m_channel;
    RunHooks m_hooks;
    CheckerSettings m_checker;
    Launcher m_launch;
    std::size_t m_firstPending = 0;  // no row above it is pending
    unsigned m_generation = 0;       // counts rowsChanged(), which a modal box inside a dispatch may call
    HostGate m_gate;
    // The host and gate ticket of each row in flight, by row identity.
    std::unordered_map<std::uint64_t, std::pair<std::string, HostGate::Ticket>> m_hostOf;
    bool m_moreToDispatch = true;
    bool m_stopping = false;
    int m_resultsWritten = 0;
};
