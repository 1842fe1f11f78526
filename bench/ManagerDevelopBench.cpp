// Developing the synthetic camera's 2304 x 1536 file through the manager pool,
// and its files up to 48 megapixels on the program's path (ProgramPathPeak,
// below).
//
// PoolResidentGrowth: the resident memory the process gains during the first
// development of the file, at full size through the pool, per sensor pixel:
// the kernel's peak resident set over the development (its high-water mark,
// reset just before the request through /proc/self/clear_refs) less the
// resident set before it (/proc/self/statm), and the resident set left after
// it. The cache holds none of the file's images yet, so the load of the
// frames is part of it (goal: at most 45 bytes per sensor pixel). Runs first.
//
// PoolFullSize: the whole picture at full size through the pool, timed
// alternately beside the same development run directly on one engine over the
// frames in memory. Both sides do the same work with the same settings: every
// stage from stage 1 on (each iteration asks for other noise and tone
// settings, never asked for before in the program's run, so the pool's cache
// holds no result), and both copy the picture's pixels out at the end. The
// pool reads the frames from the file again (its cache does not keep them
// once stage 1 has read them), where the direct side starts from decoded
// frames.
// The direct side's engine and images are made before timing. "x_direct" is
// the pool's time over the direct run's (goal: at most 1.1).
//
// RedevelopAfterToneChange: a 1000 x 666 picture asked for again with another
// exposure, stages 1 to 3 cached: the tone table and stage 4 run (goal: at
// most 50 ms on 8 cores).
//
// CachedStage2Requests: the review window's requests with stage 2 cached:
// stages 3 and 4 run for the whole picture at full size, for a 256 x 256
// loupe at full size (moved every iteration) and for the whole picture fitted
// to about 1000 x 666 (its width changed every iteration). "ns_per_pixel" is
// the time per pixel asked for and "x_full_size" that over the full-size
// request's, measured in the same run (goal: about 1, the cost in proportion
// to the pixels asked for).
//
// Each result is checked once against the direct run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

#include "BriefRun.h"
#include "engine/colour/TransformColor.h"
#include "foundation/FCache.h"
#include "foundation/FIStorageClass.h"
#include "foundation/FPath.h"
#include "managers/FIPMImage.h"
#include "managers/FIPManagerPool.h"
#include "managers/IPManager2.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/FacadeTestSupport.h"
#include "shell/facade/KVR_DevelopToDIB.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/facade/KVR_FileSettings.h"
#include "shell/facade/KVR_Manager.h"
#include "Src/managers/DevelopTestEngine.h"
#include "support/BuildTree.h"
#include "support/CountedAllocations.h"
#include "support/TestSupport.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kCacheLimit = 0x20800000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "ManagerDevelopBench: %s\n", what);
    std::abort();
}

// A number for settings never asked for before in this run: repetitions of a
// benchmark go on counting, so none finds the last one's result in the cache.
int NextSettingsNumber()
{
    static std::atomic<int> next{0};
    return next++;
}

struct Setup {
    Setup()
    {
        InitStorageClasses();
        SetColorProfileProgramPath(BuildTreeProgramPath());
        GetGlobalCache()->SetSizeLimit(kCacheLimit);
        SyntheticOptions options;
        options.size = SyntheticSize::Medium;
        options.previews = false;
        shot = MakeSyntheticRaw(options);
        const auto path = dir.Path() / "medium.kvr";
        shot.file.WriteTo(path);
        url = UrlOfPath(path);
        pool = std::make_unique<FIPManagerPool>([this] { return new IPManager2(new CountingEngine(counts, nullptr)); });
        IPManagerData request;
        request.SetURL(url);
        request.m_eKind = kIPRequestProperties;
        if (Run(request) != kIPStatusDone)
            Fail("the file's properties cannot be read");
        props = std::make_unique<FPropTree>(nullptr, "props");
        props->CopyPairs(request.m_pImageProps);
    }

    int32_t Run(IPManagerData& request)
    {
        pool->Request(&request);
        while (request.m_Result.IsPending())
            pool->Idle();
        return request.m_Result.m_eStatus;
    }

