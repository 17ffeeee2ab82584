#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <thread>

#include "history/time_text.h"
#include "list/url_list.h"
#include "tests/history/history_fixture.h"

namespace {

// Keeps the order of the list, so comparing the result also checks how pairs are sorted.
std::vector<std::string> partnersOf(const std::vector<PairSummary>& pairs) {
    std::vector<std::string> partners;
    for (const PairSummary& pair : pairs) partners.push_back(pair.partner);
    return partners;
}

TEST_F(SmallHistory, LastCheckOfEachPair) {
    HistoryStore store = openStore();
    // The third pair joins a known partner to another own site and the fourth has an unknown
    // partner. Answers come back by position, so a pair without history holds its place with an
    // empty optional.
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"http://a.example", kOwn}, {"http://c.example", kOwn}, {"http://a.example", "other.example"}, {"z.example", kOwn}};
    auto last = store.lastChecks(wanted);
    ASSERT_TRUE(last) << last.error();
    ASSERT_EQ(last->size(), 4u);
    ASSERT_TRUE((*last)[0]);
    EXPECT_EQ((*last)[0]->result, TEXT_NOT_FOUND);
    EXPECT_EQ((*last)[0]->checkedAt, dayAt(3));
    // Day 3 reads as 2026-11-17, so day 0 is 2026-11-14. The filter cases further down use the
    // same calendar.
    EXPECT_EQ(lastCheckText(*(*last)[0]), "Not Find! 2026-11-17");
    ASSERT_TRUE((*last)[1]);
    EXPECT_EQ(lastCheckText(*(*last)[1]), "nofollow! 2026-11-16");
    EXPECT_FALSE((*last)[2]);
    EXPECT_FALSE((*last)[3]);
}

TEST_F(SmallHistory, RecentChecksOfManyPairsOldestFirst) {
    HistoryStore store = openStore();
    // The own site is written as a URL in the first pair and still has to find the history kept
    // under kOwn.
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"http://a.example", "http://my.example"}, {"http://d.example", kOwn}, {"z.example", kOwn}};
    const auto marksOf = [](const std::vector<RecentCheck>& checks) {
        std::vector<CheckMark> marks;
        for (const RecentCheck& c : checks) marks.push_back(c.mark);
        return marks;
    };
    using M = CheckMark;
    auto all = store.recentChecks(wanted, kRecentChecks);
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ(marksOf((*all)[0]), (std::vector{M::Linked, M::Linked, M::Missing, M::Missing})) << "the pair's key";
    EXPECT_EQ((*all)[0].front().checkedAt, dayAt(0));
    EXPECT_EQ(marksOf((*all)[1]), (std::vector{M::Linked, M::Unreachable, M::Linked, M::Linked}));
    // The strip keeps the full outcome next to its mark, so the 404 behind an unreachable mark is
    // not lost.
    EXPECT_EQ((*all)[1][1].outcome, (Outcome{OutcomeKind::HttpStatus, 404}));
    EXPECT_TRUE((*all)[2].empty()) << "never checked";

    // The limit cuts at the old end: of linked, unreachable, linked, linked the last two remain.
    // It applies to each pair separately.
    auto latest = store.recentChecks(wanted, 2);
    ASSERT_TRUE(latest) << latest.error();
    EXPECT_EQ(marksOf((*latest)[1]), (std::vector{M::Linked, M::Linked}));
    EXPECT_EQ((*latest)[1].back().checkedAt, dayAt(3)) << "the newest two, oldest first";
}

