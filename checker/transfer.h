#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "checker/check_limits.h"
#include "corelib/curl_handles.h"
#include "checker/held_body.h"

enum class Mode { Probe, Download };

// The state of one request as the HTTP library's callbacks see it: the probe, which stops once the
// status is known, or the download, which follows redirects and keeps a final 200 body.
struct Transfer {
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
    // Set from the start of an attempt (and of each redirect hop) until a connection is up, so a
    // time-out can be told apart as a connect failure.
    bool awaitingConnection = true;

    void startAttempt(Mode m);
};

// Options that hold for every request of a check; false when the library refused one.
bool configureHandle(CURL* easy, const CheckLimits& limits, char* errorBuffer, curl_slist* headers);
// Points the handle at the next request of `t`'s mode, its callbacks at `t`.
bool aimHandle(CURL* easy, Transfer& t);
// Whether the attempt ended before any connection was up: only that is tried again.
bool failedToConnect(CURLcode code, const Transfer& t);
// The fixed request headers, each added unless the list already holds one of that name; a
// `userAgent` given takes the place of the fixed one.
bool addRequestHeaders(SlistHandle& list, const std::string& userAgent = {});
