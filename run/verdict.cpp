#include "run/verdict.h"

#include "corelib/checker_protocol.h"
#include "corelib/text.h"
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
        default:
            return {UM_CHECK_FAILED, REASON_UNREACHABLE};
    }
}
