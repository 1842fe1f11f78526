#pragma once
// The development adjustments as the program's settings records hold them:
// one row for each row of the core's table (managers/IPAdjustments.h, which
// gives the property key and the request field), with the record's field,
// the record's steps in one unit of the developed value, and the names the
// settings file and a preset's XML store it under. The handle, the develop
// and save calls, the raw file's settings, the shooting information, the
// settings file, the presets, the raw-file record's own choices, the tone
// panel's sliders and the information palette read this table.

#include "foundation/FValueTypes.h"
#include "managers/IPAdjustments.h"
#include "shell/facade/CKVR_FilterData.h"
#include "toolkit/records/CET_FilterData.h"

#include <cmath>
#include <cstdint>
#include <span>

struct KVRAdjustment {
    IPAdjustmentId id;
    // The record's field: one every picture's record carries, or else one of
    // the raw file's record only.
    int32_t CET_FilterData::*commonField;
    int32_t CKVR_FilterData::*rawField;
    // Record steps in one unit: hundredths, or the noise's quarter steps.
    double steps;
    // The key in the settings file after the record's prefix; null: not kept.
    const char* settingsName;
    // The attribute of a preset's <Tone> element and its place on the line;
    // null: not stored.
    const char* xmlName;
    int xmlPosition;

    const IPAdjustment& Core() const { return kIPAdjustments[id]; }
    int32_t& FieldOf(CKVR_FilterData& record) const { return commonField ? record.*commonField : record.*rawField; }
    int32_t FieldOf(const CKVR_FilterData& record) const
    {
        return commonField ? record.*commonField : record.*rawField;
    }
    // The field in a record of either kind; null when it is the raw file's
    // own and the record a plain picture's.
    int32_t* FieldIn(CET_FilterData& record) const
    {
        if (commonField)
            return &(record.*commonField);
        auto* raw = dynamic_cast<CKVR_FilterData*>(&record);
        return raw ? &(raw->*rawField) : nullptr;
    }
    // A field's value as the developed (stored) value.
    double ValueOf(int32_t field) const { return field / steps; }
    // An engine's result as a field: cut towards zero, saturating.
    int32_t TruncatedFieldOf(double value) const { return TruncateToInt(value * steps); }
    // A stored decimal value (a file's text or float) as a field: rounded, so
    // "0.29" gives 29 (0.29 x 100 lies just below 29 in binary floating
    // point); saturating.
    int32_t RoundedFieldOf(double value) const { return TruncateToInt(std::round(value * steps)); }
};

inline constexpr double kKVRHundredths = 100.0;
inline constexpr double kKVRQuarterSteps = 4.0;

inline constexpr KVRAdjustment kKVRAdjustments[kIPAdjustmentCount] = {
    {kIPExposure, &CET_FilterData::m_nExposure, nullptr, kKVRHundredths, "Brightness", "Exposure", 2},
    {kIPContrast, &CET_FilterData::m_nContrast, nullptr, kKVRHundredths, "Contrast", "Contrast", 1},
    {kIPShadow, &CET_FilterData::m_nShadow, nullptr, kKVRHundredths, "Shadow", "Blackness", 0},
    {kIPHighlight, &CET_FilterData::m_nHighlight, nullptr, kKVRHundredths, "Hilight", "Highlight", 3},
    {kIPSaturation, &CET_FilterData::m_nSaturation, nullptr, kKVRHundredths, "Saturation", "Saturation", 4},
    {kIPSharpness, &CET_FilterData::m_nSharpness, nullptr, kKVRHundredths, "Sharpness", "Sharpness", 5},
    {kIPFillLight, nullptr, &CKVR_FilterData::m_nFillLight, kKVRHundredths, "FillLight", "FillLight", 6},
    {kIPChromaNoise, nullptr, &CKVR_FilterData::m_nChromaNoise, kKVRQuarterSteps, nullptr, nullptr, -1},
    {kIPLumaNoise, nullptr, &CKVR_FilterData::m_nLumaNoise, kKVRQuarterSteps, nullptr, nullptr, -1},
};

constexpr bool KVRAdjustmentsInIdOrder()
{
    for (int i = 0; i < kIPAdjustmentCount; ++i)
        if (kKVRAdjustments[i].id != i ||
            (kKVRAdjustments[i].commonField == nullptr) == (kKVRAdjustments[i].rawField == nullptr))
            return false;
    return true;
}
static_assert(KVRAdjustmentsInIdOrder(), "kKVRAdjustments[id] is the row of id, with one record field");

// The picture adjustments (in hundredths; kKVRUnsetValue: not known) and the
// noise strengths (in quarter steps; negative: not known).
inline constexpr std::span<const KVRAdjustment> kKVRPictureAdjustments{kKVRAdjustments, kIPChromaNoise};
inline constexpr std::span<const KVRAdjustment> kKVRNoiseStrengths{kKVRAdjustments + kIPChromaNoise,
                                                                   kIPAdjustmentCount - kIPChromaNoise};
