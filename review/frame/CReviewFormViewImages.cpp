// The review view's images: taking a new image from the frame (its quick
// picture, profiles and first worker), the worker's messages and results,
// the clipping-warning pictures, turning the shown pictures, the loupe's
// regions and the grey-point pick.

#include "review/frame/CReviewFormView.h"

#include "foundation/FTrace.h"
#include "review/core/GreyPoint.h"
#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewViewServices.h"
#include "shell/app/AppMessages.h"
#include "shell/dialogs/CMessageDlg.h"
#include "toolkit/pictures/CET_PictCalc.h"
#include "toolkit/pictures/PictureColor.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include "platform/win/WinIcm.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr int kCustomSettingTextId = 105;
constexpr int kFailureTextId = 9011;
constexpr int kFailureSubTextId = 9010;
constexpr int kTooLargeSubTextId = 9021;
constexpr int kDamagedTextId = 9015;
constexpr int kMessageStyleOk = 0;
constexpr COLORREF kHighlightWarning = RGB(255, 0, 0);
constexpr COLORREF kShadowWarning = RGB(0, 0, 255);

// The clipping-warning mode of a histogram view: the mode of the same number.
int ClipWarningModeFromIndex(int index)
{
    return index >= CLIPWARN_ALL && index <= CLIPWARN_BLUE ? index : 0;
}

// A code the raw development can give its pictures: 2, 3, 4 or 11; else 2.
int DevelopColorSpace(int code)
{
    return code == 2 || code == 3 || code == 4 || code == 11 ? code : 2;
}

} // namespace

const CET_Dib* CReviewFormView::GetDisplayedPicture() const
{
    return GetSharedDisplayedPicture().get();
}

SharedPicture CReviewFormView::GetSharedDisplayedPicture() const
{
    if (!m_Develop || m_Develop->IsWorkerRunning())
        return nullptr;
    return SharedDisplayedPictureOf(m_Develop->Job());
}

// ---- Opening an image ----------------------------------------------------------------------

SharedPicture CReviewFormView::ShowQuickPicture(const CTLM_ThumbnailData* record, SharedPicture known)
{
    if (!record)
        return nullptr;
    // Nothing is read from the file here: the worker reads a raw file's own
    // preview and sends it (OnDevelopPartial). Until then the window shows
    // the picture another window has of the file, else the browser's.
    ForgetWarningPicture();
    const SharedPicture shown = known ? known : SharedPicture(CopyOfPicture(record->m_pDib));
    // A raw file's pictures show it turned as the file was when they were made.
    const bool raw = GetFileType(record->m_Path) == kRawFileType;
    m_nShownRotation = raw && record->m_Exif.HasEntry() ? record->m_Exif.GetRotation() : -1;
    if (shown) {
        m_Pane.SetSharedImage(shown, TRUE, 1.0, 0, 0);
    } else {
        m_Pane.ClearImage();
    }
    UpdateInfoText(record);
    return known;
}

SharedPicture CReviewFormView::SharedQuickPicture(const FString& path)
{
    const ReviewDevelopParam& job = m_Develop->Job();
    // The worker sets the quick picture when the window had none.
    if (job.path != path || job.fileType != kRawFileType || m_Develop->IsWorkerRunning() || !job.firstPicture ||
        !job.firstPicture->IsValid()) {
        return nullptr;
    }
    return job.firstPicture;
}

void CReviewFormView::OpenImage(const CTLM_ThumbnailData* record, int slot, CFilterDataSlots* slots,
                                SharedPicture quickPicture)
{
    if (!record)
        return;
    m_ZoomLabel.SetText(u"", TRUE);
    EnableButton(ReviewView::kZoomOut, FALSE);
    EnableButton(ReviewView::kZoomIn, FALSE);
    m_Develop->SetReady(FALSE);
    m_Develop->DropParkedRequest();
    m_PendingGreyPoint.reset();
    Zoom(1);
    if (!StopWorker(FALSE))
        return;
    StartImage(*record, slot, slots, false);
    ReviewDevelopParam& job = m_Develop->Job();
    if (job.fileType == kRawFileType) {
        job.fullSize = FALSE;
        job.fitSize = GetPaneClientSize();
        job.scale = 0.0;
        job.firstPicture = std::move(quickPicture);
    } else {
        job.fullSize = TRUE;
        job.fitSize = FIntSize();
        job.scale = 1.0;
    }
    m_Develop->StartWorker();
    EnableButton(ReviewView::kMark, record->m_Exif.CanMark() ? TRUE : FALSE);
    EnableDeleteFor(*record);
}

