// A history written by the previous version is brought up to date: pairs keyed as the check sees
// them, their checks merged, outcomes from what the old records tell, nothing lost.
#include <gtest/gtest.h>

#include <sstream>

#include "history/history_command.h"
#include "history/history_store.h"
#include "history/sqlite.h"
#include "tests/support/test_files.h"

namespace {

// user_version is how the file tells its age. This schema has neither an outcome column nor a
// standing table, so the upgrade has to work both out from what the old checks hold.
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
    // Takes over raw and goes out of scope at the end, so the connection is gone before a test
    // opens the file through the store.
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
    // down.example is not among the lost: its link was seen at 100, and the two failures after
    // that say nothing about the page. partner.example had the link at 100 and a parsed page
    // without it at 200.
    lostOnly.lost = true;
    auto lost = store->pairs(lostOnly);
    ASSERT_TRUE(lost);
    ASSERT_EQ(lost->size(), 1u);
    EXPECT_EQ((*lost)[0].partner, "http://partner.example");
    auto checks = store->checks("http://partner.example", "my.example");
    ASSERT_TRUE(checks);
    ASSERT_EQ(checks->size(), 2u);
    // Checks come newest first, so index 0 is the one made at 200. The two were stored under
    // different old pairs, and the merge puts them in one sequence by time.
    EXPECT_EQ(outcomeCode((*checks)[0].outcome), "missing");
    EXPECT_EQ(outcomeCode((*checks)[1].outcome), "linked");
    EXPECT_EQ((*checks)[1].evidence, R"({"finalStatus":200,"parsed":true,"links":[{"href":"http://my.example/"}]})");

    // Recording goes on in the new version.
    auto writer = HistoryStore::open(path);
    ASSERT_TRUE(writer) << writer.error();
    // The partner is given without a scheme and must still land on the merged pair. Its last read,
    // at 200, lacked the link, so a linked check at 400 is Regained; had the record been keyed as
    // another pair, it would be New.
    CheckRecord record{"partner.example", "my.example", 400, "OK", 1, "", {OutcomeKind::Linked}};
    auto changes = writer->record(std::vector{record});
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ((*changes)[0].change, Change::Regained);
}

// Partner of the pair made for row `i` of a table.
std::string partnerOf(std::size_t i) { return "http://p" + std::to_string(i) + ".example"; }

// One pair for each of `count` rows, with one check made at 100: `checkSql` inserts it with the pair's
// id as ?1, and `bind` binds the rest for row i. Cells are blobs, as the store writes them.
template <typename Bind>
void addPairs(const std::string& path, std::size_t count, const char* checkSql, Bind bind) {
    // The file must have its tables already, so makeFile runs first. HistoryStore::open comes
    // after, because opening is what upgrades the rows.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    DatabaseHandle db(raw);
    // In SQLite a text value does not equal a blob, so a partner stored as text would not be found
    // by a blob lookup. Ids start at 1 and follow the row index: row 0 is pair 1.
    Statement pair(db.get(), "INSERT INTO pairs(id, partner, own) VALUES(?1, ?2, CAST('my.example' AS BLOB))");
    // Both statements are declared after db and so are destroyed before it, which lets the
    // connection close with nothing left open on it.
    Statement check(db.get(), checkSql);
    ASSERT_TRUE(pair && check) << pair.error() << check.error();
    for (std::size_t i = 0; i < count; ++i) {
        // SQLite refuses to bind to a statement that has been stepped until it is reset.
        pair.reset();
        pair.bindInt(1, static_cast<std::int64_t>(i + 1));
        pair.bindBlob(2, partnerOf(i));
        ASSERT_EQ(pair.step(), SQLITE_DONE);
        check.reset();
        check.bindInt(1, static_cast<std::int64_t>(i + 1));
        bind(check, i);
        ASSERT_EQ(check.step(), SQLITE_DONE);
    }
}

// The last old pair merges into an earlier one: the lookup that found it must not be left running
// when the old table goes.
TEST(HistoryMigration, PairThatMergesLastIsMerged) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    // Pair 2 comes last by id and turns into the key that pair 1 has already got. SQLite does not
    // drop a table while a SELECT on it is unfinished, so the upgrade would fail here with a table
    // lock if that lookup stayed open.
    makeFile(path, kVersion1,
             "INSERT INTO pairs VALUES(1, 'partner.example', 'my.example'),"
             "                        (2, 'http://partner.example', 'http://www.my.example');"
             "INSERT INTO checks VALUES(1, 1, 100, 'OK', 1, ''), (2, 2, 200, 'OK', 1, '');");
    std::ostringstream out, err;
    EXPECT_EQ(runHistoryCommand({"--history", path}, out, err), 0) << err.str();
    // Both checks are OK, so they form one run of 2 that began at 100 seconds, which is 00:01:40,
    // with no other result before it.
    EXPECT_EQ(out.str(),
              "partner,own,result,since,previous,checks,outcome,failures\r\n"
              "http://partner.example,my.example,OK,1970-01-01T00:01:40Z,,2,linked,0\r\n");
}

