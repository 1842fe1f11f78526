#pragma once
// A brief run of the benchmarks (tools/run_benchmarks.sh sets
// LUMITRA_BENCH_BRIEF): every case goes its whole way once, on less work
// where a full run takes minutes (a longer measuring time, more iterations, a
// larger folder), so that a benchmark that aborts, fails its own check or
// hangs is seen within minutes. Its figures are not the benchmark's.

#include <cstdlib>

namespace benchbrief {

inline bool Brief()
{
    static const bool brief = std::getenv("LUMITRA_BENCH_BRIEF") != nullptr;
    return brief;
}

// The full run's value, or the brief run's.
template <typename T>
T FullOr(T full, T brief)
{
    return Brief() ? brief : full;
}

} // namespace benchbrief
