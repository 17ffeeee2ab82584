/*
 * Translates the checker's printed output into a verdict, the verdict into the message posted for
 * it, and a row's stored text back into a code for the history.
 */
#include "run/verdict.h"

#include "corelib/checker_protocol.h"
#include "corelib/text.h"
#include "list/url_list.h"
#include "platform/messages.h"

int readVerdict(std::string_view output) {
    while (!output.empty() && (output.back() == ' ' || output.back() == '\t' || output.back() == '\r' ||
                               output.back() == '\n'))
        output.remove_suffix(1);
    return atoiLike(output);
}

VerdictMessage mapVerdict(int verdict) {
    switch (verdict) {
        case VERDICT_LINKED:
            return {UM_CHECK_OK, 0};
        case VERDICT_NOT_FOUND:
            return {UM_CHECK_FAILED, REASON_NOT_FOUND};
        case VERDICT_BAD_DOMAIN:
            return {UM_CHECK_FAILED, REASON_BAD_DOMAIN};
        case VERDICT_NOFOLLOW:
            return {UM_CHECK_FAILED, REASON_NOFOLLOW};
        // A code without a case of its own still ends in a result, so the row does not stay
        // running.
        default:
            return {UM_CHECK_FAILED, REASON_UNREACHABLE};
    }
}

int verdictOfResult(std::string_view result, int probeStatus) {
    if (result == TEXT_OK) return VERDICT_LINKED;
    if (result == TEXT_NOT_FOUND) return VERDICT_NOT_FOUND;
    if (result == TEXT_BAD_DOMAIN) return VERDICT_BAD_DOMAIN;
    if (result == TEXT_NOFOLLOW) return VERDICT_NOFOLLOW;
    // The remaining texts keep the probe's status: 404 stays 404, a negative one becomes 0.
    return probeStatus > 0 ? probeStatus : 0;
}
