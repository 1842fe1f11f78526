#include "foundation/FTrace.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The trace looks at its variable on the first event of the process: every
// case here writes to the one file named before it.
const testsupport::TempDir& TraceFolder()
{
    static const testsupport::TempDir dir;
    return dir;
}

std::string TracePath()
{
    return (TraceFolder().Path() / "trace.txt").string();
}

std::vector<std::string> TraceLines()
{
    std::ifstream file(TracePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

class FTraceThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::setenv("LUMITRA_TRACE", TracePath().c_str(), 1); }
};

// Lines of threads writing at once arrive whole, each thread's in its order,
// with a time that never goes back within a thread.
TEST_F(FTraceThreadTest, LinesOfThreadsArriveWholeAndInOrder)
{
    ASSERT_TRUE(FTraceOn());
    const size_t before = TraceLines().size();
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                FTRACE("test.event", "writer=%d line=%d padding=%s", t, i, "abcdefghijklmnopqrstuvwxyz0123456789");
        });
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), before + kThreads * kLines);
    std::map<int, int> next;
    std::map<std::string, double> lastTime;
    for (size_t i = before; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        double seconds = 0;
        std::string thread, event, writer, line, padding;
        fields >> seconds >> thread >> event >> writer >> line >> padding;
        ASSERT_EQ(event, "test.event") << lines[i];
        ASSERT_EQ(padding, "padding=abcdefghijklmnopqrstuvwxyz0123456789") << lines[i];
        const int w = std::stoi(writer.substr(7));
        EXPECT_EQ(std::stoi(line.substr(5)), next[w]++) << lines[i];
        EXPECT_GE(seconds, lastTime[thread]) << lines[i];
        lastTime[thread] = seconds;
    }
}

// A line longer than the limit is cut, still ends with its newline, and the
// next line stands on its own.
TEST_F(FTraceThreadTest, LongLineIsCutAndEnded)
{
    const size_t before = TraceLines().size();
    const std::string longText(3 * kTraceLineBytes, 'x');
    FTraceWrite("test.long", "%s", longText.c_str());
    FTraceWrite("test.after", "%s", "end");
    const std::vector<std::string> lines = TraceLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before].size(), size_t(kTraceLineBytes - 1));
    EXPECT_NE(lines[before].find(" test.long xxx"), std::string::npos);
    EXPECT_NE(lines[before + 1].find(" test.after end"), std::string::npos);
}

} // namespace
