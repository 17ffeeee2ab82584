#include "list/report.h"

#include <algorithm>
#include <string_view>

#include "corelib/csv.h"
#include "corelib/text.h"
#include "evidence/evidence.h"
#include "evidence/judge.h"
#include "list/report_table.h"
#include "list/encoding.h"

namespace {

const char* const kHeader[] = {"序号",   "对方网址", "我的网址", "有效性",   "状态码",    "最终状态码",
                               "最终网址", "跳转",     "链接属性", "rel",      "锚文本",    "仅文本",
                               "页面禁止跟踪", "robots", "robots.txt", "出站链接", "耗时(ms)", "页面大小(字节)", "结果说明", "渲染",
                               "锚文本符合", "匹配网址"};

// The columns of numbers written here (a status of -1 stays a number); any other cell may carry text
// from a page or the list, so none may start a formula.
const std::string_view kNumberColumns[] = {"序号", "状态码", "最终状态码", "出站链接", "耗时(ms)", "页面大小(字节)"};

std::string reportCell(size_t column, std::string cell) {
    if (reportNumberColumn(column)) return cell;
    return spreadsheetText(std::move(cell));
}

// Empty items keep their place: the rel and anchor lists line up link by link.
std::string join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// Whether the row was judged on the page a browser rendered, and when not, why.
std::string renderCell(const Evidence& e) {
    if (e.render == RENDER_SETTLED) return "已渲染";
    if (e.render == RENDER_LIMIT) return "已渲染(超时)";
    if (e.render == RENDER_NO_PAGE) return "渲染超时,按原始页面";
    if (e.render == RENDER_FAILED) return "渲染失败,按原始页面";
    return {};
}

std::vector<std::string> evidenceFields(const Evidence* e, const std::string& ownCell) {
    if (!e) return std::vector<std::string>(std::size(kHeader) - 4);
    // The own URL (or the other one of the user's) the counting link points to.
    const std::string matched = e->links.empty() ? std::string()
                                : countingLink(*e).matched.empty() ? ownCell
                                                                   : countingLink(*e).matched;
    std::vector<std::string> rel, anchors;
    for (const LinkEvidence& link : e->links) {
        rel.push_back(join(link.rel, " "));
        anchors.push_back(link.anchorText);
    }
    std::vector<std::string> robots = e->metaRobots;
    for (const std::string& t : e->metaBaiduspider) robots.push_back("baiduspider:" + t);
    for (const std::string& t : e->xRobotsTag) robots.push_back("x-robots-tag:" + t);
    return {e->probeStatus ? std::to_string(e->probeStatus) : std::string(),
            e->finalStatus ? std::to_string(e->finalStatus) : std::string(),
            e->finalUrl,
            join(e->redirectChain, " -> "),
            linkStanding(*e),
            join(rel, " | "),
            join(anchors, " | "),
            e->textOnly ? "是" : "否",
            e->pageNofollow ? "是" : "否",
            join(robots, " "),
            robotsTxtText(e->robotsTxt),
            std::to_string(e->outboundLinks),
            std::to_string(e->elapsedMs),
            std::to_string(e->pageSize),
            outcomeNote(*e),
            renderCell(*e),
            e->anchorAgreed ? (*e->anchorAgreed ? "是" : "否") : "",
            matched};
}

}  // namespace

std::string reportCsv(const UrlList& list) {
    std::string out = "\xEF\xBB\xBF";
    appendCsvRecord(out, std::vector<std::string>(std::begin(kHeader), std::end(kHeader)));
    for (const UrlRow& row : list.rows) {
        std::vector<std::string> fields = reportFields(row);
        for (size_t i = 0; i < fields.size(); ++i) fields[i] = reportCell(i, std::move(fields[i]));
        appendCsvRecord(out, fields);
    }
    return out;
}

std::vector<std::string> reportHeader() { return {std::begin(kHeader), std::end(kHeader)}; }

std::vector<std::string> reportFields(const UrlRow& row) {
    // Cells may hold GBK bytes; the report is UTF-8 throughout.
    std::vector<std::string> fields = {cellUtf8(row.number), cellUtf8(row.partner), cellUtf8(row.own),
                                       cellUtf8(row.result)};
    for (std::string& f : evidenceFields(row.evidence.get(), fields[2])) fields.push_back(std::move(f));
    return fields;
}

bool reportNumberColumn(std::size_t column) {
    return column < std::size(kHeader) &&
           std::ranges::find(kNumberColumns, std::string_view(kHeader[column])) != std::end(kNumberColumns);
}

ReportFormat reportFormatFor(std::string_view path) {
    // The file's name must be more than its extension: ".json" alone is a hidden file without one.
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const auto endsWith = [name](std::string_view extension) {
        return name.size() > extension.size() &&
               equalsIgnoreCase(name.substr(name.size() - extension.size()), extension);
    };
    if (endsWith(".xlsx")) return ReportFormat::Xlsx;
    if (endsWith(".json")) return ReportFormat::Json;
    return ReportFormat::Csv;
}

std::optional<std::string> reportFor(std::string_view path, const UrlList& list, std::string& bytes) {
    switch (reportFormatFor(path)) {
        case ReportFormat::Xlsx:
            return reportXlsx(list, bytes);
        case ReportFormat::Json:
            bytes = reportJson(list);
            return std::nullopt;
        case ReportFormat::Csv:
            break;
    }
    bytes = reportCsv(list);
    return std::nullopt;
}
