#pragma once

#include <string>
#include <vector>

#include "checker/check_limits.h"

// What the page download brought back, kept whole so that a check can be documented beyond its
// verdict. Only a final 200 body is read; a failed download keeps no body.
struct Download {
    std::string finalUrl;    // after redirects
    long status = 0;         // of the final reply; 0 when none arrived
    std::string headers;     // the final reply's header lines, as received
    std::vector<std::string> redirects;  // the Location of every redirect followed, in order
    std::string body;        // at most CheckLimits::maxBodyBytes
    bool truncated = false;  // the body reached that cap; what was read is the page
    bool complete = false;   // a final 200 body was read to its end or to the cap
    std::string error;       // the HTTP library's text for a failed transfer
};

// One check and everything it learnt on the way to its verdict.
struct SiteCheck {
    std::string host;
    std::string address;  // resolveHost's answer
    int probeStatus = 0;  // 0 when no probe was sent, -1 when it failed
    Download download;
    std::string pageText;
    int verdict = 0;
};

// The session: one HTTP handle, kept with the core object and the current request in process-wide
// slots. Call order: openSession once; checkSite once when it succeeded; releaseAll once in any case.
bool openSession(const CheckLimits& limits = {});
SiteCheck checkSite(const std::string& partnerUrl, const std::string& ownUrl);
// The status of a GET that follows no redirect and never reads the body; -1 when it failed.
int probeStatus(const std::string& partnerUrl);
// The page text of a GET that follows redirects; empty unless the final reply was a 200 that was
// read to its end (or to the body cap). `download` gets the details.
std::string fetchPage(const std::string& partnerUrl, Download& download);
// Releases the current request, then its connection; false when the handle refused to let go.
bool closeRequest();
// Releases the core object, the current request and the session, each only when present.
bool releaseAll();
