#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_store.h"

// What `--notify URL` sends after a run: one JSON object
//     {"text": "...", "lost": [...], "regained": [...], "new": [...], "unreachable": [...]}
// each entry {"partner", "own", "result", "previous" (null for a new pair), "outcome", "failures" (for
// unreachable: checks in a row that could not read the page), "evidence" (the record as a JSON object,
// null when there is none)}. "text" is the paragraph chat webhooks show. Lost and regained speak only
// of pages that were read. On the first run into an empty history (`firstRun`) every pair is new:
// the text gives counts, "first_run" is true and the lists stay empty.
std::string notifyJson(const std::vector<PairChange>& changes, bool firstRun = false);
// "Tarnwell: 2 partners dropped your link (a.example, b.example); 1 regained (c.example); 3 new;
// 1 could not be read (d.example: 3 checks in a row)."
std::string notifySummary(const std::vector<PairChange>& changes, bool firstRun = false);

// How many checks in a row that could not read a pair's page make it worth telling again, by default.
inline constexpr int kNotifyUnreachableAfter = 3;
// The changes a notice tells. A pair that stays unreachable is told when it becomes unreachable (its
// first failed check in a row) and when its failed checks in a row reach `unreachableAfter`, not on
// every run; every other change is told.
std::vector<PairChange> noticeChanges(const std::vector<PairChange>& changes,
                                      int unreachableAfter = kNotifyUnreachableAfter);

struct NotifyLimits {
    long connectMs = 10000;
    long totalMs = 30000;
};

// How a message names the receiver at `url`: its host alone. A webhook's path and query usually hold
// its secret, and messages end up in logs.
std::string notifyReceiver(const std::string& url);

// POSTs `json` to an http or https URL, following no redirect. nullopt when the receiver answered
// 2xx; else why it was not delivered, naming the receiver as notifyReceiver does. Nothing else
// depends on the outcome.
Failure postNotify(const std::string& url, const std::string& json, const NotifyLimits& limits = {});

// `--mail-to`: the same notice as an e-mail through an SMTP server.
struct MailNotice {
    std::string smtpUrl;   // smtp://[user@]host[:port] (STARTTLS when offered) or smtps://[user@]host[:port]
    std::string user;      // for AUTH; a user in smtpUrl counts when this is empty
    std::string password;  // never from the command line: the environment or the scheduled check's settings
    std::string from;
    std::vector<std::string> to;
};

// An address as MAIL FROM, RCPT TO and the headers take it: one @ with text on both sides, no line
// break, space, angle bracket or comma.
bool validMailAddress(std::string_view address);

// Whether `url` is smtp:// or smtps:// with a host; a user before the host is allowed.
bool validSmtpUrl(std::string_view url);

// The whole message (CR LF lines): a subject with the counts, the summary and a line per change as
// UTF-8 text, `reportCsv` attached as tarnwell-report.csv. `date` is the run's end (Unix seconds, UTC).
std::string noticeMail(const std::vector<PairChange>& changes, bool firstRun, const MailNotice& mail,
                       const std::string& reportCsv, std::int64_t date);

// Sends `message` to every recipient at once, within `limits` (a server that stops answering ends it
// too). nullopt when the server accepted it; else why not, with the server's last reply when it gave one.
Failure sendNoticeMail(const MailNotice& mail, const std::string& message, const NotifyLimits& limits = {});

// How messages name the server: its host, never the user in the URL.
std::string mailServer(const std::string& smtpUrl);
