#pragma once
// The development adjustments, declared once: for each, the property that
// stores it in a picture's property tree and the request field that carries
// it to the engine. The request, the per-image worker, the save manager, the
// browsed-file entry and the development handle read this table; the
// facade's table (shell/facade/KVR_Adjustments.h) adds each one's record
// field, scale and stored names in the settings file and the presets. A new
// adjustment is a row here and a row there.

#include "fileio/RawPropertyKeys.h"
#include "managers/IPManagerData.h"

#include <array>
#include <cstddef>
#include <span>

// The rows' order, which is also the order the properties are written in.
enum IPAdjustmentId : int {
    kIPExposure,
    kIPContrast,
    kIPShadow,
    kIPHighlight,
    kIPSaturation,
    kIPSharpness,
    kIPFillLight,
    kIPChromaNoise, // the noise-reduction strengths come last
    kIPLumaNoise,
    kIPAdjustmentCount
};

struct IPAdjustment {
    IPAdjustmentId id;
    const char* key;                // the property, a decimal value
    double IPManagerData::*request; // what the engine develops with
    double neutral;                 // the value when nothing is said: no change, or the middle strength
    bool automatic;                 // the automatic adjustment computes it
};

inline constexpr IPAdjustment kIPAdjustments[kIPAdjustmentCount] = {
    {kIPExposure, kRpExposureCompensation, &IPManagerData::m_dExposure, 0.0, true},
    {kIPContrast, kRpContrast, &IPManagerData::m_dContrast, 0.0, true},
    {kIPShadow, kRpShadow, &IPManagerData::m_dShadow, 0.0, true},
    {kIPHighlight, kRpHighlight, &IPManagerData::m_dHighlight, 0.0, true},
    {kIPSaturation, kRpSaturation, &IPManagerData::m_dSaturation, 0.0, true},
    {kIPSharpness, kRpSharpness, &IPManagerData::m_dSharpness, 0.0, false},
    {kIPFillLight, kRpFillFlash, &IPManagerData::m_dFillLight, 0.0, true},
    {kIPChromaNoise, kRpChromaNoise, &IPManagerData::m_dChromaNoise, 0.5, false},
    {kIPLumaNoise, kRpLumaNoise, &IPManagerData::m_dLumaNoise, 0.5, false},
};

constexpr bool IPAdjustmentsInIdOrder()
{
    for (int i = 0; i < kIPAdjustmentCount; ++i)
        if (kIPAdjustments[i].id != i)
            return false;
    return true;
}
static_assert(IPAdjustmentsInIdOrder(), "kIPAdjustments[id] is the row of id");

// The picture adjustments the user sets (exposure to fill light).
inline constexpr std::span<const IPAdjustment> kIPPictureAdjustments{kIPAdjustments, kIPChromaNoise};
// The two noise-reduction strengths, which follow the file rather than a preset.
inline constexpr std::span<const IPAdjustment> kIPNoiseStrengths{kIPAdjustments + kIPChromaNoise,
                                                                 kIPAdjustmentCount - kIPChromaNoise};

// One value of each adjustment, indexed by its id.
using IPAdjustmentValues = std::array<double, kIPAdjustmentCount>;

constexpr IPAdjustmentValues IPNeutralAdjustments()
{
    IPAdjustmentValues values{};
    for (const IPAdjustment& adjustment : kIPAdjustments)
        values[adjustment.id] = adjustment.neutral;
    return values;
}