TEST(RecentChecks, MarksAndTheirSummary) {
    struct Row {
        const char* name;
        Outcome outcome;
        CheckMark mark;
    } rows[] = {
        {"linked", {OutcomeKind::Linked}, CheckMark::Linked},
        {"nofollow", {OutcomeKind::Nofollow}, CheckMark::Nofollow},
        {"text only", {OutcomeKind::TextOnly}, CheckMark::TextOnly},
        {"missing", {OutcomeKind::Missing}, CheckMark::Missing},
        {"blocked", {OutcomeKind::Blocked, 429}, CheckMark::Blocked},
        {"refused", {OutcomeKind::Refused}, CheckMark::Unreachable},
        {"http status", {OutcomeKind::HttpStatus, 404}, CheckMark::Unreachable},
        // Not known to be a read page: the standing counts it as a failed check, and so does the strip.
        {"outcome not known", {}, CheckMark::Unreachable},
    };
    // Restates which marks stand for a page that was read, so that checkMark and pageWasRead are
    // held to the same division. A blocked check is on the unread side although it has a mark of
    // its own.
    const auto readMark = [](CheckMark mark) {
        return mark == CheckMark::Linked || mark == CheckMark::Nofollow || mark == CheckMark::TextOnly ||
               mark == CheckMark::Missing;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(checkMark(row.outcome), row.mark);
        EXPECT_EQ(readMark(row.mark), pageWasRead(row.outcome)) << "one rule for a read page";
    }
    // The three failures go in after the fourth check, which makes 20 in all, and the summary must
    // count them wherever they stand.
    std::vector<RecentCheck> checks(17, RecentCheck{0, {OutcomeKind::Linked}, CheckMark::Linked});
    checks.insert(checks.begin() + 4, 3, RecentCheck{0, {OutcomeKind::Refused}, CheckMark::Unreachable});
    EXPECT_EQ(recentSummary(checks), "近 20 次: 17 次有效, 3 次无法访问");
    checks.push_back({0, {OutcomeKind::Blocked}, CheckMark::Blocked});
    // Only the mark changes and the outcome stays linked, so the summary is seen to count marks.
    // One linked check fewer makes 17 - 1 = 16, and the blocked one added above makes 21.
    checks.front().mark = CheckMark::Missing;
    EXPECT_EQ(recentSummary(checks), "近 21 次: 16 次有效, 1 次无链接, 3 次无法访问, 1 次被拦截");
    // Without checks there is no text at all, not a count of zero.
    EXPECT_EQ(recentSummary({}), "");
}

TEST_F(SmallHistory, ChecksOfOnePairNewestFirstWithEvidence) {
    HistoryStore store = openStore();
    auto checks = store.checks("http://a.example", kOwn);
    ASSERT_TRUE(checks) << checks.error();
    ASSERT_EQ(checks->size(), 4u);
    const int days[] = {3, 2, 1, 0};
    const std::string_view results[] = {TEXT_NOT_FOUND, TEXT_NOT_FOUND, TEXT_OK, TEXT_OK};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*checks)[i].checkedAt, dayAt(days[i])) << i;
        EXPECT_EQ((*checks)[i].result, results[i]) << i;
    }
    // The two newest checks share one result text, and their evidence tells them apart: 404 on day
    // 3, 200 on day 2.
    EXPECT_EQ((*checks)[0].evidence, R"({"finalStatus":404})");
    EXPECT_EQ((*checks)[1].evidence, R"({"finalStatus":200})");
    // The verdict is -1 for a check without the link and 1 for one that found it.
    EXPECT_EQ((*checks)[0].verdict, -1);
    EXPECT_EQ((*checks)[2].verdict, 1);
}

TEST_F(SmallHistory, PairListWithSincePreviousAndCount) {
    HistoryStore store = openStore();
    auto pairs = store.pairs();
    ASSERT_TRUE(pairs) << pairs.error();
    // The day is when the present result began, not the latest check, and the previous result is
    // the one before that. For a.example days 0 and 1 were fine and days 2 and 3 were not, so it
    // stands since day 2 with TEXT_OK before it. c.example has a single check, so its previous
    // result is empty.
    struct Expected {
        const char* partner;
        std::string_view result;
        int sinceDay;
        std::string_view previous;
        int checks;
    };
    const Expected expected[] = {
        {"http://a.example", TEXT_NOT_FOUND, 2, TEXT_OK, 4},
        {"http://b.example", TEXT_OK, 1, TEXT_NOT_FOUND, 2},
        {"http://c.example", TEXT_NOFOLLOW, 2, "", 1},
        {"http://d.example", TEXT_OK, 2, TEXT_UNREACHABLE, 4},
        {"http://e.example", TEXT_NOT_FOUND, 2, TEXT_NOFOLLOW, 3},
    };
    // Asserted before the loop, which indexes the expected rows by the position of the pair.
    ASSERT_EQ(pairs->size(), std::size(expected));
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        SCOPED_TRACE(expected[i].partner);
        const PairSummary& pair = (*pairs)[i];
        EXPECT_EQ(pair.partner, expected[i].partner);
        EXPECT_EQ(pair.own, kOwn);
        EXPECT_EQ(pair.result, expected[i].result);
        EXPECT_EQ(pair.since, dayAt(expected[i].sinceDay));
        EXPECT_EQ(pair.previous, expected[i].previous);
        EXPECT_EQ(pair.checks, expected[i].checks);
    }
}

