/*
 * Keeps the code, label and description of the outcome kinds in one table and converts between an
 * outcome, its stored code and its displayed text. Lookups by kind index the table directly, while
 * reading a code back scans the rows. HttpStatus and Blocked are the kinds that can carry a status
 * number, so writing and parsing a code both ask hasStatus. The other functions classify outcomes
 * and raw statuses.
 */
#include "evidence/outcome.h"

#include <array>
#include <charconv>

namespace {

struct Row {
    OutcomeKind kind;
    std::string_view code;
    std::string_view label;
    std::string_view description;
};

// One row a kind, in the enum's order.
constexpr std::array<Row, 20> kTable{{
    {OutcomeKind::None, "", "", ""},
    {OutcomeKind::Linked, "linked", "有链接", "页面已读取，链接存在"},
    {OutcomeKind::Nofollow, "nofollow", "nofollow", "页面已读取，链接带 nofollow"},
    {OutcomeKind::TextOnly, "text-only", "仅文本", "页面已读取，我的网址只以文本出现，不是链接"},
    {OutcomeKind::Missing, "missing", "无链接", "页面已读取，没有指向我的网址的链接"},
    {OutcomeKind::DnsNotFound, "dns-not-found", "域名不存在", "无法访问: 域名不存在，或不是可解析的域名"},
    {OutcomeKind::DnsFailed, "dns-failed", "DNS 失败", "无法访问: 域名解析暂时失败（重试后仍失败）"},
    {OutcomeKind::Refused, "refused", "连接被拒", "无法访问: 对方服务器拒绝连接"},
    {OutcomeKind::ConnectTimeout, "connect-timeout", "连接超时", "无法访问: 在限定时间内连不上对方服务器"},
    {OutcomeKind::Tls, "tls", "TLS 失败", "无法访问: TLS 握手或证书校验失败"},
    {OutcomeKind::Reset, "reset", "连接重置", "无法访问: 对方中途断开了连接"},
    {OutcomeKind::Stalled, "stalled", "无响应", "无法访问: 长时间没有收到任何数据"},
    {OutcomeKind::TimedOut, "timeout", "超时", "无法访问: 超过了一次检查的总时限"},
    {OutcomeKind::TooLarge, "too-large", "过大", "无法访问: 回复过大，无法读取"},
    {OutcomeKind::TooManyRedirects, "too-many-redirects", "跳转过多", "无法访问: 跳转次数超过上限"},
    {OutcomeKind::HttpStatus, "http", "HTTP", "无法访问: 服务器回复的状态不是页面"},
    {OutcomeKind::Blocked, "blocked", "被拦截", "无法访问: 被对方拦截（拒绝访问、请求过多或人机验证）"},
    {OutcomeKind::BadUrl, "bad-url", "网址无效", "无法访问: 无法从这个网址发出请求"},
    {OutcomeKind::Error, "error", "检查出错", "检查本身出错（无法建立会话或内存不足）"},
    {OutcomeKind::BadReply, "bad-reply", "回复无效", "无法访问: 服务器的回复不是可读的 HTTP"},
}};

// The enum value is the index and nothing checks it, so a new kind needs its row at the same
// position and a larger array size.
const Row& rowOf(OutcomeKind kind) { return kTable[static_cast<std::size_t>(kind)]; }

bool hasStatus(OutcomeKind kind) { return kind == OutcomeKind::HttpStatus || kind == OutcomeKind::Blocked; }

}  // namespace

std::string outcomeCode(Outcome outcome) {
    std::string code(rowOf(outcome.kind).code);
    // A status of 0 adds no suffix: Blocked with 429 gives "blocked-429", with 0 just "blocked".
    if (hasStatus(outcome.kind) && outcome.status > 0) code += "-" + std::to_string(outcome.status);
    return code;
}

Outcome outcomeFromCode(std::string_view code) {
    if (code.empty()) return {};
    for (const Row& row : kTable) {
        // The None row has an empty code, which every string starts with, so it must be skipped. A
        // prefix match alone does not settle the row; the rest of the code is tested below.
        if (row.code.empty() || !code.starts_with(row.code)) continue;
        const std::string_view rest = code.substr(row.code.size());
        if (rest.empty()) return {row.kind, 0};
        // The rest must be a dash and three characters, as in "-404"; "linked-404" fails because
        // Linked carries no status.
        if (!hasStatus(row.kind) || rest.size() != 4 || rest[0] != '-') continue;
        int status = 0;
        const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), status);
        // The whole rest must be digits worth at least 100: "http-4x4" stops early, "http-099"
        // yields 99, and both end as None.
        if (error == std::errc() && end == rest.data() + rest.size() && status >= 100) return {row.kind, status};
    }
    return {};
}

std::string outcomeLabel(Outcome outcome) {
    const Row& row = rowOf(outcome.kind);
    if (outcome.kind == OutcomeKind::HttpStatus) return "HTTP " + std::to_string(outcome.status);
    if (outcome.kind == OutcomeKind::Blocked && outcome.status > 0)
        return std::string(row.label) + " (" + std::to_string(outcome.status) + ")";
    return std::string(row.label);
}

std::string_view outcomeDescription(OutcomeKind kind) { return rowOf(kind).description; }

bool pageWasRead(Outcome outcome) {
    switch (outcome.kind) {
        case OutcomeKind::Linked:
        case OutcomeKind::Nofollow:
        case OutcomeKind::TextOnly:
        case OutcomeKind::Missing:
            return true;
        default:
            return false;
    }
}

// Nofollow does not count here, although pageWasRead accepts it.
bool linkFound(Outcome outcome) { return outcome.kind == OutcomeKind::Linked; }

Outcome statusOutcome(int status) {
    // The caller must already know that the status is no page, since even 200 would become
    // HttpStatus here.
    if (status == 403 || status == 429 || status == 503) return {OutcomeKind::Blocked, status};
    return {OutcomeKind::HttpStatus, status};
}
