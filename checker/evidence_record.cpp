/*
 * Turns a finished check into evidence, links or record text, and handles the descriptor the
 * record goes to. checkEvidence fills one EvidenceInput from the check and passes it to the
 * extractor; evidenceRecord adds the JSON step to that. The check's body is moved out on that
 * path, so pageLinks, which reads the same body, has to run first.
 */
#include "checker/evidence_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "corelib/url.h"
#include "corelib/file_write.h"
#include "evidence/evidence.h"

namespace {

// Splits on line feeds and drops a trailing carriage return, so both line endings work and a last
// line without one still counts. Status lines and lines with no colon are skipped. Order and
// repeated names are kept: "Server: \tx\r\n" gives {"Server", "x"}, while blanks after a value
// stay.
std::vector<std::pair<std::string, std::string>> headerFields(const std::string& block) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos) end = block.size();
        std::string_view line(block.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.starts_with("HTTP/")) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return fields;
}

}  // namespace

int evidenceDescriptor() {
    const char* text = std::getenv(EVIDENCE_FD_VARIABLE);
    if (!text || !*text) return -1;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(text, &end, 10);
    // The whole text must be a number: "7" gives 7, "7x" stops at the x and gives -1, as do "2"
    // and a value that overflows long.
    if (*end != '\0' || errno != 0 || fd <= STDERR_FILENO || fd > 65535) return -1;
    return static_cast<int>(fd);
}

Evidence checkEvidence(const std::string& partnerUrl, const std::string& ownUrl, SiteCheck&& check, long elapsedMs,
                       const std::vector<std::string>& alsoOwn, const std::vector<std::string>& anchors) {
    EvidenceInput input;
    input.probeStatus = check.probeStatus;
    input.finalStatus = static_cast<int>(check.download.status);
    input.finalUrl = check.download.finalUrl;
    // The chain starts with the partner's own request URL, so it is never empty: two redirects
    // make three entries.
    input.redirectChain.push_back(requestUrlOf(partnerUrl));
    for (const std::string& target : check.download.redirects) input.redirectChain.push_back(target);
    input.headers = headerFields(check.download.headers);
    input.body = std::move(check.download.body);
    input.ownUrl = ownUrl;
    input.alsoOwn = alsoOwn;
    input.anchors = anchors;
    input.elapsedMs = elapsedMs;
    input.outcome = check.outcome;
    return extractEvidence(input);
}

std::vector<FoundLink> pageLinks(const SiteCheck& check) {
    return linksOf(check.download.body, headerFields(check.download.headers), check.download.finalUrl);
}

std::string evidenceRecord(const std::string& partnerUrl, const std::string& ownUrl, SiteCheck&& check,
                           long elapsedMs) {
    return toJson(checkEvidence(partnerUrl, ownUrl, std::move(check), elapsedMs)) + "\n";
}

// Copies only statuses, time and outcome and leaves the other fields at their defaults.
Evidence outcomeEvidence(const SiteCheck& check, long elapsedMs) noexcept {
    Evidence e;
    e.probeStatus = check.probeStatus;
    e.finalStatus = static_cast<int>(check.download.status);
    e.elapsedMs = elapsedMs;
    e.outcome = check.outcome;
    return e;
}

// Building the JSON allocates and may throw; catching that here keeps the noexcept promise from
// ending the process.
std::string recordText(const std::optional<Evidence>& evidence) noexcept {
    try {
        return evidence ? toJson(*evidence) + "\n" : std::string();
    } catch (...) {
        return {};
    }
}

// Takes over `fd`: it is closed even when the write failed, so the caller must not use or close it
// again.
void writeEvidence(int fd, const std::string& record) {
    (void)writeAll(fd, record);
    ::close(fd);
}
