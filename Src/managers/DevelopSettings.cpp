/*
 * Derives develop settings from a capture: fits a requested output size to the picture's aspect
 * ratio, tests whether a size already has that shape, clamps a crop to an output size, and reads
 * model- and colour-mode-dependent tone values from capture properties and camera data.
 * FitOutputSize and ClampCropToOutput copy their input into the output parameter before any check,
 * so it is set even when they return false.
 */
#include "managers/DevelopSettings.h"

#include "engine/core/CamdataValues.h"
#include "fileio/container/CambData.h"
#include "foundation/FPropTree.h"

#include <cmath>
#include <cstdio>

namespace {

FString UpperProperty(const FPropTree& props, const char* key)
{
    const FString empty;
    FString text = *props.GetValue(FString(key), &empty);
    text.MakeUpper();
    return text;
}

bool Contains(const FString& text, const char* part)
{
    return text.Find(FString(part)) != nullptr;
}

} // namespace

bool FitOutputSize(const FIntSize& requested, int32_t columns, int32_t rows, FIntSize& fitted)
{
    fitted = requested;
    if (columns <= 0 || rows <= 0 || requested.width <= 0 || requested.height <= 0)
        return false;
    // The reader has turned columns and rows already: turning them again
    // here would squash every picture turned by a quarter.
    const double aspect = double(rows) / columns;
    const int32_t width = requested.width, height = requested.height;
    // Only the side that is too long shrinks, and only when it shrinks by more than one pixel.
    // Example: 4000 columns and 3000 rows give aspect 0.75; a 1000 x 1000 request is taller than
    // that, so its height becomes 750 and the result is 1000 x 750.
    if (double(height) / width > aspect) {
        const int32_t newHeight = int32_t(width * aspect);
        if (newHeight < height - 1)
            fitted.height = newHeight;
    } else {
        const int32_t newWidth = int32_t(height / aspect);
        if (newWidth < width - 1)
            fitted.width = newWidth;
    }
    return fitted.width > 0 && fitted.height > 0;
}

bool HasPictureShape(const FIntSize& output, int32_t columns, int32_t rows)
{
    if (columns <= 0 || rows <= 0 || output.width <= 0 || output.height <= 0)
        return false;
    // The fit truncates one side and lets a difference of one pixel stand.
    const double height = double(output.width) * rows / columns;
    const double width = double(output.height) * columns / rows;
    // True when either side is within two pixels of what the other side implies; for 4000 x 3000,
    // a 1000 x 751 output passes because 1000 * 0.75 = 750.
    return std::abs(output.height - height) < 2.0 || std::abs(output.width - width) < 2.0;
}

bool ClampCropToOutput(const FIntRect& crop, const FIntSize& fitted, FIntRect& clamped)
{
    clamped = crop;
    // The crop must start before the output's far edges and end past 0; only right and bottom are
    // then cut back.
    if (!(crop.left < fitted.width && crop.top < fitted.height && crop.right >= 1 && crop.bottom >= 1))
        return false;
    if (clamped.right > fitted.width)
        clamped.right = fitted.width;
    if (clamped.bottom > fitted.height)
        clamped.bottom = fitted.height;
    // What the request check lets through can still leave nothing here.
    return clamped.left >= 0 && clamped.top >= 0 && clamped.left < clamped.right && clamped.top < clamped.bottom;
}

bool UsesModelToneOffsets(const FPropTree& captureProps)
{
    const FString model = UpperProperty(captureProps, "CAMMODEL");
    bool offsets = false;
    if (Contains(model, "KT6M")) {
        const FString empty;
        int major = 0, minor = 0, build = 0, revision = 0;
        std::sscanf(captureProps.GetValue(FString("FIRMVERS"), &empty)->GetAscii(), "%d.%d.%d.%d", &major, &minor,
                    &build, &revision);
        // Major and minor are compared as one number: 1.2 gives 65538 and passes, while 1.1 does
        // not; fields the scan cannot read stay 0.
        offsets = int64_t(major) * 65536 + minor >= 65538;
    } else {
        offsets = Contains(model, "HV25") || Contains(model, "KT5R");
    }
    // A colour mode description containing NEUTRAL turns the offsets off for every model.
    if (Contains(UpperProperty(captureProps, "CM_DESC"), "NEUTRAL"))
        offsets = false;
    return offsets;
}

double ColorModeContrastCompensation(const FCamdata* camdata, const FPropTree& captureProps)
{
    if (!camdata)
        return 0.0;
    FPropTree list(nullptr, "ColorModeContrastCompensations");
    if (!camdata->GetPropertyList("ColorModeContrastCompensations", &list) || !list.GetFirstPair())
        return 0.0;
    const FString empty;
    // The capture's CM_DESC names the entry; with no entry or an empty one the compensation is 0.
    const FString* entry = list.GetValue(*captureProps.GetValue(FString("CM_DESC"), &empty), nullptr);
    if (!entry || entry->GetLength() == 0)
        return 0.0;
    return CheckedCamdataValue(CamdataGetFloatDefault(camdata, entry->GetAscii(), 0.0f), kCamdataContrast, 0.0);
}
