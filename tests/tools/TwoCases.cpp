// A test program of two cases, one that passes and one that skips, which
// TestCasesModuleTest registers through cmake/TestCases.cmake and runs with
// CTest.
#include <gtest/gtest.h>

TEST(TwoCases, Passes)
{
    SUCCEED();
}

TEST(TwoCases, Skips)
{
    GTEST_SKIP() << "what this machine lacks";
}
