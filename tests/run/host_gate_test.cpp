// How many checks one host gets at once: the run's limit, and fewer for a host that asks to slow down.
#include "run/host_gate.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

// One host's checks through a gate, as a run makes them: each keeps the ticket it started with.
struct Host {
    HostGate& gate;
    std::string name;
    std::deque<HostGate::Ticket> inFlight = {};  // oldest first

    // Starts checks until the gate says no; how many are in flight then.
    int fill() {
        while (gate.admits(name) && inFlight.size() < 1000) inFlight.push_back(gate.started(name));
        return static_cast<int>(inFlight.size());
    }
    void endOldest(Outcome outcome) {
        gate.finished(name, inFlight.front(), outcome);
        inFlight.pop_front();
    }
    void endNewest(Outcome outcome) {
        gate.finished(name, inFlight.back(), outcome);
        inFlight.pop_back();
    }
    void endAll() {
        while (!inFlight.empty()) endOldest({OutcomeKind::Linked});
    }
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
    a.endOldest({OutcomeKind::Linked});
    EXPECT_EQ(a.fill(), 4);
    EXPECT_FALSE(HostGate(0).limiting());
}

std::string times(int count, const std::string& events) {
    std::string out;
    for (int i = 0; i < count; ++i) out += events;
    return out;
}

// The answer an event letter of the table below stands for.
Outcome answerOf(char event) {
    switch (event) {
        case 'u':
            return {OutcomeKind::Blocked, 503};
        case 'x':
            return {OutcomeKind::Blocked, 403};
        case 'o':
            return {OutcomeKind::Linked};
        default:  // b, n
            return {OutcomeKind::Blocked, 429};
    }
}

// A host that asks to slow down gets half as many at once, down to one; a burst that was already on
// its way when the limit was halved answers as one, however many of its checks say so.
TEST(HostGate, ALimitIsHalvedOncePerRoundTrip) {
    // Events, one letter each: the oldest check in flight answers 429 (b), 503 (u), 403 (x) or with
    // its page (o); the newest answers 429 (n); f starts checks until the gate says no.
    struct Case {
        const char* name;
        int limit;
        int burst;  // started at once before the first event
        std::string events;
        int limitAfter;
    };
    const Case cases[] = {
        {"a burst of 30 that all answer 429", 0, 30, times(30, "b"), 15},
        {"a burst of 30 that all answer 503", 0, 30, times(30, "u"), 15},
        {"a burst under a limit of 6, all 503", 6, 6, times(6, "u"), 3},
        {"each round trip halves again, down to one", 0, 16,
         "b" + times(15, "o") + "f" + "b" + times(7, "o") + "f" + "b" + times(3, "o") + "f" + "b" + "o" + "f" + "bf",
         1},
        {"a check sent after the halving halves again while the burst is still out", 0, 16,
         "b" + times(10, "o") + "f" + "n", 4},
        {"the burst's late answers do not halve the second halving", 0, 16,
         "b" + times(10, "o") + "f" + "n" + times(5, "b"), 4},
        {"a 429 from the second wave after the halving of the first", 6, 6, "u" + times(5, "o") + "f" + "b", 1},
        {"403 is a refusal, not a request to slow down", 6, 6, times(6, "x") + "f", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostGate gate(c.limit);
        Host h{gate, "h"}, other{gate, "other"};
        for (int i = 0; i < c.burst; ++i) h.inFlight.push_back(gate.started("h"));
        for (const char event : c.events) {
            if (event == 'f')
                h.fill();
            else if (event == 'n')
                h.endNewest(answerOf(event));
            else
                h.endOldest(answerOf(event));
        }
        EXPECT_EQ(gate.limitOf("h"), c.limitAfter);
        h.endAll();
        EXPECT_EQ(h.fill(), c.limitAfter) << "as many start as the limit lets";
        EXPECT_EQ(other.fill(), c.limit ? c.limit : 1000) << "other hosts keep the run's limit";
    }
}

}  // namespace
