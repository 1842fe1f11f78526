/*
 * Runs the review window's form. It sets up and lays out the buttons, labels, settings list and
 * image pane, turns their clicks into calls on the parent review frame, and keeps the zoom, loupe,
 * position and clipping-warning state that the frame reads back. Developing is handed to a
 * ReviewDevelopControl made in OnCreate; the view forwards requests to it and asks it to develop
 * again when a raw image's zoom changes. Texts come from the services' table, found through the
 * frame when there is one. Layout waits for OnInitialUpdate, because LayoutControls does nothing
 * until it has run.
 */
#include "review/frame/CReviewFormView.h"

#include "review/frame/CReviewFrame.h"
#include "review/frame/ReviewInfoLine.h"
#include "review/frame/ReviewViewServices.h"
#include "shell/app/AppMessages.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include "platform/afx/AfxDC.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace ReviewView;

// Button ids 1003 through 1057 all go to OnButton, which sorts them by id. Radio-bar clicks,
// development progress and results, and the pane's mouse notices arrive as application messages.
IMPLEMENT_DYNCREATE(CReviewFormView, CFormViewBase)

BEGIN_MESSAGE_MAP(CReviewFormView, CFormViewBase)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_MOUSEWHEEL()
ON_MESSAGE(WM_APP_RADIOBAR_CLICKED, OnRadioBarClicked)
ON_MESSAGE(WM_APP_DEVELOP_PROGRESS, OnDevelopProgress)
ON_MESSAGE(WM_APP_DEVELOP_DONE, OnDevelopDone)
ON_MESSAGE(WM_APP_DEVELOP_PARTIAL, OnDevelopPartial)
ON_MESSAGE(WM_APP_DEVELOP_TURNED, OnDevelopTurned)
ON_MESSAGE(WM_APP_IMAGE_MOUSE, OnImageMouse)
ON_CONTROL(CBN_SELCHANGE, ReviewView::kPresetList, OnSettingComboChanged)
ON_COMMAND_RANGE(1003, 1057, OnButton)
END_MESSAGE_MAP()

namespace {

// Text table ids: the user setting's name, the label that replaces a shown preset's name once that
// preset changes, and the image-position format.
constexpr int kUserSettingTextId = 104;
constexpr int kCustomSettingTextId = 105;
constexpr int kPositionTextId = 131;
// The loupe's magnification runs from 1 to this step and is shown as step times 100 %.
constexpr int kMaxLoupeStep = 8;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kLabelFrame = RGB(23, 23, 23);
constexpr COLORREF kLabelFill = RGB(74, 74, 74);
constexpr UINT kButtonFormat = 37; // centred on one line
constexpr UINT kLabelFormat = 36;  // on one line
constexpr UINT kPositionFormat = 0x18025;
constexpr UINT kThirdLabelFormat = 0x18012;
constexpr UINT kInfoLineFormat = 0x18024;
// Texts for the context menu's items in order, and for the entries of a submenu.
constexpr int kPopupTexts[7] = {2200, 2201, 2202, 2204, 2208, 2209, 2210};
constexpr int kPopupLoupeTexts[3] = {2205, 2206, 2207};

// Widens each byte as it stands, so the result is right only for ASCII text such as the numbers
// formatted here.
std::u16string Ascii(const char* text)
{
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// A table text with "%d" placeholders filled in turn; any other conversion is
// shown as it stands (the table is a file the user can edit).
std::u16string FormatNumbers(const std::u16string& format, std::initializer_list<int> numbers)
{
    std::u16string out;
    auto next = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%d" with no number left is copied as it stands. For example, "%d of %d" with {3, 10}
        // gives "3 of 10".
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd' && next != numbers.end()) {
            out += Ascii(std::to_string(*next++).c_str());
            ++i;
        } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Icon ids for a button's normal, pushed and disabled faces; 0 means no disabled face is set.
struct IconLook {
    int id;
    SIZE size;
    int normal, pushed, disabled;
};
// Buttons with the same look share icon ids, for example zoom out and previous. SetUpControls and
// ShowButtonDown both look buttons up here by id.
constexpr IconLook kIconButtons[] = {
    {kZoomOut, {16, 23}, 201, 202, 203},     {kZoomIn, {16, 23}, 204, 205, 206},
    {kPrevious, {16, 23}, 201, 202, 203},    {kNext, {16, 23}, 204, 205, 206},
    {kInfoPalette, {23, 23}, 174, 179, 175}, {kRotateLeft, {25, 23}, 176, 177, 178},
    {kRotateRight, {25, 23}, 180, 181, 182}, {kPrint, {23, 23}, 185, 186, 0},
    {kMark, {23, 23}, 187, 188, 189},        {kLock, {23, 23}, 190, 191, 192},
    {kDelete, {23, 23}, 193, 194, 195},      {kLoupeSmaller, {16, 23}, 201, 202, 203},
    {kLoupeLarger, {16, 23}, 204, 205, 206}, {kWriteSettings, {31, 30}, 160, 162, 161},
    {kSavePicture, {31, 30}, 153, 155, 154},
};

// The mark and lock buttons of a marked or locked file stay down (their pushed
// face), so each button shows which way it will turn its state.
void ShowButtonDown(CButtonBase& button, int id, BOOL down)
{
    // Only the matching entry is applied; a button not in the table keeps its face.
    for (const IconLook& look : kIconButtons) {
        if (look.id != id)
            continue;
        // The normal icon is swapped for the pushed one; the control's checked state is not used.
        button.SetIcon(down ? look.pushed : look.normal);
        if (button.m_hWnd)
            button.Invalidate();
    }
}

} // namespace

// The dialog template is registered once per process, whichever review view is made first.
CReviewFormView::CReviewFormView() : CFormViewBase(kTemplate)
{
    RegisterTemplate();
}

CReviewFormView::~CReviewFormView()
{
    // The combo is emptied if its window still exists, and the owned preset copies are dropped.
    ClearPresetCombo();
    // The job's pictures and handle go with the control.
}

void CReviewFormView::RegisterTemplate()
{
    static std::once_flag once;
    // call_once keeps the template from being registered twice when several review views are
    // built, even from different threads.
    std::call_once(once, [] { platform::RegisterDialogTemplate(ReviewViewTemplate()); });
}

CReviewFrame* CReviewFormView::Frame() const
{
    // Null when the parent frame is not a review frame or there is no frame; every caller checks
    // for that.
    return dynamic_cast<CReviewFrame*>(GetParentFrame());
}

ReviewViewServices& CReviewFormView::Services() const
{
    CReviewFrame* frame = Frame();
    // Without a review frame the application's services are used, so texts and presets still
    // resolve.
    return frame ? frame->Services() : ApplicationReviewServices();
}

bool CReviewFormView::IsRaw() const
{
    CReviewFrame* frame = Frame();
    return frame && frame->GetFileType() == kRawFileType;
}

FString CReviewFormView::GetImagePath() const
{
    CReviewFrame* frame = Frame();
    return frame ? frame->GetImagePath() : FString();
}

// ---- Creation and set-up ---------------------------------------------------------------

int CReviewFormView::OnCreate(LPCREATESTRUCT cs)
{
    if (CFormViewBase::OnCreate(cs) == -1)
        return -1;
    // Made here, before any message can reach the handlers that use m_Develop. Services() is
    // looked up once, at creation, and passed by pointer.
    m_Develop = std::make_unique<ReviewDevelopControl>(this, this, &Services());
    m_Pane.SetNotifyWnd(this);
    if (!m_Pane.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kPaneId))
        return -1;
    // Mouse events on the pane come back as WM_APP_IMAGE_MOUSE and are handled by OnImageMouse.
    m_Pane.SetNotifyMessage(WM_APP_IMAGE_MOUSE);
    m_Pane.SetPostNotify(FALSE);
    m_Pane.ShowWindow(SW_SHOW);
    return 0;
}

