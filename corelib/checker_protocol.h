#pragma once

// What Tarnwell and its checker agree on: the one argument, the verdict codes and the descriptor of
// the evidence record.

// The argument is the partner URL and the own URL joined by this character.
inline constexpr char CHECK_FIELD_SEPARATOR = '`';

// The checker's verdict codes. Any other value is the HTTP status the probe received.
enum : int {
    VERDICT_LINKED = 1,
    VERDICT_NOT_FOUND = -1,
    VERDICT_BAD_DOMAIN = -2,
    VERDICT_NOFOLLOW = -3,
    VERDICT_NO_ARGUMENT = -11,
    VERDICT_NO_SESSION = -12,
};

// The environment variable that names the descriptor the checker writes its evidence record to.
inline constexpr const char* EVIDENCE_FD_VARIABLE = "OSTREL_EVIDENCE_FD";

// The environment variable that gives the checker a User-Agent in place of its own.
inline constexpr const char* USER_AGENT_VARIABLE = "OSTREL_USER_AGENT";

// The environment variable that makes the checker judge a read page by its links ("link"); unset or
// anything else: the byte search.
inline constexpr const char* JUDGE_VARIABLE = "OSTREL_JUDGE";
inline constexpr const char* JUDGE_LINK = "link";

// The environment variable with the own URL as the user typed it: the page's links are matched against
// it (the case of its path counts), while the byte search keeps the argument's normalised one.
inline constexpr const char* OWN_SITE_VARIABLE = "OSTREL_OWN_URL";

// Other own URLs (old domains) whose links count as links to the own site, and the agreed anchor texts:
// one a line. Set by the spawn only, like the others.
inline constexpr const char* ALSO_OWN_VARIABLE = "OSTREL_ALSO_OWN";
inline constexpr const char* ANCHORS_VARIABLE = "OSTREL_ANCHORS";

// The environment variable that makes the checker read the partner server's robots.txt for its evidence
// record ("1"); unset or anything else: it is not asked for.
inline constexpr const char* ROBOTS_VARIABLE = "OSTREL_ROBOTS";
