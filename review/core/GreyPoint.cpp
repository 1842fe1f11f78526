/*
 * Turns a grey-point click into a colour compensation. A click is kept as a pick in fractions of
 * the picture. The pick turns with the picture by quarter turns and is scaled back into a click
 * for whichever picture is measured. The click's gains come from the raw facade or from an
 * averaged box of the shown picture, and both sources pass the same usability test. The gains are
 * then written as cyan, magenta and yellow into a clone of the current slot's settings.
 */
#include "review/core/GreyPoint.h"

#include "foundation/FColorAdjust.h"
#include "review/core/CFilterDataSlots.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/KVR_FileSettings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBoxHalf = 4;
constexpr int kBoxSize = 8;
constexpr double kTiny = 1e-6;
constexpr double kWeakestGainShare = 1.0 / 20.0;

// Gains the compensation can carry: finite, positive, none below a twentieth
// of the largest.
bool AreUsableGains(const FDoubleTriple& gains)
{
    const double largest = std::max({gains.r, gains.g, gains.b});
    for (double gain : {gains.r, gains.g, gains.b}) {
        // Each gain must stay above a twentieth of the largest: with gains (2, 1, 0.05) the limit
        // is 0.1, so the blue gain fails.
        if (!std::isfinite(gain) || gain <= largest * kWeakestGainShare) {
            return false;
        }
    }
    return largest > 0.0;
}

BOOL RawGreyPointGains(const GreyPointClick& click, FDoubleTriple& gains)
{
    FDoubleTriple measured(1.0, 1.0, 1.0);
    // measured starts out neutral, and gains is written only after both the facade call and the
    // usability test succeed.
    if (!KVR_GetNeutralAtTurnedPoint(click.path.GetText(), click.point, click.rotation, &measured) ||
        !AreUsableGains(measured)) {
        return FALSE;
    }
    gains = measured;
    return TRUE;
}

// A point of the unit square turned a quarter clockwise with its picture.
FDoublePoint TurnedQuarter(const FDoublePoint& p)
{
    // (x, y) goes to (1 - y, x), so the top-left corner (0, 0) lands at the top-right (1, 0).
    return FDoublePoint(1.0 - p.y, p.x);
}

} // namespace

std::optional<GreyPointPick> MakeGreyPointPick(const FString& path, const FDoublePoint& point,
                                               const FDoubleRect& visible, FIntSize size, int rotation)
{
    // A zero or negative extent would divide by zero or flip the fractions.
    if (size.width <= 0 || size.height <= 0)
        return std::nullopt;
    const double width = size.width;
    const double height = size.height;
    GreyPointPick pick;
    pick.path = path;
    pick.point = FDoublePoint(point.x / width, point.y / height);
    pick.visible =
        FDoubleRect(visible.left / width, visible.top / height, visible.right / width, visible.bottom / height);
    pick.rotation = rotation;
    return pick;
}

void TurnGreyPointPick(GreyPointPick& pick, int quarters)
{
    // Brings any count to 0 to 3 clockwise quarters: -1 gives 3 and 5 gives 1.
    const int clockwise = (quarters % 4 + 4) % 4;
    for (int turn = 0; turn < clockwise; ++turn) {
        pick.point = TurnedQuarter(pick.point);
        // The bottom-left and top-right corners become the new top-left and bottom-right, so the
        // rectangle stays ordered with left at or below right and top at or below bottom.
        const FDoublePoint corner = TurnedQuarter(FDoublePoint(pick.visible.left, pick.visible.bottom));
        const FDoublePoint opposite = TurnedQuarter(FDoublePoint(pick.visible.right, pick.visible.top));
        pick.visible = FDoubleRect(corner.x, corner.y, opposite.x, opposite.y);
    }
    // An unknown turn (-1) stays unknown. A known turn advances 90 degrees for each quarter,
    // modulo 360.
    if (pick.rotation >= 0)
        pick.rotation = (pick.rotation + 90 * clockwise) % 360;
}

GreyPointPick GreyPointPickAt(const GreyPointPick& pick, int rotation)
{
    GreyPointPick turned = pick;
    // The difference in whole quarters: from 90 to 270 gives 2, and from 270 to 0 gives -3, which
    // TurnGreyPointPick makes one clockwise quarter (270 + 90 = 0).
    if (pick.rotation >= 0 && rotation >= 0)
        TurnGreyPointPick(turned, (rotation - pick.rotation) / 90);
    return turned;
}

