// A few checks for the dialog's Windows test programs, which run under Wine
// without a test framework: each failure is printed, and the program's exit
// status says whether any check failed.
#pragma once

#include <cstdio>
#include <string>

namespace dialogtest {

inline int& failureCount() {
    static int count = 0;
    return count;
}

inline std::string& currentCase() {
    static std::string name;
    return name;
}

inline void fail(const char* file, int line, const std::string& what) {
    ++failureCount();
    std::printf("%s:%d: [%s] %s\n", file, line, currentCase().c_str(), what.c_str());
    std::fflush(stdout);
}

template <typename A, typename B>
void checkEqual(const char* file, int line, const char* expression, const A& actual, const B& expected) {
    if (actual == expected) return;
    fail(file, line, std::string(expression) + ": got " + std::to_string(actual) + ", expected " +
                         std::to_string(expected));
}

inline void checkEqual(const char* file, int line, const char* expression, const std::string& actual,
                       const std::string& expected) {
    if (actual == expected) return;
    fail(file, line, std::string(expression) + ": got \"" + actual + "\", expected \"" + expected + "\"");
}

// Ends the program when it has not finished by itself after `seconds`, so
// that a dialog nobody closes cannot hold up a test run.
void startWatchdog(unsigned seconds);

}  // namespace dialogtest

#define CHECK(condition) \
    ((condition) ? (void)0 : ::dialogtest::fail(__FILE__, __LINE__, "failed: " #condition))
#define CHECK_EQ(actual, expected) \
    ::dialogtest::checkEqual(__FILE__, __LINE__, #actual, (actual), (expected))