// The filter fields of one listing and the partners it should give, in list order. Conditions that
// are set together must all hold.
struct FilterCase {
    const char* name;
    bool lost;
    std::optional<std::int64_t> unreachable;
    const char* partner;
    const char* sinceDay;  // YYYY-MM-DD, or null
    std::vector<std::string> partners;
};

// SmallHistory is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FilterTable : public SmallHistory, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTable, ListsTheMatchingPairs) {
    const FilterCase& c = GetParam();
    PairFilter filter;
    filter.lost = c.lost;
    filter.unreachable = c.unreachable;
    filter.partner = c.partner;
    // A null day leaves the filter's field unset, which means no limit.
    if (c.sinceDay) filter.since = parseDayUtc(c.sinceDay);
    HistoryStore store = openStore();
    auto pairs = store.pairs(filter);
    ASSERT_TRUE(pairs) << pairs.error();
    EXPECT_EQ(partnersOf(*pairs), c.partners);
}

const FilterCase kFilters[] = {
    {"None", false, std::nullopt, "", nullptr, {"http://a.example", "http://b.example", "http://c.example", "http://d.example", "http://e.example"}},
    {"Lost", true, std::nullopt, "", nullptr, {"http://a.example", "http://e.example"}},
    {"PartnerSubstring", false, std::nullopt, "b.exa", nullptr, {"http://b.example"}},
    {"PartnerInOtherCase", false, std::nullopt, "D.EXAMPLE", nullptr, {"http://d.example"}},
    {"PartnerMatchesNone", false, std::nullopt, "nowhere", nullptr, {}},
    {"SinceDayOfChange", false, std::nullopt, "", "2026-11-16", {"http://a.example", "http://c.example", "http://d.example", "http://e.example"}},
    {"SinceDayBefore", false, std::nullopt, "", "2026-11-15", {"http://a.example", "http://b.example", "http://c.example", "http://d.example", "http://e.example"}},
    {"SinceLaterDay", false, std::nullopt, "", "2026-11-17", {}},
    {"LostAndSince", true, std::nullopt, "", "2026-11-16", {"http://a.example", "http://e.example"}},
    {"UnreachableNow", false, 1, "", nullptr, {}},
    {"LostAndOtherPartner", true, std::nullopt, "b.", nullptr, {}},
};

INSTANTIATE_TEST_SUITE_P(History, FilterTable, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallHistory, RecordingReportsTheChangesOfTheRun) {
    HistoryStore store = openStore();
    // Five checks give three changes. c.example goes from nofollow to not found but had no found
    // link to lose, and d.example stays as it was. b.example going from found to nofollow does
    // count as lost. e.example is not in this run, and a pair that was not checked is not
    // reported.
    const std::vector<CheckRecord> run = {
        check("http://a.example", std::string(TEXT_OK), 4), check("http://b.example", std::string(TEXT_NOFOLLOW), 4),
        check("http://c.example", std::string(TEXT_NOT_FOUND), 4), check("http://d.example", std::string(TEXT_OK), 4),
        check("http://f.example", std::string(TEXT_OK), 4, R"({"finalStatus":200})")};
    auto changes = store.record(run);
    ASSERT_TRUE(changes) << changes.error();
    // The changes keep the order of the records that caused them.
    ASSERT_EQ(changes->size(), 3u);
    EXPECT_EQ((*changes)[0].change, Change::Regained);
    EXPECT_EQ((*changes)[0].partner, "http://a.example");
    EXPECT_EQ((*changes)[0].previous, std::string(TEXT_NOT_FOUND));
    EXPECT_EQ((*changes)[1].change, Change::Lost);
    EXPECT_EQ((*changes)[1].partner, "http://b.example");
    EXPECT_EQ((*changes)[2].change, Change::New);
    EXPECT_EQ((*changes)[2].partner, "http://f.example");
    EXPECT_FALSE((*changes)[2].previous);
    // A change carries the evidence of the check that caused it, so a notice can be made from it
    // without another query.
    EXPECT_EQ((*changes)[2].evidence, R"({"finalStatus":200})");
}

