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

class CFilterDataSlots;

struct GreyPointClick {
    FString path;                   // the image's file
    bool raw = false;               // a raw file: the facade measures the point
    const CET_Dib* shown = nullptr; // the shown picture (other files); null while none is shown
    FDoublePoint point;             // the click in picture coordinates
    FDoubleRect visible;            // the visible part of the picture, picture coordinates
};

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
