#pragma once
// The names of a picture's development properties in its property tree: the
// raw file's loader reads them from the file's extension records, a develop
// request takes its settings from them, a save writes them into the saved
// file's tags and maker note, and the shooting information shows them. Every
// reader and writer of these properties names them through these constants;
// the adjustments among them, with their request fields, are listed once in
// managers/IPAdjustments.h.

// The adjustments, as decimal values (1.0 is one step of exposure).
inline constexpr const char* kRpExposureCompensation = "rpExposureCompensation";
inline constexpr const char* kRpContrast = "rpContrast";
inline constexpr const char* kRpShadow = "rpShadow";
inline constexpr const char* kRpHighlight = "rpHighlight";
inline constexpr const char* kRpSaturation = "rpSaturation";
inline constexpr const char* kRpSharpness = "rpSharpness";
inline constexpr const char* kRpFillFlash = "rpFillFlash"; // the fill light
inline constexpr const char* kRpChromaNoise = "rpChromaNoise";
inline constexpr const char* kRpLumaNoise = "rpLumaNoise";
// The colour compensation, as text.
inline constexpr const char* kRpColorAdjust = "rpColorAdjust";

// What a save records about itself and the file records about the picture.
inline constexpr const char* kRpColorSpace = "rpColorSpace";
inline constexpr const char* kRpQuality = "rpQuality";
inline constexpr const char* kRpSettingMode = "rpSettingMode";
inline constexpr const char* kRpSoftware = "rpSoftware";
inline constexpr const char* kRpMNSoftware = "rpMNSoftware"; // the software in the maker note
inline constexpr const char* kRpUniqueID = "rpUniqueID";
