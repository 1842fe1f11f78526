#pragma once
// The review window's pictures as its worker and its view handle them: whole
// pictures shared rather than copied (a full-size picture of a large raw file
// is over a hundred megabytes, too much to copy on the window's thread), and
// the work on them that is too long for that thread: quarter turns, the
// reduced picture of the image's record.

#include "toolkit/pictures/CET_Dib.h"

#include <memory>

// A picture once made is never changed: whoever shows it keeps a share.
using SharedPicture = std::shared_ptr<const CET_Dib>;

// A copy of the picture as a new record, or null for none or an empty one.
CET_Dib* CopyOfPicture(const CET_Dib* picture);

// A copy whose long side is at most longSide pixels (2 x 2 samples averaged
// per pixel), 24-bit bottom-up; a smaller picture is copied as it is.
CET_Dib* ReducedCopy(const CET_Dib* picture, int longSide);

// The picture turned by quarters clockwise (1 to 3; other counts turn by
// their remainder, 0 copies nothing and gives null), in a new record; null
// when the picture cannot be turned.
CET_Dib* TurnedByQuarters(const CET_Dib* picture, int quarters);

// The quarter turns clockwise (0 to 3) that `turns` quarters, negative
// counter-clockwise, come to.
inline int QuarterTurns(int turns)
{
    return ((turns % 4) + 4) % 4;
}
