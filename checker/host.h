#pragma once

#include <string>
#include <string_view>

// The URL that is actually requested for a partner URL: one without a scheme is taken as
// "http://" + the text, and blanks (which cannot stand on a request line) become "%20".
std::string requestUrlOf(std::string_view partnerUrl);

// The host of a URL, lower-cased: the authority without scheme, user part and port. An IPv6
// literal comes without its brackets.
std::string hostOf(std::string_view url);

// The host's first address ("%d.%d.%d.%d", or the usual text form of an IPv6 address), or "NIL"
// when the name does not resolve. IPv4 and IPv6 answers both count.
std::string resolveHost(const std::string& host);

inline constexpr std::string_view UNRESOLVED_HOST = "NIL";
