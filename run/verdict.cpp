#include "run/verdict.h"

#include "platform/messages.h"
#include "corelib/text.h"

int readVerdict(std::string_view output) {
    while (!output.empty() && (output.back() == ' ' || output.back() == '\t' || output.back() == '\r' ||
                               output.back() == '\n'))
        output.remove_suffix(1);
    return atoiLike(output);
}

VerdictMessage mapVerdict(int verdict) {
    switch (verdict) {
        case 1:
            return {UM_CHECK_OK, 0};
        case -1:
            return {UM_CHECK_FAILED, REASON_NOT_FOUND};
        case -2:
            return {UM_CHECK_FAILED, REASON_BAD_DOMAIN};
        case -3:
            return {UM_CHECK_FAILED, REASON_NOFOLLOW};
        default:
            return {UM_CHECK_FAILED, REASON_UNREACHABLE};
    }
}