TEST(HistoryStore, CellsAreKeptAsBytes) {
    TempFolder folder;
    auto store = HistoryStore::open(folder.file("h.sqlite"));
    ASSERT_TRUE(store) << store.error();
    const std::string gbkPartner = "\xD6\xD0\xCE\xC4.example/\xB2\xE2";  // "中文.example/测" in GBK
    const std::vector<CheckRecord> run = {{"http://" + gbkPartner, "", 1, std::string(TEXT_OK), 1, "", {OutcomeKind::Linked}, 0}};
    ASSERT_TRUE(store->record(run));
    auto pairs = store->pairs();
    ASSERT_TRUE(pairs) << pairs.error();
    ASSERT_EQ(pairs->size(), 1u);
    // These bytes are not valid UTF-8 and must come back unconverted. An empty own cell is a legal
    // part of the key and stays empty.
    EXPECT_EQ((*pairs)[0].partner, "http://" + gbkPartner);
    EXPECT_EQ((*pairs)[0].own, "");
}

// Two stores on one file, as the window and a scheduled check: every record of both arrives.
TEST(HistoryStore, TwoWritersAtOnceLoseNothing) {
    TempFolder folder;
    const std::string path = folder.file("shared.sqlite");
    constexpr int kRuns = 40, kRowsPerRun = 100;
    // Each thread opens its own store, and so its own connection to the file. Errors go out
    // through a string and are compared after the join, in the thread that runs the test.
    const auto writer = [&path](std::string partnerPrefix, std::string* error) {
        auto store = HistoryStore::open(path);
        if (!store) return void(*error = store.error());
        // The run number is also the time of the check, so the checks of a pair are recorded in
        // time order.
        for (int run = 0; run < kRuns; ++run) {
            std::vector<CheckRecord> records;
            for (int row = 0; row < kRowsPerRun; ++row)
                records.push_back(
                    {partnerPrefix + std::to_string(row), kOwn, run, std::string(TEXT_OK), 1, "{}", {OutcomeKind::Linked}, 0});
            if (auto done = store->record(records); !done) return void(*error = done.error());
        }
    };
    std::string errorA, errorB;
    // The prefixes keep the two threads' pairs apart: they compete for the file but not for the
    // same rows.
    std::thread a(writer, "a", &errorA), b(writer, "b", &errorB);
    a.join();
    b.join();
    EXPECT_EQ(errorA, "");
    EXPECT_EQ(errorB, "");
    auto store = HistoryStore::open(path, HistoryStore::Access::ReadOnly);
    ASSERT_TRUE(store) << store.error();
    auto pairs = store->pairs();
    ASSERT_TRUE(pairs) << pairs.error();
    // Two writers with 100 partners each make 200 pairs, and each pair must count 40 checks. A
    // batch dropped because the file was busy would show here even if no error had been returned.
    EXPECT_EQ(pairs->size(), 2u * kRowsPerRun);
    for (const PairSummary& pair : *pairs) EXPECT_EQ(pair.checks, kRuns) << pair.partner;
}

}  // namespace

