#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "evidence/evidence.h"

// Reads the record a checker wrote with toJson. Unknown keys are skipped, missing ones keep their
// defaults; a malformed record or a field of the wrong type gives nothing.
std::optional<Evidence> evidenceFromJson(std::string_view json);
// A checker's record as a row holds it: null when there is none or it cannot be read.
std::shared_ptr<const Evidence> evidenceRecordOf(std::string_view json);
