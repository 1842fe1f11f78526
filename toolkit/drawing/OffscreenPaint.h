#pragma once
// Painting a window's area off screen: the drawing goes into a 24-bit
// top-down bitmap one pixel larger than the area on every side, addressed in
// the target's coordinates, and is copied to the target in one step.

#include "platform/afx/AfxDC.h"

#include <functional>

// The drawing gets the memory DC and the grown area; afterwards the grown
// area (copyGrown) or the area alone goes to dc. Nothing is drawn when the
// memory DC or its bitmap cannot be made.
void PaintThroughBitmap(CDC* dc, const CRect& area, bool copyGrown,
                        const std::function<void(CDC* memory, const CRect& grown)>& draw);

// The drawing must cover the whole area: the target is never read back.
void PaintOffscreen(CDC* dc, const CRect& area, const std::function<void(CDC*)>& draw);
