// The adjustment rows against the settings records: the field each row names
// is copied, reset, compared and counted as set as its group asks (a picture
// adjustment, or a noise strength, which is the file's own choice), and the
// records hold no field that neither a row nor the lists of their other
// fields below know, so that a field added to a record cannot go without its
// row.

#include "shell/facade/KVR_Adjustments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>

namespace {

// The fields that are not adjustments: every picture's record has the
// automatic flag and the colour densities (and the name), the raw file's
// record the file's choices other than the noise strengths.
constexpr int32_t CET_FilterData::*kOtherPictureFields[] = {&CET_FilterData::m_nAuto, &CET_FilterData::m_nCyan,
                                                            &CET_FilterData::m_nMagenta, &CET_FilterData::m_nYellow};
constexpr int32_t CKVR_FilterData::*kOtherRawFields[] = {
    &CKVR_FilterData::m_nWhiteBalance, &CKVR_FilterData::m_nColorMode, &CKVR_FilterData::m_nNoiseReduction};

constexpr std::size_t RowsInRecord(bool common)
{
    std::size_t rows = 0;
    for (const KVRAdjustment& row : kKVRAdjustments)
        rows += (row.commonField != nullptr) == common ? 1 : 0;
    return rows;
}

// A record is its table pointer, its ints and (the picture's) its name, with
// no room between them, so any field added changes its size.
static_assert(sizeof(CET_FilterData) == sizeof(void*) +
                                            (RowsInRecord(true) + std::size(kOtherPictureFields)) * sizeof(int32_t) +
                                            sizeof(FString),
              "a field added to CET_FilterData needs a row in kKVRAdjustments or a place in kOtherPictureFields");
static_assert(sizeof(CKVR_FilterData) ==
                  sizeof(CET_FilterData) + (RowsInRecord(false) + std::size(kOtherRawFields)) * sizeof(int32_t),
              "a field added to CKVR_FilterData needs a row in kKVRAdjustments or a place in kOtherRawFields");

struct RecordDeleter {
    void operator()(CET_FilterData* record) const { record->Delete(); }
};
using RecordPtr = std::unique_ptr<CET_FilterData, RecordDeleter>;

constexpr int32_t kValue = 37;

} // namespace

TEST(KVR_AdjustmentsTest, EveryRowsFieldIsCopiedResetComparedAndCountedAsItsGroupAsks)
{
    const CKVR_FilterData fresh;
    for (const KVRAdjustment& row : kKVRAdjustments) {
        SCOPED_TRACE(row.Core().key);
        // The noise strengths come after the picture adjustments.
        const bool picture = row.id < kIPChromaNoise;
        CKVR_FilterData changed;
        row.FieldOf(changed) = kValue;

        CKVR_FilterData copied;
        copied.CopyFrom(&changed);
        EXPECT_EQ(row.FieldOf(copied), kValue) << "copied";
        const RecordPtr clone(static_cast<const CET_FilterData&>(changed).Clone());
        EXPECT_EQ(row.FieldOf(dynamic_cast<const CKVR_FilterData&>(*clone)), kValue) << "cloned";
        const CKVR_FilterData constructed(changed);
        EXPECT_EQ(row.FieldOf(constructed), kValue) << "copy-constructed";

        // A changed picture adjustment is a modified setting; a noise strength
        // is written into the file itself and left out of the comparison.
        EXPECT_EQ(changed.IsEqual(&fresh, 0), !picture);
        EXPECT_EQ(fresh.IsEqual(&changed, 0), !picture);
        EXPECT_EQ(changed.IsSet(), picture);
        EXPECT_FALSE(changed == fresh) << "the whole comparison sees every field";

        // A preset keeps the file's choices of the picture it is applied to.
        CKVR_FilterData preset;
        preset.TakeFileChoices(changed);
        EXPECT_EQ(row.FieldOf(preset) == kValue, !picture) << "taken as the file's choice";
        preset.ForgetFileChoices();
        EXPECT_TRUE(preset == fresh) << "the file's choices forgotten";

        changed.Reset();
        EXPECT_TRUE(changed == fresh) << "reset";

        if (!row.commonField)
            continue;
        // Every picture's record has the field and treats it alike.
        CET_FilterData plain;
        plain.*row.commonField = kValue;
        const CET_FilterData plainFresh;
        EXPECT_FALSE(plain.IsEqual(&plainFresh, 0));
        EXPECT_TRUE(plain.IsSet());
        CET_FilterData plainCopy;
        plainCopy.CopyFrom(&plain);
        EXPECT_EQ(plainCopy.*row.commonField, kValue) << "copied between plain records";
        CKVR_FilterData fromPlain;
        fromPlain.CopyFrom(&plain);
        EXPECT_EQ(row.FieldOf(fromPlain), kValue) << "copied from a plain record";
        plain.Reset();
        EXPECT_TRUE(plain == plainFresh) << "reset";
    }
}

TEST(KVR_AdjustmentsTest, EveryRowHasItsOwnField)
{
    for (const KVRAdjustment& row : kKVRAdjustments) {
        SCOPED_TRACE(row.Core().key);
        CKVR_FilterData record;
        row.FieldOf(record) = kValue;
        int found = 0;
        for (const KVRAdjustment& other : kKVRAdjustments)
            found += other.FieldOf(record) == kValue ? 1 : 0;
        for (auto field : kOtherPictureFields)
            found += record.*field == kValue ? 1 : 0;
        for (auto field : kOtherRawFields)
            found += record.*field == kValue ? 1 : 0;
        EXPECT_EQ(found, 1);
    }
}
