#include "engine/core/RunRowBands.h"
#include "engine/core/RowBandLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct BandLog {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> bands;
    std::atomic<int> calls{0};
};

int RecordBand(RowBandJob* job)
{
    auto* log = static_cast<BandLog*>(job->pContextA);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->bands.emplace_back(job->iFirstRow, job->iLastRow);
    ++log->calls;
    return 0;
}

std::vector<std::pair<uint32_t, uint32_t>> SortedBands(uint32_t rows, uint32_t bandCount)
{
    BandLog log;
    RunRowBands(RecordBand, &log, nullptr, rows, nullptr, bandCount);
    std::sort(log.bands.begin(), log.bands.end());
    return log.bands;
}

} // namespace

TEST(RunRowBandsThreadTest, SplitsRowsIntoEqualBandsWithTheRemainderLast)
{
    using Bands = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        uint32_t rows;
        uint32_t bandCount;
        Bands expected;
    };
    const Case cases[] = {
        {100, 8, {{0, 11}, {12, 23}, {24, 35}, {36, 47}, {48, 59}, {60, 71}, {72, 83}, {84, 99}}},
        {8, 8, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {5, 8, {{0, 4}}}, // fewer rows than bands: one band
        {10, 0, {{0, 9}}},
        {0, 8, {}},
    };
    // The runner reports nothing on stderr.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        EXPECT_EQ(SortedBands(c.rows, c.bandCount), c.expected) << c.rows << " rows in " << c.bandCount;
        Bands split;
        for (const RowBandRange& band : SplitIntoRowBands(c.rows, c.bandCount))
            split.emplace_back(band.iFirstRow, band.iLastRow);
        EXPECT_EQ(split, c.expected) << c.rows << " rows in " << c.bandCount;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RunRowBandsThreadTest, PassesTheThreeContextsToEveryBand)
{
    int a = 0, b = 0, c = 0;
    struct Seen {
        std::atomic<int> good{0};
        void* a;
        void* b;
        void* c;
    } seen{{0}, &a, &b, &c};
    RunRowBands(
        [](RowBandJob* job) {
            auto* s = static_cast<Seen*>(job->pContextC);
            if (job->pContextA == s->a && job->pContextB == s->b)
                ++s->good;
            return 0;
        },
        &a, &b, 64, &seen, 8);
    EXPECT_EQ(seen.good, 8);
}

TEST(RunRowBandsThreadTest, EveryBandFinishesBeforeAThrowingBandsExceptionIsRethrown)
{
    struct Work {
        std::atomic<int> finished{0};
    } work;
    auto callback = [](RowBandJob* job) -> int {
        auto* w = static_cast<Work*>(job->pContextA);
        if (job->iFirstRow == 12)
            throw std::runtime_error("band failed");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++w->finished;
        return 0;
    };
    EXPECT_THROW(RunRowBands(callback, &work, nullptr, 100, nullptr, 8), std::runtime_error);
    EXPECT_EQ(work.finished, 7);
}

namespace {

// Rows visited by the innermost of nested calls: each band of a call with
// depth left runs a call of its own (16 rows in 8 bands).
struct Nest {
    std::atomic<int> rows{0};
};

int VisitNested(RowBandJob* job)
{
    auto* nest = static_cast<Nest*>(job->pContextA);
    const int depth = *static_cast<const int*>(job->pContextB);
    if (depth == 0) {
        nest->rows += int(job->iLastRow - job->iFirstRow + 1);
        return 0;
    }
    int below = depth - 1;
    RunRowBands(VisitNested, nest, &below, 16, nullptr, 8);
    return 0;
}

} // namespace

// Bands that run bands, three deep, from several threads at once and under
// several thread limits: each call finishes although its caller is itself a
// band that another call waits for.
TEST(RunRowBandsThreadTest, CallsMadeFromInsideBandsComplete)
{
    for (const uint32_t limit : {0u, 1u, 2u, 3u}) {
        SetRowBandThreadLimit(limit);
        std::vector<Nest> nests(4);
        std::vector<std::thread> callers;
        for (Nest& nest : nests)
            callers.emplace_back([&nest] {
                int depth = 2;
                RunRowBands(VisitNested, &nest, &depth, 16, nullptr, 8);
            });
        for (std::thread& caller : callers)
            caller.join();
        for (const Nest& nest : nests)
            EXPECT_EQ(nest.rows, 16 * 8 * 8) << "limit " << limit;
    }
    SetRowBandThreadLimit(0);
}

TEST(RunRowBandsThreadTest, ALimitOfOneThreadRunsEveryBandOnTheCaller)
{
    struct Seen {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
    } seen;
    SetRowBandThreadLimit(1);
    EXPECT_EQ(RowBandThreadLimit(), 1u);
    RunRowBands(
        [](RowBandJob* job) {
            auto* s = static_cast<Seen*>(job->pContextA);
            if (std::this_thread::get_id() != s->caller)
                ++s->elsewhere;
            return 0;
        },
        &seen, nullptr, 64, nullptr, 8);
    SetRowBandThreadLimit(0);
    EXPECT_EQ(seen.elsewhere, 0);
    EXPECT_GE(RowBandThreadLimit(), 1u);
}

