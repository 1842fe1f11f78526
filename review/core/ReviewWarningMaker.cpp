/*
 * Runs MakeClipWarningDib on a latest-ask thread, which posts each warned picture to the window as
 * WM_APP_WARNING_PICTURE.
 */
#include "review/core/ReviewWarningMaker.h"

#include "foundation/FTrace.h"
#include "shell/app/AppMessages.h"
#include "toolkit/pictures/PictureColor.h"

#include <memory>

namespace {

std::unique_ptr<ReviewWarnedPicture> MakeWarnedPicture(const ReviewWarningAsk& ask, std::uint64_t number,
                                                       std::stop_token stop)
{
    FTRACE("warnings.make", "ask=%llu", static_cast<unsigned long long>(number));
    auto made = std::make_unique<ReviewWarnedPicture>();
    // The made picture goes into a shared record. A null picture is still posted unless stopped,
    // and the token lets a newer ask stop the making.
    made->picture.reset(MakeClipWarningDib(ask.picture.get(), ask.base.get(), ask.mode, ask.high, ask.low,
                                           ask.highColour, ask.lowColour, stop));
    return made;
}

} // namespace

ReviewWarningMaker::ReviewWarningMaker(CWnd* window)
    : ReviewLatestAskThread(window, WM_APP_WARNING_PICTURE, MakeWarnedPicture)
{
}