void CReviewFormView::RedevelopImage(const CTLM_ThumbnailData* record, int slot, CFilterDataSlots* slots)
{
    if (!record)
        return;
    EnableButton(ReviewView::kZoomOut, FALSE);
    EnableButton(ReviewView::kZoomIn, FALSE);
    m_Develop->SetReady(FALSE);
    m_Develop->DropParkedRequest();
    if (!StopWorker(FALSE))
        return;
    StartImage(*record, slot, slots, true);
    m_Develop->StartWorker();
    EnableButton(ReviewView::kMark, record->m_Exif.CanMark() ? TRUE : FALSE);
    EnableDeleteFor(*record);
}

void CReviewFormView::EnableDeleteFor(const CTLM_ThumbnailData& record)
{
    CReviewFrame* frame = Frame();
    const bool locked = frame ? frame->IsLockedAsAsked() != FALSE : record.IsLocked();
    EnableButton(ReviewView::kDelete, locked ? FALSE : TRUE);
}

// What opening and developing again share, up to the worker's start.
void CReviewFormView::StartImage(const CTLM_ThumbnailData& record, int slot, CFilterDataSlots* slots, bool redevelop)
{
    m_nImageWidth = record.m_Width;
    m_nImageHeight = record.m_Height;
    if (m_bRulerOn)
        m_Pane.SetRuler(TRUE, TRUE);
    LayoutControls();
    // The write-settings and save buttons wait for the image's first result.
    EnableFileButtons(FALSE);
    UpdateInfoText(&record);

    ReviewDevelopParam& job = m_Develop->Job();
    if (!redevelop) {
        ChooseProfiles(record);
    }
    FString customName;
    if (slots) {
        CSingleLock lock(slots, TRUE);
        if (const CET_FilterData* custom = slots->PeekLocked(CFilterDataSlots::kCustom))
            customName = custom->m_strName;
    }
    ShowSettingSelection(slot, customName);
    m_Develop->SetReady(FALSE);
    m_Develop->DropParkedRequest();
    if (redevelop) {
        job.slot = slot;
        job.progressBase = 0;
        return;
    }
    // The profiles outlive the reset.
    const FString source = job.sourceProfile;
    const FString monitor = job.monitorProfile;
    const int colorSpace = job.colorSpace;
    job.Reset();
    job.sourceProfile = source;
    job.monitorProfile = monitor;
    job.colorSpace = colorSpace;
    job.slot = slot;
    job.slots = slots;
    job.path = record.m_Path;
    job.fileType = GetFileType(record.m_Path);
    job.progressBase = 10;
}

void CReviewFormView::ChooseProfiles(const CTLM_ThumbnailData& record)
{
    ReviewViewServices& services = Services();
    ReviewDevelopParam& job = m_Develop->Job();
    FString source;
    if (GetFileType(record.m_Path) == kRawFileType) {
        int code = 2;
        source = services.GetImageProfilePath(record.m_Path, &code);
        if (source.GetLength() > 0) {
            job.colorSpace = DevelopColorSpace(code);
        } else {
            source = services.GetColorSpaceProfilePath(2);
            job.colorSpace = 2;
        }
    } else {
        source = services.GetImageProfilePath(record.m_Path, nullptr);
        if (source.GetLength() == 0 && record.m_Exif.GetColorSpace() >= 0) {
            source = services.GetColorSpaceProfilePath(record.m_Exif.GetColorSpace());
        }
    }
    job.sourceProfile = source;
    job.monitorProfile = FString();
    if (CDC* dc = m_Pane.GetImageDC()) {
        char16_t path[260] = {};
        DWORD size = 260;
        if (::GetICMProfileW(dc->m_hDC, &size, path))
            job.monitorProfile = FString(path);
        m_Pane.ReleaseImageDC(dc);
    }
    if (source.GetLength() == 0) {
        if (CReviewFrame* frame = Frame())
            frame->SetColorManaged(FALSE);
    }
}

