#include "checker/host.h"

#include "corelib/url.h"

std::string requestUrlOf(std::string_view partnerUrl) {
    std::string url = schemeLength(partnerUrl) == 0 ? "http://" : "";
    url.reserve(url.size() + partnerUrl.size());
    for (char c : partnerUrl) {
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}
