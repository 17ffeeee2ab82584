#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Why a check ended: the one table the engine, the renderer, the evidence record, the history, the
// notices and the window all speak. The verdict code stays what the checker prints; this says what
// actually happened, so that a page that could not be read is never taken for a lost link.
enum class OutcomeKind : std::uint8_t {
    None,  // not known: a record from before outcomes were kept, or a check that never ran
    // The page was read.
    Linked,    // a followed link to the own site
    Nofollow,  // the link is there, marked nofollow
    TextOnly,  // the own URL is on the page, but in no link
    Missing,   // the page holds no trace of the own URL
    // The page could not be read.
    DnsNotFound,       // the name does not exist (or no resolver can take it)
    DnsFailed,         // the lookup failed for now, also when asked again
    Refused,           // nothing listens on the port
    ConnectTimeout,    // no connection within the connect time
    Tls,               // the TLS handshake or the certificate failed
    Reset,             // the peer dropped the connection mid-way
    Stalled,           // no byte for the stall time
    TimedOut,          // the check's total time ran out
    TooLarge,          // the reply could not be held (headers over the limit, no memory)
    TooManyRedirects,  // the redirect chain went past its limit
    HttpStatus,        // an HTTP status that is not a page (404, 500, a probe's 302...)
    Blocked,           // 403, 429, 503, or a bot wall's challenge page
    BadUrl,            // the request could not be formed from the cell
    Error,             // the check itself failed (no session, no memory before any request)
    BadReply,          // the server's reply was not HTTP the library could read
};

struct Outcome {
    OutcomeKind kind = OutcomeKind::None;
    int status = 0;  // the HTTP status behind HttpStatus and Blocked (0 for a challenge page)

    bool operator==(const Outcome&) const = default;
};

// The stable name written to records and the history: "linked", "refused", "http-404",
// "blocked-429", "blocked" (a challenge page); empty for None.
std::string outcomeCode(Outcome outcome);
// The reverse of outcomeCode; None for anything it does not know.
Outcome outcomeFromCode(std::string_view code);

// The few words a cell shows: "连接被拒", "超时", "被拦截 (429)", "HTTP 404", "DNS 失败".
std::string outcomeLabel(Outcome outcome);
// A sentence on what happened, for a tooltip.
std::string_view outcomeDescription(OutcomeKind kind);

// Whether the page was read: only then can a link be found, or lost.
bool pageWasRead(Outcome outcome);
// Whether a read page links to the own site (Linked); only then can the link later be lost.
bool linkFound(Outcome outcome);

// The outcome of a status that is not a readable page: Blocked for the statuses bot walls and rate
// limits answer with (403, 429, 503), HttpStatus for the rest.
Outcome statusOutcome(int status);
