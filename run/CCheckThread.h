#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "evidence/judge.h"
#include "run/result_channel.h"

// One dispatched row's check. Made on the user-interface thread, freed by the worker.
struct CheckJob {
    std::shared_ptr<ResultChannel> channel;  // where the result goes
    class CCheckThread* thread = nullptr;    // set by CCheckThread's constructor
    std::string partnerUrl;
    std::string ownUrl;       // already normalised
    std::int32_t row = -1;    // index at dispatch
    std::uint64_t rowId = 0;  // stable identity of the row
    std::string checkerPath;  // copied at dispatch: a worker may outlive the settings
    int pauseMs = 500;        // pause after every successful read
    bool wantEvidence = true; // ask the checker for its evidence record
    std::string userAgent;    // the User-Agent the checker sends; empty for its own
    Judge judge = Judge::Text;  // how the checker makes a read page's verdict
    std::string ownSite;        // the own URL as the user typed it, for the page's links
    std::vector<std::string> alsoOwn;  // other own URLs whose links count (old domains)
    std::vector<std::string> anchors;  // agreed anchor texts; empty: any
    bool robots = false;               // the record says what the partner server's robots.txt says
};

// A job for one dispatched row; pauseMs and wantEvidence keep their defaults until the caller sets them.
std::unique_ptr<CheckJob> makeCheckJob(std::shared_ptr<ResultChannel> channel, std::int32_t row, std::uint64_t rowId,
                                       std::string partnerUrl, std::string ownUrl, std::string checkerPath);

// At most this much of a checker's output is kept; the verdict stands at its start.
inline constexpr std::size_t kMaxCheckOutput = 4096;
// The checker's evidence record is kept up to this size; a longer one is dropped whole.
inline constexpr std::size_t kMaxEvidence = 1 << 20;

// A worker thread that runs the checker for one row and posts exactly one result message.
class CCheckThread {
public:
    explicit CCheckThread(CheckJob* job);

    std::int32_t row = -1;

    // Builds partner + "`" + own, runs the checker, reads and maps its verdict, posts the result.
    // Returns 1.
    int RunCheck(CheckJob* job);

    // Runs the checker with `argument` as its one argument (no shell) and returns what it wrote to
    // standard output and error until it closed them, at most kMaxCheckOutput bytes. Pauses
    // `pauseMs` after every successful read. Empty when the checker cannot be started.
    // `environment` holds "NAME=value" entries the checker gets beside the caller's (checkerEnvironment).
    static std::string RunCommand(const std::string& checkerPath, const std::string& argument, int pauseMs,
                                  const std::vector<std::string>& environment, std::string* evidence = nullptr);

    // Starts a detached worker running CheckThreadProc(job). False when no thread can be started;
    // the job is then freed and nothing else happens. Otherwise the worker frees the job and its
    // thread object when it is done.
    static bool start(std::unique_ptr<CheckJob> job);

    // While set, start() fails as if no thread could be made (for tests of the caller).
    static void failStartsForTesting(bool fail);
};

// What a job tells its checker through the environment: its User-Agent, how it judges, the own URL as typed,
// whether it reads robots.txt.
std::vector<std::string> checkerEnvironment(const CheckJob& job);

// The worker's body: RunCheck, then free the job and the thread object. Returns 0.
unsigned CheckThreadProc(CheckJob* job);