    std::unique_ptr<IPManagerData> Request(int32_t width, int32_t height) const
    {
        auto request = std::make_unique<IPManagerData>();
        request->SetURL(url);
        request->m_eKind = kIPRequestDevelop;
        request->m_OutputSize.Set(width, height);
        request->m_Crop.Set(0, 0, width, height);
        request->m_eOutputFormat = kRGB24;
        request->m_ColorAdjust = FDoubleTriple(1.0, 1.0, 1.0);
        return request;
    }

    TempDir dir;
    SyntheticRaw shot;
    FString url;
    EngineCounts counts;
    std::unique_ptr<FIPManagerPool> pool;
    std::unique_ptr<FPropTree> props;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

// The direct side: one engine and every image, the frames in memory among
// them, made once, before timing.
struct Direct {
    Direct(Setup& setup, const IPManagerData& settings) : development(setup.shot, *setup.props, settings) {}
    EngineCounts counts;
    CountingEngine engine{counts, nullptr};
    DirectDevelopment development;

    std::vector<uint8_t> Run(const IPManagerData& settings) { return development.Run(engine, settings); }
};

std::vector<uint8_t> ResultOf(const IPManagerData& request)
{
    return PixelBytes(*request.m_pResultImage->GetPixmap(), BytesPerPixel(request.m_eOutputFormat));
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The process's resident set now, in bytes.
int64_t ResidentBytes()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        Fail("/proc/self/statm cannot be read");
    std::fclose(statm);
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// The process's peak resident set (VmHWM), in bytes.
int64_t PeakResidentBytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        Fail("/proc/self/status cannot be read");
    char line[256];
    long kilobytes = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    if (kilobytes < 0)
        Fail("no VmHWM in /proc/self/status");
    return int64_t(kilobytes) * 1024;
}

// Makes the peak resident set the present one.
void ResetPeakResident()
{
    FILE* clearRefs = std::fopen("/proc/self/clear_refs", "w");
    if (clearRefs == nullptr || std::fputs("5", clearRefs) < 0 || std::fclose(clearRefs) != 0)
        Fail("the peak resident set cannot be reset");
}

void PoolResidentGrowth(benchmark::State& state)
{
    Setup& setup = TheSetup();
    const int32_t w = int32_t(setup.shot.truth.outputColumns), h = int32_t(setup.shot.truth.outputRows);
    const double sensorPixels = double(setup.shot.truth.storedColumns) * setup.shot.truth.storedRows;
    for (auto _ : state) {
        auto request = setup.Request(w, h);
        const int64_t before = ResidentBytes();
        ResetPeakResident();
        const auto start = Clock::now();
        if (setup.Run(*request) != kIPStatusDone)
            Fail("the pool's first develop failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["peak_growth_bytes_per_pixel"] = double(PeakResidentBytes() - before) / sensorPixels;
        state.counters["held_after_bytes_per_pixel"] = double(ResidentBytes() - before) / sensorPixels;
    }
}
BENCHMARK(PoolResidentGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void PoolFullSize(benchmark::State& state)
{
    Setup& setup = TheSetup();
    const int32_t w = int32_t(setup.shot.truth.outputColumns), h = int32_t(setup.shot.truth.outputRows);
    Direct direct(setup, *setup.Request(w, h));
    // The decoded frames go into the cache before timing.
    if (setup.Run(*setup.Request(w, h)) != kIPStatusDone)
        Fail("the pool's first develop failed");
    int iterations = 0;
    double poolMs = 0, directMs = 0;
    bool checked = false;
    for (auto _ : state) {
        // New settings for every stage from stage 2 on; stage 1's picture
        // went into the last stage 2, so it runs again too.
        const int number = NextSettingsNumber();
        auto request = setup.Request(w, h);
        request->m_dChromaNoise = 0.4 + 0.0001 * number;
        request->m_dExposure = 0.001 * number;
        ++iterations;
        const auto start = Clock::now();
        if (setup.Run(*request) != kIPStatusDone)
            Fail("the pool's develop failed");
        const std::vector<uint8_t> pooled = ResultOf(*request);
        const auto middle = Clock::now();
        const std::vector<uint8_t> directly = direct.Run(*request);
        const auto end = Clock::now();

        poolMs += Milliseconds(middle - start);
        directMs += Milliseconds(end - middle);
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        if (!checked) {
            if (pooled != directly)
                Fail("the pool's picture differs from the direct run's");
            checked = true;
        }
    }
    state.counters["pool_ms"] = poolMs / iterations;
    state.counters["direct_ms"] = directMs / iterations;
    state.counters["x_direct"] = poolMs / directMs;
}
BENCHMARK(PoolFullSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(5, 1));

void RedevelopAfterToneChange(benchmark::State& state)
{
    Setup& setup = TheSetup();
    auto first = setup.Request(1000, 666);
    if (setup.Run(*first) != kIPStatusDone)
        Fail("the first develop failed");
    Direct direct(setup, *first);
    bool checked = false;
    for (auto _ : state) {
        auto request = setup.Request(1000, 666);
        request->m_dExposure = 0.05 + 0.001 * NextSettingsNumber();
        IPManagerData asked;
        asked.CopyRequestFrom(*request);
        setup.counts.Reset();
        const auto start = Clock::now();
        if (setup.Run(*request) != kIPStatusDone)
            Fail("the second develop failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (setup.counts.Of(kIPERequestStage3) != 0 || setup.counts.Of(kIPERequestStage4) != 1)
            Fail("stages 1 to 3 were not taken from the cache");
        if (!checked) {
            if (ResultOf(*request) != direct.Run(asked))
                Fail("the re-developed picture differs from the direct run's");
            checked = true;
        }
    }
}
BENCHMARK(RedevelopAfterToneChange)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(20, 1));

enum CachedRequest { kFullSize, kLoupe, kFitted };

// A request whose stage 3 has not run before (its geometry is new), on the
// full-size development's stage 2.
std::unique_ptr<IPManagerData> CachedStage2Request(const Setup& setup, CachedRequest kind, int number)
{
    const int32_t w = int32_t(setup.shot.truth.outputColumns), h = int32_t(setup.shot.truth.outputRows);
    std::unique_ptr<IPManagerData> request = setup.Request(w, h);
    if (kind == kFullSize) {
        request->m_Crop.Set(0, 0, w, h - 1 - number % 64);
    } else if (kind == kLoupe) {
        const int32_t x = 300 + (number * 37) % (w - 900), y = 200 + (number * 53) % (h - 600);
        request->m_Crop.Set(x, y, x + 256, y + 256);
    } else {
        const int32_t width = 1000 - number % 64, height = int32_t(int64_t(width) * h / w);
        request->m_OutputSize.Set(width, height);
        request->m_Crop.Set(0, 0, width, height);
    }
    return request;
}

std::map<int, double>& NanosecondsPerPixel()
{
    static std::map<int, double> times;
    return times;
}

void CachedStage2Requests(benchmark::State& state)
{
    Setup& setup = TheSetup();
    const auto kind = CachedRequest(state.range(0));
    const int32_t w = int32_t(setup.shot.truth.outputColumns), h = int32_t(setup.shot.truth.outputRows);
    if (setup.Run(*setup.Request(w, h)) != kIPStatusDone)
        Fail("the full-size develop failed");
    bool checked = false;
    double seconds = 0, pixels = 0;
    for (auto _ : state) {
        auto request = CachedStage2Request(setup, kind, NextSettingsNumber());
        IPManagerData asked;
        asked.CopyRequestFrom(*request);
        setup.counts.Reset();
        const auto start = Clock::now();
        if (setup.Run(*request) != kIPStatusDone)
            Fail("the cached-stage-2 develop failed");
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(taken);
        seconds += taken;
        pixels += double(request->m_Crop.Width()) * double(request->m_Crop.Height());
        if (setup.counts.Of(kIPERequestStage2) != 0 || setup.counts.Of(kIPERequestStage3) != 1)
            Fail("stage 2 was not taken from the cache, or stage 3 did not run");
        if (!checked) {
            Direct direct(setup, asked);
            if (ResultOf(*request) != direct.Run(asked))
                Fail("the picture differs from the direct run's");
            checked = true;
        }
    }
    const double perPixel = 1e9 * seconds / pixels;
    state.counters["ns_per_pixel"] = perPixel;
    NanosecondsPerPixel()[int(kind)] = perPixel;
    if (kind != kFullSize && NanosecondsPerPixel().count(kFullSize))
        state.counters["x_full_size"] = perPixel / NanosecondsPerPixel()[kFullSize];
}
BENCHMARK(CachedStage2Requests)
    ->ArgName("full_loupe_fitted")
    ->Arg(kFullSize)
    ->Arg(kLoupe)
    ->Arg(kFitted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(10, 1));

// ProgramPathPeak: the program's own path at the synthetic camera's
// 2304 x 1536, 4704 x 3136, 6912 x 4608 and 8496 x 5664 files ("mp": 4, 15,
// 32 and 48 megapixels), every allocation of the process counted
// (CountedAllocations.h: the malloc family, and through it operator new, the
// image buffers, the cache's blocks and the engines' work blocks): the first
// development of a file at full size, 24-bit, from an empty cache and a new
// process-wide pool, with the program's cache limit. "facade:0": one develop
// request sent to the pool; "facade:1": what the review window's worker asks
// of the facade for a picture shown at 100 %: a handle opened, the automatic
// adjustment, then the development with its values into a bitmap. The peak
// is the most held at once from the start to the end, per sensor pixel
// (goal: at most 40); "develop_ms" the time it takes.
struct ProgramPathFile {
    SyntheticTruth truth;
    TempDir dir;
    FString nativePath;
};

const ProgramPathFile& FileOfSize(SyntheticSize size)
{
    static std::map<SyntheticSize, std::unique_ptr<ProgramPathFile>> files;
    std::unique_ptr<ProgramPathFile>& file = files[size];
    if (!file) {
        TheSetup(); // the storage classes and the colour profiles
        file = std::make_unique<ProgramPathFile>();
        SyntheticOptions options;
        options.size = size;
        const auto path = file->dir.Path() / "shot.kvr";
        file->truth = WriteSyntheticRaw(path, options);
        file->nativePath = PathFromNative(path.string());
    }
    return *file;
}

bool DevelopOnPool(const ProgramPathFile& file)
{
    const auto request = PoolRequest(file.nativePath, kIPRequestDevelop, int32_t(file.truth.outputColumns),
                                     int32_t(file.truth.outputRows), kRGB24);
    KVREngineLockScope lock;
    return RunOnPool(*request) == kIPStatusDone && request->m_pResultImage != nullptr;
}

bool DevelopThroughFacade(const ProgramPathFile& file)
{
    KVREngineLockScope lock;
    CKVR_ImageHandle* handle = KVR_OpenHandle(file.nativePath.GetText());
    if (!handle)
        return false;
    CKVR_FilterData settings;
    settings.m_nAuto = 1;
    bool ok = KVR_ComputeAutoFilterData(handle, &settings, nullptr, nullptr) != 0;
    settings.m_nAuto = 0;
    BITMAPINFOHEADER header{};
    const DibBits bits(ok ? KVR_DevelopRegionToDIB(handle, &header, 0, 0, RECT{0, 0, 0, 0}, &settings, nullptr, nullptr)
                          : nullptr);
    ok = bits.bits != nullptr && header.biWidth == int32_t(file.truth.outputColumns);
    KVR_CloseHandle(handle);
    return ok;
}

// The synthetic camera's size of about that many megapixels.
SyntheticSize SizeOfMegapixels(int64_t megapixels)
{
    switch (megapixels) {
    case 4:
        return SyntheticSize::Medium;
    case 15:
        return SyntheticSize::Large;
    case 32:
        return SyntheticSize::Mp32;
    default:
        return SyntheticSize::Mp48;
    }
}

void ProgramPathPeak(benchmark::State& state)
{
    const SyntheticSize size = SizeOfMegapixels(state.range(0));
    const bool facade = state.range(1) != 0;
    const ProgramPathFile& file = FileOfSize(size);
    const double sensorPixels = double(file.truth.storedColumns) * file.truth.storedRows;
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        StartWithNewPool();
        const PeakAllocation held;
        const auto start = Clock::now();
        if (!(facade ? DevelopThroughFacade(file) : DevelopOnPool(file)))
            Fail("the program's development failed");
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(taken);
        seconds += taken;
        peak = std::max(peak, double(held.Bytes()) / sensorPixels);
    }
    StartWithNewPool();
    state.counters["peak_bytes_per_pixel"] = peak;
    state.counters["develop_ms"] = 1000.0 * seconds / double(state.iterations());
    state.counters["megapixels"] = sensorPixels / 1e6;
}
BENCHMARK(ProgramPathPeak)
    ->ArgNames({"mp", "facade"})
    ->ArgsProduct({{4, 15, 32, 48}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchbrief::FullOr<benchmark::IterationCount>(2, 1));

} // namespace
