#pragma once
// The settings record of a raw file, of a saved preset and of a
// develop-and-save job: the ordinary picture adjustments plus a fill light,
// the chosen white balance and colour mode (indexes into the file's lists,
// CKVR_Data_FileList) and the two noise-reduction strengths.
//
// Values the interface has no value for carry kKVRUnsetValue
// (0x80000000); the functions that apply a record leave such fields alone.

#include "foundation/FValueTypes.h"
#include "toolkit/records/CET_FilterData.h"

#include <cstdint>

// A field whose value is not known (a setting the file does not store).
inline constexpr int32_t kKVRUnsetValue = INT32_MIN;

// Its own fields are the picture's (the fill light; the facade's rows,
// shell/facade/KVR_Adjustments.h, name each adjustment's field) and the
// file's own choices: the white balance, colour mode, noise-reduction
// availability and the noise strengths, which are written into the raw file
// itself, so that a preset never brings them and a comparison leaves them out.
class CKVR_FilterData : public CET_FilterData {
public:
    CKVR_FilterData() = default;
    CKVR_FilterData(const CKVR_FilterData& other) = default;
    CKVR_FilterData& operator=(const CKVR_FilterData& other) = default;

    // Every field equal, the name and the file's choices too.
    bool operator==(const CKVR_FilterData& other) const = default;

    // The base part, and this type's own fields when other is a raw-file record.
    void CopyFrom(const CET_FilterData* other) override;
    CET_FilterData* Clone() const override;
    void Delete() override;
    // Fill light 0; white balance, colour mode, noise availability and both
    // strengths -1 (not set): a new record's values.
    void Reset() override;
    // The base's test, or a fill light, or a chosen white balance or colour
    // mode; the noise fields do not count.
    bool IsSet() const override;
    // The base's comparison and the fill light; the file's choices are not
    // compared.
    bool IsEqual(const CET_FilterData* other, int compareNames) const override;

    // The file's choices taken from another record, or all -1 (not known).
    void TakeFileChoices(const CKVR_FilterData& from);
    void ForgetFileChoices();

    int32_t m_nFillLight = 0;       // x 100
    int32_t m_nWhiteBalance = -1;   // index in the file's white-balance list
    int32_t m_nColorMode = -1;      // index in the file's colour-mode list
    int32_t m_nNoiseReduction = -1; // 1 available, 0 not (ISO below 400), -1 not read
    int32_t m_nChromaNoise = -1;    // quarter steps (strength = value x 0.25)
    int32_t m_nLumaNoise = -1;      // quarter steps
};
