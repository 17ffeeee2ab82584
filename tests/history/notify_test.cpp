/*
 * Checks what a list of pair changes is turned into, a one-paragraph text and a JSON document,
 * which changes are passed on at all, and how posting such a document ends. The shared list
 * kChanges feeds both the text and the JSON tests, and expectDocument compares a parsed document
 * with it, once straight from notifyJson and once from the body a local server received.
 * postNotify answers with an optional: empty means delivered, anything else is a message. The
 * tests read that message for what it must say and for what it must leave out.
 */
#include "history/notify.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "evidence/evidence.h"
#include "list/url_list.h"
#include "tests/support/local_server.h"

namespace {

using nlohmann::json;

// Goes through toJson instead of a literal, so the evidence has the form the program writes and
// expectDocument can parse a second call for comparison.
std::string evidenceJson(int finalStatus) {
    Evidence e;
    e.finalStatus = finalStatus;
    e.links.push_back({"http://my.example/", {"nofollow"}, "My site"});
    return toJson(e);
}

// Tests pick entries by index, and the summary names hosts in this order, so new entries belong at
// the end. The two lost pairs differ in having evidence or an empty string, and the new pair has
// no previous result. The regained pair has GBK bytes in the partner and quotes in the own cell,
// which puts both the conversion to UTF-8 and the JSON escaping to the test.
const std::vector<PairChange> kChanges = {
    {Change::Lost, "http://a.example/links", "my.example", std::string(TEXT_NOT_FOUND), std::string(TEXT_OK),
     evidenceJson(200), {OutcomeKind::Missing}, 0, 0},
    {Change::New, "c.example", "my.example", std::string(TEXT_OK), std::nullopt, "", {OutcomeKind::Linked}, 0, 0},
    {Change::Lost, "b.example:8080/x", "my.example", std::string(TEXT_NOFOLLOW), std::string(TEXT_OK), "",
     {OutcomeKind::Nofollow}, 0, 0},
    {Change::Regained, "\xD6\xD0\xCE\xC4.example", "my \"site\"", std::string(TEXT_OK), std::string(TEXT_UNREACHABLE),
     "", {OutcomeKind::Linked}, 0, 0},
};

struct SummaryCase {
    const char* name;
    std::vector<PairChange> changes;
    std::string text;
};

// The text groups by kind, not by position: kChanges runs lost, new, lost, regained, yet the
// sentence gives lost, regained, new. Hosts lose scheme, port and path, so "b.example:8080/x" is
// named b.example. A kind without changes is left out, except lost, which then reads "no partner".
const SummaryCase kSummaries[] = {
    {"Mixed", kChanges,
     "Tarnwell: 2 partners dropped your link (a.example, b.example); 1 regained (中文.example); 1 new."},
    {"OneLost", {kChanges[0]}, "Tarnwell: 1 partner dropped your link (a.example)."},
    {"OnlyNew", {kChanges[1], kChanges[1]}, "Tarnwell: no partner dropped your link; 2 new."},
    {"Nothing", {}, "Tarnwell: no partner dropped your link."},
};

class SummaryTable : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTable, OneParagraph) { EXPECT_EQ(notifySummary(GetParam().changes), GetParam().text); }

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores; gtest rejects spaces here.
INSTANTIATE_TEST_SUITE_P(History, SummaryTable, ::testing::ValuesIn(kSummaries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NotifySummary, NamesAtMostTenHosts) {
    // Twelve copies of one partner count as 12, because changes are counted and not distinct
    // hosts. Ten are named and the remaining 12 - 10 = 2 are only numbered.
    std::vector<PairChange> many(12, kChanges[0]);
    const std::string text = notifySummary(many);
    EXPECT_NE(text.find("12 partners dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("a.example and 2 more)"), std::string::npos) << text;
}

// A pair that stays unreachable is told when it goes down and when it reaches the threshold.
TEST(NoticeChanges, UnreachableIsToldAtItsThresholdsOnly) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> failures;  // of each unreachable change, run after run
        int after;
        // The failure counts that get through, in run order. With a threshold of 1 the first
        // failure meets both conditions but is told once.
        std::vector<std::int64_t> told;
    } rows[] = {
        {"default threshold", {1, 2, 3, 4, 5, 6}, kNotifyUnreachableAfter, {1, 3}},
        {"after two", {1, 2, 3}, 2, {1, 2}},
        {"after one: only when it went down", {1, 2, 3}, 1, {1}},
        {"down again after it was back", {1, 2, 1}, 3, {1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::int64_t> told;
        for (std::int64_t failures : row.failures) {
            const PairChange down{Change::Unreachable,
                                  "d.example",
                                  "my.example",
                                  std::string(TEXT_NOT_FOUND),
                                  std::string(TEXT_OK),
                                  "",
                                  {OutcomeKind::Refused},
                                  failures,
                                  0};
            // Each call sees a single change, so the decision rests on its failure count and the
            // threshold, with no memory of earlier runs. That is why 1, 2, 1 is told twice: the
            // count started again.
            for (const PairChange& change : noticeChanges({down}, row.after)) told.push_back(change.failures);
        }
        EXPECT_EQ(told, row.told);
    }
    // kChanges holds no unreachable change, so the threshold must not hold back any of it.
    EXPECT_EQ(noticeChanges(kChanges, 1).size(), kChanges.size()) << "every other change is told";
}

// The document as the receiver reads it.
void expectDocument(const json& doc) {
    EXPECT_EQ(doc["text"], notifySummary(kChanges));
    // The sizes are asserted before anything is indexed, because reading past the end of a const
    // json array is undefined. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(doc["lost"].size(), 2u);
    ASSERT_EQ(doc["regained"].size(), 1u);
    ASSERT_EQ(doc["new"].size(), 1u);
    const json& lost = doc["lost"][0];
    EXPECT_EQ(lost["partner"], "http://a.example/links");
    EXPECT_EQ(lost["own"], "my.example");
    EXPECT_EQ(lost["result"], TEXT_NOT_FOUND);
    EXPECT_EQ(lost["previous"], TEXT_OK);
    // The evidence has to be nested as an object; a string that contains JSON would fail here.
    ASSERT_TRUE(lost["evidence"].is_object()) << lost["evidence"];
    EXPECT_EQ(lost["evidence"]["finalStatus"], 200);
    EXPECT_EQ(lost["evidence"], json::parse(evidenceJson(200)));
    EXPECT_TRUE(doc["lost"][1]["evidence"].is_null()) << "no record";
    // The GBK bytes of kChanges arrive as UTF-8, which JSON requires.
    EXPECT_EQ(doc["regained"][0]["partner"], "中文.example");
    EXPECT_EQ(doc["regained"][0]["own"], "my \"site\"");
    EXPECT_EQ(doc["regained"][0]["previous"], TEXT_UNREACHABLE);
    EXPECT_TRUE(doc["new"][0]["previous"].is_null());
    EXPECT_TRUE(doc["new"][0]["evidence"].is_null());
}

TEST(NotifyJson, ParsesBackToTheChanges) { expectDocument(json::parse(notifyJson(kChanges))); }

TEST(NotifyPost, ReceiverGetsTheDocument) {
    LocalServer server;
    // The server's thread writes them; the reply that ends postNotify is no ordering a thread checker sees.
    std::mutex received;
    std::string body, contentType;
    server.http().Post("/hook", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(received);
        body = request.body;
        contentType = request.get_header_value("Content-Type");
        // A success without a body counts as delivered.
        response.status = 204;
    });
    server.start();
    EXPECT_EQ(postNotify(server.url("/hook"), notifyJson(kChanges)), std::nullopt);
    // Held to the end of the test, so both strings are read under the same lock the handler wrote
    // them under.
    std::lock_guard lock(received);
    EXPECT_EQ(contentType, "application/json");
    expectDocument(json::parse(body));
}

TEST(NotifyPost, ServerErrorIsNotDelivered) {
    LocalServer server;
    server.http().Post("/hook", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    server.start();
    // The exchange itself works here; the status alone makes it a failure, and the message has to
    // carry it.
    const auto failed = postNotify(server.url("/hook"), "{}");
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("HTTP 500"), std::string::npos) << *failed;
}

TEST(NotifyPost, RedirectIsNotFollowed) {
    LocalServer server;
    // A 307 keeps the method and body, so a client that followed it would post to /moved and raise
    // this count.
    int moved = 0;
    server.http().Post("/hook", [](const httplib::Request&, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", "/moved");
    });
    server.http().Post("/moved", [&moved](const httplib::Request&, httplib::Response&) { ++moved; });
    server.start();
    const auto failed = postNotify(server.url("/hook"), "{}");
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("HTTP 307"), std::string::npos) << *failed;
    EXPECT_EQ(moved, 0);
}

