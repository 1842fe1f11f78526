#pragma once
// Where the program's frame windows open and how small they may be dragged:
// the browser's frame and the review windows keep a smallest size of their
// own and open inside the work area of their screen; a floating palette
// first opens beside the window it was opened from. A work area is the part
// of a screen that the desktop's panels and docks leave to windows, in
// screen coordinates.

#include "platform/afx/AfxTypes.h"

// The work area of the screen that holds most of the rectangle, else of the
// nearest screen: where a window saved at `rect` opens now.
CRect WorkAreaNear(const RECT& rect);
// The work area of the screen a window lies on (mostly).
CRect WorkAreaOf(HWND window);

// The rectangle a frame opens at from its saved one: at least minimum in
// each direction and at most the work area (never below minimum), moved so
// that it lies inside the work area (a frame larger than the area at its
// top-left corner).
CRect FitFrameRect(const CRect& saved, SIZE minimum, const RECT& work);
// The rectangle of a later window opened from `place` (the first window's),
// `step` steps of `offset` below and right of it, all of it on the work area:
// as large as `place` where the area allows (never below minimum), and once
// the steps would leave the area they start again at its top-left corner.
CRect CascadeFrameRect(const CRect& place, int step, int offset, SIZE minimum, const RECT& work);
// While an edge (WMSZ_*) is dragged: a rectangle smaller than minimum grows
// back to it on the side being dragged.
void EnforceMinimumFrameSize(UINT edge, RECT* rect, SIZE minimum);
// Where a floating window of `size` opens when it has no saved place: right
// of `opener` (the window it was opened from), else left of it, else against
// the work area's right edge; its top level with the opener's, all of it
// inside the work area where it fits.
CRect PlaceBeside(const CRect& opener, SIZE size, const RECT& work);
// A window of `size` at a saved top-left corner, moved (never resized) to lie
// inside the work area where it fits; one larger keeps its top-left corner
// in the area.
CRect PlaceInside(POINT topLeft, SIZE size, const RECT& work);
