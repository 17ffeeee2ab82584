#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence.h"
#include "evidence/judge.h"
#include "render/renderer.h"

// When a check also renders the page in the browser.
enum class RenderMode {
    Never,
    Missing,  // only pages that were read and did not hold the own URL
    Always,   // every page that was read is judged on its rendered HTML
};
std::optional<RenderMode> renderModeFromName(std::string_view name);
const char* renderModeName(RenderMode mode);

// A rendered page judged by the same rules as a raw one.
struct RenderedJudgement {
    bool judged = false;  // false: the render gave no page, the raw result stands
    int verdict = 0;      // the checker's code, when judged
    Evidence evidence;    // the rendered page's, or the raw one marked with why the render gave none
};

// What a rendered page is judged by beyond the own URL, as the raw check was.
struct RenderJudging {
    Judge judge = Judge::Text;          // Link: the verdict is the links' judgement, as a checker gives it
    std::vector<std::string> alsoOwn;   // other own URLs whose links count
    std::vector<std::string> anchors;   // the agreed anchor texts; empty: any
};

// `raw` is the raw check's evidence (may be null); `ownUrl` the searched form, as the checker gets it;
// `ownSite` the own URL as typed, which the page's links are matched against (empty: ownUrl).
RenderedJudgement judgeRendered(const RenderResult& rendered, std::string_view ownUrl, const Evidence* raw,
                                std::string_view ownSite = {}, const RenderJudging& judging = {});
