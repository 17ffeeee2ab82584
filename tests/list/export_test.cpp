#include "list/export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "app/messages.h"
#include "tests/support/test_files.h"

namespace {

// Results of every class, a comma inside a cell, marks in the own-URL cell and a gap in the numbers.
UrlList sampleList() {
    UrlList list;
    list.append("1", "a.com", "my.com", "OK");
    list.append("2", "b.com", "my.com", "");
    list.append("3", "c.com", "格式不正确！", "Not Find!");
    list.append("4", "d,x.com", "my.com", "执行中");
    list.append("6", "e.com", "用户忽略！", "");
    list.append("7", "f.com", "own", "nofollow!");
    return list;
}

TEST(ExportText, KindsAndLineForms) {
    const std::string urls = "a.com\r\nb.com\r\nc.com\r\nd,x.com\r\ne.com\r\nf.com\r\n";
    struct Case {
        const char* name;
        int kind;
        bool withMyUrl;
        std::string expected;
        int lines;
    };
    const Case cases[] = {
        {"all, URL lines", EXPORT_ALL, false, urls, 6},
        {"all, full lines", EXPORT_ALL, true,
         "1,a.com,my.com,OK\r\n2,b.com,my.com,\r\n3,c.com,格式不正确！,Not Find!\r\n4,d,x.com,my.com,执行中\r\n"
         "6,e.com,用户忽略！,\r\n7,f.com,own,nofollow!\r\n",
         6},
        {"valid, URL lines", EXPORT_VALID, false, "a.com\r\n", 1},
        {"valid, full lines", EXPORT_VALID, true, "1,a.com,my.com,OK\r\n", 1},
        {"invalid takes running and failures, no pending", EXPORT_INVALID, false, "c.com\r\nd,x.com\r\nf.com\r\n", 3},
        {"invalid, full lines", EXPORT_INVALID, true,
         "3,c.com,格式不正确！,Not Find!\r\n4,d,x.com,my.com,执行中\r\n7,f.com,own,nofollow!\r\n", 3},
        {"URLs ignore the paired setting", EXPORT_URLS, true, urls, 6},
        {"URLs without pairs", EXPORT_URLS, false, urls, 6},
    };
    const UrlList list = sampleList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int lines = -1;
        EXPECT_EQ(exportText(list, c.kind, c.withMyUrl, lines), c.expected);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(ExportText, NothingTakenGivesNoBytes) {
    UrlList pendingOnly;
    pendingOnly.append("1", "a.com", "my.com");
    pendingOnly.append("2", "b.com", "格式不正确！");
    const UrlList empty;
    for (int kind : {EXPORT_ALL, EXPORT_VALID, EXPORT_INVALID, EXPORT_URLS}) {
        SCOPED_TRACE(kind);
        for (bool withMyUrl : {false, true}) {
            int lines = -1;
            EXPECT_EQ(exportText(empty, kind, withMyUrl, lines), "");
            EXPECT_EQ(lines, 0);
            if (kind == EXPORT_VALID || kind == EXPORT_INVALID) {
                EXPECT_EQ(exportText(pendingOnly, kind, withMyUrl, lines), "");
                EXPECT_EQ(lines, 0);
            }
        }
    }
}

TEST(ExportText, BytesWrittenUnchanged) {
    UrlList list;
    const std::string gbk = "\xD6\xD0\xCE\xC4.com";  // "中文.com" in GBK
    list.append("1", gbk, "own\t ", "OK");
    list.append("2", std::string("x\0y.com", 7), "", "OK");
    int lines = 0;
    EXPECT_EQ(exportText(list, EXPORT_VALID, true, lines),
              "1," + gbk + ",own\t ,OK\r\n2," + std::string("x\0y.com", 7) + ",,OK\r\n");
}

std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(WriteFileReplacing, CreatesAndReplacesWhole) {
    TempFolder folder;
    const std::string path = folder.file("urls_export.txt");
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(writeFileReplacing(path, "a.com\r\n"), std::nullopt);
    ::umask(oldMask);
    EXPECT_EQ(readBytes(path), "a.com\r\n");
    EXPECT_EQ(modeOf(path), 0644u);

    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(writeFileReplacing(path, "b"), std::nullopt);
    EXPECT_EQ(readBytes(path), "b");
    EXPECT_EQ(modeOf(path), 0600u);  // a replaced file keeps its mode

    EXPECT_EQ(writeFileReplacing(path, ""), std::nullopt);
    EXPECT_EQ(readBytes(path), "");
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"urls_export.txt"});  // no temporary left
}

TEST(WriteFileReplacing, ThroughALinkReplacesItsTarget) {
    TempFolder folder;
    writeBytes(folder.file("target.txt"), "old");
    std::filesystem::create_symlink("target.txt", folder.file("link.txt"));
    EXPECT_EQ(writeFileReplacing(folder.file("link.txt"), "new"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.txt")));
    EXPECT_EQ(readBytes(folder.file("target.txt")), "new");
}

// Caps the size of files this process may write, so a write fails whoever runs the test.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes) : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit cap = m_old;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

TEST(WriteFileReplacing, FailureLeavesWhatWasThere) {
    TempFolder folder;
    const std::string existing = folder.file("urls_export.txt");
    writeBytes(existing, "precious\r\n");
    std::filesystem::create_directory(folder.file("sub"));
    writeBytes(folder.file("sub/inside.txt"), "x");
    std::filesystem::create_directory(folder.file("readonly"));
    writeBytes(folder.file("readonly/urls.txt"), "kept");
    ::chmod(folder.file("readonly").c_str(), 0555);

    struct Case {
        const char* name;
        std::string path;
        int error;
        bool needsNonRoot;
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
            std::optional<FileSizeCap> cap;
            if (c.sizeCap) cap.emplace(c.sizeCap);
            reason = writeFileReplacing(c.path, "new bytes that do not fit\r\n");
        }
        EXPECT_EQ(reason, std::string(std::strerror(c.error)));
    }
    EXPECT_EQ(readBytes(existing), "precious\r\n");
    EXPECT_EQ(readBytes(folder.file("sub/inside.txt")), "x");
    EXPECT_EQ(readBytes(folder.file("readonly/urls.txt")), "kept");
    EXPECT_EQ(entriesOf(folder.path()), (std::set<std::string>{"urls_export.txt", "sub", "readonly"}));
    EXPECT_EQ(entriesOf(folder.file("sub")), std::set<std::string>{"inside.txt"});
    ::chmod(folder.file("readonly").c_str(), 0755);
}

}  // namespace
