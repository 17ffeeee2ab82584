// robots.txt in `Tarnwell check`: each partner server's file is asked for once a run, with the run's
// User-Agent, and what it says lands in the evidence, 链接属性 and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/local_server.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using nlohmann::json;

const char* kLinked = R"(<html><body><a href="http://www.mysite.example/">mine</a></body></html>)";
const char* kOwn = "http://www.mysite.example/";

// The fields of one CSV record (RFC 4180 quoting; no line breaks inside the fields read here).
std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

class HeadlessRobots : public ::testing::Test {
protected:
    void SetUp() override {
        // Three rows of one server in flight at once: its robots.txt answers only once all three
        // probes came, so a check that asked for the file itself would be seen asking.
        closing.http().new_task_queue = [] { return new httplib::ThreadPool(32); };
        closing.get("/robots.txt", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_probes >= 3; });
            response.set_content("User-agent: *\nAllow: /\n\nUser-agent: Baiduspider\nDisallow: /closed\n",
                                 "text/plain");
        });
        for (const char* path : {"/closed", "/open", "/open2"}) {
            closing.get(path, [this](const httplib::Request&, httplib::Response& response) {
                {
                    std::lock_guard lock(m_mutex);
                    ++m_probes;
                }
                m_changed.notify_all();
                response.set_content(kLinked, "text/html");
            });
        }
        failing.page("/robots.txt", "busy", 500, "text/plain");
        // A file far past what a crawler reads: the rule at its end is not read.
        std::string huge = "User-agent: *\n";
        while (huge.size() < (10u << 20)) huge += "# " + std::string(100, 'x') + "\n";
        oversized.page("/robots.txt", huge + "Disallow: /\n", 200, "text/plain");
        for (LocalServer* server : {&closing, &failing, &missing, &oversized}) {
            server->page("/linked", kLinked);
            server->start();
        }
        writeBytes(list, closing.url("/closed") + "\n" + closing.url("/open") + "\n" + closing.url("/open2") + "\n" +
                             failing.url("/linked") + "\n" + missing.url("/linked") + "\n" + oversized.url("/linked") +
                             "\n");
    }

    ProgramRun check(std::vector<std::string> args) const {
        args.insert(args.begin(), {"check", list, "--own", kOwn, "--no-history", "--threads", "10"});
        return runProgram(TARNWELL_PATH, args, displaylessEnvironment(dir.path()));
    }

    static std::vector<LocalServer::Request> robotsRequests(const LocalServer& server) {
        std::vector<LocalServer::Request> found;
        for (const LocalServer::Request& request : server.requests())
            if (request.path == "/robots.txt") found.push_back(request);
        return found;
    }

    std::vector<std::size_t> robotsCounts() const {
        std::vector<std::size_t> counts;
        for (const LocalServer* server : {&closing, &failing, &missing, &oversized})
            counts.push_back(robotsRequests(*server).size());
        return counts;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_probes = 0;
    LocalServer closing, failing, missing, oversized;
    TempFolder dir;
    const std::string list = dir.file("list.txt");
};

TEST_F(HeadlessRobots, EachServersFileOnceARunAndWhatItSaysInTheEvidence) {
    const std::string report = dir.file("report.json");
    const ProgramRun run = check({"--report", report, "--user-agent", "TarnwellTest/1.0"});
    ASSERT_EQ(run.status, 0) << "robots.txt changes no verdict: " << run.out << run.err;

    EXPECT_EQ(robotsCounts(), (std::vector<std::size_t>{1, 1, 1, 1})) << "one request a server, however many rows";
    const auto asked = robotsRequests(closing);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(asked.front().headers.contains("User-Agent"));
    EXPECT_EQ(asked.front().headers.find("User-Agent")->second, "TarnwellTest/1.0");

    const json rows = json::parse(readBytes(report));
    ASSERT_EQ(rows.size(), 6u);
    const struct {
        const char* name;
        json robotsTxt;
    } expected[] = {
        {"closed to Baiduspider",
         {{"state", "disallowed"}, {"status", 200}, {"disallowed", {"Baiduspider"}}, {"rules", {"/closed"}}}},
        {"open", {{"state", "allowed"}, {"status", 200}, {"disallowed", json::array()}, {"rules", json::array()}}},
        {"open too", {{"state", "allowed"}, {"status", 200}, {"disallowed", json::array()}, {"rules", json::array()}}},
        {"500 is unknown",
         {{"state", "unknown"}, {"status", 500}, {"disallowed", json::array()}, {"rules", json::array()}}},
        {"no file allows all",
         {{"state", "allowed"}, {"status", 404}, {"disallowed", json::array()}, {"rules", json::array()}}},
        {"a rule past 500 KiB is not read",
         {{"state", "allowed"}, {"status", 200}, {"disallowed", json::array()}, {"rules", json::array()}}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i]["verdict"], "OK");
        EXPECT_EQ(rows[i]["outcome"]["code"], "linked");
        EXPECT_EQ(rows[i]["evidence"]["robotsTxt"], expected[i].robotsTxt);
    }
}

TEST_F(HeadlessRobots, TheReportSaysForWhichAndTheLinkDoesNotCount) {
    const std::string report = dir.file("report.csv");
    const ProgramRun run = check({"--report", report});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream text(readBytes(report).substr(3));
    std::vector<std::vector<std::string>> records;
    for (std::string line; std::getline(text, line);) records.push_back(csvFields(line));
    ASSERT_EQ(records.size(), 7u);
    const std::vector<std::string>& header = records.front();
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    ASSERT_EQ(column("robots.txt"), column("robots") + 1) << "beside the page's own robots directives";
    const struct {
        const char* standing;
        const char* robotsTxt;
    } expected[] = {
        {"robots.txt 禁止", "禁止: Baiduspider"},
        {"正常", "允许"},
        {"正常", "允许"},
        {"正常", "未知 (HTTP 500)"},
        {"正常", "允许 (HTTP 404)"},
        {"正常", "允许"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(records[i + 1][1]);
        ASSERT_EQ(records[i + 1].size(), header.size());
        EXPECT_EQ(records[i + 1][column("有效性")], "OK");
        EXPECT_EQ(records[i + 1][column("链接属性")], expected[i].standing);
        EXPECT_EQ(records[i + 1][column("robots.txt")], expected[i].robotsTxt);
    }
}

TEST_F(HeadlessRobots, NoRobotsAsksForNoFile) {
    const std::string report = dir.file("report.json");
    const ProgramRun run = check({"--report", report, "--no-robots"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(robotsCounts(), (std::vector<std::size_t>{0, 0, 0, 0}));
    for (const json& row : json::parse(readBytes(report))) {
        EXPECT_FALSE(row["evidence"].contains("robotsTxt")) << row;
        EXPECT_EQ(row["verdict"], "OK");
    }
}

// A checker process a row has no run to keep the file for: each row asks once, and says the same.
TEST_F(HeadlessRobots, ACheckerProcessARowAsksForItself) {
    const std::string report = dir.file("report.json");
    const std::string ostrel = (std::filesystem::path(TARNWELL_PATH).parent_path() / "Ostrel").string();
    const ProgramRun run = check({"--report", report, "--checker", ostrel});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(robotsCounts(), (std::vector<std::size_t>{3, 1, 1, 1}));
    const json rows = json::parse(readBytes(report));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0]["evidence"]["robotsTxt"]["disallowed"], json::array({"Baiduspider"}));
    EXPECT_EQ(rows[1]["evidence"]["robotsTxt"]["state"], "allowed");
    EXPECT_EQ(rows[3]["evidence"]["robotsTxt"]["state"], "unknown");
}

}  // namespace
