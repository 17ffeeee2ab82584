#include "evidence/robots_txt.h"

#include <algorithm>

#include "corelib/text.h"

namespace {

bool unreserved(unsigned char c) {
    return isAsciiAlpha(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// The product token a user-agent line names: its leading letters, '-' and '_' ("Googlebot/2.1" is
// Googlebot); "*" for the group of every other crawler.
std::string_view productToken(std::string_view value) {
    if (value.starts_with('*')) return "*";
    std::size_t end = 0;
    while (end < value.size() && (isAsciiAlpha(value[end]) || value[end] == '-' || value[end] == '_')) ++end;
    return value.substr(0, end);
}

// Whether `pattern` matches the start of `path` (the whole of it with a final '$'). The positions a
// prefix of the pattern can end at stay sorted; a '*' opens every position from the first on.
bool matches(std::string_view path, std::string_view pattern, std::vector<std::size_t>& positions) {
    const bool anchored = pattern.ends_with('$');
    if (anchored) pattern.remove_suffix(1);
    if (pattern.find('*') == std::string_view::npos) return anchored ? path == pattern : path.starts_with(pattern);
    // Each character that is no wildcard takes one of the path's: a longer pattern cannot match, and
    // with that the work stays within the path's length squared.
    if (static_cast<std::size_t>(std::ranges::count_if(pattern, [](char c) { return c != '*'; })) > path.size())
        return false;
    positions.assign(1, 0);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*') {
            if (i > 0 && pattern[i - 1] == '*') continue;
            const std::size_t first = positions.front();
            positions.resize(path.size() - first + 1);
            for (std::size_t j = 0; j < positions.size(); ++j) positions[j] = first + j;
            continue;
        }
        std::size_t kept = 0;
        for (const std::size_t at : positions)
            if (at < path.size() && path[at] == pattern[i]) positions[kept++] = at + 1;
        if (kept == 0) return false;
        positions.resize(kept);
    }
    return !anchored || positions.back() == path.size();
}

}  // namespace

std::string robotsCanonical(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            const auto decoded =
                static_cast<unsigned char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            if (unreserved(decoded))
                out.push_back(static_cast<char>(decoded));
            else
                appendPercentEscape(out, decoded);
            i += 2;
        } else if (c <= ' ' || c >= 0x7F) {
            appendPercentEscape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

const RobotsRules::Agent* RobotsRules::agentFor(std::string_view agent) const {
    if (m_agents.empty()) return nullptr;
    const auto found = std::ranges::find_if(m_agents, [&](const Agent& a) { return equalsIgnoreCase(a.token, agent); });
    // A crawler that no group names obeys the `*` group.
    if (found == m_agents.end() || !found->named) return &m_agents.front();
    return &*found;
}

bool RobotsRules::allowsEverything() const {
    return std::all_of(m_agents.begin(), m_agents.end(), [](const Agent& agent) {
        return std::all_of(agent.rules.begin(), agent.rules.end(), [](const Rule& rule) { return rule.allow; });
    });
}

RobotsDecision RobotsRules::decide(std::string_view agent, std::string_view pathAndQuery) const {
    RobotsDecision decision;
    const Agent* rules = agentFor(agent);
    if (!rules) return decision;
    std::string path = robotsCanonical(pathAndQuery);
    if (path.empty()) path = "/";
    std::vector<std::size_t> positions;
    std::size_t longest = 0;
    bool matched = false;
    for (const Rule& rule : rules->rules) {
        const std::string_view pattern(m_patterns.data() + rule.offset, rule.length);
        // The most octets win; of two as long, Allow.
        const bool better =
            !matched || pattern.size() > longest || (pattern.size() == longest && rule.allow && !decision.allowed);
        if (!better || !matches(path, pattern, positions)) continue;
        matched = true;
        longest = pattern.size();
        decision = {rule.allow, std::string(pattern)};
    }
    return decision;
}

RobotsReader::RobotsReader(std::span<const std::string_view> agents) {
    m_rules.m_agents.push_back({"*"});
    for (const std::string_view agent : agents)
        if (agent != "*") m_rules.m_agents.push_back({lowerAscii(agent)});
    m_group.assign(m_rules.m_agents.size(), false);
}

bool RobotsReader::feed(std::string_view bytes) {
    if (m_full) return false;
    if (bytes.size() > kMaxRobotsBytes - m_taken) {
        bytes = bytes.substr(0, kMaxRobotsBytes - m_taken);
        m_full = true;
    }
    m_taken += bytes.size();
    // Lines end in CR, LF or both; the empty line between CR and LF says nothing.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        const std::string_view piece = bytes.substr(0, end);
        if (m_partial.size() + piece.size() > kMaxRobotsLine) {
            m_partial.clear();
            m_overlong = true;
        } else if (end != std::string_view::npos && m_partial.empty()) {
            if (!m_overlong) line(piece);
        } else {
            m_partial.append(piece);
        }
        if (end == std::string_view::npos) break;
        if (!m_partial.empty() && !m_overlong) line(m_partial);
        m_partial.clear();
        m_overlong = false;
        bytes.remove_prefix(end + 1);
    }
    return !m_full;
}

