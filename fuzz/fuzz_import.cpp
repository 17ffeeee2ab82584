// The list import on any file: one row per line, numbered in order, and each row's mark follows from its partner.
#include <algorithm>
#include <array>

#include "fuzz/fuzz_support.h"
#include "list/encoding.h"
#include "list/import.h"

namespace {

constexpr std::string_view kMyUrl = "my.example";

// Keys with separators of both kinds, a full-width full stop, and none at all.
constexpr std::array<std::string_view, 3> kIgnoreKeys = {"", "spam, bad ,,x。y", " ,"};

// A byte-order mark before the first line is never part of it.
std::size_t expectedRows(std::string_view content) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    const auto breaks = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    return breaks + ((!content.empty() && content.back() != '\n') ? 1 : 0);
}

void checkImport(std::string_view content, const ImportOptions& options) {
    UrlList list;
    list.append("stale", "row", "from before");
    importText(content, options, list);
    require(static_cast<std::size_t>(list.size()) == expectedRows(content));
    const std::vector<std::string> keys = splitIgnoreKeys(options.ignoreKeys);
    const bool contentIsUtf8 = isValidUtf8(content);
    for (const std::string& key : keys) require(!key.empty() && key.find_first_of(" ,") == std::string::npos);
    for (int i = 0; i < list.size(); ++i) {
        const UrlRow& row = list.rows[i];
        require(row.number == std::to_string(i + 1));
        require(row.result.empty() && !row.evidence);
        require(row.partner.find('\n') == std::string::npos && row.own.find('\n') == std::string::npos);
        require(row.partner == trimAsciiSpace(row.partner));
        // A line that is not UTF-8 is read as GB18030, where those bytes are other characters.
        if (contentIsUtf8) require(row.partner.find("\xE3\x80\x82") == std::string::npos);
        if (IsUrlIgnored(row.partner, keys)) {
            require(row.own == MARK_IGNORED);
        } else if (!IsUrlWellFormed(row.partner)) {
            require(row.own == MARK_MALFORMED);
        } else if (!options.withMyUrl) {
            require(row.own == kMyUrl);
        } else {
            require(row.own.find(',') == std::string::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content = bytesOf(data, size);
    const std::string_view keys = kIgnoreKeys[size % kIgnoreKeys.size()];
    for (bool paired : {false, true})
        checkImport(content, ImportOptions{paired, std::string(kMyUrl), std::string(keys)});
    return 0;
}
