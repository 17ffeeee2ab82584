#pragma once

#include <optional>
#include <string>

#include "checker/site_probe.h"
#include "corelib/checker_protocol.h"
#include "evidence/evidence.h"

// The descriptor the caller asked the record to go to, or -1 when it asked for none, named something
// that is not a number, or named standard input, output or error: the record must never mix with
// the verdict line or land on a terminal.
int evidenceDescriptor();

// The evidence of a finished check. Takes the body over, so that a large page is not held twice while it
// is read. `ownUrl` is the own URL the page's links are matched against (as the user typed it).
// `alsoOwn` and `anchors` as EvidenceInput has them.
Evidence checkEvidence(const std::string& partnerUrl, const std::string& ownUrl, SiteCheck&& check, long elapsedMs,
                       const std::vector<std::string>& alsoOwn = {}, const std::vector<std::string>& anchors = {});

// Every link of a finished check's page.
std::vector<FoundLink> pageLinks(const SiteCheck& check);

// The evidence record of a finished check: one JSON object and a line feed.
std::string evidenceRecord(const std::string& partnerUrl, const std::string& ownUrl, SiteCheck&& check, long elapsedMs);

// The evidence of a check whose page is not at hand: its statuses and outcome only.
Evidence outcomeEvidence(const SiteCheck& check, long elapsedMs) noexcept;

// The record of the evidence (one JSON object and a line feed); empty without evidence or when the
// record cannot be made. Never throws.
std::string recordText(const std::optional<Evidence>& evidence) noexcept;

// Writes the whole record to `fd` and closes it; a failure is dropped, the verdict stands.
void writeEvidence(int fd, const std::string& record);
