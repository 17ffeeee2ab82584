#pragma once

#include <string_view>

// Whether a reply is a bot wall's challenge (a "checking your browser" page, a captcha) rather
// than the partner's page: such a page says nothing about the link.
bool looksLikeBotWall(std::string_view headers, std::string_view body);
