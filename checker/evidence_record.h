#pragma once

#include <string>

#include "checker/site_probe.h"

// The environment variable that names the descriptor for the evidence record.
inline constexpr const char* EVIDENCE_FD_VARIABLE = "OSTREL_EVIDENCE_FD";

// The descriptor the caller asked the record to go to, or -1 when it asked for none (or named
// something that is not a number).
int evidenceDescriptor();

// The evidence record of a finished check: one JSON object and a line feed. Takes the body over, so
// that a large page is not held twice while it is read.
std::string evidenceRecord(const std::string& partnerUrl, const std::string& ownUrl, SiteCheck&& check, long elapsedMs);

// Writes the whole record to `fd` and closes it; a failure is dropped, the verdict stands.
void writeEvidence(int fd, const std::string& record);
