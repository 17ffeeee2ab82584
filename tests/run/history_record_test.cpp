// A row's check as the history records it: a read page's outcome follows its own links, whatever the
// byte search said, so that checks recorded now and those judged again on an upgrade agree.
#include "run/history_record.h"

#include <gtest/gtest.h>

#include <memory>

#include "evidence/evidence.h"

namespace {

LinkEvidence ownLink(std::vector<std::string> rel) { return {"http://my.example/", std::move(rel), "mine"}; }

TEST(HistoryRecord, ReadPagesAreRecordedByTheirOwnLinks) {
    struct Row {
        const char* name;
        OutcomeKind named;  // by the checker
        bool parsed;
        std::vector<LinkEvidence> links;
        const char* recorded;
    } rows[] = {
        {"missed by the byte search", OutcomeKind::Missing, true, {ownLink({})}, "linked"},
        {"only nofollow links", OutcomeKind::Linked, true, {ownLink({"nofollow"})}, "nofollow"},
        {"no link at all", OutcomeKind::Linked, true, {}, "missing"},
        {"not parsed", OutcomeKind::Linked, false, {}, "linked"},
        {"not read", OutcomeKind::Refused, true, {ownLink({})}, "refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UrlList list;
        UrlRow& url = list.append("1", "http://partner.example/", "my.example", "OK");
        auto evidence = std::make_shared<Evidence>();
        evidence->outcome = {row.named};
        evidence->parsed = row.parsed;
        evidence->links = row.links;
        url.evidence = evidence;
        EXPECT_EQ(outcomeCode(checkRecordOf(url, 100).outcome), row.recorded);
    }
    UrlList list;
    EXPECT_EQ(checkRecordOf(list.append("1", "p.example", "my.example", "OK"), 100).outcome, Outcome{})
        << "a row without a record";
}

}  // namespace
