/*
 * Checks where the history file lies by default and what happens when it is opened: which folders
 * are made, which files are refused, when a missing file is created and what a user without write
 * permission can still do. Opening gives either a store or an error text, and the tests look for
 * the path and the reason in that text. Files that must not be touched are read as bytes before
 * and after. The permission test opens the file in a forked child, since root is not held back by
 * file modes.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "list/url_list.h"
#include "tests/history/history_fixture.h"

namespace {

struct PathCase {
    const char* name;
    const char* dataHome;
    const char* expected;
};

// The XDG base directory rules call a relative path invalid, so relative, empty and unset values
// all fall back to .local/share under HOME.
const PathCase kPaths[] = {
    {"DataHomeAbsolute", "/srv/data", "/srv/data/Tarnwell/history.sqlite"},
    {"DataHomeRelative", "relative/data", "/home/someone/.local/share/Tarnwell/history.sqlite"},
    {"DataHomeEmpty", "", "/home/someone/.local/share/Tarnwell/history.sqlite"},
    {"DataHomeUnset", nullptr, "/home/someone/.local/share/Tarnwell/history.sqlite"},
};

class PathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTable, DefaultHistoryFile) {
    // HOME is fixed as well, so the expected fallback does not depend on who runs the tests.
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv data("XDG_DATA_HOME", GetParam().dataHome);
    EXPECT_EQ(defaultHistoryPath(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(History, PathTable, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFolder, MadeForTheUserOnly) {
    TempFolder folder;
    const std::string file = folder.path() + "/data/Tarnwell/history.sqlite";
    EXPECT_EQ(makeHistoryFolder(file), std::nullopt);
    // Neither level existed before, so the mode is checked on the parent too and not just on the
    // innermost folder.
    for (const std::string& made : {folder.path() + "/data", folder.path() + "/data/Tarnwell"}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0) << made;
        // The mask drops the file type bits and leaves the permissions: read, write and enter for
        // the owner, nothing for group and others.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    EXPECT_EQ(makeHistoryFolder(file), std::nullopt) << "existing folders are fine";
}

// Writes a database the store did not make: `sql` runs on a fresh file.
void makeDatabase(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // EXPECT lets the function go on after a failed statement, so the connection is still closed.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

struct RefusedCase {
    const char* name;
    const char* sql;  // null: garbage bytes instead of a database
    const char* reason;
};

// The foreign database has a table but keeps SQLite's default user_version of 0, so a version of 0
// alone must not pass for an empty history. The newer one does have a pairs table and is refused
// for its version.
const RefusedCase kRefused[] = {
    {"GarbageBytes", nullptr, "file is not a database"},
    {"ForeignDatabase", "CREATE TABLE notes(text)", "not a Tarnwell history"},
    {"NewerVersion", "CREATE TABLE pairs(x); PRAGMA user_version = 4", "newer Tarnwell"},
};

class RefusedTable : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTable, ClearErrorAndFileUntouched) {
    TempFolder folder;
    const std::string path = folder.file("history.sqlite");
    if (GetParam().sql) {
        makeDatabase(path, GetParam().sql);
    } else {
        std::string garbage;
        // The same bytes come out on each run, beginning 0, 138, so the file lacks the header text
        // a SQLite database starts with.
        for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 7919) % 251);
        writeBytes(path, garbage);
    }
    const std::string before = readBytes(path);
    // Both kinds of access have to refuse the file, and the bytes are compared after both, so
    // damage done by either would be noticed.
    for (auto access : {HistoryStore::Access::ReadWrite, HistoryStore::Access::ReadOnly}) {
        auto store = HistoryStore::open(path, access);
        ASSERT_FALSE(store);
        EXPECT_NE(store.error().find(path), std::string::npos) << store.error();
        EXPECT_NE(store.error().find(GetParam().reason), std::string::npos) << store.error();
    }
    EXPECT_EQ(readBytes(path), before);
    // The database is the single entry left in the folder; a journal or write-ahead log beside it
    // would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no side files";
}

INSTANTIATE_TEST_SUITE_P(History, RefusedTable, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryStore, MissingFileIsCreatedForWritingOnly) {
    TempFolder folder;
    const std::string path = folder.file("new.sqlite");
    // Reading comes first, because the writable open below creates the file and this case would be
    // gone.
    auto reader = HistoryStore::open(path, HistoryStore::Access::ReadOnly);
    ASSERT_FALSE(reader);
    EXPECT_NE(reader.error().find("does not exist"), std::string::npos) << reader.error();
    EXPECT_FALSE(std::filesystem::exists(path));
    auto writer = HistoryStore::open(path);
    ASSERT_TRUE(writer) << writer.error();
    EXPECT_TRUE(std::filesystem::exists(path));
}

// What a user without write permission gets; run in a child that drops root, which would write anyway.
std::string openAsOtherUser(const std::string& path) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    // The child leaves through _exit, so it neither returns into the remaining tests nor runs the
    // exit handlers it inherited.
    if (child == 0) {
        ::close(channel[0]);
        // The group goes first, since a process that has given up root may no longer change it. If
        // either call fails the child ends without a report, and the caller's text checks fail.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        auto writer = HistoryStore::open(path);
        auto reader = HistoryStore::open(path, HistoryStore::Access::ReadOnly);
        auto pairs = reader ? reader->pairs() : Result<std::vector<PairSummary>>::failure(reader.error());
        const std::string report = (writer ? std::string("written") : writer.error()) + "\n" +
                                   (pairs ? std::to_string(pairs->size()) + " pairs" : pairs.error());
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has closed its own writing end by now; otherwise read would wait forever for an
    // end of file.
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(channel[0]);
    // The pipe is emptied before the wait, so a child with a long report cannot block on a full
    // pipe while the parent waits for it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
}

TEST_F(SmallHistory, ReadOnlyFileIsReadButNotWritten) {
    // The folder is open to everyone, so the file's own mode is what denies the writing.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = readBytes(path);
    const std::string report = openAsOtherUser(path);
    const std::string writeResult = report.substr(0, report.find('\n'));
    EXPECT_NE(writeResult.find("cannot be written (it is read-only)"), std::string::npos) << report;
    EXPECT_NE(writeResult.find(path), std::string::npos) << report;
    // The failed writable open must not spoil the read-only one after it: the fixture's five pairs
    // are still listed.
    EXPECT_EQ(report.substr(report.find('\n') + 1), "5 pairs");
    EXPECT_EQ(readBytes(path), before);
}

}  // namespace
