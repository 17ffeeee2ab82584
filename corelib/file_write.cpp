#include "corelib/file_write.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace {

// As many links as the kernel itself follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

std::string reasonOf(int error) { return std::generic_category().message(error); }

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the link at `path` points, relative targets taken from the link's own folder.
std::optional<std::string> linkTarget(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (target.starts_with('/')) return target;
    return folderOf(path) + "/" + target;
}

// Opens a new, unique file in `folder`.
int createTemporary(const std::string& folder, mode_t mode, std::string& name) {
    static std::minstd_rand random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.tarnwell-" + std::to_string(::getpid()) + "-" + std::to_string(random());
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes the rename itself durable; a failure here leaves the new file in place, so it is not reported.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::optional<std::string> replaceAtomically(const std::string& target, std::string_view bytes, mode_t newMode,
                                             const struct stat* old) {
    const std::string folder = folderOf(target);
    std::string temporary;
    const int fd = createTemporary(folder, newMode, temporary);
    if (fd < 0) return reasonOf(errno);
    int error = 0;
    if (old) ::fchmod(fd, old->st_mode & 07777);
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

// A device or a FIFO cannot be replaced, only written; O_NOCTTY keeps a terminal from becoming ours.
std::optional<std::string> writeDirectly(const std::string& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return reasonOf(errno);
    int error = writeAll(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return reasonOf(error);
    return std::nullopt;
}

// A standard stream whose reader went away (`| head`) is an error to tell, never the program's end:
// SIGPIPE is blocked around the write, and the one the write raised is taken before unblocking.
std::optional<std::string> writeStream(int fd, std::string_view bytes) {
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    const int error = writeAll(fd, bytes) ? 0 : errno;
    if (error == EPIPE && !sigismember(&old, SIGPIPE)) {
        const timespec none{};
        ::sigtimedwait(&pipeOnly, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (error != 0) return reasonOf(error);
    return std::nullopt;
}

}  // namespace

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

std::optional<int> standardStreamAt(const std::string& path) {
    // stat follows every link, /proc's links to pipes and sockets among them, to the open file itself.
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return std::nullopt;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && open.st_dev == target.st_dev && open.st_ino == target.st_ino) return fd;
    }
    return std::nullopt;
}

std::optional<std::string> writeFileThrough(const std::string& path, std::string_view bytes, mode_t newFileMode) {
    if (const auto fd = standardStreamAt(path)) return writeStream(*fd, bytes);
    std::string target = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno != ENOENT) return reasonOf(errno);
            return replaceAtomically(target, bytes, newFileMode, nullptr);
        }
        if (S_ISREG(info.st_mode)) return replaceAtomically(target, bytes, newFileMode, &info);
        if (!S_ISLNK(info.st_mode)) return writeDirectly(target, bytes);
        if (hops == kMaxLinkHops) return reasonOf(ELOOP);
        auto next = linkTarget(target);
        if (!next) return reasonOf(errno);
        target = std::move(*next);
    }
}