// ---- The worker's messages -------------------------------------------------------------------

LRESULT CReviewFormView::OnDevelopPartial(WPARAM, LPARAM picture)
{
    const std::unique_ptr<SharedPicture> quick(reinterpret_cast<SharedPicture*>(picture));
    FTRACE("result.quick", "view=%p", static_cast<void*>(this));
    // A run asked to stop may belong to the image the window has left.
    if (IsCancelled())
        return 0;
    if (quick && *quick)
        m_Pane.SetSharedImage(*quick, TRUE, 1.0, 0, 0);
    return 0;
}

// The run's first step turned the job's pictures: the window shows the
// picture it showed, turned, at the zoom it had, until the run's result comes,
// and the image's record turns with it.
LRESULT CReviewFormView::OnDevelopTurned(WPARAM, LPARAM pictures)
{
    const std::unique_ptr<ReviewTurnedPictures> turned(reinterpret_cast<ReviewTurnedPictures*>(pictures));
    CReviewFrame* frame = Frame();
    FTRACE("result.turned", "view=%p", static_cast<void*>(this));
    // A window opening another image shows that one.
    if (!turned || !frame || frame->HasPendingImage() || frame->IsClosePending())
        return 0;
    const bool across = turned->quarterTurns % 2 == 1;
    const CRect image = m_Pane.GetImageRect();
    const int width = across ? image.Height() : image.Width();
    const int height = across ? image.Width() : image.Height();
    if (turned->shown && turned->shown->IsValid() && width > 0 && height > 0) {
        m_Pane.SetSharedImage(turned->shown, FALSE, static_cast<double>(width) / turned->shown->GetWidth(), width,
                              height);
    }
    if (across)
        std::swap(m_nImageWidth, m_nImageHeight);
    if (m_nShownRotation >= 0)
        m_nShownRotation = ((m_nShownRotation + 90 * turned->quarterTurns) % 360 + 360) % 360;
    if (m_PendingGreyPoint)
        TurnGreyPointPick(*m_PendingGreyPoint, turned->quarterTurns);
    if (std::unique_ptr<CTLM_ThumbnailData> record{frame->GetThumbnailRecord(nullptr)}) {
        if (across)
            std::swap(record->m_Width, record->m_Height);
        if (record->m_pDib && record->m_pDib->IsValid())
            record->SetPicture(TurnedByQuarters(record->m_pDib, turned->quarterTurns));
        frame->ReplaceThumbnailRecord(record.get());
        UpdateInfoText(record.get()); // its resolution is the turned picture's
    }
    SetZoomIndex(m_Pane.GetZoomIndex());
    return 0;
}

LRESULT CReviewFormView::OnDevelopProgress(WPARAM percent, LPARAM)
{
    SetProgress(percent == 100 ? 0 : static_cast<int>(percent));
    return 0;
}

