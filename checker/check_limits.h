#pragma once

#include <chrono>
#include <cstddef>

// The fixed limits of one check. The shipped program always uses these defaults; tests shorten them
// through this struct to reach the time-out paths quickly.
struct CheckLimits {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds connectRetryDelay{1000};
    int connectRetries = 3;
    // A request that receives no byte for this long fails.
    std::chrono::seconds stallTimeout{30};
    // No check works longer than this, however slowly its bytes keep coming: its probe, its download
    // and every attempt again share it. Time spent queued for a connection, paused for the body
    // budget or waiting to try again does not count.
    std::chrono::milliseconds totalTimeout{120000};
    // The download keeps at most this much body; the page is what was read up to there.
    std::size_t maxBodyBytes = 32u << 20;
    long maxRedirects = 10;
    // A partner server's robots.txt: its one request gets this long in all, queueing for a connection
    // included, and follows at most five redirects (RFC 9309, 2.3.1.2). The checks of that server
    // wait for it.
    std::chrono::milliseconds robotsTimeout{30000};
    long robotsRedirects = 5;
};
