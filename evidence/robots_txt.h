#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// robots.txt as RFC 9309 reads it: groups of user-agent lines and their rules, the longest matching
// pattern decides, Allow wins a tie, `*` matches any run of characters and a final `$` the end.

// The crawlers a partner page is judged for: any crawler without a group of its own, and the two
// search engines whose credit a link exchange is about.
inline constexpr std::array<std::string_view, 3> kRobotsAgents = {"*", "Baiduspider", "Googlebot"};

// A crawler must read at least this much of a file (RFC 9309, 2.5); the rest is not read.
inline constexpr std::size_t kMaxRobotsBytes = 500 * 1024;
// A longer line is no rule a crawler keeps (Google's reader stops at about as many bytes); it is passed over.
inline constexpr std::size_t kMaxRobotsLine = 16 * 1024;

struct RobotsDecision {
    bool allowed = true;
    std::string rule;  // the pattern of the rule that decided, percent escapes folded; empty when none matched
};

// The rules of one robots.txt that concern a fixed set of crawlers; the rest of the file is not kept.
class RobotsRules {
public:
    // What the file says to `agent` (one of those it was read for, in any letter case) about a URL's
    // path with its query ("/a/b?c=d"). An agent it was not read for gets the `*` group.
    RobotsDecision decide(std::string_view agent, std::string_view pathAndQuery) const;
    // No group holds a Disallow: every page is allowed to every crawler, whatever its path.
    bool allowsEverything() const;

private:
    friend class RobotsReader;
    struct Rule {
        std::uint32_t offset;  // into m_patterns
        std::uint32_t length;
        bool allow;
    };
    struct Agent {
        std::string token;   // lower case; "*" for the group every other crawler obeys
        bool named = false;  // some group names it: the `*` group is not its own
        std::vector<Rule> rules = {};
    };
    const Agent* agentFor(std::string_view agent) const;

    std::string m_patterns;  // every kept pattern, one after the other
    std::vector<Agent> m_agents;
};

// Reads a robots.txt as it arrives, line by line, keeping only what concerns `agents` ("*" is always
// among them). Lines it does not know (sitemaps, comments, binary garbage) are passed over.
class RobotsReader {
public:
    explicit RobotsReader(std::span<const std::string_view> agents = kRobotsAgents);

    // Takes the next bytes; false once kMaxRobotsBytes were taken: nothing more is read, and a line
    // cut off there is dropped.
    bool feed(std::string_view bytes);
    RobotsRules finish();

private:
    void line(std::string_view text);
    void addRule(std::string_view pattern, bool allow);

    RobotsRules m_rules;
    std::string m_partial;    // a line whose end has not come yet
    bool m_overlong = false;  // the line coming in is past kMaxRobotsLine
    std::size_t m_taken = 0;
    bool m_full = false;
    bool m_first = true;        // the next bytes are the file's first (a byte-order mark goes)
    bool m_inRules = false;     // the current group's user-agent lines are over
    std::vector<bool> m_group;  // which agents the current group speaks to
};

RobotsRules parseRobotsTxt(std::string_view text, std::span<const std::string_view> agents = kRobotsAgents);

// A URL path (with its query) or a rule's pattern as the two are compared: percent escapes of
// unreserved characters decoded, the others in upper case, bytes outside printable ASCII escaped.
std::string robotsCanonical(std::string_view text);

// What robots.txt said about a partner page, for the crawlers of kRobotsAgents.
inline constexpr std::string_view ROBOTS_ALLOWED = "allowed";        // no rule keeps any of them out
inline constexpr std::string_view ROBOTS_DISALLOWED = "disallowed";  // closed to at least one
inline constexpr std::string_view ROBOTS_UNKNOWN = "unknown";        // the file could not be read (5xx, 429, no reply)

struct RobotsTxtEvidence {
    std::string state;                         // ROBOTS_*; empty when robots.txt was not read
    int status = 0;                            // of the file's final reply; 0 when none came
    std::vector<std::string> disallowed = {};  // the crawlers the page is closed to, as kRobotsAgents names them
    std::vector<std::string> rules = {};       // for each of them, the pattern of the Disallow that closes it

    bool operator==(const RobotsTxtEvidence&) const = default;
};

// What a file's rules say of a page reached at each of `paths` (path with query): closed to a crawler when
// closed at any of them.
RobotsTxtEvidence robotsVerdict(const RobotsRules& rules, int status, const std::vector<std::string>& paths);

// For the report and the tooltip: "允许", "禁止: *, Baiduspider", "未知 (HTTP 503)"; empty when not read.
std::string robotsTxtText(const RobotsTxtEvidence& robots);
