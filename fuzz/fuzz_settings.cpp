// The settings file: whatever a damaged file parses to must be written so that it reads back the same.
#include <algorithm>

#include "corelib/settings_format.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = bytesOf(data, size);
    require(settings_format::unescape(settings_format::escape(text)) == text);

    const std::map<std::string, std::string> values = settings_format::parse(text);
    const std::string written = settings_format::serialize(values);
    // A heading line and one line per key: a value never spills onto a line of its own.
    require(static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n')) == values.size() + 1);
    require(settings_format::parse(written) == values);
    return 0;
}