void CReviewFormView::DoDataExchange(CDataExchange* dx)
{
    CFormViewBase::DoDataExchange(dx);
    // Binds each template control id to its member, so the members are usable once this exchange
    // has run.
    DDX_Control(dx, kSave, m_SaveButton);
    DDX_Control(dx, kFit, m_FitButton);
    DDX_Control(dx, kAdjustPalette, m_AdjustPaletteButton);
    DDX_Control(dx, kZoomOut, m_ZoomOutButton);
    DDX_Control(dx, kZoomIn, m_ZoomInButton);
    DDX_Control(dx, kPrevious, m_PrevButton);
    DDX_Control(dx, kNext, m_NextButton);
    DDX_Control(dx, kInfoPalette, m_InfoPaletteButton);
    DDX_Control(dx, kRotateLeft, m_RotateLeftButton);
    DDX_Control(dx, kRotateRight, m_RotateRightButton);
    DDX_Control(dx, kPrint, m_PrintButton);
    DDX_Control(dx, kMark, m_MarkButton);
    DDX_Control(dx, kLock, m_LockButton);
    DDX_Control(dx, kDelete, m_DeleteButton);
    DDX_Control(dx, kLoupeSmaller, m_LoupeSmallerButton);
    DDX_Control(dx, kLoupeLarger, m_LoupeLargerButton);
    DDX_Control(dx, kWriteSettings, m_WriteSettingsButton);
    DDX_Control(dx, kSavePicture, m_SavePictureButton);
    DDX_Control(dx, kLoupe, m_LoupeButton);
    DDX_Control(dx, kZoomLabel, m_ZoomLabel);
    DDX_Control(dx, kPositionLabel, m_PositionLabel);
    DDX_Control(dx, kLoupeLabel, m_LoupeLabel);
    for (std::size_t i = 0; i < m_Separators.size(); ++i)
        DDX_Control(dx, kSeparators[i], m_Separators[i]);
    for (std::size_t i = 0; i < m_SlotLabels.size(); ++i)
        DDX_Control(dx, kSlotLabels[i], m_SlotLabels[i]);
    DDX_Control(dx, kInfoLine, m_InfoLine);
    DDX_Control(dx, kMarkIndicator, m_MarkIndicator);
    DDX_Control(dx, kLockIndicator, m_LockIndicator);
    DDX_Control(dx, kProgress, m_Progress);
    DDX_Control(dx, kSlotBar, m_SlotBar);
    DDX_Control(dx, kPresetList, m_PresetCombo);
}

