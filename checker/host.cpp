/*
 * Leaves the conversion to asciiHost; an empty result passes through unchanged.
 */
#include "checker/host.h"

#include <algorithm>

#include "corelib/text.h"
#include "corelib/url.h"

std::optional<std::string> resolvableHost(std::string_view host) { return asciiHost(host); }
