#pragma once
// The camera's names of its white balances, colour modes, exposure programs
// and picture sizes as a file's shooting information records them, each with
// the id of the text of the application's text table that shows it. The
// browser's captions and information cells, the review window's information
// line and palette, the batch white-balance dialog and the facade's choice
// lists all name them from here.

#include <cstddef>
#include <string_view>

// The texts around the values: before an aperture, after a shutter time, and
// instead of the shutter time of a bulb exposure.
inline constexpr int kApertureTextId = 3023;
inline constexpr int kShutterUnitTextId = 3022;
inline constexpr int kBulbTextId = 3021;

struct ShootingName {
    const char* descriptor; // ASCII, as the file records it
    int textId;
};

inline constexpr ShootingName kWhiteBalanceNames[] = {
    {"Sunlight", 106},    {"Daylight", 107}, {"Shade", 108}, {"Overcast", 109},   {"Incandescent", 111},
    {"Fluorescent", 113}, {"Flash", 114},    {"Auto", 115},  {"Monochrome", 116}, {"Custom", 132},
};

// "Vivid " keeps the camera's trailing space.
inline constexpr ShootingName kColorModeNames[] = {
    {"Standard", 122}, {"Vivid ", 123}, {"Neutral", 124}, {"Portrait", 125}, {"Landscape", 126},
};

// The captions and the information line show textId; the information
// palette shows the text of its own block, infoTextId.
struct ProgramModeName {
    const char* descriptor;
    int textId;
    int infoTextId;
};

inline constexpr ProgramModeName kProgramModeNames[] = {
    {"P", 118, 3014}, {"A", 119, 3015}, {"S", 120, 3016}, {"M", 121, 3017}, {"O", 130, 3074},
};

// The information palette shows a picture size with an icon of its image list too.
struct ResolutionName {
    const char* descriptor;
    int textId;
    int infoImage;
};

inline constexpr ResolutionName kResolutionNames[] = {
    {"S-HI", 3030, 3}, {"HI", 3031, 3}, {"MED", 3032, 2}, {"LOW", 3033, 1}, {"WID", 3079, 0},
};

// The entry whose descriptor the value equals, ASCII letters compared without
// case; null when none does.
template <class Name, std::size_t N>
constexpr const Name* FindShootingName(std::u16string_view value, const Name (&names)[N])
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (const Name& name : names) {
        const std::string_view descriptor(name.descriptor);
        if (descriptor.size() != value.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < value.size(); ++i)
            same = lower(value[i]) == lower(static_cast<char16_t>(descriptor[i]));
        if (same)
            return &name;
    }
    return nullptr;
}
