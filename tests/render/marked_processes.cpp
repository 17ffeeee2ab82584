/*
 * Finds the processes a test started by a string placed in their environment: the test sets it
 * first, whatever it starts inherits it, and a scan of /proc looks for it, repeated until no
 * process carries it.
 */
#include "tests/render/marked_processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

std::string markThisTest() {
    const std::string mark = "tarnwell-render-test-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::setenv(kMarkVariable, mark.c_str(), 1);
    return mark;
}

std::vector<int> markedProcesses(const std::string& mark) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc shows the environment a process was started with, so the test itself, which set
        // its mark later, is not among those found.
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        if (text.find(mark) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

bool noneLeft(const std::string& mark) {
    // Fifty pauses of 100 ms: about five seconds.
    for (int i = 0; i < 50; ++i) {
        if (markedProcesses(mark).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
