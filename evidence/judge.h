#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "evidence/evidence.h"

// The one rule for what a read page says about the own site, from its links as a browser reads them:
// - Linked: at least one own link (<a href>, <area href>) does not carry rel nofollow (ugc and sponsored
//   are links of their kind, shown as such in the standing);
// - Nofollow: every own link carries rel nofollow;
// - TextOnly: no own link, but the own URL stands in the page (text, a script, a comment, an attribute);
// - Missing: neither.
// Page-level robots directives are not part of it; they stay in the standing.
OutcomeKind judgeOwnLinks(std::size_t ownLinks, std::size_t nofollowLinks, bool mentioned);

// The outcome of a check from its record: the judgement above when the page was read and parsed,
// otherwise the outcome the checker named (a page not read, or a record without a parse).
Outcome judgedOutcome(const Evidence& e);

// Whether the judgement can stand for the check: the page was read and parsed.
bool judgeable(const Evidence& e);

// The verdict code a judgement maps onto, so a verdict made by the links keeps the byte search's
// codes and texts: Linked 1 (OK), Nofollow -3 (nofollow!), TextOnly and Missing -1 (Not Find!).
int verdictOfJudgement(OutcomeKind kind);

// Whether the byte search's verdict (kept in the record) says something else than the page's links.
bool searchDisagrees(const Evidence& e);

// The byte search's verdict in a few words: "命中", "命中 nofollow", "未命中"; empty when it made none.
std::string_view searchWords(int search);

// The outcome's label, and when the byte search said otherwise, that too: "有链接 (原文搜索未命中)".
std::string outcomeNote(const Evidence& e);

// For a row where the two disagree: what the search looked for and what it found, and the page's link
// that decides ("原文搜索 “example.com/shop”: 未命中; 页面链接 https://www.example.com/Shop: 有链接").
std::string disagreementText(const Evidence& e, std::string_view searched);

// How the verdict of a check is made.
enum class Judge {
    Text,  // the byte search for the own URL and the "nofollow" window around it
    Link,  // the page's links, as judged above, mapped onto the same codes
};

// The names settings and the command line use: "text", "link". Anything else reads as Text.
Judge judgeFromName(std::string_view name);
std::string judgeName(Judge judge);
