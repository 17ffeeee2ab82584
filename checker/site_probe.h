#pragma once

#include <string>
#include <vector>

#include "evidence/outcome.h"

// What the page download brought back, kept whole so that a check can be documented beyond its
// verdict. Only a final 200 body is read; a failed download keeps no body.
struct Download {
    std::string finalUrl;                // after redirects
    long status = 0;                     // of the final reply; 0 when none arrived
    std::string headers;                 // the final reply's header lines, as received
    std::vector<std::string> redirects;  // the Location of every redirect followed, in order
    std::string body;                    // at most CheckLimits::maxBodyBytes
    bool truncated = false;              // the body reached that cap; what was read is the page
    bool complete = false;               // a final 200 body was read to its end or to the cap
    std::string error;                   // the HTTP library's text for a failed transfer
};

// One check and everything it learnt on the way to its verdict.
struct SiteCheck {
    int probeStatus = 0;  // 0 when no probe was sent, -1 when it failed
    Download download;
    int verdict = 0;
    Outcome outcome;  // why the check ended; set with the verdict
};
