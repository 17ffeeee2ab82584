/*
 * Turns what the browser rendered into a link verdict with its evidence. A render without a usable
 * page goes to rawStands(), which keeps the raw check's evidence and notes why. Otherwise
 * linkVerdict() judges the HTML first, its verdict goes into extractEvidence() as the starting
 * outcome, and the evidence that comes back may replace it.
 */
#include "render/rendered_page.h"

#include "checker/link_verdict.h"
#include "checker/page_text.h"
#include "corelib/checker_protocol.h"
#include "corelib/text.h"

// The match is exact, case included; an unknown name gives nullopt, so it cannot pass for Never.
std::optional<RenderMode> renderModeFromName(std::string_view name) {
    if (name == "never") return RenderMode::Never;
    if (name == "missing") return RenderMode::Missing;
    if (name == "always") return RenderMode::Always;
    return std::nullopt;
}

const char* renderModeName(RenderMode mode) {
    switch (mode) {
        case RenderMode::Missing:
            return "missing";
        case RenderMode::Always:
            return "always";
        default:
            return "never";
    }
}

namespace {

Outcome outcomeOfVerdict(int verdict) {
    if (verdict == VERDICT_LINKED) return {OutcomeKind::Linked};
    if (verdict == VERDICT_NOFOLLOW) return {OutcomeKind::Nofollow};
    return {OutcomeKind::Missing};
}

// Without raw evidence the judgement carries default evidence plus the code.
RenderedJudgement rawStands(const Evidence* raw, std::string_view code) {
    RenderedJudgement judgement;
    if (raw) judgement.evidence = *raw;
    judgement.evidence.render = std::string(code);
    judgement.evidence.scriptOnly = false;
    return judgement;
}

}  // namespace

RenderedJudgement judgeRendered(const RenderResult& rendered, std::string_view ownUrl, const Evidence* raw,
                                std::string_view ownSite, const RenderJudging& judging) {
    // Tested before the status: a page that never answered has status 0 and would otherwise be
    // reported as RENDER_FAILED instead of RENDER_NO_PAGE.
    if (rendered.end == RenderEnd::Failed) return rawStands(raw, RENDER_FAILED);
    if (rendered.end == RenderEnd::NoPage) return rawStands(raw, RENDER_NO_PAGE);
    // A page that answers otherwise now than it did to the raw check (blocked, gone) is no page.
    if (rendered.status != 200) return rawStands(raw, RENDER_FAILED);

    RenderedJudgement judgement;
    judgement.judged = true;
    judgement.verdict = linkVerdict(pageTextOf(rendered.html), ownUrl);

    EvidenceInput input;
    input.probeStatus = raw ? raw->probeStatus : rendered.status;
    input.finalStatus = rendered.status;
    input.finalUrl = rendered.finalUrl;
    input.redirectChain = rendered.redirectChain;
    // The browser decoded the page already: what it hands over is UTF-8, whatever the page declared.
    for (const auto& header : rendered.headers)
        if (!equalsIgnoreCase(header.first, "content-type")) input.headers.push_back(header);
    input.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    input.body = rendered.html;
    // Only the evidence prefers ownSite; the verdict above was reached with ownUrl.
    input.ownUrl = std::string(ownSite.empty() ? ownUrl : ownSite);
    input.alsoOwn = judging.alsoOwn;
    input.anchors = judging.anchors;
    input.elapsedMs = rendered.elapsedMs;
    input.outcome = outcomeOfVerdict(judgement.verdict);
    judgement.evidence = extractEvidence(input);
    // Under any other judge, or with evidence that is not judgeable, the linkVerdict() result
    // stands.
    if (judging.judge == Judge::Link && judgeable(judgement.evidence))
        judgement.verdict = verdictOfJudgement(judgement.evidence.outcome.kind);
    judgement.evidence.render = std::string(rendered.end == RenderEnd::Limit ? RENDER_LIMIT : RENDER_SETTLED);
    // True only when rendering brought the first links: none raw and two rendered gives true, one
    // raw and two rendered gives false. Missing raw evidence counts as no links.
    judgement.evidence.scriptOnly = !judgement.evidence.links.empty() && (!raw || raw->links.empty());
    return judgement;
}