void CReviewFormView::OnInitialUpdate()
{
    CFormViewBase::OnInitialUpdate();
    // Runs only once; a later initial update keeps the controls and the preset list as they are.
    if (m_bInitialized)
        return;
    SetUpControls();
    std::vector<std::unique_ptr<CKVR_FilterData>> presets;
    // The preset list is filled from the services' copies, and FillPresetCombo puts the user
    // setting first.
    Services().CopyPresets(&presets);
    FillPresetCombo(std::move(presets));
    if (CReviewFrame* frame = Frame()) {
        CET_FilterData custom;
        frame->GetCustomSettings(&custom);
        // The combo shows the frame's custom setting name. It selects the preset with that name
        // when there is one, and otherwise selects nothing (-1).
        m_PresetCombo.SetText(std::u16string(custom.m_strName.View()));
        m_PresetCombo.SetCurSel(FindPreset(custom.m_strName));
    }
    m_Progress.SetRange32(0, 100);
    {
        CClientDC dc(this);
        // Text button widths are measured in a client DC before layout, because ReviewViewLayout
        // places controls by them.
        m_ButtonWidths = ReviewTextButtonWidthsFor(m_SaveButton.CalcTextSize(&dc).cx, m_FitButton.CalcTextSize(&dc).cx,
                                                   m_AdjustPaletteButton.CalcTextSize(&dc).cx);
    }
    // Set before LayoutControls, which does nothing while this is FALSE.
    m_bInitialized = TRUE;
    LayoutControls();
}

void CReviewFormView::SetUpControls()
{
    m_SaveButton.SetStringId(2001, kButtonFormat);
    m_FitButton.SetStringId(2003, kButtonFormat);
    m_AdjustPaletteButton.SetStringId(2010, kButtonFormat);
    // Each template button found in kIconButtons gets its size and faces. A missing control, or
    // one that is not a CButtonBase, is skipped.
    for (const IconLook& look : kIconButtons) {
        auto* button = dynamic_cast<CButtonBase*>(GetDlgItem(look.id));
        if (!button)
            continue;
        button->SetIconSize(look.size.cx, look.size.cy);
        button->SetIcon(look.normal);
        button->SetPushedIcon(look.pushed);
        if (look.disabled)
            button->SetDisabledIcon(look.disabled);
    }
    // The loupe button shows its checked face while the loupe is on.
    m_LoupeButton.SetIconSize(23, 23);
    m_LoupeButton.SetIcon(207);
    m_LoupeButton.SetPushedIcon(207);
    m_LoupeButton.SetCheckedIcon(208);
    m_LoupeButton.SetCheckedPushedIcon(208);
    for (CGroupeBoxBase* label : {&m_ZoomLabel, &m_PositionLabel, &m_LoupeLabel}) {
        label->SetRoundCorners(0);
        label->SetColors(kLabelFrame, kLabelFill);
    }
    m_ZoomLabel.SetStringId(2004, kButtonFormat, FALSE);
    m_PositionLabel.SetStringId(2002, kPositionFormat, FALSE);
    m_LoupeLabel.SetStringId(2005, kButtonFormat, FALSE);
    for (CGroupeBoxBase& line : m_Separators) {
        line.SetRoundCorners(0);
        line.SetColors(kBlack, kBlack);
    }
    m_SlotLabels[0].SetStringId(2006, kLabelFormat, FALSE);
    m_SlotLabels[1].SetStringId(2008, kButtonFormat, FALSE);
    m_SlotLabels[2].SetStringId(2009, kThirdLabelFormat, FALSE);
    m_InfoLine.SetStringId(2011, kInfoLineFormat, FALSE);
    m_InfoLine.SetText(u"", FALSE);
    m_MarkIndicator.SetIconSize(16, 16);
    m_MarkIndicator.SetIcon(233);
    m_LockIndicator.SetIconSize(16, 16);
    m_LockIndicator.SetIcon(235);
    m_MarkIndicator.ShowWindow(SW_HIDE);
    m_LockIndicator.ShowWindow(SW_HIDE);
    m_PresetCombo.SetTextStyleById(102);
    m_PresetCombo.SetTextColorById(103);
    if (CWnd* unused = GetDlgItem(kUnused))
        unused->ShowWindow(SW_HIDE);
    // Disabled until the first result.
    EnableButton(kZoomOut, FALSE);
    EnableButton(kZoomIn, FALSE);
    m_ZoomLabel.SetText(u"", FALSE);
    UpdateLoupeLabel();
    // Applies the starting loupe state to the pane, the button and the label. The loupe size
    // buttons are enabled only while the loupe is on.
    SetLoupe(m_bLoupeOn, m_nLoupeStep);
    // Buttons whose action the frame does not offer stay disabled.
    for (int id : {kSave, kInfoPalette, kRotateLeft, kRotateRight, kPrint, kMark, kLock, kDelete})
        EnableButton(id, TRUE);
    // The write-settings and save-picture buttons start disabled.
    EnableFileButtons(FALSE);
}

void CReviewFormView::EnableButton(int id, BOOL on)
{
    CWnd* button = GetDlgItem(id);
    if (!button)
        return;
    CReviewFrame* frame = Frame();
    // Without a frame any button may be enabled; with one, only commands it offers. So enabling
    // here never turns on a button whose command the frame does not offer.
    const bool offered = !frame || frame->OffersCommand(static_cast<UINT>(id));
    button->EnableWindow(on && offered ? TRUE : FALSE);
}

// ---- Layout and painting ---------------------------------------------------------------

