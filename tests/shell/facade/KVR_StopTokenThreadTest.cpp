// A development stopped from another thread through the handle's stop token:
// the engine's stage under way ends at its next band (it does not wait for
// the facade's next progress report), the development gives no picture, the
// engine lock is free again, and the next development of the file is whole.
// The program's end (the stop of every development) ends even a step that
// rewrites its picture in place at its next band, and a development allowed
// again afterwards gives the same picture as one never stopped.
#include "shell/facade/KVR_DevelopToDIB.h"

#include "engine/core/RunRowBands.h"
#include "managers/DevelopmentStop.h"
#include "shell/facade/KVR_EngineLock.h"
#include "shell/facade/KVR_Manager.h"
#include "FacadeFileTestSupport.h"
#include "FacadeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <vector>

using namespace testsupport;

namespace {

// Counts the bands that start; at band `stopAt` it asks for the stop, from
// whichever band thread gets there: the source's, or with none the stop of
// every development.
struct BandCounter {
    std::atomic<int> bands{0};
    int stopAt = -1;
    std::stop_source* source = nullptr;
    static void Hook(void* context)
    {
        auto* counter = static_cast<BandCounter*>(context);
        if (counter->bands.fetch_add(1) + 1 != counter->stopAt)
            return;
        if (counter->source)
            counter->source->request_stop();
        else
            StopEveryDevelopment();
    }
};

class StopTokenThreadTest : public SyntheticShotTest {
protected:
    static void SetUpTestSuite() { SetUpShot(); }
    void SetUp() override
    {
        EmptyTheCache();
        s_Shot->file.WriteTo(PathOf("shot.kvr"));
        m_Path = PathFromNative(PathOf("shot.kvr").string());
    }
    void TearDown() override
    {
        SetRowBandHook(nullptr, nullptr);
        SetRowBandThreadLimit(0);
        AllowDevelopments();
    }

    // The full-size development on a new handle whose steps follow the token;
    // true when a picture came, which goes into *picture when asked.
    bool Develop(std::stop_token token, std::vector<uint8_t>* picture = nullptr)
    {
        const KVREngineLockScope lock;
        std::unique_ptr<CKVR_ImageHandle, void (*)(CKVR_ImageHandle*)> handle(KVR_OpenHandle(m_Path.GetText()),
                                                                              KVR_CloseHandle);
        if (!handle)
            return false;
        KVR_SetStopToken(handle.get(), std::move(token));
        BITMAPINFOHEADER header{};
        const DibBits dib(
            KVR_DevelopRegionToDIB(handle.get(), &header, 0, 0, RECT{0, 0, 0, 0}, nullptr, nullptr, nullptr));
        if (dib.bits && picture) {
            const size_t stride = (size_t(header.biWidth) * header.biBitCount + 31) / 32 * 4;
            picture->assign(dib.bits, dib.bits + stride * size_t(std::abs(header.biHeight)));
        }
        return dib.bits != nullptr;
    }

    FString m_Path;
};

TEST_F(StopTokenThreadTest, AStopFromAnotherThreadEndsTheStageAtItsNextBand)
{
    // A whole development, for the number of bands it runs.
    BandCounter whole;
    SetRowBandHook(&BandCounter::Hook, &whole);
    std::stop_source never;
    ASSERT_TRUE(Develop(never.get_token()));
    ASSERT_GT(whole.bands.load(), 100) << "too few bands to see a stop between them";

    // The same from nothing cached, stopped from a band thread at its 30th band.
    EmptyTheCache();
    std::stop_source source;
    BandCounter stopped;
    stopped.stopAt = 30;
    stopped.source = &source;
    SetRowBandHook(&BandCounter::Hook, &stopped);
    EXPECT_FALSE(Develop(source.get_token())) << "a stopped development gave a picture";
    // Only the bands already under way when the stop came finish, or the rest
    // of a step that rewrites its image in place and so runs whole.
    EXPECT_LE(stopped.bands.load(), stopped.stopAt + int(kRowBandCount + RowBandThreadLimit()))
        << "of " << whole.bands.load() << " bands";
    EXPECT_TRUE(EngineLockIsFree());

    // Nothing of the stopped development spoils the next one.
    SetRowBandHook(nullptr, nullptr);
    std::stop_source next;
    EXPECT_TRUE(Develop(next.get_token()));
}

TEST_F(StopTokenThreadTest, TheProgramsEndStopsEveryStepAtItsNextBandAndSpoilsNoLaterDevelopment)
{
    // One band at a time, so that "after the stop" is exact.
    SetRowBandThreadLimit(1);
    BandCounter whole;
    SetRowBandHook(&BandCounter::Hook, &whole);
    std::vector<uint8_t> reference;
    ASSERT_TRUE(Develop({}, &reference));
    const int bands = whole.bands.load();
    ASSERT_GT(bands, 100) << "too few bands to see a stop between them";

    // Stops over the whole development, most of them inside the stage that
    // rewrites its picture in place; nothing is evicted in between, so the
    // development allowed again meets what each stop left in the cache.
    EmptyTheCache();
    for (int eighth = 1; eighth < 8; ++eighth) {
        BandCounter stopped;
        stopped.stopAt = bands * eighth / 8;
        SetRowBandHook(&BandCounter::Hook, &stopped);
        EXPECT_FALSE(Develop({})) << "stopped at band " << stopped.stopAt;
        EXPECT_EQ(stopped.bands.load(), stopped.stopAt) << "bands started after the stop at band " << stopped.stopAt;
        EXPECT_TRUE(EngineLockIsFree());

        SetRowBandHook(nullptr, nullptr);
        AllowDevelopments();
        std::vector<uint8_t> again;
        ASSERT_TRUE(Develop({}, &again)) << "stopped at band " << stopped.stopAt;
        EXPECT_TRUE(again == reference) << "the picture after a stop at band " << stopped.stopAt;
        EmptyTheCache();
    }
}

TEST_F(StopTokenThreadTest, AStopAskedBeforeTheDevelopmentStartsNoBand)
{
    std::stop_source source;
    source.request_stop();
    BandCounter counter;
    SetRowBandHook(&BandCounter::Hook, &counter);
    EXPECT_FALSE(Develop(source.get_token()));
    EXPECT_EQ(counter.bands.load(), 0);
}

} // namespace
