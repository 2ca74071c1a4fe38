// A file name in the test temporary folder that belongs to the running test alone: ctest runs
// the tests of one program side by side, and two of them must never share a file; nor may the
// same test run by two builds at once (the process id).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace gf {

inline std::string tempPath(const std::string& name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test == nullptr ? std::string("no_test")
                                        : std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : owner) {
        if (c == '/') c = '_';  // parameterised names
    }
    return testing::TempDir() + owner + "." + std::to_string(getpid()) + "." + name;
}

}  // namespace gf