void CReviewFormView::LayoutControls()
{
    if (!m_bInitialized)
        return;
    // Raw files show the write-settings button and the preset list; other files show the
    // save-picture button instead, and the first slot label takes a different text.
    const bool raw = IsRaw();
    CRect client;
    GetClientRect(client);
    m_WriteSettingsButton.ShowWindow(raw ? SW_SHOW : SW_HIDE);
    m_SavePictureButton.ShowWindow(raw ? SW_HIDE : SW_SHOW);
    m_SlotLabels[0].SetStringId(raw ? 2006 : 2007, kLabelFormat, FALSE);
    m_PresetCombo.ShowWindow(raw ? SW_SHOW : SW_HIDE);

    // The pane is moved with MoveOuter. Every other placed control is moved without repainting and
    // then invalidated.
    for (const ReviewViewPlace& place : ReviewViewLayout(client.Width(), client.Height(), raw, m_ButtonWidths)) {
        if (place.id == static_cast<int>(kPaneId)) {
            if (m_Pane.m_hWnd)
                m_Pane.MoveOuter(place.rect);
            continue;
        }
        if (CWnd* control = GetDlgItem(place.id)) {
            control->MoveWindow(place.rect, FALSE);
            control->Invalidate();
        }
    }
    // The label strip from x 502 to the third slot label's right edge is repainted. When that
    // label has no window, the right edge stays at 502 and the rectangle is empty.
    const CRect labels = m_SlotLabels[2].m_hWnd ? [this] {
    CRect r;
    m_SlotLabels[2].GetWindowRect(r);
    ScreenToClient(r);
    return r;
  }()
                                               : CRect();
    InvalidateRect(CRect(502, 5, std::max<int>(502, labels.right), 60));
    // The zoom label is filled only once an image is ready, but the frame is told the visible area
    // either way.
    if (IsImageReady())
        UpdateZoomLabel();
    ReportVisibleArea();
}

BOOL CReviewFormView::OnEraseBkgnd(CDC* dc)
{
    // The pane's area is clipped out, so the form's background erase does not paint over the
    // picture.
    if (m_Pane.m_hWnd) {
        CRect pane;
        m_Pane.GetWindowRect(pane);
        ScreenToClient(pane);
        dc->ExcludeClipRect(pane);
    }
    return CFormViewBase::OnEraseBkgnd(dc);
}

void CReviewFormView::OnSize(UINT type, int cx, int cy)
{
    // The zoom is read before the resize so that a change can be detected. A raw image is
    // developed again only when the resize changed the pane's zoom. The timer restarts on each
    // size message, so a drag develops once, kResizeQuietMs after the last size change.
    const double zoom = m_Pane.GetZoom();
    CFormViewBase::OnSize(type, cx, cy);
    if (IsRaw() && std::abs(m_Pane.GetZoom() - zoom) > 1e-6) {
        KillTimer(kResizeTimer);
        SetTimer(kResizeTimer, kResizeQuietMs);
    }
}

void CReviewFormView::OnTimer(UINT_PTR id)
{
    if (id == kResizeTimer) {
        KillTimer(kResizeTimer);
        // No new development is started while the control already holds a parked request.
        if (!m_Develop->HasParkedRequest())
            m_Develop->DevelopAgain();
    }
    CFormViewBase::OnTimer(id);
}

BOOL CReviewFormView::DestroyWindow()
{
    // The resize timer is killed so that no development starts during teardown.
    KillTimer(kResizeTimer);
    // A worker still running would write into the job this view owns.
    if (m_Develop && m_Develop->IsWorkerRunning())
        m_Develop->StopWorker(TRUE);
    return CFormViewBase::DestroyWindow();
}

FIntSize CReviewFormView::GetPaneClientSize()
{
    CRect client;
    if (m_Pane.m_hWnd)
        m_Pane.GetClientRect(client);
    return FIntSize(client.Width(), client.Height());
}

void CReviewFormView::ReportVisibleArea()
{
    CReviewFrame* frame = Frame();
    if (!frame || !m_Pane.m_hWnd)
        return;
    CRect client;
    m_Pane.GetClientRect(client);
    // Tells the frame which part of the image the pane shows: the pane's client rectangle mapped
    // into image coordinates.
    frame->SetVisibleRect(
        m_Pane.ClientRectToImage(FDoubleRect(client.left, client.top, client.right, client.bottom), TRUE));
}

// ---- View settings ---------------------------------------------------------------------

BOOL CReviewFormView::GetLoupe(int* step) const
{
    if (step)
        *step = m_nLoupeStep;
    return m_bLoupeOn;
}

void CReviewFormView::GetImagePosition(int* index, int* count) const
{
    if (index)
        *index = m_nImageIndex;
    if (count)
        *count = m_nImageCount;
}

BOOL CReviewFormView::GetClipWarning(int* channel, BYTE* shadow, BYTE* highlight) const
{
    // Each out-parameter may be null and is filled only when given; the same holds for the other
    // getters here.
    if (channel)
        *channel = m_nWarnChannel;
    if (shadow)
        *shadow = m_nWarnShadow;
    if (highlight)
        *highlight = m_nWarnHighlight;
    return m_bWarnOn;
}

void CReviewFormView::SetLoupe(BOOL on, int step)
{
    // Turning the loupe off keeps the last step, so ShowLoupe(TRUE) returns to it. A step is
    // clamped to 1 to 8, so 12 becomes 8.
    m_bLoupeOn = on ? TRUE : FALSE;
    if (m_bLoupeOn)
        m_nLoupeStep = std::clamp(step, 1, kMaxLoupeStep);
    m_Pane.SetLoupe(m_bLoupeOn, m_nLoupeStep);
    if (m_LoupeButton.m_hWnd)
        m_LoupeButton.SetCheck(m_bLoupeOn ? 1 : 0);
    UpdateLoupeLabel();
    EnableButton(kLoupeSmaller, m_bLoupeOn);
    EnableButton(kLoupeLarger, m_bLoupeOn);
}

