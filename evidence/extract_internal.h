#pragma once

#include <cstddef>

#include "evidence/evidence.h"

// Own links kept with their content for a parse of their own; links with character references in their host
// count too. Beyond this the rest are parsed as bare tags.
inline constexpr std::size_t kMaxLinkParses = 4 * kMaxRecordedLinks;

// What one parse may take from the allocator; a piece that needs more is not read (its links and robots
// directives are missing from the record) rather than take the process down with it.
inline constexpr std::size_t kMaxParseMemory = std::size_t{512} << 20;

// Anchor texts longer than this are cut (at a character boundary) and end in "…".
inline constexpr std::size_t kMaxAnchorTextBytes = 300;

// Condensed is what extractEvidence does: the page is scanned and only what the evidence needs is parsed (see
// condense.h). WholePage hands the whole page to gumbo: several times slower, and quadratic in the nesting depth,
// but the plain reading of the page; both must tell the same about a page.
enum class ParseScope { Condensed, WholePage };

Evidence extractEvidence(const EvidenceInput& input, ParseScope scope);
// The same with another limit on what one parse may take than kMaxParseMemory.
Evidence extractEvidence(const EvidenceInput& input, ParseScope scope, std::size_t parseMemory);
