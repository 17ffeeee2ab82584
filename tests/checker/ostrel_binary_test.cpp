// The real Ostrel program against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/checker/run_process.h"
#include "tests/support/local_server.h"
#include "tests/support/test_files.h"

namespace {

using namespace std::string_literals;

const std::string OWN = "mysite.example";
const std::string LINKED_PAGE =
    "<html><body>\n<p>Partners</p>\n<a href=\"http://mysite.example/\">my site</a>\n</body></html>\n";
const std::string NOFOLLOW_PAGE =
    "<html><body>\n<p>Partners</p>\n<a href=\"http://mysite.example/\" rel=\"nofollow\">my site</a>\n</body></html>\n";
const std::string UNLINKED_PAGE = "<html><body><a href=\"http://other.example/\">other</a></body></html>";
// No proxy from the environment may stand between the program and the loopback servers.
const std::vector<std::string> BASE_ENVIRONMENT{"no_proxy=*", "SSL_CERT_FILE=", "CURL_CA_BUNDLE="};

// Puts the base entries first, so a test's own entries follow them; the HTTPS rows depend on a
// later SSL_CERT_FILE winning over the one set here.
ProcessResult runProgram(const std::vector<std::string>& args, std::vector<std::string> environment = {}) {
    environment.insert(environment.begin(), BASE_ENVIRONMENT.begin(), BASE_ENVIRONMENT.end());
    return runProcess(OSTREL_PATH, args, environment);
}

// Whatever the verdict, the program prints exactly it on one line and exits with 0.
void expectVerdict(const ProcessResult& result, const std::string& verdict) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, verdict + "\n");
    EXPECT_EQ(result.err, "");
}

// Shared by the HTTP fixture and the HTTPS test, each of which registers the routes before it
// starts its server.
void addRoutes(LocalServer& server) {
    server.page("/linked", LINKED_PAGE);
    server.page("/nofollow", NOFOLLOW_PAGE);
    server.page("/unlinked", UNLINKED_PAGE);
    server.page("/utf8", "<a href=\"http://\xe4\xbe\x8b\xe5\xad\x90.example/\">\xe4\xbe\x8b</a>");
    // The s suffix keeps the zero byte and what follows it in the string. Here the link stands
    // behind the zero byte on the same line and is lost; in the next page a line end comes between
    // them and the link counts.
    server.page("/binary-cut", "\xff\xfe\0<a href=\"http://mysite.example/\">\n"s, 200, "application/octet-stream");
    server.page("/binary-linked", "\xff\xfe\0\x01\n<a href=\"http://mysite.example/\">"s, 200,
                "application/octet-stream");
    // The error pages hold the link as well, so a verdict of 404 or 500 shows that the status
    // decides and not the page.
    server.page("/gone", LINKED_PAGE, 404);
    server.page("/broken", LINKED_PAGE, 500);
    server.redirect("/moved", "/linked");
    server.redirect("/moved-gone", "/gone");
    server.redirect("/found", "/linked", 302);
    server.redirect("/loop", "/loop");
    server.get("/moved-with-body", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/linked", 301);
        response.set_content("<html>Moved to <a href=\"/linked\">here</a></html>", "text/html");
    });
    // /chain/N takes N redirects to reach /linked: /chain/2 leads to /chain/1, which leads to the
    // page. The rows use this to stand on both sides of the limit of 10.
    server.get(R"(/chain/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const int left = std::stoi(request.matches[1]);
        response.set_redirect(left == 1 ? "/linked" : "/chain/" + std::to_string(left - 1), 301);
    });
}

// One server serves the whole suite and its request log keeps growing, so tests compare the count
// before and after a run instead of expecting an absolute number.
class OstrelProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<LocalServer>();
        addRoutes(*server);
        // Registered here because the target needs the server's port, which is read when a request
        // comes in.
        server->get("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("ftp://127.0.0.1:" + std::to_string(server->port()) + "/", 301);
        });
        server->start();
    }
    static void TearDownTestSuite() { server.reset(); }

    // The program takes one argument: the partner URL, a backquote, then the own URL.
    static std::string argument(const std::string& path, const std::string& own = OWN) {
        return server->url(path) + "`" + own;
    }
    static std::size_t requestCount() { return server->requests().size(); }

    static std::unique_ptr<LocalServer> server;
};
std::unique_ptr<LocalServer> OstrelProgram::server;