void CReviewFormView::ShowLoupe(BOOL on)
{
    SetLoupe(on, m_nLoupeStep);
}

void CReviewFormView::SetLoupeArea(int code)
{
    m_nLoupeArea = code;
    m_Pane.SetLoupeArea(code);
}

void CReviewFormView::ShowRuler(BOOL on)
{
    // Compared as booleans, so any non-zero on matches a stored TRUE and a repeated call changes
    // nothing.
    if (!on == !m_bRulerOn)
        return;
    m_bRulerOn = on ? TRUE : FALSE;
    // The pane's second flag is TRUE while no image is ready.
    m_Pane.SetRuler(m_bRulerOn, IsImageReady() ? FALSE : TRUE);
    if (IsImageReady())
        UpdateZoomLabel();
    ReportVisibleArea();
}

void CReviewFormView::SetZoomIndex(int index)
{
    m_Pane.SetZoomIndex(index);
    if (IsImageReady())
        UpdateZoomLabel();
    ReportVisibleArea();
}

void CReviewFormView::SetGrayPointMode(BOOL on)
{
    m_bGrayPointMode = on ? TRUE : FALSE;
    m_Pane.SetGrayPointMode(m_bGrayPointMode);
}

void CReviewFormView::SetClipWarning(BOOL on, int channel, BYTE shadow, BYTE highlight)
{
    m_bWarnOn = on ? TRUE : FALSE;
    m_nWarnChannel = channel;
    m_nWarnShadow = shadow;
    m_nWarnHighlight = highlight;
    // The picture is redrawn at once only when a valid picture is shown and no worker is running.
    if (m_Pane.GetPicture().IsValid() && !m_Develop->IsWorkerRunning())
        ShowResult();
}

void CReviewFormView::SetLocked(BOOL on)
{
    m_LockIndicator.ShowWindow(on ? SW_SHOW : SW_HIDE);
    ShowButtonDown(m_LockButton, kLock, on);
    // The delete button follows the lock: it is disabled while the file is locked.
    EnableButton(kDelete, on ? FALSE : TRUE);
}

void CReviewFormView::SetMarked(BOOL on)
{
    m_MarkIndicator.ShowWindow(on ? SW_SHOW : SW_HIDE);
    ShowButtonDown(m_MarkButton, kMark, on);
}

void CReviewFormView::SetImagePosition(int index, int count)
{
    m_nImageIndex = index;
    m_nImageCount = count;
    UpdateImagePosition();
}

void CReviewFormView::EnableFileButtons(BOOL enable)
{
    m_bFileButtonsOn = enable ? TRUE : FALSE;
    EnableButton(kWriteSettings, m_bFileButtonsOn);
    EnableButton(kSavePicture, m_bFileButtonsOn);
}

void CReviewFormView::SetProgress(int percent)
{
    if (m_Progress.m_hWnd)
        m_Progress.SetPos(percent >= 0 && percent <= 99 ? percent : 0);
}

void CReviewFormView::DiscardProgressMessages()
{
    MSG msg;
    // Removes every queued WM_APP_DEVELOP_PROGRESS for this window without handling it, so the bar
    // keeps its current position.
    while (::PeekMessage(&msg, m_hWnd, WM_APP_DEVELOP_PROGRESS, WM_APP_DEVELOP_PROGRESS, PM_REMOVE)) {
    }
}

void CReviewFormView::ScrollToRect(const FDoubleRect& fractions)
{
    m_Pane.ScrollToRelativeRect(fractions);
}

// ---- Zoom, loupe and position labels -----------------------------------------------------

void CReviewFormView::Zoom(int step)
{
    const double before = m_Pane.GetZoom();
    m_Pane.StepZoom(step);
    if (IsImageReady())
        UpdateZoomLabel();
    ReportVisibleArea();
    const double after = m_Pane.GetZoom();
    // A full-size development serves every zoom of 100 % and above.
    if (before >= 0.999999 && after >= 0.999999)
        return;
    // Any other change redevelops a raw image at the new zoom, unless a request is already parked.
    // For example, going from 100 % to 200 % develops nothing, while going from 50 % to 100 %
    // develops again.
    if (IsRaw() && !m_Develop->HasParkedRequest())
        m_Develop->DevelopAgain();
}

void CReviewFormView::UpdateZoomLabel()
{
    const double percent = m_Pane.GetZoom() * 100.0;
    char text[32];
    // Zooms of 100 % and above show no decimals (200 %); smaller ones show one decimal (33.3 %).
    std::snprintf(text, sizeof text, m_Pane.GetZoom() >= 1.0 ? "%.0f %%" : "%.1f %%", percent);
    m_ZoomLabel.SetText(Ascii(text), TRUE);
    // The zoom buttons are enabled only when the label is filled, and that needs a ready image.
    EnableButton(kZoomOut, TRUE);
    EnableButton(kZoomIn, TRUE);
}

void CReviewFormView::UpdateLoupeLabel()
{
    if (!m_LoupeLabel.m_hWnd)
        return;
    // A step of 3 shows "300 %".
    m_LoupeLabel.SetText(Ascii((std::to_string(m_nLoupeStep * 100) + " %").c_str()), TRUE);
}

