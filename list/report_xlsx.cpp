#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "corelib/csv.h"
#include "corelib/text.h"
#include "list/report.h"
#include "list/report_table.h"
#include "list/result_colours.h"

namespace {

// What one sheet of the file format holds.
constexpr std::size_t kMaxSheetRows = 1048576;
constexpr int kMaxHyperlinks = 65530;
constexpr std::size_t kMaxUrlLength = 2079;
constexpr std::size_t kMaxCellBytes = 32767;  // the limit is in characters; bytes are never fewer
constexpr double kMaxColumnWidth = 60;

// The workbook is written in memory: the library writes to a file name only, and a file on disk would
// stay behind when the program dies half-way.
class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("tarnwell-report", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool open() const { return m_fd >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    std::optional<std::string> read(std::string& bytes) const {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return std::strerror(errno);
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? std::strerror(errno) : "the workbook came out short";
            done += static_cast<std::size_t>(n);
        }
        return std::nullopt;
    }

private:
    int m_fd;
};

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

// A hyperlink for http and https URLs the sheet can hold; anything else (javascript:, a bare host, a
// URL with spaces) stays text. The library escapes a few characters to three bytes each.
bool linkable(std::string_view text) {
    const std::size_t scheme = startsWithIgnoreCase(text, "http://")    ? 7
                               : startsWithIgnoreCase(text, "https://") ? 8
                                                                        : 0;
    if (scheme == 0 || text.size() == scheme) return false;
    std::size_t escapedLength = text.size();
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
        if (std::string_view("\"<>\\[]^{}`").find(c) != std::string_view::npos) escapedLength += 2;
    }
    return escapedLength <= kMaxUrlLength;
}

// A cell the sheet takes: valid UTF-8 (a stray byte makes the whole file unreadable), cut to the
// cell's limit on a character's boundary.
std::string sheetText(std::string_view text) {
    std::string valid = validUtf8(text);
    if (valid.size() <= kMaxCellBytes) return valid;
    std::size_t end = kMaxCellBytes;
    while (end > 0 && (static_cast<unsigned char>(valid[end]) & 0xC0) == 0x80) --end;
    valid.resize(end);
    return valid;
}

