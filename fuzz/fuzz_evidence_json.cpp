// The evidence record as the window reads it from a checker: whatever it accepts it must write back the same.
#include "evidence/evidence.h"
#include "list/evidence_json.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Evidence> record = evidenceFromJson(bytesOf(data, size));
    if (!record) return 0;
    const std::string json = toJson(*record);
    const std::optional<Evidence> back = evidenceFromJson(json);
    require(back.has_value() && *back == *record);
    require(asReadBack(*record) == *record);
    require(toJson(*back) == json);
    return 0;
}
