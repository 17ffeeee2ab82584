/*
 * Builds notice mails, sends them to a local SMTP server and reads them back as a mail program
 * would. noticeMail makes the whole message from the changes and the CSV, and sendNoticeMail
 * delivers it, returning nothing on success or a reason on failure. readMail splits the received
 * text and decodes its parts, while decodeWords undoes the encoding of the subject, so the tests
 * compare what a reader would see. The failure tests use a server that refuses, hangs, drops the
 * connection or is gone.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "history/notify.h"
#include "list/url_list.h"
#include "tests/support/smtp_server.h"

namespace {

// The regained partner is in GBK bytes and must reach the mail as UTF-8. The new pair has no
// previous result, so its line gets no "was" part, and the 3 failures of the last entry become "3
// checks in a row".
const std::vector<PairChange> kChanges = {
    {Change::Lost,
     "http://a.example/links",
     "my.example",
     std::string(TEXT_NOT_FOUND),
     std::string(TEXT_OK),
     "",
     {OutcomeKind::Missing},
     0,
     0},
    {Change::Regained,
     "\xD6\xD0\xCE\xC4.example",
     "my.example",
     std::string(TEXT_OK),
     std::string(TEXT_UNREACHABLE),
     "",
     {OutcomeKind::Linked},
     0,
     0},
    {Change::New, "c.example", "my.example", std::string(TEXT_OK), std::nullopt, "", {OutcomeKind::Linked}, 0, 0},
    {Change::Unreachable,
     "d.example",
     "my.example",
     std::string(TEXT_UNREACHABLE),
     std::string(TEXT_OK),
     "",
     {OutcomeKind::None},
     3,
     0},
};

// Quoted cells, a line break inside one, a byte-order mark and a line of a lone dot (SMTP's end of data).
const std::string kCsv = "\xEF\xBB\xBFrow,partner\r\n1,\"a,\"\"b\"\"\r\n.\r\nc\"\r\n2,中文.example\r\n";

MailNotice mailTo(const std::string& url, std::vector<std::string> to = {"me@mysite.example"}) {
    return {url, {}, {}, "tarnwell@mysite.example", std::move(to)};
}

// A message read back as a mail reader reads it.
struct ReadMail {
    std::map<std::string, std::string> headers;  // unfolded, names in lower case
    std::string text;                            // the text part, decoded
    std::string attachment;                      // the CSV part, decoded
    std::string attachmentHeaders;
};

// "=?UTF-8?B?...?=" words, folded or not, give their UTF-8 text; anything else stays as it is.
std::string decodeWords(const std::string& value) {
    std::string out, rest = value;
    // 10 is the length of =?UTF-8?B?. Base64 has no question mark, so the next ?= ends the word.
    // Blanks that stand alone before a word are dropped, because folding puts them between words
    // that belong together: a subject cut into two encoded words joins again without a gap.
    for (size_t at; (at = rest.find("=?UTF-8?B?")) != std::string::npos;) {
        const size_t end = rest.find("?=", at + 10);
        if (end == std::string::npos) break;
        std::string between = rest.substr(0, at);
        if (between.find_first_not_of(" ") != std::string::npos) out += between;
        out += decodeBase64(rest.substr(at + 10, end - at - 10));
        rest = rest.substr(end + 2);
    }
    return out + rest;
}

std::map<std::string, std::string> headersOf(const std::string& block) {
    std::map<std::string, std::string> headers;
    std::string name;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == ' ' || line[0] == '\t') {
            // A line that starts with a blank continues the header above it, so name must keep its
            // value from the earlier round.
            headers[name] += line;
            continue;
        }
        const size_t colon = line.find(':');
        name = line.substr(0, colon);
        // The cast matters: tolower is undefined for a negative char.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Skips the colon and one blank, so a header must be written as "Name: value".
        headers[name] = line.substr(colon + 2);
    }
    return headers;
}

ReadMail readMail(const std::string& data) {
    ReadMail mail;
    const size_t split = data.find("\r\n\r\n");
    EXPECT_NE(split, std::string::npos);
    mail.headers = headersOf(data.substr(0, split));
    const std::string type = mail.headers["content-type"];
    const size_t b = type.find("boundary=\"");
    EXPECT_NE(b, std::string::npos) << type;
    // The text searched for is 10 characters long, so the boundary's name runs from b + 10 to the
    // closing quote. In the body it has two more dashes in front.
    const std::string boundary = "--" + type.substr(b + 10, type.find('"', b + 10) - b - 10);
    std::vector<std::string> parts;
    // Searching from split passes over the boundary named in the headers. Two parts need three
    // boundaries: the closing one begins with the same text, so it ends the second part, and then
    // no next is found and the loop stops. The 2 in the offsets is the line break after a
    // boundary.
    for (size_t at = data.find(boundary, split); at != std::string::npos;) {
        const size_t next = data.find(boundary, at + boundary.size());
        if (next == std::string::npos) break;
        parts.push_back(data.substr(at + boundary.size() + 2, next - at - boundary.size() - 2));
        at = next;
    }
    EXPECT_EQ(parts.size(), 2u) << data;
    EXPECT_NE(data.find(boundary + "--\r\n"), std::string::npos) << "the closing boundary";
    for (const std::string& part : parts) {
        const size_t end = part.find("\r\n\r\n");
        auto headers = headersOf(part.substr(0, end));
        EXPECT_EQ(headers["content-transfer-encoding"], "base64");
        const std::string body = decodeBase64(part.substr(end + 4));
        if (headers["content-type"].starts_with("text/plain; charset=UTF-8")) mail.text = body;
        if (headers["content-type"].starts_with("text/csv")) {
            mail.attachment = body;
            mail.attachmentHeaders = part.substr(0, end);
        }
    }
    return mail;
}

TEST(NoticeMail, TheServerGetsOneMessageWithSubjectTextAndTheReportAttached) {
    SmtpServer server;
    MailNotice mail = mailTo("smtp://robot@" + server.url().substr(7), {"me@mysite.example", "you@other.example"});
    mail.password = "s3cret";
    const std::string message = noticeMail(kChanges, false, mail, kCsv, 1'700'000'000);
    ASSERT_EQ(sendNoticeMail(mail, message), std::nullopt);

    const auto sessions = server.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const SmtpServer::Session& got = sessions[0];
    // The length 12 is 5 + 1 + 6; without it the string would end at the zero byte between user
    // and password.
    EXPECT_EQ(got.auth, std::string("robot\0s3cret", 12)) << "the user from the URL, the password beside it";
    EXPECT_EQ(got.from, "tarnwell@mysite.example");
    EXPECT_EQ(got.to, (std::vector<std::string>{"me@mysite.example", "you@other.example"}));
    ASSERT_TRUE(got.ended);
    EXPECT_EQ(got.data, message);
    // Header lines stay short: the subject is folded into encoded words, each cut between characters.
    std::istringstream lines(message.substr(0, message.find("\r\n\r\n")));
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;

    ReadMail read = readMail(got.data);
    EXPECT_EQ(read.headers["from"], "tarnwell@mysite.example");
    EXPECT_EQ(read.headers["to"], "me@mysite.example, you@other.example");
    EXPECT_EQ(read.headers["date"], "Tue, 14 Nov 2023 22:13:20 +0000");
    EXPECT_EQ(read.headers["mime-version"], "1.0");
    EXPECT_TRUE(read.headers["subject"].starts_with("=?UTF-8?B?")) << read.headers["subject"];
    EXPECT_EQ(decodeWords(read.headers["subject"]), "Tarnwell: 1 lost · 1 regained · 1 new · 1 unreachable");
    const std::string notFound(TEXT_NOT_FOUND), ok(TEXT_OK), unreachable(TEXT_UNREACHABLE);
    EXPECT_EQ(read.text, notifySummary(kChanges) + "\r\n\r\n" + "lost: http://a.example/links → my.example: " +
                             notFound + " (was " + ok + ")\r\n" + "regained: 中文.example → my.example: " + ok +
                             " (was " + unreachable + ")\r\n" + "new: c.example → my.example: " + ok + "\r\n" +
                             "unreachable: d.example → my.example: " + unreachable + " (was " + ok +
                             "), 3 checks in a row\r\n" + "\r\nThe report of every row is attached (CSV).\r\n");
    // The CSV's line with a lone dot would end the SMTP data if it were sent as it is. Base64 has
    // no dots, so the attachment comes back byte for byte, byte-order mark and line breaks
    // included.
    EXPECT_EQ(read.attachment, kCsv);
    EXPECT_NE(read.attachmentHeaders.find("attachment; filename=\"tarnwell-report.csv\""), std::string::npos);
}

TEST(NoticeMail, TheFirstRunsSubjectCountsThePartners) {
    // true marks the first run, whose subject counts partners in place of changes; the four
    // changes name four partners.
    const std::string message = noticeMail(kChanges, true, mailTo("smtp://x.example"), "", 0);
    const auto headers = headersOf(message.substr(0, message.find("\r\n\r\n")));
    EXPECT_EQ(decodeWords(headers.at("subject")), "Tarnwell: first check of 4 partners");
}

struct AddressCase {
    const char* text;
    bool valid;
};

TEST(NoticeMail, AddressesAreOneAtWithTextOnBothSidesAndNoLineBreak) {
    // A line break in an address would end the SMTP command and start another, and brackets,
    // blanks and commas would change how the address is read, so such addresses are refused.
    const AddressCase cases[] = {
        {"me@mysite.example", true}, {"a.b+c@x", true}, {"", false},       {"me", false},
        {"@mysite.example", false},  {"me@", false},    {"me@a@b", false}, {"me@x\r\nRCPT TO:<y@z>", false},
        {"me@x\n", false},           {"<me@x>", false}, {"me @x", false},  {"a@x,b@y", false},
    };
    for (const AddressCase& row : cases) EXPECT_EQ(validMailAddress(row.text), row.valid) << row.text;
    EXPECT_TRUE(validSmtpUrl("smtp://mail.example"));
    EXPECT_TRUE(validSmtpUrl("smtps://user@mail.example:465"));
    EXPECT_FALSE(validSmtpUrl("http://mail.example"));
    EXPECT_FALSE(validSmtpUrl("smtp://"));
    EXPECT_FALSE(validSmtpUrl("mail.example"));
    EXPECT_EQ(mailServer("smtp://robot@mail.example:587"), "mail.example");
}

struct FailingServer {
    const char* name;
    SmtpServer::Mode mode;
    const char* said;  // in the reason
};

// One try each, ended within its limit, and the reason says what the server did.
TEST(NoticeMail, AServerThatRefusesHangsOrDropsEndsTheSendWithAReason) {
    // The refusal must carry the server's own words. For the other two the expected text stops
    // after the host, leaving the rest of the reason open.
    const FailingServer rows[] = {
        {"refuses", SmtpServer::Mode::Refuse, "the notice mail was not sent: 550 5.1.1 <me@mysite.example>: no such"},
        {"hangs", SmtpServer::Mode::Hang, "the notice mail was not sent: 127.0.0.1: "},
        {"drops", SmtpServer::Mode::DropInData, "the notice mail was not sent: 127.0.0.1: "},
    };
    for (const FailingServer& row : rows) {
        SCOPED_TRACE(row.name);
        SmtpServer server(row.mode);
        const MailNotice mail = mailTo(server.url());
        const Failure failure = sendNoticeMail(mail, noticeMail(kChanges, false, mail, kCsv, 0), {2000, 2000});
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->starts_with(row.said)) << *failure;
        EXPECT_EQ(server.connections(), 1) << "one connection, no second try";
        const auto sessions = server.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        // The message must not have reached its end when the server refused or dropped; for the
        // hanging server this line asks nothing.
        EXPECT_FALSE(sessions[0].ended && row.mode != SmtpServer::Mode::Hang);
    }
}

TEST(NoticeMail, NoServerListeningIsAReasonToo) {
    int port;
    {
        // The inner block ends the server before the send, so the port is one that was just in use
        // by the test and has lost its listener.
        SmtpServer gone;
        port = gone.port();
    }
    const MailNotice mail = mailTo("smtp://127.0.0.1:" + std::to_string(port));
    const Failure failure = sendNoticeMail(mail, "Subject: x\r\n\r\nx\r\n", {2000, 2000});
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("the notice mail was not sent: 127.0.0.1: ")) << *failure;
}

}  // namespace
