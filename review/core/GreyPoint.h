#pragma once
// The grey-point pick: a click on an area of the shown picture that should be
// neutral becomes a colour compensation. Raw files ask the development facade
// for the gains at the point; other pictures average an 8 x 8 box of the shown
// picture.

#include "foundation/FString.h"
#include "foundation/FValueTypes.h"
#include "toolkit/pictures/CET_Dib.h"
#include "toolkit/records/CET_FilterData.h"

#include <memory>
#include <optional>

class CFilterDataSlots;

struct GreyPointClick {
    FString path;                   // the image's file
    bool raw = false;               // a raw file: the facade measures the point
    const CET_Dib* shown = nullptr; // the shown picture (other files); null while none is shown
    FDoublePoint point;             // the click in picture coordinates
    FDoubleRect visible;            // the visible part of the picture, picture coordinates
    // A raw file's turn (degrees clockwise, as its header gives it) that the
    // point is given in; -1: the turn the file has when measured.
    int rotation = -1;
};

// A click on the shown picture in the image's own terms, taken when the user
// clicked: fractions of the picture's extent. Whatever picture stands for the
// image then (the file's own preview during its first development, a picture
// of an earlier size) and whenever the pick is measured, the fractions name
// the same place of the image; they turn with the picture.
struct GreyPointPick {
    FString path;        // the image's file
    FDoublePoint point;  // fractions 0..1 of the picture's width and height
    FDoubleRect visible; // the visible part, fractions
    // A raw file's turn that the picture showed (degrees clockwise, as its
    // header gives it); -1 when not known.
    int rotation = -1;
};

// The pick of a click at point with the visible part given, both in the
// coordinates of an image of size (the pane's image rectangle then) that
// shows the raw file turned by rotation (or -1); nothing for an image
// without area.
std::optional<GreyPointPick> MakeGreyPointPick(const FString& path, const FDoublePoint& point,
                                               const FDoubleRect& visible, FIntSize size, int rotation);
// The pick turned with its picture by quarters clockwise (negative: counter-clockwise).
void TurnGreyPointPick(GreyPointPick& pick, int quarters);
// The pick as of a picture of the raw file turned by rotation: turned by the
// difference when both turns are known.
GreyPointPick GreyPointPickAt(const GreyPointPick& pick, int rotation);
// The click of a pick in the coordinates of an image of size.
GreyPointClick GreyPointClickIn(const GreyPointPick& pick, FIntSize size);

// The gains that make the 8 x 8 box around the point neutral, the box cut to
// the visible rectangle. FALSE (gains untouched) without a picture, for an
// empty box, for black, and for a patch so strongly coloured that a gain falls
// to a twentieth of the largest or below.
BOOL GreyPointGainsFromBox(const CET_Dib* picture, const FDoublePoint& point, const FDoubleRect& visible,
                           FDoubleTriple& gains);

// The gains that make the click's point neutral: a raw file's measured by the
// facade, which waits for the engine lock (a worker's call, never the window
// thread's while a development may hold it), another picture's from the shown
// picture's box. FALSE (gains untouched) when the point gives none.
BOOL GreyPointGains(const GreyPointClick& click, FDoubleTriple& gains);

// The custom settings the gains make: a clone of the current slot's record
// (or a new reset record of the image's kind when that slot is empty) with the
// compensation of the gains and the given name. The caller makes the result
// the custom slot.
std::unique_ptr<CET_FilterData> GreyPointSettings(const FDoubleTriple& gains, bool raw, CFilterDataSlots& slots,
                                                  int currentSlot, const FString& name);

// Both in one: the custom settings a click makes. Null when the click lies
// outside the visible rectangle or the pick is not valid; then nothing is to
// change.
std::unique_ptr<CET_FilterData> PickGreyPointSettings(const GreyPointClick& click, CFilterDataSlots& slots,
                                                      int currentSlot, const FString& name);