GreyPointClick GreyPointClickIn(const GreyPointPick& pick, FIntSize size)
{
    // raw, shown and rotation keep their defaults here, so the caller sets them for the picture at
    // hand.
    GreyPointClick click;
    click.path = pick.path;
    click.point = FDoublePoint(pick.point.x * size.width, pick.point.y * size.height);
    click.visible = FDoubleRect(pick.visible.left * size.width, pick.visible.top * size.height,
                                pick.visible.right * size.width, pick.visible.bottom * size.height);
    return click;
}

BOOL GreyPointGainsFromBox(const CET_Dib* picture, const FDoublePoint& point, const FDoubleRect& visible,
                           FDoubleTriple& gains)
{
    if (!picture || !picture->IsValid()) {
        return FALSE;
    }
    // The box covers 8 pixels starting 4 left of and above the truncated point. A click at (10.7,
    // 5.2) covers columns 6 to 13 and rows 1 to 8 before the cut to the visible rectangle.
    int left = static_cast<int>(point.x) - kBoxHalf;
    int top = static_cast<int>(point.y) - kBoxHalf;
    int right = left + kBoxSize;
    int bottom = top + kBoxSize;
    left = std::max(left, TruncateToInt(visible.left));
    top = std::max(top, TruncateToInt(visible.top));
    right = std::min(right, TruncateToInt(visible.right));
    bottom = std::min(bottom, TruncateToInt(visible.bottom));

    double sumR = 0.0, sumG = 0.0, sumB = 0.0;
    // A box left empty by the cut, or lying wholly outside the picture, keeps all sums at 0, and
    // the test on v below refuses it.
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const int colour = picture->GetPixel(x, y);
            if (colour < 0) {
                continue; // outside the picture
            }
            sumR += GetRValue(colour);
            sumG += GetGValue(colour);
            sumB += GetBValue(colour);
        }
    }
    // v weights the channel sums like a luminance, and each gain is v over one channel's sum.
    // Equal sums give gains of 1. Sums (200, 100, 100) give v = 130 and gains (0.65, 1.3, 1.3).
    const double v = 0.3 * sumR + 0.55 * sumG + 0.15 * sumB;
    if (std::fabs(v) <= kTiny) {
        return FALSE;
    }
    for (double sum : {sumR, sumG, sumB}) {
        // A channel whose sum is zero, or tiny against v, would give an enormous or infinite gain.
        if (std::fabs(sum / v) <= kTiny) {
            return FALSE;
        }
    }
    const FDoubleTriple measured(v / sumR, v / sumG, v / sumB);
    if (!AreUsableGains(measured)) {
        return FALSE;
    }
    gains = measured;
    return TRUE;
}

BOOL GreyPointGains(const GreyPointClick& click, FDoubleTriple& gains)
{
    // For other pictures the shown picture is measured, and a null shown gives FALSE through the
    // picture check in GreyPointGainsFromBox.
    return click.raw ? RawGreyPointGains(click, gains)
                     : GreyPointGainsFromBox(click.shown, click.point, click.visible, gains);
}

std::unique_ptr<CET_FilterData> GreyPointSettings(const FDoubleTriple& gains, bool raw, CFilterDataSlots& slots,
                                                  int currentSlot, const FString& name)
{
    // The clone keeps every other adjustment of the current slot, and only the compensation and
    // the name change.
    std::unique_ptr<CET_FilterData> settings(slots.GetSlot(currentSlot));
    if (!settings) {
        // The record's type follows raw, so a raw image's custom settings carry the raw-file
        // fields.
        settings.reset(raw ? new CKVR_FilterData() : new CET_FilterData());
    }
    ColorGainToCMY(gains.r, gains.g, gains.b, settings->m_nCyan, settings->m_nMagenta, settings->m_nYellow);
    settings->m_strName = name;
    return settings;
}

std::unique_ptr<CET_FilterData> PickGreyPointSettings(const GreyPointClick& click, CFilterDataSlots& slots,
                                                      int currentSlot, const FString& name)
{
    FDoubleTriple gains(1.0, 1.0, 1.0);
    // A click outside the visible part is refused before any measuring, so neither a facade call
    // nor a box sum runs for it.
    if (!click.visible.Contains(click.point) || !GreyPointGains(click, gains)) {
        return nullptr;
    }
    return GreyPointSettings(gains, click.raw, slots, currentSlot, name);
}