// Each check of a previous version gets its outcome from what it recorded, and the pair's standing,
// its row of the recent-checks strip and the rule for a read page agree on every one.
TEST(HistoryMigration, OutcomesOfOldRecordsFollowTheOneRuleForAReadPage) {
    // An outcome named in the evidence is taken over, even for the empty page with parsed false.
    // Without a name, OK counts as linked, and Not Find! needs a parsed page to become missing;
    // with no evidence it gets the empty code, which does not count as a read page.
    struct Row {
        const char* name;
        int verdict;
        const char* result;
        const char* evidence;
        const char* outcome;  // after the upgrade
    } rows[] = {
        {"OK without a record", 1, "OK", "", "linked"},
        {"Not Find! without a record", -1, "Not Find!", "", ""},
        {"Not Find! of a parsed page", -1, "Not Find!", R"({"parsed":true,"finalStatus":200,"links":[]})", "missing"},
        {"Not Find! naming refused", -1, "Not Find!", R"({"outcome":"refused","finalStatus":0})", "refused"},
        {"empty page named missing", -1, "Not Find!", R"({"outcome":"missing","parsed":false,"finalStatus":200})",
         "missing"},
        {"a 503", 503, "访问超时!", R"({"probeStatus":503})", "blocked-503"},
        {"Not Find! naming blocked", -1, "Not Find!", R"({"outcome":"blocked-429","finalStatus":429})", "blocked-429"},
    };
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    makeFile(path, kVersion1, "");
    addPairs(path, std::size(rows),
             "INSERT INTO checks(pair_id, checked_at, result, verdict, evidence) VALUES(?1, 100, ?2, ?3, ?4)",
             [&rows](Statement& check, std::size_t i) {
                 check.bindText(2, rows[i].result);
                 check.bindInt(3, rows[i].verdict);
                 check.bindText(4, rows[i].evidence);
             });
    auto store = HistoryStore::open(path);
    ASSERT_TRUE(store) << store.error();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::string partner = partnerOf(i);
        // One pair is asked for, so the answers have one entry. The pair has one check, which is
        // why the strip has one mark although up to 5 are asked for.
        auto last = store->lastChecks(std::vector{std::pair<std::string, std::string>(partner, "my.example")});
        auto strip = store->recentChecks(std::vector{std::pair<std::string, std::string>(partner, "my.example")}, 5);
        ASSERT_TRUE(last && strip && (*last)[0] && (*strip)[0].size() == 1u);
        const Outcome outcome = (*last)[0]->outcome;
        EXPECT_EQ(outcomeCode(outcome), rows[i].outcome);
        const CheckMark mark = (*strip)[0][0].mark;
        // These four marks stand for a page that was read; the strip, the outcome and the failure
        // count have to agree on that. With a single check the count is 0 or 1.
        const bool readMark = mark == CheckMark::Linked || mark == CheckMark::Nofollow || mark == CheckMark::TextOnly ||
                              mark == CheckMark::Missing;
        EXPECT_EQ(readMark, pageWasRead(outcome)) << "the strip";
        EXPECT_EQ((*last)[0]->failures, pageWasRead(outcome) ? 0 : 1) << "the standing";
    }
}

// Version 2 as it was written: the byte search named a read page's outcome.
constexpr const char* kVersion2 = R"(
CREATE TABLE pairs(id INTEGER PRIMARY KEY, partner BLOB NOT NULL, own BLOB NOT NULL, UNIQUE(partner, own));
CREATE TABLE checks(id INTEGER PRIMARY KEY, pair_id INTEGER NOT NULL REFERENCES pairs(id),
                    checked_at INTEGER NOT NULL, result TEXT NOT NULL, verdict INTEGER NOT NULL,
                    evidence TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT '');
