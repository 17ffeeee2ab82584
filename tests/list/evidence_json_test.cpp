/*
 * Tests how an Evidence is written as JSON and read back. Many cases take sample(), change some
 * fields, send it through toJson and evidenceFromJson and compare the outcome with what went in;
 * others give the reader hand-written text and check what it accepts or refuses with an empty
 * optional. The last two tests cover the functions beside that path: asReadBack, which has to
 * equal a write followed by a read, and evidenceRecordOf, which yields a shared pointer or null.
 */
#include <gtest/gtest.h>

#include <limits>

#include "evidence/evidence.h"
#include "list/evidence_json.h"
#include "corelib/text.h"

namespace {

// The outcome, robotsTxt, render and search fields keep their defaults here, and tests that need
// them set them. Both links must stay, since tests change links[0] and links[1] by index.
Evidence sample() {
    Evidence e;
    e.probeStatus = 301;
    e.finalStatus = -1;
    e.finalUrl = "https://partner.test/友情链接?a=1&b=\"2\"";
    e.redirectChain = {"http://partner.test/", "https://partner.test/友情链接"};
    e.elapsedMs = 1234567;
    e.pageSize = 1048576;
    e.charset = "gb18030";
    e.links = {{"http://example.com/", {"nofollow", "ugc"}, "我的网站"}, {"//example.com", {}, ""}};
    e.textOnly = false;
    e.metaRobots = {"noindex", "nofollow"};
    e.metaBaiduspider = {"none"};
    e.xRobotsTag = {"googlebot: nofollow"};
    e.pageNofollow = true;
    e.outboundLinks = 42;
    e.parsed = true;
    return e;
}

TEST(EvidenceJson, RoundTrip) {
    const Evidence e = sample();
    const auto back = evidenceFromJson(toJson(e));
    // Has to be an ASSERT: reading *back from an empty optional is undefined, so the test must
    // stop here.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, e);
    const auto empty = evidenceFromJson(toJson(Evidence{}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, Evidence{});
}

// What robots.txt said comes back whole; a record from before it was read loads with nothing said.
TEST(EvidenceJson, RobotsTxtRoundTripsAndOldRecordsLoad) {
    Evidence e = sample();
    // The second and third records leave out both lists, so empty lists are covered along with
    // filled ones.
    for (const RobotsTxtEvidence& robots :
         {RobotsTxtEvidence{std::string(ROBOTS_DISALLOWED), 200, {"*", "Baiduspider"}, {"/links", "/"}},
          RobotsTxtEvidence{std::string(ROBOTS_UNKNOWN), 503}, RobotsTxtEvidence{std::string(ROBOTS_ALLOWED), 404}}) {
        SCOPED_TRACE(robots.state);
        e.robotsTxt = robots;
        const std::string json = toJson(e);
        // Looks at the raw text, so it also fixes the format: state is the first key of the object
        // and there are no blanks around the colons.
        EXPECT_NE(json.find("\"robotsTxt\":{\"state\":\"" + robots.state + "\""), std::string::npos) << json;
        const auto back = evidenceFromJson(json);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, e);
    }
    EXPECT_EQ(toJson(sample()).find("robotsTxt"), std::string::npos) << "nothing written when it was not read";
    // The record lacks the robotsTxt key altogether, and an absent key has to load as the empty
    // default.
    const auto old = evidenceFromJson(R"({"outcome":"linked","probeStatus":200,"finalStatus":200,"links":[]})");
    ASSERT_TRUE(old.has_value());
    EXPECT_TRUE(old->robotsTxt.state.empty());
    EXPECT_FALSE(evidenceFromJson(R"({"robotsTxt":{"state":"disallowed","disallowed":"*"}})").has_value())
        << "a record of the wrong shape is refused, as any other field's";
}

TEST(EvidenceJson, HostileStringsSurvive) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"quotes and backslashes", R"(a"b\c\"d\\)"},
        {"every control byte",
         [] {
             std::string s;
             // Covers 0x00 to 0x1F one byte at a time; push_back stores the zero byte, which would
             // end a C string literal.
             for (int c = 0; c < 0x20; ++c) s.push_back(static_cast<char>(c));
             return s + "\x7F";
         }()},
        {"JSON syntax inside", R"({"href":"x"},[1,2]})"},
        {"escape look-alikes", R"(\u0041 \n /)"},
        {"astral plane and separators", "😀 \xE2\x80\xA8 \xE2\x80\xA9"},
        {"a byte-order mark first and inside", "\xEF\xBB\xBFtext\xEF\xBB\xBF"},
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        Evidence e = sample();
        e.finalUrl = text;
        e.links[0].anchorText = text;
        // Puts the text into a list as well, since strings in lists have to be escaped just like
        // single fields.
        e.links[1].rel = {text, text + text};
        const std::string json = toJson(e);
        // A record has to fit on one line, so a line feed in the text may appear only in escaped
        // form.
        EXPECT_EQ(json.find('\n'), std::string::npos);
        // The cast matters where char is signed: the UTF-8 bytes from 0x80 up would be negative
        // there and fail the comparison.
        for (char c : json) EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
        const auto back = evidenceFromJson(json);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, e);
    }
}

