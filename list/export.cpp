#include "list/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <system_error>

#include "app/messages.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string reasonOf(int error) { return std::generic_category().message(error); }

bool fullLine(int kind, bool withMyUrl) { return withMyUrl && kind != EXPORT_URLS; }

std::size_t lineSize(const UrlRow& row, bool full) {
    std::size_t size = row.partner.size() + kLineEnd.size();
    if (full) size += row.number.size() + row.own.size() + row.result.size() + 3;
    return size;
}

// A symbolic link is followed, so the export replaces the file it names and not the link.
std::string resolvedTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a new, unique file in `folder`; 0666 so the umask decides its mode as for any new file.
int createTemporary(const std::string& folder, std::string& name) {
    static std::minstd_rand random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.tarnwell-" + std::to_string(::getpid()) + "-" + std::to_string(random());
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

// Makes the rename itself durable; a failure here leaves the new file in place, so it is not reported.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool exportTakes(const UrlRow& row, int kind) {
    switch (kind) {
        case EXPORT_VALID:
            return row.valid();
        case EXPORT_INVALID:
            return row.invalid();
        default:
            return true;
    }
}

std::string exportText(const UrlList& list, int kind, bool withMyUrl, int& lines) {
    const bool full = fullLine(kind, withMyUrl);
    std::size_t size = 0;
    for (const UrlRow& row : list.rows)
        if (exportTakes(row, kind)) size += lineSize(row, full);
    std::string out;
    out.reserve(size);
    lines = 0;
    for (const UrlRow& row : list.rows) {
        if (!exportTakes(row, kind)) continue;
        if (full) {
            out.append(row.number).append(1, ',').append(row.partner).append(1, ',');
            out.append(row.own).append(1, ',').append(row.result);
        } else {
            out.append(row.partner);
        }
        out.append(kLineEnd);
        ++lines;
    }
    return out;
}

std::optional<std::string> writeFileReplacing(const std::string& path, std::string_view bytes) {
    const std::string target = resolvedTarget(path);
    const std::string folder = folderOf(target);
    std::string temporary;
    const int fd = createTemporary(folder, temporary);
    if (fd < 0) return reasonOf(errno);

    int error = 0;
    struct stat old {};
    // A replaced file keeps its permission bits.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return reasonOf(error);
    }
    syncFolder(folder);
    return std::nullopt;
}
