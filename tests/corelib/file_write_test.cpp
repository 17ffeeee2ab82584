// Output files reached the way a shell's redirection reaches them, and never left half-written.
#include "corelib/file_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "tests/support/test_files.h"

namespace {

// Lists one level only, so a subfolder needs a call of its own. The set makes the comparison
// independent of the order in which the folder is read, and a temporary file left behind shows up
// as an extra name.
std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Follows links, so it gives the mode of the target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits; if stat fails, the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(WriteFileThrough, CreatesAndReplacesWhole) {
    TempFolder folder;
    const std::string path = folder.file("urls_export.txt");
    // The mode of a new file depends on the process-wide mask, so it is fixed here, 0666 without
    // 022 being 0644, and put back right after the write.
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(writeFileThrough(path, "a.com\r\n"), std::nullopt);
    ::umask(oldMask);
    EXPECT_EQ(readBytes(path), "a.com\r\n");
    EXPECT_EQ(modeOf(path), 0644u);

    ::chmod(path.c_str(), 0600);
    // One byte over the seven written before: a tail of the old content would show in the
    // comparison below.
    EXPECT_EQ(writeFileThrough(path, "b"), std::nullopt);
    EXPECT_EQ(readBytes(path), "b");
    EXPECT_EQ(modeOf(path), 0600u);  // a replaced file keeps its mode

    // Empty content is a valid write that empties the file, not an error and not a reason to skip.
    EXPECT_EQ(writeFileThrough(path, ""), std::nullopt);
    EXPECT_EQ(readBytes(path), "");
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"urls_export.txt"});  // no temporary left
}

TEST(WriteFileThrough, ThroughALinkReplacesItsTarget) {
    TempFolder folder;
    writeBytes(folder.file("target.txt"), "old");
    std::filesystem::create_symlink("target.txt", folder.file("link.txt"));
    EXPECT_EQ(writeFileThrough(folder.file("link.txt"), "new"), std::nullopt);
    // Both checks are needed: renaming a new file over the link would leave a regular file here
    // and "old" in the target.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.txt")));
    EXPECT_EQ(readBytes(folder.file("target.txt")), "new");
}

TEST(WriteFileThrough, FailureLeavesWhatWasThere) {
    TempFolder folder;
    const std::string existing = folder.file("urls_export.txt");
    writeBytes(existing, "precious\r\n");
    std::filesystem::create_directory(folder.file("sub"));
    writeBytes(folder.file("sub/inside.txt"), "x");
    std::filesystem::create_directory(folder.file("readonly"));
    // Must be written before the folder goes to 0555, after which a user other than root can no
    // longer create entries in it.
    writeBytes(folder.file("readonly/urls.txt"), "kept");
    ::chmod(folder.file("readonly").c_str(), 0555);

    struct Case {
        const char* name;
        std::string path;
        int error;
        bool needsNonRoot;
        // Set to 4 for the row that fails midway, against the 27 bytes the test writes, so the
        // failure comes after some bytes could already have gone out.
        rlim_t sizeCap;  // 0: none
    };
    const Case cases[] = {
        {"path is a directory", folder.file("sub"), EISDIR, false, 0},
        {"folder missing", folder.file("missing/urls.txt"), ENOENT, false, 0},
        {"write fails midway", existing, EFBIG, false, 4},
        {"folder not writable", folder.file("readonly/urls.txt"), EACCES, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes into any folder
        std::optional<std::string> reason;
        {
            // Lives only in this block, so the limit is gone before the expectations run; the
            // optional stays empty for rows without a cap.
            std::optional<FileSizeCap> cap;
            if (c.sizeCap) cap.emplace(c.sizeCap);
            reason = writeFileThrough(c.path, "new bytes that do not fit\r\n");
        }
        // The reason is the bare system text for the error, with no path or prefix around it.
        EXPECT_EQ(reason, std::string(std::strerror(c.error)));
    }
    EXPECT_EQ(readBytes(existing), "precious\r\n");
    EXPECT_EQ(readBytes(folder.file("sub/inside.txt")), "x");
    EXPECT_EQ(readBytes(folder.file("readonly/urls.txt")), "kept");
    // Shows that the failed writes left no temporary file and did not create the folder "missing"
    // on the way.
    EXPECT_EQ(entriesOf(folder.path()), (std::set<std::string>{"urls_export.txt", "sub", "readonly"}));
    EXPECT_EQ(entriesOf(folder.file("sub")), std::set<std::string>{"inside.txt"});
    ::chmod(folder.file("readonly").c_str(), 0755);
}

TEST(WriteFileThrough, LinksAreFollowedAsARedirectionFollowsThem) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("sub"));
    writeBytes(folder.file("sub/target.txt"), "old");
    std::filesystem::create_symlink("sub/target.txt", folder.file("relative"));
    // Two hops: chain names the link "relative" by its absolute path, and that one names
    // sub/target.txt relative to the folder it lies in, not to the working directory.
    std::filesystem::create_symlink(folder.file("relative"), folder.file("chain"));
    std::filesystem::create_symlink("sub/new.txt", folder.file("dangling"));
    std::filesystem::create_symlink("loop-b", folder.file("loop-a"));
    std::filesystem::create_symlink("loop-a", folder.file("loop-b"));

    EXPECT_EQ(writeFileThrough(folder.file("chain"), "new"), std::nullopt);
    EXPECT_EQ(readBytes(folder.file("sub/target.txt")), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("relative")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("chain")));

    // A dangling link creates the file it names; the link stays a link.
    EXPECT_EQ(writeFileThrough(folder.file("dangling"), "made"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("dangling")));
    EXPECT_EQ(readBytes(folder.file("sub/new.txt")), "made");

    EXPECT_EQ(writeFileThrough(folder.file("loop-a"), "x"), std::string(std::strerror(ELOOP)));
    // The files reached through links were written in sub, and no temporary file stayed beside
    // them there.
    EXPECT_EQ(entriesOf(folder.file("sub")), (std::set<std::string>{"target.txt", "new.txt"}));
}

