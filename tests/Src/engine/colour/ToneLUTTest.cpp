/*
 * Tests the tone and gamma table builders. It checks the transfer-curve constants of each colour
 * space and their encode/decode round trip, and the shape and tone values that neutral settings
 * give. It also checks the layout of the three 65536-entry tables that GenerateFinalToneCurve
 * fills, the gamma tables from MakeGammaLUT, and the engine request that drives tone generation.
 * The helpers build each table in a fresh buffer filled with a pattern and return it by value, so
 * whole tables can be compared with ==. Each test stands alone and needs no particular call order.
 */
#include "engine/colour/ToneLUT.h"

#include "engine/core/FIPEngine2.h"
#include "engine/core/GlobalLUTs.h"
#include "support/EngineDriver.h"
#include "support/TestSupport.h"
#include "support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using testsupport::RunEngineRequest;
using testsupport::ThrownMessage;

namespace {

// Entries per table; the generators reject a smaller table, as the end of the layout test shows.
constexpr uint32_t kSize = 65536;

// Three consecutive tables, the layout of the tone request.
struct ToneTables {
    // One buffer holds red, green and blue back to back. The non-zero fill means that the zeros
    // the layout test finds from entry 32768 on must have been written by the generator.
    std::vector<int16_t> data = std::vector<int16_t>(3 * kSize, int16_t(0x5A5A));
    // The view points into data, which is declared first and so is constructed before the view
    // takes its pointers.
    FLUT16RGB lut{data.data(), data.data() + kSize, data.data() + 2 * kSize, kSize};
};

// The defaults are neutral: no adjustments, unit gains and both flags off. Tests override single
// fields with designated initializers.
struct ToneSettings {
    double exposure = 0, shadow = 0, contrast = 0, highlight = 0;
    double gainR = 1, gainG = 1, gainB = 1;
    bool lowISO = false, modelOffsets = false;
};

// Fills a fresh set of tables from s and returns all three concatenated, so two settings can be
// compared with a single ==.
std::vector<int16_t> Generate(const ToneSettings& s)
{
    ToneTables tables;
    GenerateFinalToneCurve(s.exposure, s.shadow, s.contrast, s.highlight, s.gainR, s.gainG, s.gainB,
                           GetInverseCubeRootLUT(), &tables.lut, s.lowISO, s.modelOffsets);
    return tables.data;
}

// Reads an entry as its unsigned output code, so the top code 65535 is not read as -1.
uint16_t Code(const std::vector<int16_t>& table, int32_t index)
{
    return uint16_t(table[size_t(index)]);
}

// Builds a full 65536-entry gamma table for a colour-space id at the given output bit depth.
std::vector<int16_t> Gamma(int32_t colorSpace, int32_t bits = 16)
{
    std::vector<int16_t> data(kSize, int16_t(0x5A5A));
    FLUT16 lut(data.data(), kSize);
    MakeGammaLUT(lut, colorSpace, bits);
    return data;
}

} // namespace

TEST(ToneLUTTest, CurveConstantsPerColourSpace)
{
    // Each case gives, for one space id, the linear offset and slope and the toe's end, offset and
    // slope. Id 0 has no toe: slope 1 and end 0.
    struct Case {
        int32_t id;
        double offset, slope, toeEnd, toeOffset, toeSlope;
    };
    for (const Case& c : {Case{2, 0.052133, 12.923, 0.005626, 0.016218, 9}, Case{3, 0, 1, 0.004195, 0.045311, 9},
                          Case{10, 0, 1, 0.004195, 0.045311, 9}, Case{11, 0, 1, 0.001899, 0.013675, 9},
                          Case{8, 0, 1, 0.001899, 0.013675, 9}, Case{0, 0, 1, 0, 0, 1}}) {
        SCOPED_TRACE(c.id);
        FTransferCurve curve;
        curve.InitForColorSpace(c.id);
        EXPECT_NEAR(curve.dOffset, c.offset, 5e-7);
        EXPECT_NEAR(curve.dSlope, c.slope, 5e-4);
        EXPECT_NEAR(curve.dToeEnd, c.toeEnd, 5e-7);
        EXPECT_NEAR(curve.dToeOffset, c.toeOffset, 5e-7);
        EXPECT_EQ(curve.dToeSlope, c.toeSlope);
        // Encode followed by Decode must give back the input within 1e-12, for points both inside
        // and above each toe.
        for (double v : {0.0, 0.001, 0.00304, 0.01, 0.18, 1.0})
            EXPECT_NEAR(curve.Decode(curve.Encode(v)), v, 1e-12) << v;
    }
    FTransferCurve curve;
    // Ids above the known range and negative ids throw the same message.
    EXPECT_EQ(ThrownMessage([&] { curve.InitForColorSpace(12); }), "Unknown Color Space");
    EXPECT_EQ(ThrownMessage([&] { curve.InitForColorSpace(-1); }), "Unknown Color Space");
}