void CReviewFormView::UpdateImagePosition()
{
    // The position is shown one-based: index 0 of 12 images fills the text's %d slots with 1 and
    // 12.
    m_PositionLabel.SetText(FormatNumbers(Services().Text(kPositionTextId), {m_nImageIndex + 1, m_nImageCount}), TRUE);
    // Previous and next are both disabled with one image or none. Previous is also disabled at the
    // first image, and next at the last.
    const bool single = m_nImageCount <= 1;
    EnableButton(kPrevious, !single && m_nImageIndex > 0);
    EnableButton(kNext, !single && m_nImageIndex + 1 < m_nImageCount);
}

void CReviewFormView::UpdateInfoText(const CTLM_ThumbnailData* record)
{
    if (!m_InfoLine.m_hWnd)
        return;
    // A null record clears the line.
    if (!record) {
        m_InfoLine.SetText(u"", TRUE);
        return;
    }
    ReviewViewServices& services = Services();
    // ReviewInfoLine looks its texts up in the services' table through the lambda.
    m_InfoLine.SetText(ReviewInfoLine(std::u16string(record->m_FileName.View()), record->m_Exif, record->m_FileSize,
                                      [&services](int id) { return services.Text(id); }),
                       TRUE);
}

void CReviewFormView::ShowShootingInfo(const CTLM_ThumbnailData* record)
{
    // A null record is ignored here, whereas UpdateInfoText would clear the line.
    if (!record)
        return;
    UpdateInfoText(record);
    SetMarked(record->m_Exif.IsMarked() ? TRUE : FALSE);
    // The mark button is enabled only when the record allows marking and the frame offers the
    // command.
    EnableButton(ReviewView::kMark, record->m_Exif.CanMark() ? TRUE : FALSE);
}

// ---- The settings choice ---------------------------------------------------------------

void CReviewFormView::ShowSettingSelection(int slot, const FString& name)
{
    // Maps slots to slot-bar buttons: slot 1 to the first, 2 to the second, 3 and 4 to the third.
    // Slot 0, and numbers that IsSlotNumber rejects, leave the bar as it is.
    static constexpr int kPositions[] = {-1, 0, 1, 2, 2};
    const int position = CFilterDataSlots::IsSlotNumber(slot) ? kPositions[slot] : -1;
    if (position >= 0 && m_SlotBar.m_hWnd)
        m_SlotBar.SetCurSel(position);
    FString shown = name;
    // For the as-shot and automatic slots, the combo shows the frame's custom setting name instead
    // of the given name.
    if (slot == CFilterDataSlots::kAsShot || slot == CFilterDataSlots::kAuto) {
        if (CReviewFrame* frame = Frame()) {
            CET_FilterData custom;
            frame->GetCustomSettings(&custom);
            shown = custom.m_strName;
        }
    }
    if (!m_PresetCombo.m_hWnd)
        return;
    // The combo is enabled only while the bar's third button is selected, as read back from the
    // bar rather than from the slot.
    m_PresetCombo.EnableAndRedraw(m_SlotBar.GetCurSel() == 2 ? TRUE : FALSE);
    // A name that matches no preset leaves the combo unselected, but the name is still shown as
    // its text.
    m_PresetCombo.SetCurSel(FindPreset(shown));
    m_PresetCombo.SetText(std::u16string(shown.View()));
    m_PresetCombo.Invalidate();
}

LRESULT CReviewFormView::OnRadioBarClicked(WPARAM id, LPARAM data)
{
    CReviewFrame* frame = Frame();
    if (static_cast<int>(id) != kSlotBar || !frame)
        return 0;
    const int button = static_cast<int>(data);
    // Buttons 0 and 1 select slots 1 and 2 directly.
    if (button == 0 || button == 1) {
        frame->SelectSlot(button + 1, nullptr, TRUE);
        return 0;
    }
    if (button != 2)
        return 0;
    // The third button applies the preset selected in the combo. With no selection, the frame's
    // current custom settings are selected again.
    const int selected = m_PresetCombo.GetCurSel();
    if (selected >= 0 && selected < static_cast<int>(m_Presets.size())) {
        ChoosePreset(*m_Presets[static_cast<std::size_t>(selected)]);
        return 0;
    }
    // GetSlotSettings gives a new record that is freed here after SelectSlot has used it.
    std::unique_ptr<CET_FilterData> custom(frame->GetSlotSettings(CFilterDataSlots::kCustom));
    frame->SelectSlot(CFilterDataSlots::kCustom, custom.get(), TRUE);
    return 0;
}

void CReviewFormView::OnSettingComboChanged()
{
    const int selected = m_PresetCombo.GetCurSel();
    if (selected < 0 || selected >= static_cast<int>(m_Presets.size()))
        return;
    ChoosePreset(*m_Presets[static_cast<std::size_t>(selected)]);
}

void CReviewFormView::ChoosePreset(const CKVR_FilterData& preset)
{
    CReviewFrame* frame = Frame();
    if (!frame)
        return;
    // The user setting keeps the custom settings as they are.
    if (std::u16string(preset.m_strName.View()) == Services().Text(kUserSettingTextId)) {
        frame->SelectSlot(CFilterDataSlots::kUser, nullptr, TRUE);
        return;
    }
    // A preset never changes the white balance, colour mode or noise
    // reduction: those are written into the raw file itself, and a preset
    // saved from another file carries that file's. The image keeps its own.
    CKVR_FilterData chosen(preset);
    const std::unique_ptr<CET_FilterData> asShotSlot(frame->GetSlotSettings(CFilterDataSlots::kAsShot));
    // The file's choices are taken only for raw images whose as-shot settings are a
    // CKVR_FilterData; otherwise the preset is used whole.
    if (const auto* asShot = dynamic_cast<const CKVR_FilterData*>(asShotSlot.get()); asShot && IsRaw())
        chosen.TakeFileChoices(*asShot);
    frame->SelectSlot(CFilterDataSlots::kCustom, &chosen, TRUE);
}

