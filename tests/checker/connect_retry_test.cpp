/*
 * Checks the retry decision alone, without a network, by playing out the connect loop of a caller.
 */
#include "checker/connect_retry.h"

#include <gtest/gtest.h>

namespace {

TEST(RetryConnect, TriesAgainOnlyAfterConnectFailuresAndAtMostRetriesTimes) {
    struct Row {
        const char* name;
        int connectFailures;  // attempts that fail to connect before one gets through
        int retries;
        int attempts;
    };
    const Row rows[] = {
        {"connects at once", 0, 3, 1},
        {"connects on the third attempt", 2, 3, 3},
        {"connects on the last allowed attempt", 3, 3, 4},
        {"never connects", 100, 3, 4},
        {"no retries allowed", 100, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counts the attempt under way, so the first is 1. With 100 failures and 3 retries the
        // call agrees after attempts 1, 2 and 3 and refuses after 4.
        int attempts = 1;
        while (retryConnect(attempts <= row.connectFailures, attempts, row.retries)) ++attempts;
        EXPECT_EQ(attempts, row.attempts);
    }
}

}  // namespace