TEST(ToneLUTTest, DefaultSettingsGiveTheReferenceShapeAndToneValues)
{
    // All adjustments are zero and the gains are 1, the same settings Generate({}) uses in the
    // next test.
    const ToneCurveShape shape = MakeToneCurveShape(0, 0, 0, 0, 1, 1, 1, false, false);
    EXPECT_DOUBLE_EQ(shape.dContrastExponent, 1.289375);
    EXPECT_DOUBLE_EQ(shape.dHighlight, 0.5);
    EXPECT_NEAR(shape.dMidScale, 1.6425, 5e-5);
    EXPECT_EQ(shape.dBlack, 0.0);
    EXPECT_NEAR(shape.dToeOffset, 0.027766, 5e-7);
    EXPECT_NEAR(shape.dToeEnd, 0.023545, 5e-7);
    EXPECT_NEAR(shape.dToeSlope, 3.83432, 5e-6);
    EXPECT_EQ(shape.adGain.r, 1.0);

    FTransferCurve sRGB;
    sRGB.InitForColorSpace(2);
    const auto tone = [&](double x) {
        return ToneMapValue(x, 1, shape.dBlack, shape.dContrastExponent, shape.dHighlight, shape.dToeEnd,
                            shape.dToeSlope, shape.dToeOffset, shape.dMidScale, 0.005, sRGB);
    };
    EXPECT_NEAR(tone(0.18), 0.16528, 5e-6);
    EXPECT_NEAR(tone(1.0), 0.82555, 5e-6);
    EXPECT_NEAR(tone(0.0), 0.00067, 5e-6);
    // Scaled to 12 bits and rounded half up: 0.16528 x 4096 = 676.99, which gives 677, and 0.82555
    // x 4096 = 3381.45, which gives 3381.
    EXPECT_EQ(std::trunc(tone(0.18) * 4096 + 0.5), 677);
    EXPECT_EQ(std::trunc(tone(1.0) * 4096 + 0.5), 3381);
    // The toe line meets the knee curve at the toe end.
    const double f = shape.dToeEnd + 0.005;
    // The 0.005 passed as the flare shifts the input, so the joint is checked at toe end + 0.005.
    // A value just below the joint, with black 0, must match the value at the joint within 1e-7,
    // so the curve has no jump there.
    EXPECT_NEAR(ToneMapValue(f - 1e-9, 1, 0, shape.dContrastExponent, shape.dHighlight, shape.dToeEnd, shape.dToeSlope,
                             shape.dToeOffset, shape.dMidScale, 0.005, sRGB),
                tone(f), 1e-7);
}

TEST(ToneLUTTest, ToneTableLayoutInterpolationAndFlags)
{
    const std::vector<int16_t> table = Generate({});
    // In each channel, entries rise up to 8160, hold the value of entry 8160 through 32767, and
    // are 0 from 32768 on.
    for (int c = 0; c < 3; ++c) {
        const int16_t* t = table.data() + c * kSize;
        for (uint32_t i = 1; i <= 8160; ++i)
            ASSERT_GE(t[i], t[i - 1]) << i;
        for (uint32_t i = 8161; i < 32768; ++i)
            ASSERT_EQ(t[i], t[8160]) << i;
        for (uint32_t i = 32768; i < kSize; ++i)
            ASSERT_EQ(t[i], 0) << i;
        // Entries between samples lie on the straight line between them.
        EXPECT_NEAR(t[4096 + 16], (t[4096] + t[4096 + 32]) / 2.0, 1.0);
        // The top of every channel stays at or below 16384.
        EXPECT_LE(t[8160], 16384);
    }
    // Gains only count relative to each other.
    EXPECT_EQ(Generate({.gainR = 2, .gainG = 2, .gainB = 2}), table);
    // Raising red alone changes the balance between channels, so the table must differ.
    EXPECT_NE(Generate({.gainR = 2}), table);
    // Low ISO raises the highlight term by 0.8; the model's offsets replace that.
    EXPECT_EQ(Generate({.lowISO = true}), Generate({.highlight = 0.8}));
    const std::vector<int16_t> model = Generate({.modelOffsets = true});
    EXPECT_EQ(Generate({.lowISO = true, .modelOffsets = true}), model);
    // These four fixed settings reproduce the model-offset table exactly.
    EXPECT_EQ(Generate({.exposure = 0.6, .shadow = -0.2, .contrast = 0.4, .highlight = 0.2}), model);
    // A contrast that removes the toe: below the flare everything is 0.
    const ToneCurveShape steep = MakeToneCurveShape(0, 0, 3.5, 0, 1, 1, 1, false, false);
    EXPECT_EQ(steep.dToeEnd, 0.0);
    const std::vector<int16_t> hard = Generate({.contrast = 3.5});
    const FLUT16& inverse = GetInverseCubeRootLUT();
    // Walks the inverse cube-root table until its linear value (code / 4096) reaches the 0.005
    // flare. Every tone entry before that point must be 0; entry 2048 lies past it and must be
    // positive.
    for (int32_t n = 0; inverse[n] / 4096.0 < 0.005; ++n)
        ASSERT_EQ(hard[size_t(n)], 0) << n;
    EXPECT_GT(hard[2048], 0);

    ToneTables small;
    // A view that claims only 1000 entries must throw, and the message carries the text of the
    // failed size check.
    small.lut.m_iSize = 1000;
    EXPECT_NE(ThrownMessage([&] {
                  GenerateFinalToneCurve(0, 0, 0, 0, 1, 1, 1, GetInverseCubeRootLUT(), &small.lut, false, false);
              }).find("OutToneLUT->GetSize() >= 65536"),
              std::string::npos);
}