TEST_F(OstrelProgram, VerdictFollowsTheProbeStatusAndThePage) {
    struct Row {
        const char* name;
        std::string path;
        std::string verdict;
    };
    // The probe's status can be the verdict, the download's is not: /gone gives 404, while
    // /moved-gone, where the 404 meets the download after a 301, gives -1. Redirects that cannot
    // be followed to a page end as -1 too.
    const Row rows[] = {
        {"200 with the link", "/linked", "1"},
        {"200 with a nofollow link", "/nofollow", "-3"},
        {"200 without the link", "/unlinked", "-1"},
        {"binary body: a zero byte drops the rest of the line", "/binary-cut", "-1"},
        {"binary body: the next line still counts", "/binary-linked", "1"},
        {"301 to a page with the link", "/moved", "1"},
        {"301 with a body of its own", "/moved-with-body", "1"},
        {"301 to a 404", "/moved-gone", "-1"},
        {"302 is the verdict itself", "/found", "302"},
        {"404", "/gone", "404"},
        {"500", "/broken", "500"},
        {"a chain of 10 redirects is followed", "/chain/10", "1"},
        {"an 11th redirect is not", "/chain/11", "-1"},
        {"a redirect loop", "/loop", "-1"},
        {"a redirect to another protocol than HTTP(S)", "/to-ftp", "-1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectVerdict(runProgram({argument(row.path)}), row.verdict);
    }
}

TEST_F(OstrelProgram, ProbeAndDownloadAreGetsWithTheFixedHeaders) {
    const std::size_t before = requestCount();
    expectVerdict(runProgram({argument("/linked")}), "1");
    const std::vector<LocalServer::Request> requests = server->requests();
    ASSERT_EQ(requests.size(), before + 2);
    for (std::size_t i = before; i < requests.size(); ++i) {
        SCOPED_TRACE(i - before == 0 ? "probe" : "download");
        const LocalServer::Request& request = requests[i];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/linked");
        // The count catches a header sent twice, which find() alone would not show.
        EXPECT_EQ(request.headers.count("Accept"), 1u);
        EXPECT_EQ(request.headers.find("Accept")->second, "*/*");
        EXPECT_EQ(request.headers.count("User-Agent"), 1u);
        EXPECT_EQ(request.headers.find("User-Agent")->second, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    }
}

TEST_F(OstrelProgram, ProbeOfARedirectSendsNoSecondRequestWhenItIsTheVerdict) {
    const std::size_t before = requestCount();
    expectVerdict(runProgram({argument("/found")}), "302");
    // The probe alone; a download would make it two.
    EXPECT_EQ(requestCount(), before + 1);
}

TEST_F(OstrelProgram, PartnerUrlFormsThatReachTheSamePage) {
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server->port());
    struct Row {
        const char* name;
        std::string partnerUrl;
    };
    const Row rows[] = {
        {"explicit port", "http://" + hostAndPort + "/linked"},
        {"no scheme", hostAndPort + "/linked"},
        {"scheme in capitals", "HTTP://" + hostAndPort + "/linked"},
        {"user part", "http://user:secret@" + hostAndPort + "/linked"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectVerdict(runProgram({row.partnerUrl + "`" + OWN}), "1");
    }
}

TEST_F(OstrelProgram, ArgumentCases) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string verdict;
        bool network;  // whether the server may see a request
    };
    // A malformed argument gives -11 before a request is made. The last row is different: the
    // argument is well formed, but control bytes in the URL end the check with -1 and again no
    // request.
    const Row rows[] = {
        {"no argument", {}, "-11", false},
        {"empty argument", {""}, "-11", false},
        {"no backquote", {server->url("/linked")}, "-11", false},
        {"nothing after the backquote", {server->url("/linked") + "`"}, "-11", false},
        {"nothing before the backquote", {"`" + OWN}, "-11", false},
        {"two backquotes: the own URL is the middle field", {argument("/linked") + "`other.example"}, "1", true},
        {"two backquotes: the last field is not searched",
         {argument("/linked", "other.example") + "`" + OWN},
         "-1",
         true},
        {"a second argument changes nothing", {argument("/linked"), argument("/unlinked")}, "1", true},
        {"non-ASCII own URL", {argument("/utf8", "\xe4\xbe\x8b\xe5\xad\x90.example")}, "1", true},
        {"control bytes in the partner URL", {server->url("/linked\x01\x7f") + "`" + OWN}, "-1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = requestCount();
        expectVerdict(runProgram(row.args), row.verdict);
        // A true flag allows requests but does not demand them, so the count is compared for the
        // others alone.
        if (!row.network) {
            EXPECT_EQ(requestCount(), before);
        }
    }
}

// A user's environment may hold the evidence variable by accident: standard input, output and error
// are never taken for the record's descriptor, so the verdict line stays alone.
TEST_F(OstrelProgram, AStrayEvidenceDescriptorNeverMixesWithTheVerdict) {
    // Descriptors 0 to 2, two spellings a lenient number parser would read as 1, and a value that
    // is no number.
    for (const char* value : {"0", "1", "2", "01", " 1", "x"}) {
        SCOPED_TRACE(value);
        expectVerdict(runProgram({argument("/linked")}, {"OSTREL_EVIDENCE_FD="s + value}), "1");
    }
}

TEST_F(OstrelProgram, ShellCharactersInTheArgumentAreNeverRun) {
    TempFolder folder;
    const std::string marker = folder.file("ran");
    // Holds command substitution, separators, a pipe, a background mark and both quotes; a shell
    // that ran one of the touch commands would create the marker file.
    const std::string commands = "$(touch " + marker + ");touch " + marker + "|touch " + marker + "&'\"";
    // Once in the query, where the page is still found, and once as the whole partner URL, where
    // it counts as a bad domain, -2.
    expectVerdict(runProgram({server->url("/linked?q=") + commands + "`" + OWN}), "1");
    expectVerdict(runProgram({commands + "`" + OWN}), "-2");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Pages where the byte search and the page's links tell different stories: the same page judged both ways.
TEST(OstrelProgramAlone, TheSamePageJudgedByItsTextAndByItsLinks) {
    LocalServer server;
    // The own URL ends in a slash that this href lacks, so the byte search misses while the link
    // comparison matches.
    server.page("/no-slash", "<p>Friends: <a href=\"http://blog.mysite.example\">blog</a></p>");
    // The own URL first occurs inside plus.mysite.example, whose link is nofollow; the byte search
    // stops there, the link judge goes on to the real one.
    server.page("/first-hit-elsewhere", "<a href=\"http://plus.mysite.example/\" rel=\"nofollow\">plus</a> "
                                        "<a href=\"http://mysite.example/\">real</a>");
    server.page("/capitals", "<a href=\"https://www.mysite.example/Shop\">shop</a>");
    server.page("/text-only", "<p>Visit mysite.example/ some day</p>");
    // The marker starts 23 bytes before the own URL, and the look-behind covers 20.
    server.page("/nofollow-only", "<a rel=\"nofollow\" href=\"http://mysite.example/\">x</a>");
    server.page("/linked", LINKED_PAGE);
    server.start();
    struct Row {
        const char* path;
        std::string own;       // as the window hands it over: lower-cased, no scheme, no "www."
        std::string ownTyped;  // OSTREL_OWN_URL, empty for none
        const char* byText;
        const char* byLinks;
    };
    const Row rows[] = {
        {"/no-slash", "blog.mysite.example/", "", "-1", "1"},
        {"/first-hit-elsewhere", "mysite.example/", "", "-3", "1"},
        {"/capitals", "mysite.example/shop", "https://www.mysite.example/Shop", "-1", "1"},
        {"/capitals", "mysite.example/shop", "", "-1", "-1"},
        {"/text-only", "mysite.example/", "", "1", "-1"},
        // "nofollow" stands further back than the search window reaches.
        {"/nofollow-only", "mysite.example/", "", "1", "-3"},
        {"/linked", "mysite.example", "", "1", "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " for " + row.own + " / " + row.ownTyped);
        const std::string argument = server.url(row.path) + "`" + row.own;
        const std::vector<std::string> typed = {"OSTREL_OWN_URL=" + row.ownTyped};
        // The two runs differ in OSTREL_JUDGE alone, so a difference in verdict comes from the way
        // of judging.
        std::vector<std::string> byText = typed, byLinks = typed;
        byText.push_back("OSTREL_JUDGE=");
        byLinks.push_back("OSTREL_JUDGE=link");
        expectVerdict(runProgram({argument}, byText), row.byText);
        expectVerdict(runProgram({argument}, byLinks), row.byLinks);
    }
}

// The record names the links' outcome and keeps the byte search's verdict beside it.
TEST(OstrelProgramAlone, TheRecordSaysWhenTheSearchDisagrees) {
    LocalServer server;
    server.page("/no-slash", "<a href=\"http://blog.mysite.example\">blog</a>");
    server.start();
    TempFolder dir;
    const std::string record = dir.file("record.json");
    // The shell opens the record file as descriptor 3 and then execs the program, which inherits
    // it. Program, argument and file arrive as $0, $1 and $2 in double quotes, so the backquote in
    // the argument is not read as command substitution.
    const ProcessResult result =
        runProcess("/bin/sh", {"-c", "exec \"$0\" \"$1\" 3>\"$2\"", OSTREL_PATH,
                               server.url("/no-slash") + "`blog.mysite.example/", record},
                   {"no_proxy=*", "OSTREL_EVIDENCE_FD=3"});
    // Without OSTREL_JUDGE the printed verdict is that of the byte search, while the record's
    // outcome follows the links.
    EXPECT_EQ(result.out, "-1\n");
    const std::string json = readBytes(record);
    EXPECT_NE(json.find("\"outcome\":\"linked\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"search\":-1"), std::string::npos) << json;
}

TEST(OstrelProgramAlone, UnresolvableHostIsABadDomain) {
    // The .invalid domain is reserved and does not resolve, so the test needs no particular
    // network.
    expectVerdict(runProgram({"http://no-such-host.invalid/page`" + OWN}), "-2");
}

TEST(OstrelProgramAlone, ServerClosingMidBodyLeavesAnEmptyPage) {
    const std::string body = "<a href=\"http://mysite.example/\">my site</a>";
    // Promises 100000 bytes, sends the 44 of the link and then ends the connection by returning.
    // The probe still has its status from the head, so a second connection follows.
    RawServer server([&](RawServer& self, int fd) {
        self.readRequestHead(fd);
        self.sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body);
    });
    // The probe sees 200; the download's partial page, link and all, is dropped.
    expectVerdict(runProgram({server.url("/page") + "`" + OWN}), "-1");
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

TEST(OstrelProgramAlone, HttpsIsVerifiedAgainstTheConfiguredCa) {
    LocalServer server(LocalServer::Scheme::Https);
    addRoutes(server);
    server.start();
    const std::string argument = server.url("/linked") + "`" + OWN;
    struct Row {
        const char* name;
        std::vector<std::string> environment;
        std::string verdict;
    };
    // The first two rows show that either variable can name the CA. The last leaves both at the
    // base values, and the failed certificate check ends as -1 and not as an HTTP status.
    const Row rows[] = {
        {"SSL_CERT_FILE names the test CA", {"SSL_CERT_FILE=" + server.caFile()}, "1"},
        {"CURL_CA_BUNDLE names the test CA", {"CURL_CA_BUNDLE=" + server.caFile()}, "1"},
        {"the system store does not know the test CA", {}, "-1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectVerdict(runProgram({argument}, row.environment), row.verdict);
    }
    // The nofollow verdict shows that the page itself is read over TLS; a 301 that leads to a 404
    // gives -1 as it does over HTTP.
    expectVerdict(runProgram({server.url("/nofollow") + "`" + OWN}, {"SSL_CERT_FILE=" + server.caFile()}), "-3");
    expectVerdict(runProgram({server.url("/moved-gone") + "`" + OWN}, {"SSL_CERT_FILE=" + server.caFile()}), "-1");
}

}  // namespace
