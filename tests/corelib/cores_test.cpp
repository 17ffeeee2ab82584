// The cores a process may use: its affinity and its cgroup's quota, not the machine's count.
#include "corelib/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

TEST(Cores, AQuotaIsRoundedUpToWholeCoresAndNoLimitIsNone) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<unsigned> cores;
    };
    const Row rows[] = {
        {"two cores", "200000 100000\n", 2u},
        {"a core and a half", "150000 100000", 2u},
        {"a tenth of a core", "10000 100000", 1u},
        {"no limit", "max 100000\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"no period", "200000", std::nullopt},
        {"garbage", "lots of cores", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(coresOfCpuMax(row.text), row.cores);
    }
}

TEST(Cores, AThreadPinnedToOneCoreSeesOne) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    unsigned seen = 0;
    // A thread of its own, so the test's own affinity is left as it was.
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) seen = usableCores();
    });
    pinned.join();
    EXPECT_EQ(seen, 1u);
    EXPECT_LE(usableCores(), static_cast<unsigned>(CPU_COUNT(&before)));
    EXPECT_GE(usableCores(), 1u);
}

}  // namespace
