#pragma once

#include <string>
#include <vector>

// Browsers a test starts inherit its environment: a mark set there finds every process of theirs.
inline constexpr const char* kMarkVariable = "TARNWELL_RENDER_TEST_MARK";

// Sets a mark unique to this process and the running test, and returns it.
std::string markThisTest();
// Processes that carry `mark` in their environment.
std::vector<int> markedProcesses(const std::string& mark);
// Whether none is left, waiting a while for the ones just ended to go.
bool noneLeft(const std::string& mark);
