#pragma once
// The development adjustments, declared once: for each, the property that
// stores it in a picture's property tree, the request field that carries it
// to the managers, the engine step that develops with it (its field in that
// step's engine request, and its place in the step's cache label) and, for
// those the automatic adjustment computes, where stage 2 hands the computed
// value back. The request, the per-image worker, its cache labels, the save
// manager, the browsed-file entry and the development handle read this
// table; the facade's table (shell/facade/KVR_Adjustments.h) adds each one's
// record field, scale and stored names in the settings file and the presets.
// A new adjustment is its field in each record it passes through (the
// request, its step's engine request, a settings record), a row here and a
// row there, its arithmetic in its step, and its slider's and value's places
// and texts on the screen, which static_asserts ask for.

#include "engine/core/FIPERequest.h"
#include "fileio/RawPropertyKeys.h"
#include "managers/IPMCacheEntry.h"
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

// The engine steps that take adjustments. Each step's result is cached under
// a label that carries the values it took, so that a changed value makes the
// step run again instead of finding the old result.
enum IPEngineStep : int {
    kIPStepStage2,     // the development into the working space (cache label "-Stage2Out-")
    kIPStepToneLUT,    // the tone table ("ToneLUT-")
    kIPStepRetinexLUT, // the Retinex gain table ("RtnxLUT-"), made by the managers from the fill light
    kIPStepStage4,     // the tone and output conversion ("-Stage4-")
    kIPStepCount
};

// Where the engine takes an adjustment: its step, the field of the step's
// request (one of the three, or none for the Retinex table, which takes its
// one value as an argument) and its place among the step's values in the
// step's cache label.
struct IPEngineInput {
    IPEngineStep step;
    int labelPlace;
    double FIPERequestStage2::*stage2 = nullptr;
    double FIPERequestGenerateToneLUT::*tone = nullptr;
    double FIPERequestStage4::*stage4 = nullptr;
};

constexpr IPEngineInput Stage2Input(double FIPERequestStage2::*field, int labelPlace)
{
    return {kIPStepStage2, labelPlace, field};
}
constexpr IPEngineInput ToneInput(double FIPERequestGenerateToneLUT::*field, int labelPlace)
{
    return {kIPStepToneLUT, labelPlace, nullptr, field};
}
constexpr IPEngineInput RetinexInput()
{
    return {kIPStepRetinexLUT, 0};
}
constexpr IPEngineInput Stage4Input(double FIPERequestStage4::*field, int labelPlace)
{
    return {kIPStepStage4, labelPlace, nullptr, nullptr, field};
}

// The automatic adjustment's value: stage 2's result and the field of the
// stage-2 cache entry that keeps it for a later request; none: the automatic
// adjustment leaves the adjustment as it is.
struct IPAutomaticValue {
    double FIPERequestStage2::*result = nullptr;
    double FPixmapEntryHeader::*kept = nullptr;

    constexpr explicit operator bool() const { return result != nullptr; }
};

struct IPAdjustment {
    IPAdjustmentId id;
    const char* key;                // the property, a decimal value
    double IPManagerData::*request; // what the engine develops with
    double neutral;                 // the value when nothing is said: no change, or the middle strength
    IPEngineInput input;
    IPAutomaticValue automatic;
};

// clang-format off
inline constexpr IPAdjustment kIPAdjustments[kIPAdjustmentCount] = {
    {kIPExposure, kRpExposureCompensation, &IPManagerData::m_dExposure, 0.0,
     ToneInput(&FIPERequestGenerateToneLUT::m_dExposure, 2),
     {&FIPERequestStage2::m_dAutoExposure, &FPixmapEntryHeader::m_dAutoExposure}},
    {kIPContrast, kRpContrast, &IPManagerData::m_dContrast, 0.0,
     ToneInput(&FIPERequestGenerateToneLUT::m_dContrast, 1),
     {&FIPERequestStage2::m_dAutoContrast, &FPixmapEntryHeader::m_dAutoContrast}},
    {kIPShadow, kRpShadow, &IPManagerData::m_dShadow, 0.0,
     ToneInput(&FIPERequestGenerateToneLUT::m_dShadow, 0),
     {&FIPERequestStage2::m_dAutoShadow, &FPixmapEntryHeader::m_dAutoShadow}},
    {kIPHighlight, kRpHighlight, &IPManagerData::m_dHighlight, 0.0,
     ToneInput(&FIPERequestGenerateToneLUT::m_dHighlight, 3),
     {&FIPERequestStage2::m_dAutoHighlight, &FPixmapEntryHeader::m_dAutoHighlight}},
    {kIPSaturation, kRpSaturation, &IPManagerData::m_dSaturation, 0.0,
     Stage4Input(&FIPERequestStage4::m_dSaturation, 1),
     {&FIPERequestStage2::m_dAutoSaturation, &FPixmapEntryHeader::m_dAutoSaturation}},
    {kIPSharpness, kRpSharpness, &IPManagerData::m_dSharpness, 0.0,
     Stage4Input(&FIPERequestStage4::m_dSharpness, 0),
     {}},
    {kIPFillLight, kRpFillFlash, &IPManagerData::m_dFillLight, 0.0,
     RetinexInput(),
     {&FIPERequestStage2::m_dFillLight, &FPixmapEntryHeader::m_dFillLight}},
    {kIPChromaNoise, kRpChromaNoise, &IPManagerData::m_dChromaNoise, 0.5,
     Stage2Input(&FIPERequestStage2::m_dChromaNoise, 0),
     {}},
    {kIPLumaNoise, kRpLumaNoise, &IPManagerData::m_dLumaNoise, 0.5,
     Stage2Input(&FIPERequestStage2::m_dLumaNoise, 1),
     {}},
};
// clang-format on

constexpr bool IPAdjustmentsInIdOrder()
{
    for (int i = 0; i < kIPAdjustmentCount; ++i)
        if (kIPAdjustments[i].id != i)
            return false;
    return true;
}
static_assert(IPAdjustmentsInIdOrder(), "kIPAdjustments[id] is the row of id");

// Each row names the request field of its own step only (the Retinex table
// none), and a step's label places are 0, 1, 2... each taken once, so that
// every value reaches its step and its step's label.
constexpr bool IPEngineInputsConsistent()
{
    for (const IPAdjustment& row : kIPAdjustments) {
        const IPEngineInput& in = row.input;
        if ((in.stage2 != nullptr) != (in.step == kIPStepStage2) ||
            (in.tone != nullptr) != (in.step == kIPStepToneLUT) || (in.stage4 != nullptr) != (in.step == kIPStepStage4))
            return false;
        int samePlace = 0;
        int before = 0;
        for (const IPAdjustment& other : kIPAdjustments) {
            if (other.input.step != in.step)
                continue;
            samePlace += other.input.labelPlace == in.labelPlace ? 1 : 0;
            before += other.input.labelPlace < in.labelPlace ? 1 : 0;
        }
        if (samePlace != 1 || before != in.labelPlace)
            return false;
    }
    return true;
}
static_assert(IPEngineInputsConsistent(), "every adjustment reaches one engine step and one place in its label");

constexpr bool IPAutomaticValuesWhole()
{
    for (const IPAdjustment& row : kIPAdjustments)
        if ((row.automatic.result == nullptr) != (row.automatic.kept == nullptr))
            return false;
    return true;
}
static_assert(IPAutomaticValuesWhole(), "a computed value has both its stage-2 result and its cache field");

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
