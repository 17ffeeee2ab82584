#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "checker/check_limits.h"
#include "corelib/curl_handles.h"
#include "checker/held_body.h"

enum class Mode { Probe, Download };

// A probe reply's body of at most this many bytes, arriving within this time of its headers, is read
// and dropped, so that its connection stays open for the download; a larger or slower one is cut
// off (and its connection closed) as soon as the status is known.
inline constexpr std::size_t PROBE_DRAIN_BYTES = 64 * 1024;
inline constexpr std::chrono::milliseconds PROBE_DRAIN_TIME{1000};

// The state of one request as the HTTP library's callbacks see it: the probe, which stops once the
// status is known, or the download, which follows redirects and keeps a final 200 body.
struct Transfer {
    using Clock = std::chrono::steady_clock;

    Mode mode = Mode::Probe;
    CURL* easy = nullptr;
    HeldBody* body = nullptr;  // the download's; the probe keeps none
    int status = 0;            // of the reply whose headers are coming in
    bool hasLocation = false;
    std::string headers;
    std::vector<std::string> locations;  // each redirect's target, as the replies gave them
    bool stoppedAfterHeaders = false;
    bool truncated = false;
    bool bodyFailed = false;        // memory ran out while the body grew
    bool waitingForBudget = false;  // paused until the engine frees body bytes
    std::optional<Clock::time_point> drainUntil;  // the probe reads and drops its body until then
    std::size_t drained = 0;
    // Where the transfer tells its owner that it paused or began to drain; when it cannot, it
    // does neither.
    std::vector<Transfer*>* notices = nullptr;
    // Set from the start of an attempt, and again while a redirect's next hop looks up its name or
    // opens a connection, until the request goes out: a time-out meanwhile is a failed connect.
    // Once a reply is coming in, its bytes may be slow, but the connection is made.
    bool awaitingConnection = true;
    // The engine ended the attempt because the check's total time was used up: no attempt follows.
    bool outOfTime = false;

    void startAttempt(Mode m);

    // The check's working time, one budget for all of its attempts: each runs from the start of its
    // connection (or of its request on a kept one) to its end, not while libcurl queues it for a
    // free connection, and not while it is paused.
    void startClock(Clock::time_point now);
    void pauseClock(Clock::time_point now);
    void resumeClock(Clock::time_point now);
    Clock::duration spent(Clock::time_point now) const;

private:
    bool m_clockStarted = false;
    Clock::duration m_spent{};
    std::optional<Clock::time_point> m_runningSince;
};

// Options that hold for every request the engine sends (time limits, protocols, redirects, the
// request headers, the CA bundle); false when the library refused one.
bool configureRequest(CURL* easy, const CheckLimits& limits, char* errorBuffer, curl_slist* headers);
// Those and the callbacks that hold for every request of a check; false when the library refused one.
bool configureHandle(CURL* easy, const CheckLimits& limits, char* errorBuffer, curl_slist* headers);
// Points the handle at the next request of `t`'s mode, its callbacks at `t`.
bool aimHandle(CURL* easy, Transfer& t);
// Whether the attempt ended before any connection was up: only that is tried again.
bool failedToConnect(CURLcode code, const Transfer& t);
// The fixed request headers, each added unless the list already holds one of that name; a
// `userAgent` given takes the place of the fixed one.
bool addRequestHeaders(SlistHandle& list, const std::string& userAgent = {});