LRESULT CReviewFormView::OnDevelopDone(WPARAM ok, LPARAM)
{
    FTRACE("result.done", "view=%p ok=%d", static_cast<void*>(this), int(ok));
    m_Develop->OnWorkerDone();
    CReviewFrame* frame = Frame();
    if (!frame)
        return 0;
    if (frame->IsClosePending()) {
        // The frame waited for this end to close: the result is not shown.
        m_Develop->ContinueAfterStop();
        return 0;
    }
    if (frame->HasPendingImage()) {
        // The frame switches to another image: this result is not shown, and
        // what was asked for the old image is forgotten. The frame opens the
        // image it keeps pending now that no worker runs.
        m_Develop->DropParkedRequest();
        m_PendingGreyPoint.reset();
        m_Develop->ContinueAfterStop();
        frame->PostMessage(WM_REVIEW_OPEN_PENDING);
        return 0;
    }
    SetProgress(0);
    const bool wasReady = IsImageReady() != FALSE;
    ReviewDevelopParam& job = m_Develop->Job();
    if (ok) {
        m_nShownRotation = job.rotation;
        ShowResult();
        EnableFileButtons(job.slots ? job.slots->IsModified(job.slot) : FALSE);
        if (!wasReady)
            frame->NotifyPaletteSettings(TRUE);
        frame->SendPreviewBitmap(GetSharedDisplayedPicture());
    } else if (!IsCancelled() && !Services().FileExists(job.path)) {
        // Not a picture that failed: a file that is gone.
        frame->MoveOnFromMissingFile();
        return 0;
    } else if (!IsCancelled()) {
        CMessageDlg message(this);
        message.SetMessage(kMessageStyleOk, FString(Services().Text(kFailureTextId)));
        // A picture the machine's memory cannot hold now is not one that
        // cannot be read: the user may close other programs and try again.
        message.SetSubMessage(job.tooLarge ? kTooLargeSubTextId : kFailureSubTextId);
        message.DoModal();
        frame->PostMessage(WM_CLOSE);
    }
    if (!wasReady && ok)
        FirstResultShown();
    // A grey point picked while the picture was made is measured on the one it stood for.
    if (ok && m_PendingGreyPoint)
        MeasureGreyPoint(*std::exchange(m_PendingGreyPoint, std::nullopt));
    // Read before a parked request starts the worker again.
    const bool tellDamage = ok && job.pictureDamaged && !job.damageTold;
    // A first development stopped to start again keeps its parked request for the new run.
    if (ok || !m_Develop->RestartsFirstDevelopment())
        RestartParkedRequest(wasReady, ok != 0);
    // A development asked for while this run stopped starts now, with the newest settings.
    m_Develop->ContinueAfterStop();
    FTRACE("result.shown", "view=%p", static_cast<void*>(this));
    if (tellDamage) {
        // The picture stays: the user learns why parts of it are missing, once.
        job.damageTold = TRUE;
        CMessageDlg message(this);
        message.SetMessage(kMessageStyleOk, FString(Services().Text(kDamagedTextId)));
        message.DoModal();
    }
    return 0;
}

void CReviewFormView::ShowResult()
{
    ReviewDevelopParam& job = m_Develop->Job();
    const SharedPicture picture = GetSharedDisplayedPicture();
    if (!picture)
        return;
    CReviewFrame* frame = Frame();
    const bool managed = frame && frame->IsColorManaged() && job.sourceProfile != job.monitorProfile;
    // The worker made the picture in the monitor's colours with its result;
    // it is made here only when the colours were not managed then.
    // The same profile on both sides changes no pixel: no copy is made.
    if (managed && !job.managedPicture)
        job.managedPicture.reset(TransformDibColor(picture.get(), job.sourceProfile, job.monitorProfile));
    ShowPicture(picture, managed ? job.managedPicture : nullptr);
}

void CReviewFormView::ShowPicture(const SharedPicture& picture, const SharedPicture& managed)
{
    const ReviewDevelopParam& job = m_Develop->Job();
    const SharedPicture& shown = managed ? managed : picture;
    // With warnings, a warning picture of the same picture stays until the
    // new one comes; any other picture is shown plain meanwhile.
    const SharedPicture warning = m_ShownWarning.lock();
    const bool warned = m_bWarnOn && warning && warning.get() == &m_Pane.GetPicture() && m_WarnedSource.lock() == shown;
    if (!warned)
        m_Pane.SetSharedImage(shown, FALSE, job.scale, job.imageSize.width, job.imageSize.height);
    if (m_bWarnOn)
        AskWarningPicture(picture, managed);
    else
        ForgetWarningPicture();
}

