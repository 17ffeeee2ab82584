#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corelib/url.h"

// The name a resolver is asked for `host` as the URL parser gave it: the host itself when it is
// ASCII, its IDNA (punycode) form when it is a UTF-8 international name; nothing when no resolver
// can take it (bytes that are not UTF-8, as a list saved in a legacy code page holds, or a name
// the IDNA rules refuse). Done here, not by the HTTP library, whose conversion depends on the locale.
std::optional<std::string> resolvableHost(std::string_view host);