namespace {

Outcome of(OutcomeKind kind) { return {kind}; }

// Takes the result text and the verdict from the outcome, so they cannot contradict it. Every
// outcome that linkFound turns down gets the same text and -1, so it is the outcome that lets the
// store tell a failed connection from a page without the link.
CheckRecord at(std::string partner, std::string own, std::int64_t when, Outcome outcome) {
    const bool found = linkFound(outcome);
    return {std::move(partner), std::move(own), when, std::string(found ? TEXT_OK : TEXT_NOT_FOUND), found ? 1 : -1,
            "", outcome};
}

// The scheduled check's partner server goes down for a while: the pair is unreachable, never lost;
// only a page read without the link loses it.
TEST(HistoryStore, AFailedCheckMakesAPairUnreachableNotLost) {
    TempFolder folder;
    auto store = HistoryStore::open(folder.file("h.sqlite"));
    ASSERT_TRUE(store) << store.error();
    // Records one check and returns its change, or a default PairChange when there was none.
    const auto run = [&](std::int64_t when, OutcomeKind kind) {
        auto changes = store->record(std::vector{at("p.example", kOwn, when, of(kind))});
        EXPECT_TRUE(changes) << changes.error();
        return changes && !changes->empty() ? *changes->begin() : PairChange{};
    };
    // A failed query gives 99, a size no expectation below asks for, so it cannot pass for an
    // empty list.
    const auto listed = [&](bool lost, std::optional<std::int64_t> unreachable) {
        PairFilter filter;
        filter.lost = lost;
        filter.unreachable = unreachable;
        auto pairs = store->pairs(filter);
        EXPECT_TRUE(pairs) << pairs.error();
        return pairs ? pairs->size() : 99u;
    };
    EXPECT_EQ(run(1, OutcomeKind::Linked).change, Change::New);
    const PairChange down = run(2, OutcomeKind::Refused);
    EXPECT_EQ(down.change, Change::Unreachable);
    EXPECT_EQ(down.failures, 1);
    EXPECT_EQ(listed(true, std::nullopt), 0u);
    // The number in the filter is a minimum: after one failure the pair is listed for 1 and not
    // for 2, and after the second failure for 2 as well.
    EXPECT_EQ(listed(false, 1), 1u);
    EXPECT_EQ(listed(false, 2), 0u);
    // A different kind of failure continues the same series, so the count rises to 2 instead of
    // starting again.
    EXPECT_EQ(run(3, OutcomeKind::TimedOut).failures, 2);
    EXPECT_EQ(listed(true, std::nullopt), 0u);
    EXPECT_EQ(listed(false, 2), 1u);
    const auto pairs = store->pairs();
    ASSERT_TRUE(pairs);
    EXPECT_EQ((*pairs)[0].failures, 2);
    // The outcome shown is that of the latest failure, not of the one that began the series.
    EXPECT_EQ(outcomeCode((*pairs)[0].outcome), "timeout");

    // The comparison reaches back past the two failures to the link found at time 1. A page that
    // was read also ends the series of failures, so the pair leaves the unreachable list as it
    // enters the lost one.
    const PairChange gone = run(4, OutcomeKind::Missing);
    EXPECT_EQ(gone.change, Change::Lost) << "the page was read, and the link found before is gone";
    EXPECT_EQ(listed(true, std::nullopt), 1u);
    EXPECT_EQ(listed(false, 1), 0u);
}

// The window keeps the cells as typed, the scheduled check is given the own URL another way: as the
// check sees them, it is one pair with one history.
TEST(HistoryStore, OnePairWrittenThreeWaysHasOneHistory) {
    TempFolder folder;
    auto store = HistoryStore::open(folder.file("h.sqlite"));
    ASSERT_TRUE(store) << store.error();
    const std::vector<CheckRecord> runs[] = {
        {at("partner.example/links", "http://WWW.MySite.example", 1, of(OutcomeKind::Linked))},
        {at("http://partner.example/links", "https://www.mysite.example", 2, of(OutcomeKind::Linked))},
        {at("http://partner.example/links", "mysite.example", 3, of(OutcomeKind::Missing))},
    };
    std::vector<Change> changes;
    for (const auto& records : runs) {
        auto made = store->record(records);
        ASSERT_TRUE(made) << made.error();
        for (const PairChange& change : *made) changes.push_back(change.change);
    }
    // The second run adds a check but no change, since it found the link again. Had its spelling
    // made a new pair, another New would stand between these two.
    EXPECT_EQ(changes, (std::vector<Change>{Change::New, Change::Lost}));
    auto pairs = store->pairs();
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 1u);
    EXPECT_EQ((*pairs)[0].partner, "http://partner.example/links");
    EXPECT_EQ((*pairs)[0].own, "mysite.example");
    EXPECT_EQ((*pairs)[0].checks, 3);
    // Lookups bring their arguments to the same key, so a spelling that was never recorded finds
    // the history too.
    auto checks = store->checks("partner.example/links", "WWW.MYSITE.EXAMPLE");
    ASSERT_TRUE(checks);
    EXPECT_EQ(checks->size(), 3u);
}

