#pragma once

#include <optional>
#include <string_view>

// How a pair's result moved between two checks, as far as the owner of the own site cares.
enum class Change { None, New, Lost, Regained };

// `previous` is the result of the pair's check before this one; none for its first check.
Change detectChange(const std::optional<std::string_view>& previous, std::string_view current);

// "新增", "丢失", "恢复"; empty for None.
std::string_view changeText(Change change);
