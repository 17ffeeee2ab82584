// How many checks one host gets at once: the run's limit, and fewer for a host that asks to slow down.
#include "run/host_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One host's checks through a gate, as a run makes them.
struct Host {
    HostGate& gate;
    std::string name;
    int inFlight = 0;

    // Starts checks until the gate says no; how many are in flight then.
    int fill() {
        while (gate.admits(name) && inFlight < 1000) gate.started(name), ++inFlight;
        return inFlight;
    }
    void end(Outcome outcome) { gate.finished(name, outcome), --inFlight; }
};

TEST(HostGate, HostsOfPartnerCells) {
    EXPECT_EQ(HostGate::hostOf("partner.example/links"), "http://partner.example");
    EXPECT_EQ(HostGate::hostOf("https://user@WWW.Partner.example:8443/x?y"), "https://www.partner.example:8443");
    EXPECT_EQ(HostGate::hostOf("http://[::1]:8080#top"), "http://[::1]:8080");
}

TEST(HostGate, TheLimitHoldsPerHostAndFreesAsChecksEnd) {
    HostGate gate(4);
    Host a{gate, "a.example"}, b{gate, "b.example"};
    EXPECT_EQ(a.fill(), 4);
    EXPECT_EQ(b.fill(), 4) << "another host is not held back";
    a.end({OutcomeKind::Linked});
    EXPECT_EQ(a.fill(), 4);
    EXPECT_FALSE(HostGate(0).limiting());
}

TEST(HostGate, AHostThatAsksToSlowDownGetsHalfAsManyDownToOne) {
    struct Case {
        const char* name;
        int limit;
        int startWith;
        Outcome answer;
        std::vector<int> atOnce;  // in flight after each answer, once the others ended and the gate let more start
    };
    const Case cases[] = {
        {"429 without a limit", 0, 16, {OutcomeKind::Blocked, 429}, {8, 4, 2, 1, 1}},
        {"503 under a limit", 6, 6, {OutcomeKind::Blocked, 503}, {3, 1, 1}},
        {"403 is a refusal, not a request to slow down", 6, 6, {OutcomeKind::Blocked, 403}, {6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostGate gate(c.limit);
        Host h{gate, "h"}, other{gate, "other"};
        for (int i = 0; i < c.startWith; ++i) gate.started("h"), ++h.inFlight;
        for (int expected : c.atOnce) {
            h.end(c.answer);
            while (h.inFlight > 0) h.end({OutcomeKind::Linked});
            EXPECT_EQ(h.fill(), expected);
        }
        EXPECT_EQ(other.fill(), c.limit ? c.limit : 1000) << "other hosts keep the run's limit";
    }
}

}  // namespace
