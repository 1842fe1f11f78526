#pragma once
// Where the program's frame windows open and how small they may be dragged:
// the browser's frame and the review windows keep a smallest size of their
// own and open inside the work area; a floating palette first opens beside
// the window it was opened from.

#include "platform/afx/AfxTypes.h"

// The rectangle a frame opens at from its saved one: at least minimum in
// each direction, moved (never shrunk) so that it starts inside the work
// area of workWidth x workHeight and ends inside it where it fits.
CRect FitFrameRect(const CRect& saved, SIZE minimum, int workWidth, int workHeight);
// The rectangle of a later window opened from `place` (the first window's),
// `step` steps of `offset` below and right of it, all of it on the work area:
// as large as `place` where the area allows (never below minimum), and once
// the steps would leave the area they start again at its top-left corner.
CRect CascadeFrameRect(const CRect& place, int step, int offset, SIZE minimum, int workWidth, int workHeight);
// While an edge (WMSZ_*) is dragged: a rectangle smaller than minimum grows
// back to it on the side being dragged.
void EnforceMinimumFrameSize(UINT edge, RECT* rect, SIZE minimum);
// Where a floating window of `size` opens when it has no saved place: right
// of `opener` (the window it was opened from), else left of it, else against
// the work area's right edge; its top level with the opener's, all of it
// inside the work area where it fits.
CRect PlaceBeside(const CRect& opener, SIZE size, int workWidth, int workHeight);
