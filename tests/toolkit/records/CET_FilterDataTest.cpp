/*
 * Checks a filter record's defaults, which fields mark it as set, how IsEqual uses its flag,
 * cloning and reset, the conversion between colour densities and gains, and the scaling of
 * adjustment values to and from engine doubles. Each test builds its own records, so no state is
 * shared between tests.
 */
#include "toolkit/records/CET_FilterData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

TEST(CET_FilterDataTest, DefaultRecordIsEmptyAndNotSet)
{
    const CET_FilterData record;
    EXPECT_EQ(record.m_nAuto, 0);
    EXPECT_EQ(record.m_nExposure + record.m_nContrast + record.m_nShadow + record.m_nHighlight, 0);
    EXPECT_EQ(record.m_nSaturation + record.m_nSharpness + record.m_nCyan + record.m_nMagenta + record.m_nYellow, 0);
    EXPECT_EQ(record.m_strName.GetLength(), 0);
    EXPECT_FALSE(record.IsSet());
}

TEST(CET_FilterDataTest, EachAdjustmentAndDensityMakesTheRecordSetButAutoAndNameDoNot)
{
    // Member pointers let one loop set each adjustment and density field in turn on a fresh
    // record; any nonzero value, even a negative one such as -5, is enough to make IsSet true.
    int CET_FilterData::*const fields[] = {
        &CET_FilterData::m_nExposure,  &CET_FilterData::m_nContrast,   &CET_FilterData::m_nShadow,
        &CET_FilterData::m_nHighlight, &CET_FilterData::m_nSaturation, &CET_FilterData::m_nSharpness,
        &CET_FilterData::m_nCyan,      &CET_FilterData::m_nMagenta,    &CET_FilterData::m_nYellow};
    for (auto field : fields) {
        CET_FilterData record;
        record.*field = -5;
        EXPECT_TRUE(record.IsSet());
    }
    // The automatic flag and the name are left out of IsSet, so a record carrying only these still
    // reads as not set.
    CET_FilterData autoOnly;
    autoOnly.m_nAuto = 1;
    autoOnly.m_strName = u"Preset";
    EXPECT_FALSE(autoOnly.IsSet());
    const CET_FilterData plain;
    EXPECT_FALSE(autoOnly.IsEqual(&plain, 0)); // the automatic flag is compared
}

TEST(CET_FilterDataTest, NamesAreComparedOnlyWithFlagOne)
{
    CET_FilterData a, b;
    a.m_nContrast = b.m_nContrast = 20;
    a.m_strName = u"Warm";
    b.m_strName = u"warm";
    // Flag 1 compares names with case, so "Warm" and "warm" differ; with flags 0 and 2 the names
    // are ignored and only the numeric fields decide.
    EXPECT_FALSE(a.IsEqual(&b, 1));
    EXPECT_TRUE(a.IsEqual(&b, 0));
    EXPECT_TRUE(a.IsEqual(&b, 2));
    EXPECT_FALSE(a.IsEqual(nullptr, 0));
    // A single differing density breaks equality even when names are ignored.
    b.m_nYellow = 1;
    EXPECT_FALSE(a.IsEqual(&b, 0));
}

TEST(CET_FilterDataTest, CloneIsIndependentAndResetEmptiesEverything)
{
    CET_FilterData record;
    record.m_nAuto = 1;
    record.m_nSharpness = 30;
    record.m_strName = u"Mine";
    // Clone returns a separate heap record, freed through Delete rather than delete, and renaming
    // it leaves the source's name untouched.
    CET_FilterData* clone = record.Clone();
    EXPECT_TRUE(clone->IsEqual(&record, 1));
    clone->m_strName = u"Other";
    EXPECT_EQ(record.m_strName, u"Mine");
    clone->Delete();

    // Reset returns every field, flag and name included, to its default, so the record equals a
    // fresh one even under flag 1.
    record.Reset();
    const CET_FilterData empty;
    EXPECT_TRUE(record.IsEqual(&empty, 1));
}

TEST(CET_FilterDataTest, DensitiesAndGainsConvert)
{
    CET_FilterData record;
    double r, g, b;
    record.GetColorGains(r, g, b);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(b, 1.0);
    // A cyan density of 30 gives a red gain of about 0.501, which is 10 to the power -0.3, while
    // the other gains stay at 1.
    record.m_nCyan = 30;
    record.GetColorGains(r, g, b);
    EXPECT_NEAR(r, 0.501, 0.001);
    EXPECT_EQ(g, 1.0);
    // Converting back, a red gain of 0.5 lands on a cyan density of 30 again, and gains of 1 give
    // densities of 0.
    record.SetColorGains(0.5, 1, 1);
    EXPECT_EQ(record.m_nCyan, 30);
    EXPECT_EQ(record.m_nMagenta, 0);
    EXPECT_EQ(record.m_nYellow, 0);
}

TEST(CET_FilterDataTest, EngineValuesTruncateTowardZeroAndStayInRange)
{
    // Engine values are hundredths of adjustment units, so -150 becomes -1.5. In double arithmetic
    // 0.29 times 100 falls just short of 29 and truncates to 28, or -28 for the negative. NaN maps
    // to 0, and values beyond int's range clamp to its limits.
    EXPECT_EQ(AdjustmentToEngine(-150), -1.5);
    EXPECT_EQ(AdjustmentFromEngine(0.29), 28);
    EXPECT_EQ(AdjustmentFromEngine(-0.29), -28);
    EXPECT_EQ(AdjustmentFromEngine(1.5), 150);
    EXPECT_EQ(AdjustmentFromEngine(std::nan("")), 0);
    EXPECT_EQ(AdjustmentFromEngine(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(AdjustmentFromEngine(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
}

} // namespace
