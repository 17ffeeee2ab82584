/*
 * Runs the program's check command as a child process against script pages served locally, and
 * compares its output with the verdicts kept for each page. The fixture serves the pages and
 * writes their addresses to a list file; the tests add their own options and read the printed
 * lines, a report or the error text. Printed results are matched to pages by position, so the list
 * must be in the order of scriptPages().
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/render/script_pages.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

// Covers the verdicts the page table uses: 1, -3, and -1, which lands in the default.
std::string resultText(int verdict) {
    switch (verdict) {
        case 1:
            return "OK";
        case -3:
            return "nofollow!";
        default:
            return "Not Find!";
    }
}

// The result column of "number,partner,own,result" lines.
std::vector<std::string> resultsOf(const std::string& out) {
    // Takes what follows the last comma, so commas earlier in the line do no harm; a line without
    // a comma is kept whole, as npos + 1 is 0.
    std::vector<std::string> results;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) results.push_back(line.substr(line.rfind(',') + 1));
    return results;
}

class RenderModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        serveScriptPages(server);
        server.start();
        std::string list;
        for (const ScriptPage& p : scriptPages()) list += server.url(p.path) + "\n";
        writeBytes(folder.file("list.txt"), list);
    }
    // An empty env stands for the displayless one, so a test that needs another must pass a full
    // environment.
    ProgramRun check(const std::vector<std::string>& extra, std::vector<std::string> env = {}) {
        std::vector<std::string> args = {"check", folder.file("list.txt"), "--own", "http://mysite.example/",
                                         "--no-history"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (env.empty()) env = displaylessEnvironment(folder.path());
        return runProgram(TARNWELL_PATH, args, env);
    }

    LocalServer server;
    TempFolder folder;
};

TEST_F(RenderModesTest, EachModeJudgesTheRowsItNames) {
    struct Mode {
        const char* name;
        // With "missing", the nofollow_added page stays "OK", since its raw verdict is 1; with
        // "always" it becomes "nofollow!", from -3.
        bool rendered(const ScriptPage& p) const {
            return std::string(name) == "always" || (std::string(name) == "missing" && p.rawVerdict == -1);
        }
    };
    for (const Mode mode : {Mode{"never"}, Mode{"missing"}, Mode{"always"}}) {
        SCOPED_TRACE(mode.name);
        const ProgramRun run = check({"--render", mode.name});
        const std::vector<std::string> results = resultsOf(run.out);
        ASSERT_EQ(results.size(), scriptPages().size()) << run.err;
        for (std::size_t i = 0; i < results.size(); ++i) {
            const ScriptPage& p = scriptPages()[i];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(results[i], resultText(mode.rendered(p) ? p.renderedVerdict : p.rawVerdict));
        }
    }
}

TEST_F(RenderModesTest, TheReportSaysWhichRowsWereRenderedAndWhoseLinkOnlyScriptsMake) {
    const ProgramRun run = check({"--render", "missing", "--report", folder.file("report.csv")});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string report = readBytes(folder.file("report.csv"));
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line);
    EXPECT_NE(line.find(",渲染"), std::string::npos);
    // Keyed by the rest of the line after the server's base URL, so each key begins with the
    // page's path.
    std::map<std::string, std::string> byPath;
    while (std::getline(lines, line)) byPath[line.substr(line.find(server.baseUrl()) + server.baseUrl().size())] = line;
    for (const char* path : {"/timer", "/fetch", "/shadow"}) {
        SCOPED_TRACE(path);
        // The key goes on past the path, so find() would miss it; lower_bound gives the first key
        // not less than the path, which is the one that begins with it.
        const auto it = byPath.lower_bound(path);
        ASSERT_NE(it, byPath.end());
        EXPECT_NE(it->second.find("脚本生成"), std::string::npos) << it->second;
        EXPECT_NE(it->second.find("已渲染"), std::string::npos) << it->second;
    }
    // Judged on the raw page: no render column.
    const std::string& plain = byPath.lower_bound("/plain")->second;
    // Also rules out "已渲染", which contains this text.
    EXPECT_EQ(plain.find("渲染"), std::string::npos) << plain;
    EXPECT_NE(run.err.find("pages rendered"), std::string::npos) << run.err;
}

TEST_F(RenderModesTest, WithoutABrowserTheRawResultsStandAndTheMessageSaysWhatToInstall) {
    std::vector<std::string> env;
    // PATH is replaced by the test's own folder, so a browser installed on the machine is not
    // found through it; the other variables stay.
    for (const std::string& v : displaylessEnvironment(folder.path()))
        if (v.rfind("PATH=", 0) != 0) env.push_back(v);
    env.push_back("PATH=" + folder.path());
    const ProgramRun run = check({"--render", "always"}, env);
    const std::vector<std::string> results = resultsOf(run.out);
    ASSERT_EQ(results.size(), scriptPages().size()) << run.err;
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(scriptPages()[i].name);
        EXPECT_EQ(results[i], resultText(scriptPages()[i].rawVerdict));
    }
    EXPECT_NE(run.err.find("apt-get install chromium-headless-shell"), std::string::npos) << run.err;
}

// A link that only the page's script writes, to an old domain of the user's and with another anchor
// than the agreed one: the rendered page is matched as the raw one would be.
TEST_F(RenderModesTest, ARenderedPageIsHeldToTheOtherOwnUrlsAndTheAgreedAnchors) {
    LocalServer partner;
    partner.page("/old", R"(<body><script>document.body.innerHTML =
        '<a href="http://old.example/">Old name</a>';</script></body>)");
    partner.start();
    // Replaces the list SetUp wrote, so the run has this one row.
    writeBytes(folder.file("list.txt"), partner.url("/old") + "\n");
    const ProgramRun run = check({"--render", "always", "--also-own", "http://old.example/", "--anchor", "My Site",
                                  "--report", folder.file("report.json")});
    const nlohmann::json rows = nlohmann::json::parse(readBytes(folder.file("report.json")));
    ASSERT_EQ(rows.size(), 1u) << run.err;
    const nlohmann::json& evidence = rows[0]["evidence"];
    ASSERT_EQ(evidence["links"].size(), 1u) << evidence.dump();
    EXPECT_EQ(evidence["links"][0]["matched"], "http://old.example/");
    EXPECT_EQ(evidence["links"][0]["anchorText"], "Old name");
    // The link matched one of the own URLs, but its text "Old name" is not the agreed "My Site",
    // hence false.
    EXPECT_EQ(evidence["anchorAgreed"], false) << evidence.dump();
}

}  // namespace
