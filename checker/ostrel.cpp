#include "checker/ostrel.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <string_view>
#include <mutex>
#include <optional>
#include <vector>

#include "checker/engine.h"
#include "checker/evidence_record.h"
#include "corelib/checker_protocol.h"
#include "corelib/CCore.h"

namespace {

// The non-empty lines of an environment variable's value.
std::vector<std::string> linesOf(const char* value) {
    std::vector<std::string> lines;
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (end > 0) lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return lines;
}

// The engine with one check: waits for its outcome.
CheckOutcome checkOnce(CheckRequest request, const CheckLimits& limits) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<CheckOutcome> outcome;
    EngineOptions options;
    options.limits = limits;
    options.evidenceThreads = 1;
    // Only a text that fits on a header line.
    if (const char* agent = std::getenv(USER_AGENT_VARIABLE); agent && std::string_view(agent).find_first_of("\r\n") == std::string_view::npos)
        options.userAgent = agent;
    CheckEngine engine(options, [&](CheckOutcome done) {
        std::lock_guard lock(mutex);
        outcome = std::move(done);
        arrived.notify_one();
    });
    engine.submit(std::move(request));
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return outcome.has_value(); });
    return std::move(*outcome);
}

std::string verdictFor(const std::string& argument, const CheckLimits& limits) {
    const std::string partnerUrl = CCore::getFg(argument, CHECK_FIELD_SEPARATOR, 0);
    const std::string ownUrl = CCore::getFg(argument, CHECK_FIELD_SEPARATOR, 1);
    // An empty own URL would be found at position 0 of every page.
    if (partnerUrl.empty() || ownUrl.empty()) return CCore::getStrInt(VERDICT_NO_ARGUMENT);
    const int fd = evidenceDescriptor();
    CheckRequest request{1, partnerUrl, ownUrl, fd >= 0};
    if (const char* judge = std::getenv(JUDGE_VARIABLE); judge && std::string_view(judge) == JUDGE_LINK)
        request.judge = Judge::Link;
    if (const char* typed = std::getenv(OWN_SITE_VARIABLE); typed && *typed) request.ownSite = typed;
    request.alsoOwn = linesOf(std::getenv(ALSO_OWN_VARIABLE));
    request.anchors = linesOf(std::getenv(ANCHORS_VARIABLE));
    if (const char* robots = std::getenv(ROBOTS_VARIABLE); robots && std::string_view(robots) == "1") request.robots = true;
    const CheckOutcome outcome = checkOnce(std::move(request), limits);
    // A check that never reached the network has no record, and the descriptor stays as it was.
    if (fd >= 0 && outcome.verdict != VERDICT_NO_SESSION) writeEvidence(fd, recordText(outcome.evidence));
    return CCore::getStrInt(outcome.verdict);
}

}  // namespace

bool startHttpFramework() {
    // Loading OpenSSL's error texts is a large part of its start-up, and nobody reads them here. Only
    // the first initialisation decides, so the HTTP library's own one below keeps the rest as it is,
    // the system's TLS configuration included.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void stopHttpFramework() { curl_global_cleanup(); }

int runOstrel(std::span<const std::string> args, std::ostream& out, std::ostream& err, const RunOptions& options) {
    if (!options.startUp()) {
        err << START_UP_FAILURE << std::endl;
        return 1;
    }
    const std::string verdict = verdictFor(args.empty() ? std::string() : args.front(), options.limits);
    out << verdict << std::endl;
    options.shutDown();
    return 0;
}
