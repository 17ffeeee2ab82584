// A history written by the previous version is brought up to date: pairs keyed as the check sees
// them, their checks merged, outcomes from what the old records tell, nothing lost.
#include <gtest/gtest.h>

#include "history/history_store.h"
#include "history/sqlite.h"
#include "tests/support/test_files.h"

namespace {

constexpr const char* kVersion1 = R"(
CREATE TABLE pairs(id INTEGER PRIMARY KEY, partner BLOB NOT NULL, own BLOB NOT NULL, UNIQUE(partner, own));
CREATE TABLE checks(id INTEGER PRIMARY KEY, pair_id INTEGER NOT NULL REFERENCES pairs(id),
                    checked_at INTEGER NOT NULL, result TEXT NOT NULL, verdict INTEGER NOT NULL,
                    evidence TEXT NOT NULL);
CREATE INDEX checks_by_pair ON checks(pair_id, checked_at, result);
PRAGMA user_version = 1;
)";

// Two spellings of one pair, and a pair whose server went down: a "Not Find!" without a read page
// and a 503 afterwards.
constexpr const char* kChecks = R"(
INSERT INTO pairs VALUES(1, 'partner.example', 'http://WWW.My.example'), (2, 'http://partner.example', 'my.example'),
                        (3, 'down.example', 'my.example');
INSERT INTO checks VALUES
  (1, 1, 100, 'OK', 1, '{"finalStatus":200,"parsed":true,"links":[{"href":"http://my.example/"}]}'),
  (2, 2, 200, 'Not Find!', -1, '{"finalStatus":200,"parsed":true,"links":[]}'),
  (3, 3, 100, 'OK', 1, ''),
  (4, 3, 200, 'Not Find!', -1, ''),
  (5, 3, 300, '访问超时!', 503, '{"probeStatus":503}');
)";

void makeFile(const std::string& path, const char* schema, const char* rows) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    DatabaseHandle db(raw);
    ASSERT_EQ(execute(db.get(), schema), "");
    ASSERT_EQ(execute(db.get(), rows), "");
}

TEST(HistoryMigration, PreviousVersionIsMergedAndNamed) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    makeFile(path, kVersion1, kChecks);
    // Even a reader brings it up to date.
    auto store = HistoryStore::open(path, HistoryStore::Access::ReadOnly);
    ASSERT_TRUE(store) << store.error();

    auto pairs = store->pairs();
    ASSERT_TRUE(pairs) << pairs.error();
    ASSERT_EQ(pairs->size(), 2u);
    const PairSummary& down = (*pairs)[0];
    EXPECT_EQ(down.partner, "http://down.example");
    EXPECT_EQ(down.checks, 3);
    EXPECT_EQ(down.failures, 2) << "a Not Find! without a read page is not known to be a read page";
    EXPECT_EQ(outcomeCode(down.outcome), "blocked-503");
    const PairSummary& partner = (*pairs)[1];
    EXPECT_EQ(partner.partner, "http://partner.example");
    EXPECT_EQ(partner.own, "my.example");
    EXPECT_EQ(partner.checks, 2);

    PairFilter lostOnly;
    lostOnly.lost = true;
    auto lost = store->pairs(lostOnly);
    ASSERT_TRUE(lost);
    ASSERT_EQ(lost->size(), 1u);
    EXPECT_EQ((*lost)[0].partner, "http://partner.example");
    auto checks = store->checks("http://partner.example", "my.example");
    ASSERT_TRUE(checks);
    ASSERT_EQ(checks->size(), 2u);
    EXPECT_EQ(outcomeCode((*checks)[0].outcome), "missing");
    EXPECT_EQ(outcomeCode((*checks)[1].outcome), "linked");
    EXPECT_EQ((*checks)[1].evidence, R"({"finalStatus":200,"parsed":true,"links":[{"href":"http://my.example/"}]})");

    // Recording goes on in the new version.
    auto writer = HistoryStore::open(path);
    ASSERT_TRUE(writer) << writer.error();
    CheckRecord record{"partner.example", "my.example", 400, "OK", 1, "", {OutcomeKind::Linked}};
    auto changes = writer->record(std::vector{record});
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ((*changes)[0].change, Change::Regained);
}

TEST(HistoryMigration, FileThatCannotBeMigratedIsLeftAsItWas) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    // A version-1 file whose checks lack a column the migration reads.
    makeFile(path,
             "CREATE TABLE pairs(id INTEGER PRIMARY KEY, partner BLOB, own BLOB, UNIQUE(partner, own));"
             "CREATE TABLE checks(id INTEGER PRIMARY KEY, pair_id INTEGER, checked_at INTEGER, result TEXT);"
             "PRAGMA user_version = 1;",
             "INSERT INTO pairs VALUES(1, 'a.example', 'my.example'); INSERT INTO checks VALUES(1, 1, 5, 'OK');");
    const std::string before = readBytes(path);
    auto store = HistoryStore::open(path);
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().find("cannot be brought up to this version"), std::string::npos) << store.error();
    EXPECT_NE(store.error().find("The file is left as it is."), std::string::npos) << store.error();
    EXPECT_EQ(readBytes(path), before);
}

}  // namespace
