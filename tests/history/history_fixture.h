#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "tests/support/test_files.h"

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Days of a small history: checks at 08:00 UTC on 2026-11-14 (day 0) and after.
std::int64_t dayAt(int day);
// The outcome a check with this result text has in these tests: "访问超时!" is a 404, a page not read.
Outcome outcomeOf(std::string_view result);
CheckRecord check(std::string partner, std::string result, int day, std::string evidence = {});
inline const std::string kOwn = "my.example";

// A history file in a fresh folder with five pairs:
//   a.example  OK, OK, Not Find!, Not Find!   (lost on day 2: was OK)
//   b.example  Not Find!, OK                  (regained)
//   c.example  nofollow!                      (first check on day 2)
//   d.example  OK, 访问超时!, OK, OK           (unreachable on day 1, never lost; the run of OK starts on day 2)
//   e.example  OK, nofollow!, Not Find!       (lost on day 1: the link turned nofollow, and is gone since)
class SmallHistory : public ::testing::Test {
protected:
    void SetUp() override;
    HistoryStore openStore(HistoryStore::Access access = HistoryStore::Access::ReadWrite);

    TempFolder folder;
    std::string path = folder.file("history.sqlite");
    std::vector<PairChange> changesOfLastRun;
};
