#pragma once
// The review window's clipping-warning picture, made on a thread of its own:
// at Actual Size the shown picture has the image's full size, and its warned
// copy would hold the window's thread for a good part of a second. The window
// asks and goes on showing the plain picture; the thread makes the picture
// asked for last (a newer ask, or the maker's end, stops the one under way at
// its next band of rows) and posts it to the window
// (WM_APP_WARNING_PICTURE, a ReviewWarnedPicture the window takes over),
// which shows it when it is still the one it asked for last. The pictures
// are shared and never changed: the thread keeps its own shares of them.

#include "platform/afx/AfxWin.h"
#include "review/core/ReviewPictures.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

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

class ReviewWarningMaker {
public:
    // Posts to the window's handle as it is now.
    explicit ReviewWarningMaker(CWnd* window);
    // Stops the picture under way at its next band and waits for the thread.
    ~ReviewWarningMaker();
    ReviewWarningMaker(const ReviewWarningMaker&) = delete;
    ReviewWarningMaker& operator=(const ReviewWarningMaker&) = delete;

    // Asks for the warning picture, superseding what was asked before; the
    // number its posted picture carries.
    std::uint64_t Ask(ReviewWarningAsk ask);
    // Forgets what was asked: the picture under way is stopped, nothing is posted for it.
    void Forget();

private:
    void Run(std::stop_token end);

    HWND m_hWnd;
    std::mutex m_Mutex;
    std::condition_variable_any m_Asked;
    std::optional<ReviewWarningAsk> m_Pending;
    std::uint64_t m_nAsk = 0;    // the last ask's number
    std::stop_source m_MakeStop; // the picture under way's
    std::jthread m_Thread;       // started by the first ask
};