std::optional<double> number(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Columns as wide as their longest line, in the sheet's units: East Asian characters take two.
double displayWidth(std::string_view utf8) {
    double widest = 0, line = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto u = static_cast<unsigned char>(utf8[i]);
        if (utf8[i] == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if ((u & 0xC0) != 0x80) {
            line += u >= 0xE1 ? 2 : 1;  // a lead byte of U+1100 and up
        }
    }
    return std::max(widest, line);
}

// The report's table written into one sheet, row after row, as the library's constant-memory mode wants.
class ReportSheet {
public:
    ReportSheet(lxw_workbook* workbook, lxw_worksheet* sheet) : m_workbook(workbook), m_sheet(sheet) {
        const std::vector<std::string> header = reportHeader();
        m_widths.resize(header.size());
        for (const char* name : {"对方网址", "最终网址"}) {
            const auto it = std::ranges::find(header, name);
            if (it != header.end()) m_urlColumns.push_back(static_cast<std::size_t>(it - header.begin()));
        }
        lxw_format* bold = workbook_add_format(workbook);
        format_set_bold(bold);
        for (std::size_t column = 0; column < header.size(); ++column) write(0, column, header[column], bold);
    }

    void writeRow(lxw_row_t r, const UrlRow& row) {
        const std::vector<std::string> fields = reportFields(row);
        for (std::size_t column = 0; column < fields.size(); ++column) {
            const std::string& field = fields[column];
            if (field.empty()) continue;
            if (reportNumberColumn(column)) {
                if (const std::optional<double> value = number(field)) {
                    note(worksheet_write_number(m_sheet, r, static_cast<lxw_col_t>(column), *value, nullptr));
                    m_widths[column] = std::max(m_widths[column], displayWidth(field));
                    continue;
                }
            }
            if (std::ranges::find(m_urlColumns, column) != m_urlColumns.end() && linkable(field) &&
                link(r, column, field))
                continue;
            write(r, column, spreadsheetText(field), column == COL_RESULT ? resultFormat(row) : nullptr);
        }
    }

    void finish(lxw_row_t lastRow) {
        const auto lastColumn = static_cast<lxw_col_t>(m_widths.size() - 1);
        worksheet_freeze_panes(m_sheet, 1, 0);
        note(worksheet_autofilter(m_sheet, 0, 0, lastRow, lastColumn));
        for (std::size_t column = 0; column < m_widths.size(); ++column) {
            // Room for the filter's button beside the header.
            const double width = std::min(kMaxColumnWidth, m_widths[column] + 3);
            const auto col = static_cast<lxw_col_t>(column);
            note(worksheet_set_column(m_sheet, col, col, width, nullptr));
        }
    }

    std::optional<std::string> error() const {
        if (m_error == LXW_NO_ERROR) return std::nullopt;
        return std::string(lxw_strerror(m_error));
    }

private:
    void note(lxw_error error) {
        if (m_error == LXW_NO_ERROR) m_error = error;
    }

    // Text is written as a string, never as a formula, whatever it starts with.
    void write(lxw_row_t r, std::size_t column, const std::string& text, lxw_format* format) {
        const std::string cell = sheetText(text);
        note(worksheet_write_string(m_sheet, r, static_cast<lxw_col_t>(column), cell.c_str(), format));
        m_widths[column] = std::max(m_widths[column], displayWidth(cell));
    }

    // False when the sheet holds no more links: the URL is then written as text.
    bool link(lxw_row_t r, std::size_t column, const std::string& url) {
        if (m_links >= kMaxHyperlinks) return false;
        if (worksheet_write_url(m_sheet, r, static_cast<lxw_col_t>(column), url.c_str(), nullptr) != LXW_NO_ERROR)
            return false;
        ++m_links;
        m_widths[column] = std::max(m_widths[column], displayWidth(url));
        return true;
    }

    // The window's colours for the result cell, one format per pair of them.
    lxw_format* resultFormat(const UrlRow& row) {
        const CellColours colours = resultColours(row);
        if (!colours.text && !colours.ground) return nullptr;
        const std::pair<int64_t, int64_t> key{colours.text ? int64_t{*colours.text} : -1,
                                              colours.ground ? int64_t{*colours.ground} : -1};
        lxw_format*& format = m_resultFormats[key];
        if (!format) {
            format = workbook_add_format(m_workbook);
            if (colours.text) format_set_font_color(format, *colours.text);
            if (colours.ground) format_set_bg_color(format, *colours.ground);
        }
        return format;
    }

    lxw_workbook* m_workbook;
    lxw_worksheet* m_sheet;
    std::vector<std::size_t> m_urlColumns;
    std::vector<double> m_widths;
    std::map<std::pair<int64_t, int64_t>, lxw_format*> m_resultFormats;
    int m_links = 0;
    lxw_error m_error = LXW_NO_ERROR;
};

}  // namespace

std::optional<std::string> reportXlsx(const UrlList& list, std::string& bytes) {
    if (list.rows.size() >= kMaxSheetRows)
        return "a workbook sheet holds at most " + std::to_string(kMaxSheetRows - 1) + " rows below its header";
    MemoryFile file;
    if (!file.open()) return std::strerror(errno);
    const std::string path = file.path();
    // Row by row: a big list costs the memory of one row, not of every cell at once.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(path.c_str(), &options));
    if (!workbook) return "the workbook cannot be made";
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "报告");
    if (!sheet) return "the workbook's sheet cannot be made";
    ReportSheet report(workbook.get(), sheet);
    lxw_row_t r = 0;
    for (const UrlRow& row : list.rows) report.writeRow(++r, row);
    report.finish(r);
    if (auto error = report.error()) return error;
    if (const lxw_error error = workbook_close(workbook.release()); error != LXW_NO_ERROR) return lxw_strerror(error);
    return file.read(bytes);
}
