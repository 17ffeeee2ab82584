#include "checker/host.h"

#include <idn2.h>

#include <algorithm>

#include "corelib/text.h"
#include "corelib/url.h"

std::optional<std::string> resolvableHost(std::string_view host) {
    if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(host);
    if (!isValidUtf8(host)) return std::nullopt;
    const std::string name(host);
    for (int flags : {IDN2_NONTRANSITIONAL, IDN2_TRANSITIONAL}) {
        char* ace = nullptr;
        if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()), reinterpret_cast<uint8_t**>(&ace),
                           flags) == IDN2_OK) {
            std::string converted(ace);
            idn2_free(ace);
            return converted;
        }
    }
    return std::nullopt;
}