TEST(HistoryStore, PruneKeepsEachPairsLatestCheck) {
    TempFolder folder;
    auto store = HistoryStore::open(folder.file("h.sqlite"));
    ASSERT_TRUE(store) << store.error();
    for (std::int64_t day = 0; day < 5; ++day)
        ASSERT_TRUE(store->record(std::vector{at("old.example", kOwn, day, of(OutcomeKind::Linked)),
                                              at("busy.example", kOwn, day * 10, of(OutcomeKind::Linked))}));
    // old.example was checked at 0 to 4 and busy.example at 0, 10, 20, 30 and 40. The limit
    // belongs to what is kept: the check made at exactly 30 stays. All of old.example is older,
    // and there only its latest check is spared.
    auto dropped = store->prune(30);
    ASSERT_TRUE(dropped) << dropped.error();
    EXPECT_EQ(*dropped, 4 + 3) << "old.example keeps day 4, busy.example keeps 30 and 40";
    auto old = store->checks("old.example", kOwn);
    ASSERT_TRUE(old);
    ASSERT_EQ(old->size(), 1u);
    EXPECT_EQ((*old)[0].checkedAt, 4);
    EXPECT_EQ(store->checks("busy.example", kOwn)->size(), 2u);
    // A pair's count is of the checks the file holds.
    auto pairs = store->pairs();
    ASSERT_TRUE(pairs) << pairs.error();
    ASSERT_EQ(pairs->size(), 2u);
    for (const PairSummary& pair : *pairs) {
        SCOPED_TRACE(pair.partner);
        // Compares the count in the listing with the checks really stored, so pruning has to bring
        // the count down along with the rows.
        EXPECT_EQ(pair.checks, static_cast<std::int64_t>(store->checks(pair.partner, pair.own)->size()));
    }
}

// Where a pair stands, as every listing and lookup shows it.
struct Standing {
    std::string result, previous, outcome;
    std::int64_t since = 0, checks = 0, failures = 0, checkedAt = 0;
    bool lost = false;
    std::vector<CheckMark> strip;

    // Compares all fields, so a query that disagrees in any one of them fails the test.
    bool operator==(const Standing&) const = default;
};

// gtest prints both sides through this when a comparison fails, which shows the field that
// differs.
std::ostream& operator<<(std::ostream& out, const Standing& s) {
    out << s.result << " since " << s.since << " at " << s.checkedAt << ", previous " << s.previous << ", " << s.outcome
        << ", " << s.checks << " checks, " << s.failures << " failures" << (s.lost ? ", lost" : "") << ", strip";
    for (CheckMark mark : s.strip) out << ' ' << checkMarkWord(mark);
    return out;
}

Standing standingOf(HistoryStore& store, const std::string& partner) {
    Standing s;
    PairFilter only;
    only.partner = partner;
    auto pairs = store.pairs(only);
    // The partner filter matches substrings, so the name must fit exactly one pair. Otherwise the
    // standing stays at its defaults.
    if (!pairs || pairs->size() != 1u) return s;
    const PairSummary& pair = pairs->front();
    s.result = pair.result;
    s.previous = pair.previous;
    s.outcome = outcomeCode(pair.outcome);
    s.since = pair.since;
    s.checks = pair.checks;
    s.failures = pair.failures;
    // The same filter with one more condition: the pair is lost if it is still listed.
    only.lost = true;
    s.lost = store.pairs(only)->size() == 1u;
    const std::vector<std::pair<std::string, std::string>> key = {{partner, kOwn}};
    auto last = store.lastChecks(key);
    auto recent = store.recentChecks(key, kRecentChecks);
    // If a lookup fails or finds no check, the fields filled so far are returned, with a time of 0
    // and an empty strip.
    if (!last || !recent || !(*last)[0]) return s;
    s.checkedAt = (*last)[0]->checkedAt;
    for (const RecentCheck& check : (*recent)[0]) s.strip.push_back(check.mark);
    return s;
}