RobotsRules RobotsReader::finish() {
    // A line cut off at the limit could be a shorter, wider rule than the file wrote.
    if (!m_full && !m_overlong && !m_partial.empty()) line(m_partial);
    m_partial.clear();
    return std::move(m_rules);
}

void RobotsReader::line(std::string_view text) {
    if (m_first && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    m_first = false;
    text = text.substr(0, text.find('#'));
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = trimAsciiSpace(text.substr(0, colon));
    const std::string_view value = trimAsciiSpace(text.substr(colon + 1));
    if (equalsIgnoreCase(key, "user-agent")) {
        // A user-agent line after rules opens a new group; lines before them add to the same one.
        if (m_inRules) m_group.assign(m_group.size(), false);
        m_inRules = false;
        const std::string_view token = productToken(value);
        for (std::size_t i = 0; i < m_rules.m_agents.size(); ++i) {
            RobotsRules::Agent& agent = m_rules.m_agents[i];
            if (token.empty() || !equalsIgnoreCase(agent.token, token)) continue;
            m_group[i] = true;
            agent.named = true;
        }
    } else if (equalsIgnoreCase(key, "allow") || equalsIgnoreCase(key, "disallow")) {
        m_inRules = true;
        // An empty Disallow allows everything, as no rule does.
        if (!value.empty()) addRule(value, equalsIgnoreCase(key, "allow"));
    }
}

void RobotsReader::addRule(std::string_view pattern, bool allow) {
    if (std::ranges::find(m_group, true) == m_group.end()) return;
    const std::string canonical = robotsCanonical(pattern);
    const RobotsRules::Rule rule{static_cast<std::uint32_t>(m_rules.m_patterns.size()),
                                 static_cast<std::uint32_t>(canonical.size()), allow};
    m_rules.m_patterns += canonical;
    // Groups for the same crawler are one group.
    for (std::size_t i = 0; i < m_group.size(); ++i)
        if (m_group[i]) m_rules.m_agents[i].rules.push_back(rule);
}

RobotsRules parseRobotsTxt(std::string_view text, std::span<const std::string_view> agents) {
    RobotsReader reader(agents);
    reader.feed(text);
    return reader.finish();
}

RobotsTxtEvidence robotsVerdict(const RobotsRules& rules, int status, const std::vector<std::string>& paths) {
    RobotsTxtEvidence robots;
    robots.status = status;
    for (const std::string_view agent : kRobotsAgents) {
        for (const std::string& path : paths) {
            RobotsDecision decision = rules.decide(agent, path);
            if (decision.allowed) continue;
            robots.disallowed.emplace_back(agent);
            robots.rules.push_back(std::move(decision.rule));
            break;
        }
    }
    robots.state = robots.disallowed.empty() ? ROBOTS_ALLOWED : ROBOTS_DISALLOWED;
    return robots;
}

std::string robotsTxtText(const RobotsTxtEvidence& robots) {
    const std::string status = "HTTP " + std::to_string(robots.status);
    if (robots.state == ROBOTS_ALLOWED)
        return robots.status / 100 == 2 || robots.status == 0 ? "允许" : "允许 (" + status + ")";
    if (robots.state == ROBOTS_DISALLOWED) {
        std::string text = "禁止: ";
        for (std::size_t i = 0; i < robots.disallowed.size(); ++i) text += (i ? ", " : "") + robots.disallowed[i];
        return text;
    }
    if (robots.state == ROBOTS_UNKNOWN) return "未知 (" + (robots.status ? status : std::string("无法访问")) + ")";
    return {};
}
