#pragma once

#include <string>
#include <string_view>

#include "evidence/evidence.h"
#include "fuzz/fuzz_support.h"

// The evidence targets' input: the own URL, LF, the page's final URL, LF, a Content-Type header value, LF, the body.
inline EvidenceInput evidenceInputOf(std::string_view rest) {
    EvidenceInput input;
    input.ownUrl = takeLine(rest);
    input.finalUrl = takeLine(rest);
    const std::string_view contentType = takeLine(rest);
    if (!contentType.empty()) input.headers.emplace_back("Content-Type", std::string(contentType));
    input.body = rest;
    return input;
}
