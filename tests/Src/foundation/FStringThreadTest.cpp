/*
 * Runs four threads that each format two thousand wide and narrow strings from their own thread
 * and round numbers. Each result is compared with text built independently through std::to_string,
 * and every difference is counted for that thread. Each thread writes only its own slot of the
 * mismatch vector, so the counters need no lock. They are read only after every thread has joined.
 */
#include "foundation/FString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Formatting must not share scratch storage between threads.
TEST(FStringThread, ConcurrentFormattingKeepsEachResult)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < kRounds; ++i) {
                FString wide;
                wide.Format("%d:%d:%.2f", t, i, i / 4.0);
                const FNarrowString narrow("%d/%d", t, i);
                // i / 4.0 always has an exact two-digit fraction, so the expected text needs no
                // printf: for i = 7 it is 1 plus ".75", giving "t:7:1.75".
                const std::string expectedWide = std::to_string(t) + ":" + std::to_string(i) + ":" +
                                                 std::to_string(i / 4) + "." +
                                                 (i % 4 == 0   ? "00"
                                                  : i % 4 == 1 ? "25"
                                                  : i % 4 == 2 ? "50"
                                                               : "75");
                const std::string expectedNarrow = std::to_string(t) + "/" + std::to_string(i);
                if (expectedWide != wide.GetAscii() || expectedNarrow != narrow.GetText())
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

} // namespace