// Devices, FIFOs and sockets are written as they are, never replaced by a file.
TEST(WriteFileThrough, WhatIsNotARegularFileIsWrittenDirectly) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO needs both ends open, so the reader runs on a thread of its own. With a deferred
    // launch it would start only at get(), after the write that is waiting for it.
    auto reader = std::async(std::launch::async, [&] { return readBytes(fifo); });
    EXPECT_EQ(writeFileThrough(fifo, "through the pipe\r\n"), std::nullopt);
    EXPECT_EQ(reader.get(), "through the pipe\r\n");
    struct stat info {};
    // lstat looks at the name itself, so a regular file put in place of the FIFO would be noticed.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // The machine's own null device, reached through a link as /dev/stdout would be.
    std::filesystem::create_symlink("/dev/null", folder.file("null"));
    EXPECT_EQ(writeFileThrough(folder.file("null"), "gone"), std::nullopt);
    // Matters most when run as root, who could replace the device node itself.
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A full device tells its reason.
    EXPECT_EQ(writeFileThrough("/dev/full", "x"), std::string(std::strerror(ENOSPC)));

    const std::string socketPath = folder.file("socket");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the zeroed struct supplies the
    // terminator.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A socket's path cannot be opened like a file, even with a socket bound to it; the open fails
    // with ENXIO.
    EXPECT_EQ(writeFileThrough(socketPath, "x"), std::string(std::strerror(ENXIO)));
    ASSERT_EQ(::lstat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    ::close(listener);
    EXPECT_EQ(entriesOf(folder.path()), (std::set<std::string>{"fifo", "null", "socket"}));
}

// Points descriptor `fd` at `to` until destroyed, as a shell's redirection does for a program.
class Redirect {
public:
    // The duplicate is taken in the initializer list, before dup2 overwrites fd. Flushing first
    // sends text still held in stdio buffers to the old destination; otherwise test output could
    // end up in the captured file.
    Redirect(int fd, int to) : m_fd(fd), m_saved(::dup(fd)) {
        std::fflush(nullptr);
        ::dup2(to, fd);
    }
    ~Redirect() {
        // Flushed before the descriptor is restored, so that what stdio buffered during the
        // redirection goes to the redirected target and not to the real stream.
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }

private:
    int m_fd;
    // Owned duplicate of the original descriptor; the destructor restores from it and then closes
    // it.
    int m_saved;
};

