#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list/url_list.h"

// What an import takes from the run settings.
struct ImportOptions {
    bool withMyUrl = false;  // each line holds "partner,own"; otherwise every row gets `myUrl`
    std::string myUrl;
    std::string ignoreKeys;
};

// A regular file this program can open for reading.
bool FileExists(const std::string& path);
// At least one "." and no blank " " (tabs are allowed); an empty text is malformed.
bool IsUrlWellFormed(std::string_view partner);
// The non-empty pieces of `ignoreKeys` cut at any run of blanks and commas.
std::vector<std::string> splitIgnoreKeys(std::string_view ignoreKeys);
// True when any key occurs anywhere in `partner`, byte for byte (case counts).
bool IsUrlIgnored(std::string_view partner, const std::vector<std::string>& keys);

// Replaces every row of `list` with the rows of a list file's bytes: one row per line, numbered by
// its line number, marks in the own-URL cell. Cells keep the file's bytes (apart from the trim and
// the full-stop replacement of the partner URL).
void importText(std::string_view content, const ImportOptions& options, UrlList& list);

// Reads the whole file into `content`. nullopt on success, else the system's reason.
std::optional<std::string> readWholeFile(const std::string& path, std::string& content);

// Why a list file was not loaded.
struct ListLoadError {
    bool missing = false;  // not there, not a regular file, or not readable: nothing was read
    std::string reason;    // else the system's reason for a read that failed part-way
};

// Loads the list file at `path` into `list` by the rules of importText. On an error the rows are
// left as they were.
std::optional<ListLoadError> loadListFile(const std::string& path, const ImportOptions& options, UrlList& list);