// A window run and a scheduled run overlap, and the one that checked last records first: the older
// check takes its place in time, and says nothing of a link that is gone.
TEST(HistoryStore, OverlappingRunsStandAsTheirChecksWereMade) {
    TempFolder folder;
    const std::string path = folder.file("h.sqlite");
    // Two stores on one file, both open before the first record, so neither may rely on what it
    // knew of the pair when it was opened.
    auto window = HistoryStore::open(path);
    auto scheduled = HistoryStore::open(path);
    ASSERT_TRUE(window && scheduled);
    const std::int64_t morning = 1'800'000'000;
    // The history begins with a page lacking the link, so nothing has been found yet that could be
    // lost.
    ASSERT_TRUE(window->record(std::vector{at("p.example", kOwn, morning - 86400, of(OutcomeKind::Missing))}));
    // The scheduled run found the link back at 07:37:15 but records at its end; the window found it
    // gone again a minute later and recorded at once.
    auto gone = window->record(std::vector{at("p.example", kOwn, morning + 60, of(OutcomeKind::Missing))});
    // This older check changes how the newer one reads. Before it the pair was missing twice in a
    // row, since the day before. With the link found in between, the check at morning + 60 becomes
    // a loss, and the present result starts there.
    auto late = scheduled->record(std::vector{at("p.example", kOwn, morning, of(OutcomeKind::Linked))});
    ASSERT_TRUE(gone && late);
    // The text after the stream operator is built only on failure, when the list is not empty, so
    // front() has an element to return.
    EXPECT_TRUE(late->empty()) << "an older check announces nothing: " << changeText(late->front().change);

    // The same three checks go into a separate file in time order, and the result serves as the
    // model for the overlapping case.
    TempFolder inOrder;
    auto replayed = HistoryStore::open(inOrder.file("h.sqlite"));
    ASSERT_TRUE(replayed);
    for (std::int64_t when : {morning - 86400, morning, morning + 60})
        ASSERT_TRUE(replayed->record(std::vector{
            at("p.example", kOwn, when, of(when == morning ? OutcomeKind::Linked : OutcomeKind::Missing))}));
    const Standing standing = standingOf(*window, "p.example");
    EXPECT_EQ(standing, standingOf(*replayed, "p.example"));
    // Equal standings could still be wrong in the same way, so the values themselves are checked
    // as well.
    EXPECT_EQ(standing.result, TEXT_NOT_FOUND);
    EXPECT_EQ(standing.since, morning + 60);
    EXPECT_TRUE(standing.lost);
}

// Any order of recording gives the standing of the checks replayed in time order, and only a check newer
// than every one recorded before it changes anything.
TEST(HistoryStore, StandingIsTheSameWhateverOrderTheChecksArrive) {
    // The times are distinct and the outcomes cover a found link, a failed check, a loss and a
    // return, so the place of each check in time matters to the result.
    const std::vector<std::pair<std::int64_t, OutcomeKind>> made = {
        {10, OutcomeKind::Linked}, {20, OutcomeKind::Refused}, {30, OutcomeKind::Missing}, {40, OutcomeKind::Linked}};
    // Puts one check in each call, so the order of the calls is the order of arrival.
    const auto record = [](HistoryStore& store, std::pair<std::int64_t, OutcomeKind> check) {
        return store.record(std::vector{at("p.example", kOwn, check.first, of(check.second))});
    };
    TempFolder folder;
    auto inTime = HistoryStore::open(folder.file("in-time.sqlite"));
    ASSERT_TRUE(inTime);
    for (const auto& check : made) ASSERT_TRUE(record(*inTime, check));
    const Standing expected = standingOf(*inTime, "p.example");

    // Has to start sorted: next_permutation then goes through all 24 orders and returns false once
    // it is back at this one.
    std::vector<std::size_t> order = {0, 1, 2, 3};
    int file = 0;
    do {
        std::string name;
        for (std::size_t i : order) name += std::to_string(i);
        SCOPED_TRACE("order " + name);
        // Each order gets a fresh file, since checks left by an earlier order would count towards
        // this one.
        auto store = HistoryStore::open(folder.file("h" + std::to_string(file++) + ".sqlite"));
        ASSERT_TRUE(store);
        // Lies below the earliest check time, 10, so the first check to arrive is not taken for a
        // late one.
        std::int64_t newest = 0;
        for (std::size_t i : order) {
            auto changes = record(*store, made[i]);
            ASSERT_TRUE(changes) << changes.error();
            // Only the late case is asserted, because a newer check may rightly change nothing. If
            // the check at 40 arrives first, the other three must all be silent.
            if (made[i].first < newest) {
                EXPECT_TRUE(changes->empty()) << "check at " << made[i].first;
            }
            newest = std::max(newest, made[i].first);
        }
        // The late checks were silent but must still be counted and placed, so the whole standing
        // is compared and not just the latest result.
        EXPECT_EQ(standingOf(*store, "p.example"), expected);
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