TEST(EvidenceJson, NumbersAtTheirLimitsRoundTripOrAreRefused) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*set)(Evidence&);
        bool readsBack;  // past 64 signed bits the reader refuses the record rather than guess
    };
    // With a 64-bit size_t, a page size of 9223372036854775807 still reads back, and one more is
    // written but refused by the reader. The signed fields go to the limits of their own types,
    // which fit.
    const Row rows[] = {
        {"page size at the signed limit",
         [](Evidence& e) { e.pageSize = std::size_t{std::numeric_limits<long long>::max()}; }, true},
        {"page size past the signed range",
         [](Evidence& e) { e.pageSize = std::size_t{std::numeric_limits<long long>::max()} + 1; }, false},
        {"largest page size", [](Evidence& e) { e.pageSize = std::numeric_limits<std::size_t>::max(); }, false},
        {"smallest status", [](Evidence& e) { e.finalStatus = std::numeric_limits<int>::min(); }, true},
        {"largest elapsed time", [](Evidence& e) { e.elapsedMs = std::numeric_limits<long>::max(); }, true},
        {"smallest outbound count", [](Evidence& e) { e.outboundLinks = std::numeric_limits<int>::min(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Evidence e = sample();
        row.set(e);
        const auto back = evidenceFromJson(toJson(e));
        ASSERT_EQ(back.has_value(), row.readsBack);
        // A refused record leaves nothing to compare, and the ASSERT above has already checked
        // that the refusal was expected.
        if (back) {
            EXPECT_EQ(*back, e);
        }
    }
}

TEST(EvidenceJson, InvalidUtf8IsReplacedOnTheWayOut) {
    Evidence e = sample();
    // 0xFF cannot occur in UTF-8, and 0xC3 opens a two-byte sequence that the parenthesis does not
    // complete. Each of the two becomes one U+FFFD, the bytes EF BF BD, and the parenthesis itself
    // is kept.
    e.links[0].anchorText = "ok\xFF\xC3(";
    // The length is needed: without it the constructor would stop at the zero byte and store just
    // "a".
    e.finalUrl = std::string("a\0b", 3);
    const std::string json = toJson(e);
    EXPECT_TRUE(isValidUtf8(json));
    const auto back = evidenceFromJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->links[0].anchorText, "ok\xEF\xBF\xBD\xEF\xBF\xBD(");
    EXPECT_EQ(back->finalUrl, std::string("a\0b", 3));
}

TEST(EvidenceJson, ReadsWhatOthersMayWrite) {
    const std::string json = R"( {
        "finalStatus" : 404, "unknownField": {"nested": [1, 2.5e3, null, true]},
        "finalUrl": "\u6211\ud83d\ude00\/x\ud800",
        "links": [{"href": "h", "extra": 1}],
        "pageSize": 0
    } )";
    const auto e = evidenceFromJson(json);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->finalStatus, 404);
    // A lone surrogate cannot stand in UTF-8: whatever replaces it, the text stays valid.
    EXPECT_TRUE(e->finalUrl.starts_with("我😀/x")) << e->finalUrl;
    EXPECT_TRUE(isValidUtf8(e->finalUrl));
    ASSERT_EQ(e->links.size(), 1u);
    EXPECT_EQ(e->links[0].href, "h");
    // From here on the checks concern keys that the text leaves out, which must come back with
    // their default values.
    EXPECT_TRUE(e->links[0].rel.empty());
    EXPECT_EQ(e->probeStatus, 0);
    EXPECT_FALSE(e->parsed);
}

TEST(EvidenceJson, RejectsMalformedRecords) {
    // Each text has a single fault, and the whole record is refused rather than loaded in part.
    // 99999999999 is sound JSON but exceeds a 32-bit int. The deep nesting sits under an unknown
    // key, so even a value that is merely skipped needs a depth limit; a reader that recursed
    // 100000 levels could exhaust the stack.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"empty", ""},
        {"not an object", "[1]"},
        {"truncated", R"({"finalStatus":200)"},
        {"trailing garbage", R"({"finalStatus":200} x)"},
        {"two objects", R"({}{})"},
        {"trailing comma", R"({"finalStatus":200,})"},
        {"single quotes", R"({'finalStatus':200})"},
        {"short unicode escape", R"({"finalUrl":"\u12"})"},
        {"unterminated string", R"({"finalUrl":"abc)"},
        {"wrong type for a number", R"({"finalStatus":"200"})"},
        {"fraction for an integer", R"({"finalStatus":200.5})"},
        {"out of range", R"({"finalStatus":99999999999})"},
        {"negative page size", R"({"pageSize":-1})"},
        {"wrong type for a list", R"({"metaRobots":"nofollow"})"},
        {"number in a string list", R"({"xRobotsTag":[1]})"},
        {"link that is no object", R"({"links":["x"]})"},
        {"leading zero", R"({"finalStatus":0200})"},
        {"bare word", R"({"parsed":yes})"},
        {"nesting too deep", R"({"later":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
    };
    for (const auto& [name, json] : rows) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(evidenceFromJson(json).has_value());
    }
}

