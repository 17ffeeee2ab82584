#pragma once

#include <curl/curl.h>

#include "checker/transfer.h"
#include "evidence/outcome.h"

// What a transfer that ended with `code` (not CURLE_OK) says about why the page could not be read.
// `errorText` is the HTTP library's message for it; the timeouts are told apart by it and by whether
// a connection was up yet.
Outcome failureOutcome(CURLcode code, const Transfer& transfer, const char* errorText);