// The warning picture of the picture shown (a copy of the image's full size
// at Actual Size) is made off the window's thread and shown when it comes.
void CReviewFormView::AskWarningPicture(const SharedPicture& picture, const SharedPicture& managed)
{
    if (!picture)
        return;
    if (!m_pWarnings)
        m_pWarnings = std::make_unique<ReviewWarningMaker>(this);
    ReviewWarningAsk ask;
    ask.picture = picture;
    ask.base = managed;
    ask.mode = ClipWarningModeFromIndex(m_nWarnChannel);
    ask.high = m_nWarnHighlight;
    ask.low = m_nWarnShadow;
    ask.highColour = kHighlightWarning;
    ask.lowColour = kShadowWarning;
    m_WarnedSource = managed ? managed : picture;
    m_nWarningAsk = m_pWarnings->Ask(std::move(ask));
}

void CReviewFormView::ForgetWarningPicture()
{
    m_nWarningAsk = 0;
    m_WarnedSource.reset();
    if (m_pWarnings)
        m_pWarnings->Forget();
}

LRESULT CReviewFormView::OnWarningPicture(WPARAM, LPARAM record)
{
    const std::unique_ptr<ReviewWarnedPicture> made(reinterpret_cast<ReviewWarnedPicture*>(record));
    FTRACE("result.warnings", "view=%p", static_cast<void*>(this));
    if (!made || !made->picture || made->ask != m_nWarningAsk || !m_bWarnOn)
        return 0;
    // Only in place of the picture it was made of, or of an older warning
    // picture of it: a picture shown since (turned, another image) stays.
    const CET_Dib* now = &m_Pane.GetPicture();
    const SharedPicture source = m_WarnedSource.lock();
    const SharedPicture warning = m_ShownWarning.lock();
    if (!(source && source.get() == now) && !(warning && warning.get() == now))
        return 0;
    const CRect image = m_Pane.GetImageRect();
    m_Pane.SetSharedImage(made->picture, FALSE, m_Pane.GetPictureScale(), image.Width(), image.Height());
    m_ShownWarning = made->picture;
    return 0;
}

void CReviewFormView::FirstResultShown()
{
    CReviewFrame* frame = Frame();
    m_Develop->SetReady(TRUE);
    UpdateZoomLabel();
    m_Pane.SetRuler(m_bRulerOn, FALSE);
    ReportVisibleArea();
    std::unique_ptr<CTLM_ThumbnailData> record(frame->GetThumbnailRecord(nullptr));
    if (!record || (record->m_Width > 0 && record->m_Height > 0 && record->m_bFinalPicture))
        return;
    const CRect shown = m_Pane.GetImageRect();
    m_nImageWidth = shown.Width();
    m_nImageHeight = shown.Height();
    record->m_Width = m_nImageWidth;
    record->m_Height = m_nImageHeight;
    record->m_bFinalPicture = 1;
    // The record's picture is for the palettes' small views: the first
    // picture reduced (by the worker), not one more of the image's full size.
    if (const CET_Dib* reduced = m_Develop->Job().recordPicture.get(); reduced && reduced->IsValid())
        record->SetPicture(CopyOfPicture(reduced));
    frame->ReplaceThumbnailRecord(record.get());
    ReportVisibleArea();
}

void CReviewFormView::RestartParkedRequest(bool wasReady, bool ok)
{
    int slot = 0;
    std::unique_ptr<CET_FilterData> parked = m_Develop->TakeParkedRequest(slot);
    if (!parked && slot == 0)
        return;
    ReviewDevelopParam& job = m_Develop->Job();
    if (!wasReady && job.fileType == kRawFileType && parked && job.slots) {
        // The request was taken before the worker knew the file's own choices.
        if (auto* raw = dynamic_cast<CKVR_FilterData*>(parked.get())) {
            CSingleLock lock(job.slots, TRUE);
            const auto* asShot = dynamic_cast<const CKVR_FilterData*>(job.slots->PeekLocked(CFilterDataSlots::kAsShot));
            if (asShot && ok)
                raw->TakeFileChoices(*asShot);
            else
                raw->ForgetFileChoices();
        }
    }
    if (ok) {
        if (CReviewFrame* frame = Frame())
            frame->SelectSlot(slot, parked.get(), TRUE);
    }
}