TEST(ToneLUTTest, GammaTableToeShoulderAndNegativeInputs)
{
    const std::vector<int16_t> romm = Gamma(11);
    EXPECT_EQ(Code(romm, 0), 896); // 0.013675 x 65535, the toe line at 0
    for (int32_t i = 1; i < 32768; ++i)
        ASSERT_GE(Code(romm, i), Code(romm, i - 1)) << i;
    EXPECT_EQ(Code(romm, 32767), 65535);
    EXPECT_NEAR(Code(romm, 737), 65535 * std::pow(737 / 4096.0, 1 / 1.8), 4.0); // 18 % grey, on a chord
    // Just below 0 the toe line continues down to 0.
    EXPECT_EQ(Code(romm, 65535), std::lround((0.013675 - 9 / 4096.0) * 65535));
    for (int32_t j = 65535; j > 32768; --j)
        ASSERT_LE(Code(romm, j - 1), Code(romm, j)) << j;
    EXPECT_EQ(Code(romm, 65536 - 7), 0); // -7/4096 x 9 is past the toe's 0
    EXPECT_EQ(Code(romm, 32768), 0);

    // The identity below the shoulder; nothing for negative inputs.
    const std::vector<int16_t> linear = Gamma(0);
    for (int32_t i : {0, 1, 8, 100, 819, 1600})
        EXPECT_EQ(Code(linear, i), std::lround(i / 4096.0 * 65535)) << i;
    EXPECT_LT(Code(linear, 4096), 65535); // the shoulder bends 1.0 below the top
    EXPECT_EQ(Code(linear, 65535), 0);

    EXPECT_EQ(Code(Gamma(2), 0), 1063);
    EXPECT_EQ(Code(Gamma(11, 8), 0), 3); // 0.013675 x 255
    EXPECT_EQ(Code(Gamma(11, 8), 32767), 255);
    EXPECT_EQ(ThrownMessage([] { Gamma(12); }), "Unknown Color Space");
    EXPECT_EQ(ThrownMessage([] { Gamma(11, 17); }), "MakeGammaLUT: output bits must be 1 to 16.");
}

TEST(ToneLUTTest, ToneRequestFillsTheTablesFromItsSettings)
{
    std::vector<int16_t> tables(3 * kSize, 0);
    FIPERequestGenerateToneLUT request;
    request.m_dExposure = 0.5;
    request.m_dContrast = 0.3;
    // Contrast compensation adds to contrast (0.3 + 0.2 = 0.5), and ISO 50 turns on the low-ISO
    // flag. The unset shadow and green gain stay at 0 and 1, as the Generate call with equal
    // output shows.
    request.m_dContrastCompensation = 0.2;
    request.m_dHighlight = -0.4;
    request.m_adColorGain = FDoubleTriple(1.1, 1.0, 0.9);
    request.m_dISO = 50;
    request.m_pToneLUT = tables.data();
    ASSERT_EQ(RunEngineRequest(request), kIPStatusDone);
    EXPECT_EQ(
        tables,
        Generate({.exposure = 0.5, .contrast = 0.5, .highlight = -0.4, .gainR = 1.1, .gainB = 0.9, .lowISO = true}));

    // A request without a table pointer fails with the exception code, and its error text names
    // the failed check.
    FIPERequestGenerateToneLUT noTable;
    ASSERT_EQ(RunEngineRequest(noTable), kIPStatusError);
    EXPECT_EQ(noTable.m_iErrorCode, kIPErrorException);
    EXPECT_NE(testsupport::Utf8FromWide(noTable.m_sErrorText).find("pReq->m_pToneLUT != NULL"), std::string::npos);
}
