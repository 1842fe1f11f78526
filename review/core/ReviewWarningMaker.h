#pragma once
// The review window's clipping-warning picture, made on a thread of its own
// (ReviewLatestAskThread): at Actual Size the shown picture has the image's
// full size, and its warned copy would hold the window's thread for a good
// part of a second. The window shows the plain picture until the warned one
// comes (WM_APP_WARNING_PICTURE); a newer ask stops the one under way at its
// next band of rows. The pictures are shared and never changed.

#include "platform/afx/AfxWin.h"
#include "review/core/ReviewLatestAskThread.h"
#include "review/core/ReviewPictures.h"

#include <cstdint>

// What a warning picture is made of (MakeClipWarningDib, PictureColor.h).
struct ReviewWarningAsk {
    SharedPicture picture; // whose values are judged
    SharedPicture base;    // what the warnings are painted on (the picture in the monitor's colours), or null
    int mode = 0;
    BYTE high = 255;
    BYTE low = 0;
    COLORREF highColour = 0;
    COLORREF lowColour = 0;
};

// What the thread posts: the ask's number and its picture (null when none could be made).
struct ReviewWarnedPicture {
    std::uint64_t ask = 0;
    SharedPicture picture;
};

class ReviewWarningMaker : public ReviewLatestAskThread<ReviewWarningAsk, ReviewWarnedPicture> {
public:
    // Posts to the window's handle as it is now.
    explicit ReviewWarningMaker(CWnd* window);
};