namespace {

// Bands that count themselves, the one counted after `cancelAt` others
// setting the flag; a band that starts with the flag set counts as started
// after the cancel. Counting and setting go under one lock, so the flag is
// set by the time the count passes cancelAt, however the threads are
// scheduled: each thread but the cancelling one can have passed the
// runner's check for one band more, and no thread starts a band after that.
struct CancelRun {
    std::mutex lock;
    std::atomic<char> flag{0};
    int cancelAt = 0;
    int run = 0;
    int startedAfter = 0;
};

int CountAndCancel(RowBandJob* job)
{
    auto* c = static_cast<CancelRun*>(job->pContextA);
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (c->flag.load() != 0)
            ++c->startedAfter;
        if (c->run++ == c->cancelAt)
            c->flag.store(1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return 0;
}

int CallNestedAndCancel(RowBandJob* job)
{
    auto* c = static_cast<CancelRun*>(job->pContextA);
    if (job->iFirstRow == 0)
        c->flag.store(1);
    // Made after the cancel (or racing with it on other threads): a band of
    // the nested call that starts finds the flag, so none runs.
    RunRowBands(CountAndCancel, c, nullptr, 8, nullptr, 8);
    return 0;
}

} // namespace

// Once the flag of the caller's ScopedRowBandCancel is set no band starts,
// on the caller or on a worker, in the call or in calls its bands make, and
// the call throws RowBandsCancelled; without the scope the flag is not read.
TEST(RunRowBandsThreadTest, ACancelStartsNoFurtherBandAndTheCallThrows)
{
    for (const uint32_t limit : {1u, 0u}) {
        SetRowBandThreadLimit(limit);
        CancelRun one;
        one.cancelAt = 2;
        {
            const ScopedRowBandCancel scope(&one.flag);
            EXPECT_THROW(RunRowBands(CountAndCancel, &one, nullptr, 64, nullptr, 64), RowBandsCancelled);
        }
        // Every thread of the call but the cancelling one may run one band
        // more; the other bands of the 64 are left out.
        const int threads = int(RowBandThreadLimit());
        EXPECT_LE(one.run, one.cancelAt + threads) << "limit " << limit;
        EXPECT_LE(one.startedAfter, threads - 1) << "limit " << limit;
        if (limit == 1) {
            EXPECT_EQ(one.run, 3);
            EXPECT_EQ(one.startedAfter, 0);
        }

        CancelRun nested;
        {
            const ScopedRowBandCancel scope(&nested.flag);
            EXPECT_THROW(RunRowBands(CallNestedAndCancel, &nested, nullptr, 8, nullptr, 8), RowBandsCancelled);
        }
        if (limit == 1) {
            EXPECT_EQ(nested.run, 0);
        }

        CancelRun unscoped;
        unscoped.cancelAt = 0;
        EXPECT_NO_THROW(RunRowBands(CountAndCancel, &unscoped, nullptr, 64, nullptr, 64));
        EXPECT_EQ(unscoped.run, 64);
    }
    SetRowBandThreadLimit(0);
}

// Each thread first takes its own bands and then the ones left over, up to a
// number of bands; beyond it the bands go out in order. Either way every band
// runs exactly once, with as many callers at once as there are threads.
TEST(RunRowBandsThreadTest, EveryBandRunsOnceWhateverTheBandCount)
{
    for (const uint32_t limit : {0u, 2u, 3u}) {
        SetRowBandThreadLimit(limit);
        for (const uint32_t bandCount : {7u, 24u, 128u, 129u, 300u}) {
            const uint32_t rows = 1000;
            std::vector<std::pair<uint32_t, uint32_t>> expected;
            for (const RowBandRange& band : SplitIntoRowBands(rows, bandCount))
                expected.emplace_back(band.iFirstRow, band.iLastRow);
            std::vector<std::vector<std::pair<uint32_t, uint32_t>>> seen(3);
            std::vector<std::thread> callers;
            for (auto& bands : seen)
                callers.emplace_back([&bands, bandCount] { bands = SortedBands(rows, bandCount); });
            for (std::thread& caller : callers)
                caller.join();
            for (const auto& bands : seen)
                EXPECT_EQ(bands, expected) << bandCount << " bands, limit " << limit;
        }
    }
    SetRowBandThreadLimit(0);
}

// Pieces of work run in one call: each piece's bands are its own split, each
// run once with its number; a piece of no rows runs nothing.
TEST(RunRowBandsThreadTest, PiecesRunTogetherEachInItsOwnBands)
{
    struct Seen {
        std::mutex mutex;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> bands;
        void Add(uint32_t band, uint32_t first, uint32_t last)
        {
            std::lock_guard<std::mutex> lock(mutex);
            bands.emplace_back(band, first, last);
        }
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> Sorted()
        {
            std::sort(bands.begin(), bands.end());
            return bands;
        }
    };
    const auto expected = [](uint32_t rows, uint32_t bandCount) {
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> bands;
        uint32_t band = 0;
        for (const RowBandRange& range : SplitIntoRowBands(rows, bandCount))
            bands.emplace_back(band++, range.iFirstRow, range.iLastRow);
        return bands;
    };
    for (const uint32_t limit : {0u, 1u, 3u}) {
        SetRowBandThreadLimit(limit);
        Seen rows, columns, side, none;
        const auto into = [](Seen& seen) { return [&seen](uint32_t b, uint32_t f, uint32_t l) { seen.Add(b, f, l); }; };
        RunTogether(Banded(100, into(rows)), Banded(2304, into(columns), 6), Banded(1, into(side)),
                    Banded(0, into(none)));
        EXPECT_EQ(rows.Sorted(), expected(100, kRowBandCount)) << "limit " << limit;
        EXPECT_EQ(columns.Sorted(), expected(2304, 6)) << "limit " << limit;
        EXPECT_EQ(side.Sorted(), expected(1, kRowBandCount)) << "limit " << limit;
        EXPECT_TRUE(none.bands.empty());
    }
    SetRowBandThreadLimit(0);
}