void CReviewFormView::ClearPresetCombo()
{
    if (m_PresetCombo.m_hWnd)
        m_PresetCombo.ResetContent();
    // Owned copies are dropped even when the combo's window is already gone, as happens in the
    // destructor.
    m_Presets.clear();
}

void CReviewFormView::FillPresetCombo(std::vector<std::unique_ptr<CKVR_FilterData>> presets)
{
    ClearPresetCombo();
    // The user setting is always entry 0, reset to defaults and named from the table. Null presets
    // are skipped for both the combo and m_Presets, so their positions line up.
    auto user = std::make_unique<CKVR_FilterData>();
    user->Reset();
    user->m_strName = FString(Services().Text(kUserSettingTextId));
    presets.insert(presets.begin(), std::move(user));
    for (auto& preset : presets) {
        if (!preset)
            continue;
        m_PresetCombo.AddString(std::u16string(preset->m_strName.View()).c_str());
        m_Presets.push_back(std::move(preset));
    }
}

int CReviewFormView::FindPreset(const FString& name) const
{
    for (std::size_t i = 0; i < m_Presets.size(); ++i) {
        // The first preset with that name wins; -1 when none matches.
        if (m_Presets[i]->m_strName == name)
            return static_cast<int>(i);
    }
    return -1;
}

void CReviewFormView::OnPresetAdded(const CKVR_FilterData* preset, BOOL reselect)
{
    if (!preset)
        return;
    // The preset is copied, so the caller keeps its own record.
    auto copy = std::make_unique<CKVR_FilterData>();
    copy->CopyFrom(preset);
    m_PresetCombo.AddString(std::u16string(copy->m_strName.View()).c_str());
    m_Presets.push_back(std::move(copy));
    if (reselect) {
        if (CReviewFrame* frame = Frame())
            ShowSettingSelection(frame->GetCurrentSlot(), preset->m_strName);
    }
}

void CReviewFormView::OnPresetRemoved(const CKVR_FilterData* preset, BOOL reselect)
{
    if (!preset)
        return;
    // Removed by name. A name not in the list changes nothing, but the selection is still shown
    // again when reselect is set.
    const int index = FindPreset(preset->m_strName);
    if (index >= 0) {
        m_PresetCombo.DeleteString(static_cast<UINT>(index));
        m_Presets.erase(m_Presets.begin() + index);
    }
    CReviewFrame* frame = Frame();
    if (reselect && frame) {
        std::unique_ptr<CET_FilterData> current(frame->GetSlotSettings(CFilterDataSlots::kCustom));
        ShowSettingSelection(frame->GetCurrentSlot(), current ? current->m_strName : FString());
    }
}

void CReviewFormView::OnPresetReplaced(const CKVR_FilterData* preset, BOOL reselect)
{
    if (!preset)
        return;
    const int index = FindPreset(preset->m_strName);
    if (index < 0)
        return;
    // Checked before the copy: whether the combo currently shows this preset's name.
    const bool wasShown = m_PresetCombo.GetText() == std::u16string(preset->m_strName.View());
    m_Presets[static_cast<std::size_t>(index)]->CopyFrom(preset);
    if (reselect) {
        if (CReviewFrame* frame = Frame())
            ShowSettingSelection(frame->GetCurrentSlot(), preset->m_strName);
    } else if (wasShown) {
        // Without reselect, a shown preset that was replaced is labelled with the custom-setting
        // text instead of its name.
        m_PresetCombo.SetText(Services().Text(kCustomSettingTextId));
    }
}

// ---- Mouse -------------------------------------------------------------------------------

BOOL CReviewFormView::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    if (!IsImageReady())
        return FALSE;
    // Only the modifier keys and mouse buttons count. A plain wheel scrolls, Ctrl with the wheel
    // zooms, and any other combination does nothing here.
    const UINT keys = flags & (MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
    if (keys == 0) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        if (m_Pane.GetScrollInfo(SB_VERT, &info, SIF_ALL)) {
            // Each wheel message moves a sixteenth of the page, at least one unit: a page of 800
            // moves 50, and the position never goes below 0.
            const int step = std::max<int>(1, static_cast<int>(info.nPage) / 16);
            const int position = info.nPos + (delta < 0 ? step : -step);
            m_Pane.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(std::max(0, position))), 0);
        }
    } else if (keys == MK_CONTROL) {
        // Turning the wheel towards the user zooms out, as the Zoom Out button does (step 4);
        // turning it away zooms in (step 3).
        Zoom(delta < 0 ? 4 : 3);
    }
    // The base handler runs after every case.
    return CFormViewBase::OnMouseWheel(flags, delta, point);
}

LRESULT CReviewFormView::OnImageMouse(WPARAM message, LPARAM data)
{
    const auto* record = reinterpret_cast<const CET_ImageWndMsgData*>(data);
    CReviewFrame* frame = Frame();
    if (!record || !frame)
        return 0;
    switch (message) {
    case WM_MOUSEMOVE:
        // While the pane is panning, the frame follows the visible area on every move.
        if (m_Pane.IsPanning())
            frame->SetVisibleRect(record->m_VisibleRect);
        break;
    case WM_LBUTTONDOWN:
        if (!IsCancelled() && m_bGrayPointMode && record->m_VisibleRect.Contains(record->m_ImagePoint)) {
            PickGreyPoint(*record);
        }
        break;
    case WM_RBUTTONUP:
        ShowContextMenu(record->m_Point);
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // Scrolling changes the visible area, and the frame is told of it.
        ReportVisibleArea();
        break;
    default:
        break;
    }
    return 0;
}

