/*
 * Keeps pages as files in a folder and reads them back. Writing makes four files for a page, named
 * after it with different suffixes; reading finds the HTML files and looks for the others beside
 * them. The port mark is dropped from the page URL on writing and put back by servedUrlOf on
 * reading, while in the body and the own URLs it stays as it is. Reading stops at the first HTML
 * file that cannot be opened and then returns no pages at all.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corelib/text.h"
#include "tests/judge/judge_pages.h"

namespace fs = std::filesystem;

namespace {

bool readFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const std::string_view t = trimAsciiSpace(line); !t.empty()) out.emplace_back(t);
    return out;
}

// A saved URL may hold what no request line can: bytes past ASCII and blanks go percent-encoded, as a browser sends
// them. The page is served over plain HTTP on the local port whatever scheme it had.
std::string servedUrlOf(std::string_view saved) {
    std::string url = "http://";
    const std::size_t scheme = saved.find("//");
    saved = saved.substr(scheme == std::string_view::npos ? 0 : scheme + 2);
    const std::size_t hostEnd = std::min(saved.find_first_of("/?#"), saved.size());
    const std::string_view host = saved.substr(0, hostEnd);
    url += host.substr(0, host.find(':'));
    url += kPortMark;
    static const char hex[] = "0123456789ABCDEF";
    std::string_view rest = saved.substr(hostEnd);
    rest = rest.substr(0, rest.find('#'));
    if (rest.empty() || rest[0] != '/') url += "/";
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        // A percent sign passes unchanged, so escapes already in the saved URL are not escaped
        // twice.
        if (byte > 0x20 && byte < 0x7F) {
            url += c;
        } else {
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 15];
        }
    }
    return url;
}

}  // namespace

std::vector<JudgePage> readPageFolder(const std::string& folder, std::string& error) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".html" || it->path().extension() == ".htm") files.push_back(it->path());
    if (ec) {
        error = folder + ": " + ec.message();
        return {};
    }
    // Directory order is unspecified; sorting keeps the page order the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<JudgePage> pages;
    for (const fs::path& file : files) {
        JudgePage page;
        page.name = file.stem().string();
        if (!readFile(file, page.body)) {
            error = file.string() + ": cannot be read";
            return {};
        }
        // Suffixes are appended to this stem rather than swapped in, so "a.b.html" goes with
        // "a.b.url" and not with "a.url".
        const fs::path stem = fs::path(file).replace_extension();
        std::string text;
        page.url = servedUrlOf(readFile(stem.string() + ".url", text) && !lines(text).empty()
                                   ? lines(text).front()
                                   : "http://127.0.0.1/" + file.filename().string());
        // An empty .headers file counts as read and leaves the page without headers; the default
        // applies only when the file cannot be opened.
        if (readFile(stem.string() + ".headers", text)) {
            for (const std::string& line : lines(text))
                if (const std::size_t colon = line.find(':'); colon != std::string::npos)
                    page.headers.emplace_back(trimAsciiSpace(std::string_view(line).substr(0, colon)),
                                              trimAsciiSpace(std::string_view(line).substr(colon + 1)));
        } else {
            page.headers = {{"Content-Type", "text/html"}};
        }
        if (readFile(stem.string() + ".own", text)) page.ownUrls = lines(text);
        pages.push_back(std::move(page));
    }
    return pages;
}

bool writePageFolder(const std::string& folder, const std::vector<JudgePage>& pages, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const JudgePage& page : pages) {
        const std::string stem = (fs::path(folder) / page.name).string();
        std::string headers, own;
        for (const auto& [name, value] : page.headers) headers += name + ": " + value + "\n";
        for (const std::string& url : page.ownUrls) own += url + "\n";
        std::string url = page.url;
        if (const std::size_t mark = url.find(kPortMark); mark != std::string::npos)
            url.erase(mark, std::string_view(kPortMark).size());
        // The side files are written even when empty, so a page without headers does not come back
        // with the default one.
        for (const auto& [suffix, bytes] :
             {std::pair{".html", page.body}, {".headers", headers}, {".url", url + "\n"}, {".own", own}}) {
            std::ofstream out(stem + suffix, std::ios::binary);
            // Flushing here brings out write errors that the stream's destructor would swallow.
            if (!(out << bytes) || !out.flush()) {
                error = stem + suffix + ": cannot be written";
                return false;
            }
        }
    }
    return true;
}
