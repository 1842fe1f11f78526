// The registration of a test program's cases as tests of their own
// (cmake/TestCases.cmake), run by CTest on a program of two cases, one passing
// and one skipped, with the include file a configure writes for it: a changed
// filter changes the registered cases at the next CTest run, either way,
// though the program was not built again; and test.sh's report of the skipped
// cases (tools/skipped_cases.sh) names the skipped one and not the passed one.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;
    std::string output;
};

// Runs the shell command in the folder, its standard output and error kept.
Ran RunIn(const fs::path& folder, const std::string& command)
{
    Ran ran;
    FILE* pipe = ::popen(("cd '" + folder.string() + "' && " + command + " 2>&1").c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        ran.output.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

class TestCasesModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CTest reads the folder's CTestTestfile.cmake, which includes the
        // file a configure writes for the program (tests/CMakeLists.txt).
        testsupport::WriteFileBytes(dir.Path() / "CTestTestfile.cmake",
                                    "include([==[" + (dir.Path() / "cases.cmake").string() + "]==])\n");
    }

    // The include file a configure writes with this filter.
    void Configure(const std::string& filter)
    {
        const std::string text = "set(name [==[TwoCases]==])\n"
                                 "set(program [==[" TWO_CASES_PROGRAM "]==])\n"
                                 "set(screen [==[]==])\n"
                                 "set(filter [==[" +
                                 filter +
                                 "]==])\n"
                                 "set(labels [==[tools]==])\n"
                                 "set(environment [==[]==])\n"
                                 "set(list_file [==[" +
                                 (dir.Path() / "TwoCases.cases").string() +
                                 "]==])\n"
                                 "set(cmake [==[" CMAKE_PROGRAM "]==])\n"
                                 "include([==[" LUMITRA_SOURCE_DIR "/cmake/TestCases.cmake]==])\n";
        testsupport::WriteFileBytes(dir.Path() / "cases.cmake", text);
    }

    // The tests CTest registers now.
    std::set<std::string> Registered()
    {
        const Ran listed = RunIn(dir.Path(), "'" CTEST_PROGRAM "' -N");
        EXPECT_EQ(listed.status, 0) << listed.output;
        std::set<std::string> tests;
        const std::regex line(R"(Test +#[0-9]+: ([^\s]+))");
        for (std::sregex_iterator it(listed.output.begin(), listed.output.end(), line), end; it != end; ++it)
            tests.insert((*it)[1]);
        return tests;
    }

    testsupport::TempDir dir;
};

TEST_F(TestCasesModuleTest, AChangedFilterChangesTheRegisteredCasesWithoutARebuild)
{
    using Tests = std::set<std::string>;
    Configure("-TwoCases.Skips");
    EXPECT_EQ(Registered(), Tests{"TwoCases/TwoCases.Passes"});
    Configure("*");
    EXPECT_EQ(Registered(), (Tests{"TwoCases/TwoCases.Passes", "TwoCases/TwoCases.Skips"}))
        << "a case the filter lets in is missing";
    Configure("TwoCases.Skips");
    EXPECT_EQ(Registered(), Tests{"TwoCases/TwoCases.Skips"}) << "a case the filter leaves out stays registered";
}

TEST_F(TestCasesModuleTest, TheSkippedCaseIsReportedAndThePassedOneIsNot)
{
    Configure("*");
    const Ran run = RunIn(dir.Path(), "'" CTEST_PROGRAM "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const Ran report = RunIn(dir.Path(), "'" LUMITRA_SOURCE_DIR "/tools/skipped_cases.sh' .");
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.output, "TwoCases: TwoCases.Skips (what this machine lacks)\n");
}

} // namespace