void CReviewFormView::ShowContextMenu(CPoint client)
{
    CReviewFrame* frame = Frame();
    CMenu menu;
    if (!frame || !menu.LoadMenu(IDR_REVIEWPOPUP))
        return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup)
        return;
    ReviewViewServices& services = Services();
    // Items beyond the text table, and table entries beyond the items, are left as they are.
    for (UINT position = 0; position < popup->GetMenuItemCount() && position < std::size(kPopupTexts); ++position) {
        const std::u16string text = services.Text(kPopupTexts[position]);
        if (CMenu* sizes = popup->GetSubMenu(static_cast<int>(position))) {
            for (UINT i = 0; i < sizes->GetMenuItemCount() && i < std::size(kPopupLoupeTexts); ++i) {
                const UINT id = sizes->GetMenuItemID(static_cast<int>(i));
                // Each submenu item gets its loupe text in order and keeps its command id.
                sizes->ModifyMenu(i, MF_BYPOSITION | MF_STRING, id, services.Text(kPopupLoupeTexts[i]).c_str());
            }
            // An item that has a submenu is modified as a popup, so the submenu stays attached.
            popup->ModifyMenu(position, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sizes->GetSafeHmenu()),
                              text.c_str());
        } else {
            popup->ModifyMenu(position, MF_BYPOSITION | MF_STRING, popup->GetMenuItemID(static_cast<int>(position)),
                              text.c_str());
        }
    }
    CPoint screen = client;
    m_Pane.ClientToScreen(&screen);
    // The point is converted from pane client to screen coordinates. The menu's commands go to the
    // frame, not to this view.
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, frame);
}

// ---- Buttons -----------------------------------------------------------------------------

void CReviewFormView::OnButton(UINT id)
{
    CReviewFrame* frame = Frame();
    if (!frame)
        return;
    switch (static_cast<int>(id)) {
    case kSave:
    case kSavePicture:
        frame->SaveImage();
        break;
    case kInfoPalette:
        frame->ToggleInfoPalette();
        break;
    case kAdjustPalette:
        frame->ToggleAdjustPalette();
        break;
    case kRotateLeft:
        frame->RotateImage(FALSE);
        break;
    case kRotateRight:
        frame->RotateImage(TRUE);
        break;
    case kWriteSettings:
        frame->WriteSettingsToFile();
        break;
    case kPrint:
        frame->PrintImage();
        break;
    case kMark:
        frame->ToggleMark();
        break;
    case kLock:
        frame->ToggleLock();
        break;
    case kDelete:
        frame->DeleteImage();
        break;
    case kPrevious:
    case kNext:
        // Before another image is shown, the develop control is marked not ready, and the zoom
        // label and buttons are cleared until the next result.
        m_Develop->SetReady(FALSE);
        m_ZoomLabel.SetText(u"", TRUE);
        EnableButton(kZoomOut, FALSE);
        EnableButton(kZoomIn, FALSE);
        if (static_cast<int>(id) == kPrevious) {
            frame->ShowPrevImage();
        } else {
            frame->ShowNextImage();
        }
        break;
    case kFit:
        Zoom(1);
        break;
    case kZoomOut:
        Zoom(4);
        break;
    case kZoomIn:
        Zoom(3);
        break;
    case kLoupe:
        ShowLoupe(!m_bLoupeOn);
        break;
    case kLoupeSmaller:
        // The loupe size buttons act only while the loupe is on, and they stop at 1 and at
        // kMaxLoupeStep.
        if (m_bLoupeOn && m_nLoupeStep > 1)
            SetLoupe(TRUE, m_nLoupeStep - 1);
        break;
    case kLoupeLarger:
        if (m_bLoupeOn && m_nLoupeStep < kMaxLoupeStep)
            SetLoupe(TRUE, m_nLoupeStep + 1);
        break;
    default:
        break;
    }
}

// ---- Developing ----------------------------------------------------------------------------

void CReviewFormView::StartDevelop(int slot, CFilterDataSlots* slots)
{
    // Forwarded to the develop control, which holds the job's pictures and handle.
    m_Develop->StartDevelop(slot, slots);
}

BOOL CReviewFormView::StopWorker(BOOL force)
{
    return m_Develop->StopWorker(force);
}

BOOL CReviewFormView::IsClosePending()
{
    CReviewFrame* frame = Frame();
    return frame && frame->IsClosePending();
}

void CReviewFormView::PostCloseToFrame()
{
    // Posted rather than sent, so the frame handles the close after the current message has
    // finished.
    if (CReviewFrame* frame = Frame())
        frame->PostMessage(WM_CLOSE);
}

bool CReviewFormView::ShowsBusyPointer()
{
    // The busy pointer is shown while the services report file changes under way.
    return Services().AreFileChangesUnderWay() != FALSE;
}

BOOL CReviewFormView::IsColorManaged()
{
    CReviewFrame* frame = Frame();
    // FALSE when there is no frame.
    return frame && frame->IsColorManaged() ? TRUE : FALSE;
}
