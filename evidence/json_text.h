#pragma once

#include <string>
#include <string_view>

// Appends `raw` as a JSON string literal; invalid UTF-8 becomes U+FFFD, so the document stays valid
// whatever bytes a page or a list cell held.
void appendJsonString(std::string& out, std::string_view raw);
