#pragma once

#include <string>
#include <string_view>

// A list cell as UTF-8: cells hold the bytes as imported, and those that are not UTF-8 are GBK
// (read as its superset GB18030), as the window shows them.
std::string utf8Text(std::string_view bytes);

// The host of a partner cell, for short texts: "http://a.example:8080/x" gives "a.example"; the
// cell itself when it names none.
std::string partnerHost(std::string_view url);