// The webhook's path and query are its secret: a message names the host alone.
TEST(NotifyPost, RefusedConnectionIsNotDeliveredAndTheMessageKeepsTheSecret) {
    // Path and query carry different markers, so a leak of either one shows up below.
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/hooks/T0KEN?key=s3cret";
    const auto failed = postNotify(url, "{}");
    ASSERT_TRUE(failed);
    // The host is followed directly by "was", so the port is left out of the message too.
    EXPECT_NE(failed->find("The notice to 127.0.0.1 was not delivered"), std::string::npos) << *failed;
    EXPECT_EQ(failed->find("T0KEN"), std::string::npos) << *failed;
    EXPECT_EQ(failed->find("s3cret"), std::string::npos) << *failed;
}

TEST(NotifyPost, MessagesNameTheReceiverByItsHostAlone) {
    struct Row {
        const char* name;
        const char* url;
        // The host comes back in lower case, without user, password or port. Text that cannot be
        // read as a URL gets a fixed phrase and is not echoed, since it may hold the token as
        // well.
        const char* receiver;
    } rows[] = {
        {"chat webhook", "https://chat.example/hooks/T0KEN", "chat.example"},
        {"user, port and query", "https://bot:pw@Hooks.Example:8443/x?token=s3cret", "hooks.example"},
        {"not a URL", "hooks/T0KEN", "the receiver (an unreadable URL)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(notifyReceiver(row.url), row.receiver);
    }
}

TEST(NotifyPost, SilentReceiverIsGivenUpWithinTheLimit) {
    // The server accepts and then waits for the client to hang up, so the client's own limit is
    // what ends the exchange.
    RawServer silent([](RawServer& server, int fd) { server.waitForPeerClose(fd); });
    const auto failed = postNotify(silent.url("/hook"), "{}", NotifyLimits{1000, 300});
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("timed out"), std::string::npos) << *failed;
    // A timeout is not followed by a second attempt.
    EXPECT_EQ(silent.connectionsAccepted(), 1);
}

struct SchemeCase {
    const char* name;
    const char* url;
};

const SchemeCase kSchemes[] = {
    {"File", "file:///etc/hostname"},
    {"Ftp", "ftp://127.0.0.1:1/hook"},
    {"Gopher", "gopher://127.0.0.1:1/hook"},
};

class SchemeTable : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeTable, OnlyHttpAndHttps) {
    const auto failed = postNotify(GetParam().url, "{}");
    // Another scheme must come back as a failure message, not as an empty optional that the caller
    // would take for delivery.
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("not delivered"), std::string::npos) << *failed;
}

INSTANTIATE_TEST_SUITE_P(History, SchemeTable, ::testing::ValuesIn(kSchemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