// A check made in this process hands its evidence over as an object: the row must hold what the
// record of a checker process would have given it, field for field.
TEST(EvidenceJson, HandedOverAsItsRecordReadsBack) {
    struct Row {
        const char* name;
        void (*set)(Evidence&);
    };
    // The broken texts fail in different ways: C0 AF and E0 80 AF are overlong forms, ED A0 80
    // encodes a surrogate, F4 90 80 80 lies beyond U+10FFFF, and other bytes are cut off or never
    // valid. The outcome rows pair kinds with codes that may not survive the written form
    // unchanged.
    const Row rows[] = {
        {"valid texts", [](Evidence&) {}},
        {"bare evidence", [](Evidence& e) { e = Evidence{}; }},
        {"invalid UTF-8 in the URLs",
         [](Evidence& e) {
             e.finalUrl = "http://p.test/\xC5\xF3";
             e.redirectChain = {"http://\xC5\xF3\xD3\xD1.test/", "ok"};
         }},
        {"invalid UTF-8 in every link field",
         [](Evidence& e) {
             e.links[0] = {"/\xFF", {"no\xC3", "ok"}, "text \xED\xA0\x80", "http://old\xF5.test/"};
         }},
        {"invalid UTF-8 in the directives and names",
         [](Evidence& e) {
             e.charset = "x\x80";
             e.metaRobots = {"\xFE"};
             e.metaBaiduspider = {"a\xE0\x80\xAF"};
             e.xRobotsTag = {"\xF4\x90\x80\x80"};
             e.render = "\xC0\xAF";
         }},
        {"a byte-order mark, controls and a zero byte",
         [](Evidence& e) { e.links[0].anchorText = std::string("\xEF\xBB\xBF\x01\x7F\0x", 7); }},
        {"noncharacters and the astral plane", [](Evidence& e) { e.finalUrl = "\xEF\xBF\xBE\xEF\xB7\x90\xF0\x9F\x98\x80"; }},
        {"a status the outcome's code carries", [](Evidence& e) { e.outcome = {OutcomeKind::HttpStatus, 404}; }},
        {"a challenge page", [](Evidence& e) { e.outcome = {OutcomeKind::Blocked, 0}; }},
        {"a status of two digits", [](Evidence& e) { e.outcome = {OutcomeKind::HttpStatus, 42}; }},
        {"a status of four digits", [](Evidence& e) { e.outcome = {OutcomeKind::Blocked, 1000}; }},
        {"a status on a kind that has none", [](Evidence& e) { e.outcome = {OutcomeKind::Refused, 404}; }},
        {"the fields a render and agreed anchors add",
         [](Evidence& e) {
             e.render = std::string(RENDER_LIMIT);
             e.scriptOnly = true;
             e.search = -3;
             e.anchorAgreed = false;
             e.links[1].matched = "http://old.test/";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Evidence e = sample();
        row.set(e);
        const auto back = evidenceFromJson(toJson(e));
        ASSERT_TRUE(back.has_value());
        const Evidence handed = asReadBack(e);
        // The comparison is with *back and not with e: where a text is invalid UTF-8 the record
        // already differs from e, and asReadBack has to make the same change.
        EXPECT_EQ(handed, *back);
        EXPECT_EQ(toJson(handed), toJson(*back)) << "the history records the same text";
    }
    // Walks the kinds by number, so a kind placed after BadReply would not be covered until this
    // bound is moved.
    for (int kind = 0; kind <= static_cast<int>(OutcomeKind::BadReply); ++kind) {
        Evidence e;
        e.outcome = {static_cast<OutcomeKind>(kind), 0};
        // Compares an Evidence with an optional one: an empty optional is unequal to any value, so
        // a refused record fails the check without being dereferenced.
        EXPECT_EQ(asReadBack(e), evidenceFromJson(toJson(e))) << outcomeCode(e.outcome);
    }
}

TEST(EvidenceJson, ARecordAsARowHoldsIt) {
    const Evidence e = sample();
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {"no record", ""}, {"a damaged record", "{not json"}, {"a field of the wrong type", R"({"parsed":1})"}};
    // Null stands for no record and for an unreadable one alike, so a caller cannot tell the two
    // apart by the pointer.
    for (const auto& [name, json] : unreadable) EXPECT_EQ(evidenceRecordOf(json), nullptr) << name;
    // The added line feed shows that a record still reads with its line ending attached.
    const std::shared_ptr<const Evidence> read = evidenceRecordOf(toJson(e) + "\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, e);
}

}  // namespace