CREATE INDEX checks_by_pair ON checks(pair_id, checked_at, result);
CREATE INDEX checks_by_time ON checks(checked_at);
CREATE TABLE standing(pair_id INTEGER PRIMARY KEY REFERENCES pairs(id),
                      result TEXT NOT NULL, outcome TEXT NOT NULL, checked_at INTEGER NOT NULL,
                      since INTEGER NOT NULL, previous TEXT, checks INTEGER NOT NULL,
                      failures INTEGER NOT NULL, last_read_found INTEGER, lost_since INTEGER);
CREATE INDEX standing_lost ON standing(pair_id) WHERE lost_since IS NOT NULL AND failures = 0;
CREATE INDEX standing_failing ON standing(failures) WHERE failures > 0;
PRAGMA user_version = 2;
)";

// An empty rel list means the link is followed, so this page has to be judged as linked.
constexpr const char* kFollowed =
    R"({"parsed":true,"finalStatus":200,"links":[{"href":"http://my.example/","rel":[]}]})";

// A pair whose link the byte search missed on the last check, though the page held it: as version 2
// left it, lost.
std::string lostByTheByteSearch() {
    // Both checks hold the same page, yet the second is recorded as missing, and the standing says
    // lost since 200. kFollowed goes between single quotes in the SQL, so it must not contain one.
    return std::string(
               "INSERT INTO pairs VALUES(1, CAST('http://a.example' AS BLOB), CAST('my.example' AS BLOB));"
               "INSERT INTO checks VALUES(1, 1, 100, 'OK', 1, '") +
           kFollowed + "', 'linked'), (2, 1, 200, 'Not Find!', -1, '" + kFollowed +
           "', 'missing');"
           "INSERT INTO standing VALUES(1, 'Not Find!', 'missing', 200, 200, 'OK', 2, 0, 0, 200);";
}

TEST(HistoryMigration, ReadPagesAreJudgedAgainByTheirLinksAndNothingIsAnnounced) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    makeFile(path, kVersion2, lostByTheByteSearch().c_str());
    // Opening judges the stored evidence again: check 2 turns from missing into linked, and the
    // pair's standing no longer shows a loss.
    auto store = HistoryStore::open(path);
    ASSERT_TRUE(store) << store.error();
    PairFilter lost;
    lost.lost = true;
    auto lostPairs = store->pairs(lost);
    ASSERT_TRUE(lostPairs) << lostPairs.error();
    EXPECT_TRUE(lostPairs->empty()) << "the page held the link";
    auto checks = store->checks("http://a.example", "my.example");
    ASSERT_TRUE(checks);
    ASSERT_EQ(checks->size(), 2u);
    EXPECT_EQ(outcomeCode((*checks)[0].outcome), "linked");
    EXPECT_EQ((*checks)[0].result, "Not Find!") << "the verdict's text stays as the checker printed it";

    // The next run finds the link: nothing changed, nothing is regained.
    auto changes = store->record(
        std::vector{CheckRecord{"http://a.example", "my.example", 300, "OK", 1, kFollowed, {OutcomeKind::Linked}}});
    ASSERT_TRUE(changes) << changes.error();
    // record returns pairs with a change, so None leaves the list empty. If check 2 had stayed
    // missing, this run would give Regained. front() is evaluated when the expectation fails, and
    // the list has an entry then.
    EXPECT_TRUE(changes->empty()) << changeText(changes->front().change);
}

