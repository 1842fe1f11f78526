/*
 * Forwards to the static adjustment and information palette instances. Only opening the
 * information palette adds something: services that fetch the main frame's selected thumbnails.
 */
#include "review/frame/ReviewPalettes.h"

#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CInfoPalette.h"
#include "shell/frame/CMainFrame.h"

namespace {

// The information palette's services with the main frame's browser.
class MainFrameInfoPaletteServices final : public ApplicationInfoPaletteServices {
public:
    void GetSelectedThumbnails(CET_ThumbnailDataManager* list) override
    {
        // Leaves the list untouched when there is no main frame.
        if (CMainFrame* frame = GetMainFrame())
            frame->GetSelectedThumbnails(list);
    }
};

} // namespace

namespace ReviewPalettes {

CWnd* AdjustPalette()
{
    return CAdjustPalette::GetInstance();
}
CWnd* OpenAdjustPalette()
{
    return CAdjustPalette::Open();
}
void CloseAdjustPalette()
{
    CAdjustPalette::Close();
}

void SetAdjustPaletteGrayPointMode(BOOL on)
{
    // Does nothing when no adjustment palette exists. The BOOL is narrowed to exactly 1 or 0.
    if (CAdjustPalette* palette = CAdjustPalette::GetInstance())
        palette->SetGrayPointMode(on ? 1 : 0);
}

void ForgetFrame(IAdjustPaletteFrame* frame)
{
    CAdjustPalette::ForgetFrame(frame);
}

BOOL HasInfoPalette()
{
    return TRUE;
}
CWnd* InfoPalette()
{
    return CInfoPalette::GetInstance();
}
CWnd* OpenInfoPalette()
{
    // One static services object is passed to every Open call, so the pointer stays valid for the
    // program's life.
    static MainFrameInfoPaletteServices services;
    return CInfoPalette::Open(&services);
}
void CloseInfoPalette()
{
    CInfoPalette::Close();
}

} // namespace ReviewPalettes
