#include "checker/ostrel.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <chrono>

#include "checker/evidence_record.h"
#include "checker/site_probe.h"
#include "corelib/checker_protocol.h"
#include "corelib/CCore.h"

namespace {

std::string verdictFor(const std::string& argument, const CheckLimits& limits) {
    const std::string partnerUrl = CCore::getFg(argument, CHECK_FIELD_SEPARATOR, 0);
    const std::string ownUrl = CCore::getFg(argument, CHECK_FIELD_SEPARATOR, 1);
    // An empty own URL would be found at position 0 of every page.
    if (partnerUrl.empty() || ownUrl.empty()) return "-11";
    if (!openSession(limits)) {
        releaseAll();
        return "-12";
    }
    std::string text;
    try {
        const auto started = std::chrono::steady_clock::now();
        const SiteCheck check = checkSite(partnerUrl, ownUrl);
        text = CCore::getStrInt(check.verdict);
        // The record rides beside the verdict and never changes it.
        if (const int fd = evidenceDescriptor(); fd >= 0) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            writeEvidence(fd, evidenceRecord(partnerUrl, ownUrl, check,
                                             std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        }
    } catch (...) {
        // Only memory can run out here; a page that cannot be held is a page not found.
        text = CCore::getStrInt(VERDICT_NOT_FOUND);
    }
    releaseAll();
    return text;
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
