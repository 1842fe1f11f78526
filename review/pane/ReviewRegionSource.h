#pragma once
// What the review image pane asks of its owner: for the loupe, the picture of
// a window of picture pixels at full resolution; for its pointer, whether the
// program says it is busy. The review form view answers it; the pane finds it
// as its parent window.

#include "toolkit/pictures/CET_Dib.h"

class IReviewRegionSource {
public:
    virtual ~IReviewRegionSource() = default;
    // The pixels left <= x < right, top <= y < bottom of the picture at full
    // resolution, and in colour the colour of pixel (x, y); a new picture the
    // caller deletes, or null when nothing can be rendered now (the engine is
    // busy, no picture).
    virtual CET_Dib* RenderRegion(int left, int top, int right, int bottom, int x, int y, COLORREF* colour) = 0;
    // The program works on what the user asked (changes to files still
    // waiting): the pointer over the picture shows it as over the rest of the
    // window, at any zoom, in place of the pane's own pointers.
    virtual bool ShowsBusyPointer() { return false; }
};