// Stops at end of file or at an error. On a pipe the end comes only when every write end is
// closed, so the caller has to close its own and let the Redirect go first, or this blocks.
std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

// A rename over a path puts another inode under the same name, so an unchanged number shows that
// the file was written in place.
ino_t inodeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// `prog > out.txt` with an output path that reaches out.txt through the program's own descriptor:
// replacing out.txt by rename would drop what the program wrote there before.
TEST(WriteFileThrough, APathThatReachesStandardOutputOrErrorIsWrittenThere) {
    TempFolder folder;
    std::filesystem::create_symlink("/dev/stdout", folder.file("to-stdout"));
    std::filesystem::create_symlink("/proc/self/fd/1", folder.file("to-fd1"));
    std::filesystem::create_symlink("/dev/stderr", folder.file("to-stderr"));
    const std::string captured = folder.file("captured.txt");
    struct Case {
        const char* name;
        int fd;
        std::string path;
        bool alsoAPipe;  // the path still reaches the descriptor when it is a pipe
    };
    // The row with the captured file names the file itself, not a descriptor, so it stops leading
    // to standard output once that is a pipe.
    const Case cases[] = {
        {"/dev/stdout", STDOUT_FILENO, "/dev/stdout", true},
        {"/proc/self/fd/1", STDOUT_FILENO, "/proc/self/fd/1", true},
        {"a link to /dev/stdout", STDOUT_FILENO, folder.file("to-stdout"), true},
        {"a link to /proc/self/fd/1", STDOUT_FILENO, folder.file("to-fd1"), true},
        {"the file standard output goes to", STDOUT_FILENO, captured, false},
        {"/dev/stderr", STDERR_FILENO, "/dev/stderr", true},
        {"a link to /dev/stderr", STDERR_FILENO, folder.file("to-stderr"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(captured, "");
        const ino_t inode = inodeOf(captured);
        // Opened without O_APPEND, so the position matters: "rows\n" moves it to 5, and the export
        // follows only if it goes through the same open file. A fresh open of the path would start
        // at 0 and overwrite the rows.
        const int file = ::open(captured.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        std::optional<int> stream;
        std::optional<std::string> reason;
        {
            Redirect redirect(c.fd, file);
            writeAll(c.fd, "rows\n");
            // Must be asked while the redirection holds, since the answer depends on where the
            // descriptor leads at that moment. The results are kept and checked after the block,
            // so failure messages do not land in the captured file.
            stream = standardStreamAt(c.path);
            reason = writeFileThrough(c.path, "export\n");
        }
        ::close(file);
        EXPECT_EQ(stream, c.fd);
        EXPECT_EQ(reason, std::nullopt);
        EXPECT_EQ(readBytes(captured), "rows\nexport\n");
        EXPECT_EQ(inodeOf(captured), inode) << "the file was replaced";
        if (!c.alsoAPipe) continue;

        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        {
            // The twelve bytes fit into the pipe's buffer, so no reader is needed while writing.
            Redirect redirect(c.fd, pipe[1]);
            writeAll(c.fd, "rows\n");
            reason = writeFileThrough(c.path, "export\n");
        }
        ::close(pipe[1]);
        EXPECT_EQ(reason, std::nullopt);
        // By now the Redirect has restored its descriptor and pipe[1] is closed, so reading
        // reaches an end.
        EXPECT_EQ(readToEnd(pipe[0]), "rows\nexport\n");
        ::close(pipe[0]);
    }
    // A reader that went away is a reason, not the end of the program (SIGPIPE would end it).
    {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ::close(pipe[0]);
        std::optional<std::string> reason;
        {
            Redirect redirect(STDOUT_FILENO, pipe[1]);
            reason = writeFileThrough("/dev/stdout", "export\n");
        }
        ::close(pipe[1]);
        EXPECT_EQ(reason, std::string(std::strerror(EPIPE)));
    }
    // Once standard output goes elsewhere again, the file is a file like any other.
    EXPECT_EQ(standardStreamAt(captured), std::nullopt);
    EXPECT_EQ(standardStreamAt(folder.file("missing.txt")), std::nullopt);
    // The five bytes replace the twelve from the last round instead of following them.
    EXPECT_EQ(writeFileThrough(captured, "whole"), std::nullopt);
    EXPECT_EQ(readBytes(captured), "whole");
}

}  // namespace