// ---- Turning -----------------------------------------------------------------------------

void CReviewFormView::RotatePictures(BOOL clockwise, int fileRotation)
{
    CReviewFrame* frame = Frame();
    if (!frame)
        return;
    // A window opening the image anew turns the pictures it has of it in the
    // image's first run.
    m_Develop->Turn(clockwise, frame->HasPendingImage() ? FALSE : TRUE, fileRotation);
}

// ---- The loupe's region ----------------------------------------------------------------------

CET_Dib* CReviewFormView::RenderRegion(int left, int top, int right, int bottom, int x, int y, COLORREF* colour)
{
    CReviewFrame* frame = Frame();
    if (!frame || m_Develop->IsWorkerRunning() || frame->Host().IsThumbnailLoading() || IsCancelled() ||
        !IsImageReady()) {
        return nullptr;
    }
    const RECT region{left, top, right, bottom};
    return m_Develop->Job().fileType == kRawFileType ? RenderRawRegion(region, x, y, colour)
                                                     : CutRegion(region, x, y, colour);
}

CET_Dib* CReviewFormView::RenderRawRegion(const RECT& region, int x, int y, COLORREF* colour)
{
    ReviewViewServices& services = Services();
    ReviewDevelopParam& job = m_Develop->Job();
    std::unique_ptr<CET_Dib> developed;
    {
        // The window never waits for the engine: while other work holds it the
        // loupe stays empty until the next move.
        const ReviewEngineTry engine(services);
        if (!engine.IsHeld())
            return nullptr;
        std::unique_ptr<CET_FilterData> slot(job.slots ? job.slots->GetSlot(job.slot) : nullptr);
        auto* settings = dynamic_cast<CKVR_FilterData*>(slot.get());
        const int width = job.imageSize.width > 0 ? job.imageSize.width : m_nImageWidth;
        const int height = job.imageSize.height > 0 ? job.imageSize.height : m_nImageHeight;
        developed.reset(services.DevelopRegion(job.path, job.colorSpace, width, height, region, settings));
    }
    if (!developed || !developed->IsValid())
        return nullptr;
    if (colour)
        *colour = static_cast<COLORREF>(developed->GetPixel(x - region.left, y - region.top));
    std::unique_ptr<CET_Dib> managed;
    CReviewFrame* frame = Frame();
    if (frame && frame->IsColorManaged() && job.sourceProfile != job.monitorProfile) {
        managed.reset(TransformDibColor(developed.get(), job.sourceProfile, job.monitorProfile));
    }
    return FinishRegion(std::move(developed), std::move(managed));
}

CET_Dib* CReviewFormView::CutRegion(const RECT& region, int x, int y, COLORREF* colour)
{
    const ReviewDevelopParam& job = m_Develop->Job();
    const CET_Dib* source = job.slot == CFilterDataSlots::kAsShot || !job.developedPicture ? job.firstPicture.get()
                                                                                           : job.developedPicture.get();
    if (!source)
        return nullptr;
    std::unique_ptr<CET_Dib> cut(CET_PictCalc::CropDib(source, region));
    if (!cut || !cut->IsValid())
        return nullptr;
    if (colour)
        *colour = static_cast<COLORREF>(cut->GetPixel(x - region.left, y - region.top));
    std::unique_ptr<CET_Dib> managed;
    if (job.managedPicture)
        managed.reset(CET_PictCalc::CropDib(job.managedPicture.get(), region));
    return FinishRegion(std::move(cut), std::move(managed));
}

// The region with the main picture's clipping warnings, in the monitor's
// colours when there are such: the warned picture, else the managed, else the plain one.
CET_Dib* CReviewFormView::FinishRegion(std::unique_ptr<CET_Dib> region, std::unique_ptr<CET_Dib> managed)
{
    if (m_bWarnOn) {
        if (CET_Dib* warned = MakeClipWarningDib(region.get(), managed.get(), ClipWarningModeFromIndex(m_nWarnChannel),
                                                 m_nWarnHighlight, m_nWarnShadow, kHighlightWarning, kShadowWarning)) {
            return warned;
        }
    }
    return managed ? managed.release() : region.release();
}

