#pragma once

#include <optional>
#include <string_view>

#include "evidence/evidence.h"

// Reads the record a checker wrote with toJson. Unknown keys are skipped, missing ones keep their
// defaults; a malformed record or a field of the wrong type gives nothing.
std::optional<Evidence> evidenceFromJson(std::string_view json);
