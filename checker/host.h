#pragma once

#include <string>
#include <string_view>

// The URL that is actually requested for a partner URL: one without a scheme is taken as
// "http://" + the text, and blanks (which cannot stand on a request line) become "%20".
std::string requestUrlOf(std::string_view partnerUrl);