TEST(HistoryMigration, EachReadPagesOutcomeFollowsItsOwnLinks) {
    // One link without nofollow is enough for linked, and ugc alone does not count as nofollow.
    // With no links, textOnly decides between text-only and missing. The recorded outcome stays
    // when the page was not parsed, when the evidence is empty or not JSON, or when the outcome
    // itself says the page was not read, as in the refused row.
    struct Row {
        const char* name;
        const char* outcome;  // as recorded
        const char* evidence;
        const char* judged;
    } rows[] = {
        {"nofollow only", "linked", R"({"parsed":true,"links":[{"href":"http://my.example/","rel":["nofollow"]}]})",
         "nofollow"},
        {"one followed among nofollow", "nofollow",
         R"({"parsed":true,"links":[{"href":"/","rel":["nofollow"]},{"href":"/","rel":["ugc"]}]})", "linked"},
        {"ugc and nofollow", "linked", R"({"parsed":true,"links":[{"href":"/","rel":["ugc","nofollow"]}]})",
         "nofollow"},
        {"no rel at all", "missing", R"({"parsed":true,"links":[{"href":"http://my.example/"}]})", "linked"},
        {"text only", "linked", R"({"parsed":true,"links":[],"textOnly":true})", "text-only"},
        {"nothing", "text-only", R"({"parsed":true,"links":[],"textOnly":false})", "missing"},
        {"not parsed", "missing", R"({"parsed":false,"links":[{"href":"/","rel":[]}]})", "missing"},
        {"no record", "missing", "", "missing"},
        {"a record that is not JSON", "linked", "{links", "linked"},
        {"page not read", "refused", R"({"parsed":true,"links":[{"href":"/","rel":[]}]})", "refused"},
    };
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    makeFile(path, kVersion2, "");
    addPairs(
        path, std::size(rows),
        "INSERT INTO checks(pair_id, checked_at, result, verdict, evidence, outcome) VALUES(?1, 100, 'OK', 1, ?2, ?3)",
        [&rows](Statement& check, std::size_t i) {
            check.bindText(2, rows[i].evidence);
            check.bindText(3, rows[i].outcome);
        });
    auto store = HistoryStore::open(path, HistoryStore::Access::ReadOnly);
    ASSERT_TRUE(store) << store.error();
    auto pairs = store->pairs();
    ASSERT_TRUE(pairs) << pairs.error();
    ASSERT_EQ(pairs->size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        // pairs() sorts by partner as text, and the ten rows give p0 to p9, so index i is row i.
        // With an eleventh row, p10 would sort before p2 and the match would break. addPairs
        // writes no standing rows, so this outcome has to come from the checks.
        EXPECT_EQ(outcomeCode((*pairs)[i].outcome), rows[i].judged) << "the standing is replayed";
        auto checks = store->checks(partnerOf(i), "my.example");
        ASSERT_TRUE(checks && checks->size() == 1u);
        EXPECT_EQ(outcomeCode((*checks)[0].outcome), rows[i].judged);
    }
}

// Files that cannot be brought up to date: each is left byte for byte, and the message gives SQLite's
// own reason.
TEST(HistoryMigration, FileThatCannotBeMigratedIsLeftAsItWasWithTheReason) {
    // Checks that may not move to another pair: the merge fails as the old table is replaced.
    const std::string guarded = std::string(
        "INSERT INTO pairs VALUES(1, 'partner.example', 'my.example'),"
        "                        (2, 'http://partner.example', 'http://www.my.example');"
        "INSERT INTO checks VALUES(1, 1, 100, 'OK', 1, ''), (2, 2, 200, 'OK', 1, '');"
        "CREATE TRIGGER kept BEFORE UPDATE OF pair_id ON checks BEGIN SELECT RAISE(ABORT, 'checks stay put'); END;");
    // lostByTheByteSearch holds a check that must go from missing to linked, so the upgrade runs
    // into the trigger at that update.
    const std::string judgedGuard = lostByTheByteSearch() +
                                    "CREATE TRIGGER kept BEFORE UPDATE OF outcome ON checks "
                                    "BEGIN SELECT RAISE(ABORT, 'outcomes stay put'); END;";
    struct Row {
        const char* name;
        std::string schema;
        std::string rows;
        const char* reason;
    } rows[] = {
        // A version-1 file whose checks lack a column the migration reads.
        {"columns missing",
         "CREATE TABLE pairs(id INTEGER PRIMARY KEY, partner BLOB, own BLOB, UNIQUE(partner, own));"
         "CREATE TABLE checks(id INTEGER PRIMARY KEY, pair_id INTEGER, checked_at INTEGER, result TEXT);"
         "PRAGMA user_version = 1;",
         "INSERT INTO pairs VALUES(1, 'a.example', 'my.example'); INSERT INTO checks VALUES(1, 1, 5, 'OK');",
         "(no such column: verdict)"},
        {"pairs cannot merge", kVersion1, guarded, "(checks stay put)"},
        {"version 2, outcomes cannot change", kVersion2, judgedGuard, "(outcomes stay put)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::string path = folder.file("h.sqlite");
        makeFile(path, row.schema.c_str(), row.rows.c_str());
        // Read after makeFile has closed the file and before the store opens it, so that the
        // comparison below shows what the failed upgrade did to it.
        const std::string before = readBytes(path);
        auto store = HistoryStore::open(path);
        ASSERT_FALSE(store);
        EXPECT_NE(store.error().find("cannot be brought up to this version " + std::string(row.reason)),
                  std::string::npos)
            << store.error();
        EXPECT_NE(store.error().find("The file is left as it is."), std::string::npos) << store.error();
        // An upgrade that fails has to undo what it already changed, the version number included,
        // or the next open would start from a half-changed file.
        EXPECT_EQ(readBytes(path), before);
    }
}

}  // namespace
