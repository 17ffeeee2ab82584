/*
 * Loads a list file into rows. The file is checked and read whole into memory, then the text is
 * cut into lines, and each line becomes one row with a cleaned partner URL and either an own URL
 * or a mark. The list is touched only after reading has succeeded. The ignore keys are split once
 * per import and shared by all lines.
 */
#include "list/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "corelib/text.h"
#include "list/encoding.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string lineNumber(int n) {
    // Sixteen bytes hold any 32-bit int with its sign. to_chars writes no terminating zero, so the
    // string is built from the two pointers.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return std::string(digits, end);
}

// Lines end at LF; the text after the last LF is a line only when it is not empty.
std::size_t countLines(std::string_view content) {
    // "a\nb" has one break and a rest, so two lines; "a\n" has one. This matches the rows that
    // importText appends.
    const auto breaks = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    return breaks + ((!content.empty() && content.back() != '\n') ? 1 : 0);
}

std::string reasonOf(int error) { return std::generic_category().message(error); }

void appendRow(std::string_view line, int number, const ImportOptions& options, const std::vector<std::string>& keys,
               UrlList& list) {
    std::string_view partnerField = line;
    std::string_view ownField = options.myUrl;
    if (options.withMyUrl) {
        const auto comma = line.find(',');
        // Without a comma the position is npos, and substr then takes the whole line.
        partnerField = line.substr(0, comma);
        // "a.com, b.com,x" gives the own field " b.com": only the partner is trimmed, so the blank
        // stays.
        ownField = comma == std::string_view::npos ? std::string_view{} : line.substr(comma + 1);
        ownField = ownField.substr(0, ownField.find(','));  // further fields are dropped
    }
    std::string partner(trimAsciiSpace(partnerField));
    // This must come before the checks below, as a URL written with "。" would otherwise have no
    // "." and be marked malformed.
    replaceFullStops(partner);
    std::string_view own = ownField;
    // An ignore key wins over a malformed URL. Either mark takes the place of the own URL, which
    // the row then no longer holds.
    if (IsUrlIgnored(partner, keys))
        own = MARK_IGNORED;
    else if (!IsUrlWellFormed(partner))
        own = MARK_MALFORMED;
    list.append(lineNumber(number), std::move(partner), std::string(own));
}

}  // namespace

bool FileExists(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused as not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The type is asked of the open descriptor, so it belongs to the very file that was opened.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

bool IsUrlWellFormed(std::string_view partner) {
    return partner.find('.') != std::string_view::npos && partner.find(' ') == std::string_view::npos;
}

std::vector<std::string> splitIgnoreKeys(std::string_view ignoreKeys) {
    constexpr std::string_view separators = " ,";
    std::vector<std::string> keys;
    auto from = ignoreKeys.find_first_not_of(separators);
    while (from != std::string_view::npos) {
        // At the last key this is npos: substr takes the rest, and the next search starts at npos,
        // finds nothing and ends the loop. " a,, b" gives "a" and "b".
        const auto to = ignoreKeys.find_first_of(separators, from);
        keys.emplace_back(ignoreKeys.substr(from, to - from));
        from = ignoreKeys.find_first_not_of(separators, to);
    }
    return keys;
}

// No keys means nothing is ignored. An empty key would match every partner, but splitIgnoreKeys
// never yields one.
bool IsUrlIgnored(std::string_view partner, const std::vector<std::string>& keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& key) { return partner.find(key) != std::string_view::npos; });
}

void importText(std::string_view content, const ImportOptions& options, UrlList& list) {
    // Editors that save UTF-8 "with signature" put a mark before the first line; it never belongs to a URL.
    if (content.starts_with(kUtf8Mark)) content.remove_prefix(kUtf8Mark.size());
    const std::vector<std::string> keys = splitIgnoreKeys(options.ignoreKeys);
    list.clear();
    list.rows.reserve(countLines(content));
    int number = 0;
    std::size_t from = 0;
    // A blank line still makes a row, so that row numbers stay equal to line numbers:
    // "a.com\n\nb.com" gives rows 1, 2 and 3.
    while (from < content.size()) {
        const auto end = content.find('\n', from);
        std::string_view line = content.substr(from, end == std::string_view::npos ? end : end - from);
        // Only a CR directly before the LF belongs to the line end.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        appendRow(line, ++number, options, keys, list);
        from = end == std::string_view::npos ? content.size() : end + 1;
    }
}

std::optional<std::string> readWholeFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return reasonOf(errno);
    struct stat info {};
    // The size only saves reallocations; the loop below reads until the end of the file, whatever
    // the size said.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            // A read of 0 bytes is the end of the file. A read interrupted by a signal (EINTR) is
            // simply tried again.
            break;
        } else if (errno != EINTR) {
            // Saved before close, which may set errno itself.
            const int error = errno;
            ::close(fd);
            content.clear();
            return reasonOf(error);
        }
    }
    ::close(fd);
    return std::nullopt;
}

std::optional<ListLoadError> loadListFile(const std::string& path, const ImportOptions& options, UrlList& list) {
    if (!FileExists(path)) return ListLoadError{true, {}};
    std::string content;
    // Returning here, before importText clears the list, is what keeps the old rows after a failed
    // read.
    if (auto error = readWholeFile(path, content)) return ListLoadError{false, std::move(*error)};
    importText(content, options, list);
    return std::nullopt;
}