// ---- Grey point ----------------------------------------------------------------------------

void CReviewFormView::PickGreyPoint(const CET_ImageWndMsgData& data)
{
    CReviewFrame* frame = Frame();
    if (!frame)
        return;
    // The place of the image the user clicked, taken now: the picture shown
    // may be the file's preview or one of an earlier size, which a development
    // under way replaces before the pick is measured.
    const CRect image = m_Pane.GetImageRect();
    std::optional<GreyPointPick> pick = MakeGreyPointPick(frame->GetImagePath(), data.m_ImagePoint, data.m_VisibleRect,
                                                          FIntSize(image.Width(), image.Height()), m_nShownRotation);
    if (!pick)
        return;
    // The latest pick wins, as when each is measured in turn.
    if (m_Develop->IsWorkerRunning() || !IsImageReady()) {
        m_PendingGreyPoint = std::move(pick);
        return;
    }
    MeasureGreyPoint(*pick);
}

void CReviewFormView::MeasureGreyPoint(const GreyPointPick& pick)
{
    CReviewFrame* frame = Frame();
    const ReviewDevelopParam& job = m_Develop->Job();
    if (!frame || !job.slots || frame->GetImagePath() != pick.path)
        return;
    const CRect image = m_Pane.GetImageRect();
    // The picture shown now may be turned from the one clicked: a turn the
    // development read from the file that no turn of the window's told.
    GreyPointClick click =
        GreyPointClickIn(GreyPointPickAt(pick, job.rotation), FIntSize(image.Width(), image.Height()));
    click.raw = frame->GetFileType() == kRawFileType;
    if (!click.raw) {
        click.shown = GetDisplayedPicture();
        if (!click.shown)
            return;
        // The shown picture's pixels: picture coordinates over the picture scale.
        const double scale = job.scale > 0 ? job.scale : 1.0;
        click.point /= scale;
        click.visible /= scale;
        std::unique_ptr<CET_FilterData> settings = PickGreyPointSettings(
            click, *job.slots, frame->GetCurrentSlot(), FString(Services().Text(kCustomSettingTextId)));
        if (settings)
            frame->SelectSlot(CFilterDataSlots::kCustom, settings.get(), TRUE);
        return;
    }
    if (!click.visible.Contains(click.point))
        return;
    // The point is of the picture as the development turned it; the file may
    // turn before the facade measures it.
    click.rotation = job.rotation;
    // The facade measures a raw file's point under the engine lock, which a
    // development holds for seconds: measured off the window thread, the pick
    // is applied once it is in, to the window found again.
    auto measured = std::make_shared<std::optional<FDoubleTriple>>();
    Services().RunOffWindowThread(
        [click, measured] {
            FDoubleTriple gains(1.0, 1.0, 1.0);
            if (GreyPointGains(click, gains))
                *measured = gains;
        },
        [window = GetSafeHwnd(), path = click.path, measured] {
            auto* view = dynamic_cast<CReviewFormView*>(CWnd::FromHandlePermanent(window));
            if (view && measured->has_value())
                view->ApplyRawGreyPoint(path, measured->value());
        });
}

void CReviewFormView::ApplyRawGreyPoint(const FString& path, const FDoubleTriple& gains)
{
    CReviewFrame* frame = Frame();
    const ReviewDevelopParam& job = m_Develop->Job();
    // The window may have moved on to another image meanwhile.
    if (!frame || !job.slots || frame->GetImagePath() != path || frame->GetFileType() != kRawFileType)
        return;
    std::unique_ptr<CET_FilterData> settings = GreyPointSettings(gains, true, *job.slots, frame->GetCurrentSlot(),
                                                                 FString(Services().Text(kCustomSettingTextId)));
    frame->SelectSlot(CFilterDataSlots::kCustom, settings.get(), TRUE);
}
