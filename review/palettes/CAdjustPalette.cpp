/*
 * A single floating palette of adjustment panels that follows one review window at a time. Open
 * creates it once on the desktop and keeps it in s_pInstance; PostNcDestroy and the destructor
 * clear that pointer. The review window reports the active image, settings echoes, clip warnings,
 * the preview picture and the visible rectangle through WM_APP messages. The palette stores these
 * and refreshes the matching panels. The panels answer through the Send methods, which go either
 * to the followed frame (m_pFrame) or, for raw-file choices, to the main window with the current
 * path. The panels are stacked vertically, and the window scrolls when the stack is taller than
 * its screen's work area.
 */
#include "review/palettes/CAdjustPalette.h"

#include "review/palettes/CPaletteToolAdjust.h"
#include "review/palettes/CPaletteToolColMode.h"
#include "review/palettes/CPaletteToolColor.h"
#include "review/palettes/CPaletteToolHist.h"
#include "review/palettes/CPaletteToolNavi.h"
#include "review/palettes/CPaletteToolNoiseReduction.h"
#include "review/palettes/CPaletteToolSetting.h"
#include "review/palettes/CPaletteToolWB.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CAppSettings.h"
#include "shell/dialogs/DialogLayout.h"
#include "shell/facade/CKVR_FilterData.h"
#include "toolkit/controls/FramePlacement.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include <algorithm>
#include <mutex>

// Only one palette exists at a time; ForgetFrame and Close work on this pointer.
CAdjustPalette* CAdjustPalette::s_pInstance = nullptr;

namespace {

// The palette's name on the desktop (a task list, a window switcher): the
// caption of the review window's button that opens it.
constexpr int kTitleTextId = 2010;
// What the scroll bar's arrows scroll (a panel's title row) and a notch of
// the mouse wheel.
constexpr int kLineStep = 25;
constexpr int kWheelStep = 40;

void RegisterTemplate()
{
    // The template must be registered before Create uses kTemplate. call_once makes repeated
    // constructions harmless.
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.id = CAdjustPalette::kTemplate;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        t.exStyle = WS_EX_TOOLWINDOW;
        t.size = {161, 160};
        platform::RegisterDialogTemplate(t);
    });
}

} // namespace

BEGIN_MESSAGE_MAP(CAdjustPalette, CPaletteBase)
ON_MESSAGE(WM_APP_PREVIEW_SETTINGS, OnPreviewSettings)
ON_MESSAGE(WM_APP_SAVE_SETTINGS, OnSettingsSaved)
ON_MESSAGE(WM_APP_CLIP_WARNINGS, OnClipWarnings)
ON_MESSAGE(WM_APP_ACTIVE_IMAGE, OnActiveImage)
ON_MESSAGE(WM_APP_PREVIEW_BITMAP, OnPreviewBitmap)
ON_MESSAGE(WM_APP_VISIBLE_RECT, OnVisibleRect)
ON_MESSAGE(WM_APP_PRESET_ADDED, OnPresetAdded)
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CAdjustPalette::CAdjustPalette(IAdjustPaletteServices* services)
    : CPaletteBase(kTemplate, nullptr), m_pServices(services ? services : &ApplicationPaletteServices())
{
    RegisterTemplate();
}

CAdjustPalette::~CAdjustPalette()
{
    // The shared pointer is cleared only when it still points here, so deleting any other instance
    // leaves the open palette reachable.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

CAdjustPalette* CAdjustPalette::Open(IAdjustPaletteServices* services)
{
    // A second Open returns the existing palette and ignores its services argument. When Create
    // fails, the object is deleted and null is returned.
    if (!s_pInstance) {
        s_pInstance = new CAdjustPalette(services);
        if (!s_pInstance->Create(kTemplate, CWnd::FromHandle(GetDesktopWindow()))) {
            delete s_pInstance;
            s_pInstance = nullptr;
        }
    }
    return s_pInstance;
}

void CAdjustPalette::Close()
{
    if (!s_pInstance)
        return;
    // DestroyWindow first stores the panels' expanded bits and the window rectangle in the
    // settings.
    s_pInstance->DestroyWindow();
    // The window's end deletes the object and clears the pointer.
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CAdjustPalette::ForgetFrame(IAdjustPaletteFrame* frame)
{
    // A review window that goes away calls this. Afterwards SendToFrame finds no frame and sends
    // nothing.
    if (s_pInstance && frame && s_pInstance->m_pFrame == frame)
        s_pInstance->m_pFrame = nullptr;
}

void CAdjustPalette::PostNcDestroy()
{
    s_pInstance = nullptr;
    // The palette owns itself, so the object ends with its window.
    delete this;
}

CPaletteToolBase* CAdjustPalette::GetPanel(int index) const
{
    // Null for an index out of range, and also for a panel whose Create failed, since such a panel
    // is never moved into m_Panels.
    return index >= 0 && index < kPanelCount ? m_Panels[index].get() : nullptr;
}

void CAdjustPalette::GetClipWarnings(int* flag, int* type, BYTE* shadow, BYTE* highlight) const
{
    // Each output pointer may be null; only the non-null ones are filled.
    if (flag)
        *flag = m_bWarnings;
    if (type)
        *type = m_nHistType;
    if (shadow)
        *shadow = m_nShadow;
    if (highlight)
        *highlight = m_nHighlight;
}

BOOL CAdjustPalette::OnInitDialog()
{
    CPaletteBase::OnInitDialog();
    // The stored state is read before the panels are built, because bit i gives panel i its
    // expanded state.
    if (CAppSettings* settings = m_pServices->Settings()) {
        CAppSettingsLock lock(*settings);
        m_dwStoredState = settings->m_dwPaletteState;
    }
    SetWindowText(dialogs::TableText(kTitleTextId).c_str());
    // The panels are built in a local array so that only the ones created go into m_Panels. A
    // panel that fails to create is destroyed when this scope ends, and its slot stays null.
    std::array<std::unique_ptr<CPaletteToolBase>, kPanelCount> made;
    made[kPresetPanel] = std::make_unique<CPaletteToolSetting>(this);
    made[kTonePanel] = std::make_unique<CPaletteToolAdjust>(this);
    made[kWhiteBalancePanel] = std::make_unique<CPaletteToolWB>(this);
    made[kColorModePanel] = std::make_unique<CPaletteToolColMode>(this);
    made[kColorPanel] = std::make_unique<CPaletteToolColor>(this);
    made[kNoisePanel] = std::make_unique<CPaletteToolNoiseReduction>(this);
    made[kHistogramPanel] = std::make_unique<CPaletteToolHist>(this);
    made[kNavigatorPanel] = std::make_unique<CPaletteToolNavi>(this);
    for (int i = 0; i < kPanelCount; ++i) {
        std::unique_ptr<CPaletteToolBase>& panel = made[i];
        if (!panel)
            continue;
        panel->m_pOwner = this;
        if (!panel->Create(panel->m_nIDTemplate, this))
            continue;
        panel->ShowWindow(SW_SHOW);
        // For example, a stored state of 0b101 expands the panels at indices 0 and 2 and collapses
        // the rest.
        panel->SetExpand((m_dwStoredState & (1u << i)) != 0, FALSE);
        m_Panels[i] = std::move(panel);
    }
    m_ScrollBar.SetBarType(0);
    m_ScrollBar.SetTargetWnd(this);
    // The scroll bar is made without WS_VISIBLE and with a placeholder height; LayoutPanels sizes
    // it and shows it only when the stack scrolls.
    m_ScrollBar.Create(nullptr, u"", WS_CHILD, CRect(0, 0, kScrollBarWidth, 100), this, kScrollBarId);
    // The first layout sizes the window from the stack, so GetInitialRect places a window of the
    // right size.
    LayoutPanels();
    const CRect initial = GetInitialRect();
    SetWindowPos(nullptr, initial.left, initial.top, initial.Width(), initial.Height(), SWP_NOZORDER);
    // Its height for the screen it opens on.
    LayoutPanels();
    return TRUE;
}

void CAdjustPalette::LayoutPanels(const CPaletteToolBase* shown)
{
    // shown is a panel to keep in view after the layout, such as one just expanded. With null, the
    // current offset is kept, clamped to the new stack.
    const int width = StackPanels();
    // The window holds the stack (4 wider and 20 higher, or by the window
    // manager's frame where that is thicker) within the work area of its
    // screen; where it cannot, it is as tall as the work area and scrolls.
    CRect window, client;
    GetWindowRect(window);
    GetClientRect(client);
    // The frame is the caption and border size: the window's size minus its client size.
    const CSize frame(window.Width() - client.Width(), window.Height() - client.Height());
    // Example: with width 300, a stack of 900 and a frame of (8, 30), outer is (max(304, 308),
    // max(920, 930)) = (308, 930).
    CSize outer(std::max(width + 4, width + frame.cx), std::max(m_nStackHeight + 20, m_nStackHeight + frame.cy));
    const CRect work = WorkAreaOf(m_hWnd);
    // Continuing the example with a work area 800 high: 930 > 800, so outer.cy becomes 800, the
    // width grows by the scroll bar, and the view height is 800 - 30 = 770.
    const bool scrolls = outer.cy > work.Height();
    if (scrolls) {
        outer.cy = work.Height();
        outer.cx += kScrollBarWidth;
    }
    m_nViewHeight = outer.cy - frame.cy;
    m_nScroll = scrolls ? ScrollShowing(shown) : 0;
    m_ScrollBar.MoveWindow(CRect(outer.cx - frame.cx - kScrollBarWidth, 0, outer.cx - frame.cx, m_nViewHeight));
    m_ScrollBar.ShowWindow(scrolls ? SW_SHOW : SW_HIDE);
    // Each panel's controls are laid out again too, since a panel's size follows m_nFileType.
    PlacePanels(true);
    // Grown downwards; moved up only as far as the work area's bottom asks.
    const CRect placed = PlaceInside(window.TopLeft(), outer, work);
    // When PlaceInside keeps the top-left corner, only the size changes (SWP_NOMOVE).
    SetWindowPos(nullptr, placed.left, placed.top, placed.Width(), placed.Height(),
                 (placed.TopLeft() == window.TopLeft() ? SWP_NOMOVE : 0) | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Places each live panel directly below the previous one, at its size for the current file type.
// It returns the width of the last panel placed, and 0 when none is placed.
int CAdjustPalette::StackPanels()
{
    int width = 0;
    m_nStackHeight = 0;
    for (int i = 0; i < kPanelCount; ++i) {
        const std::unique_ptr<CPaletteToolBase>& panel = m_Panels[i];
        if (!panel || !panel->m_hWnd)
            continue;
        const CSize size = panel->GetPanelSize(m_nFileType);
        m_PanelPlaces[i] = CRect(0, m_nStackHeight, size.cx, m_nStackHeight + size.cy);
        width = size.cx;
        m_nStackHeight += size.cy;
    }
    return width;
}

// Example: with a view of 500, a scroll of 0 and a panel spanning 600 to 800, the bottom sits 300
// past the view, so the offset becomes 300; min(300, 600) keeps 300. A panel spanning 100 to 800
// would instead end at 100, putting its title row at the top.
int CAdjustPalette::ScrollShowing(const CPaletteToolBase* shown) const
{
    int offset = m_nScroll;
    for (int i = 0; i < kPanelCount; ++i) {
        if (!shown || m_Panels[i].get() != shown)
            continue;
        const CRect& place = m_PanelPlaces[i];
        if (place.bottom - offset > m_nViewHeight)
            offset = place.bottom - m_nViewHeight;
        offset = std::min<int>(offset, place.top); // the title row before the rest
    }
    // The offset lies between 0 and stack minus view; it is 0 when the stack fits.
    return std::clamp(offset, 0, std::max(0, m_nStackHeight - m_nViewHeight));
}

void CAdjustPalette::PlacePanels(bool layoutControls)
{
    for (int i = 0; i < kPanelCount; ++i) {
        const std::unique_ptr<CPaletteToolBase>& panel = m_Panels[i];
        if (!panel || !panel->m_hWnd)
            continue;
        CRect place = m_PanelPlaces[i];
        // Panels scrolled past the top get negative tops and are clipped by the palette's client
        // area.
        place.OffsetRect(0, -m_nScroll);
        panel->MoveWindow(place);
        if (layoutControls)
            panel->LayoutControls();
    }
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    info.nMin = 0;
    // Windows allows positions up to nMax - nPage + 1, here stack minus view, which is the same
    // limit ScrollPanelsTo clamps to.
    info.nMax = std::max(0, m_nStackHeight - 1);
    info.nPage = static_cast<UINT>(std::max(0, m_nViewHeight));
    info.nPos = m_nScroll;
    SetScrollInfo(SB_VERT, &info, FALSE);
    if (m_ScrollBar.m_hWnd) {
        // The palette's own bar mirrors these values from its target window, set in OnInitDialog.
        m_ScrollBar.UpdateFromTarget();
        m_ScrollBar.Invalidate(TRUE);
    }
}

void CAdjustPalette::ScrollPanelsTo(int offset)
{
    // When the offset is unchanged, the method returns without moving or redrawing anything.
    offset = std::clamp(offset, 0, std::max(0, m_nStackHeight - m_nViewHeight));
    if (offset == m_nScroll)
        return;
    m_nScroll = offset;
    PlacePanels(false);
    // RDW_ALLCHILDREN is needed because the moved panels are child windows that must repaint
    // themselves.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CAdjustPalette::OnVScroll(UINT code, UINT pos, CScrollBar*)
{
    // A page is the view less one line, but at least one line. For example, a view of 770 pages by
    // 745, so a title row of the old view stays visible.
    const int page = std::max(kLineStep, m_nViewHeight - kLineStep);
    switch (code) {
    case SB_LINEUP:
        ScrollPanelsTo(m_nScroll - kLineStep);
        break;
    case SB_LINEDOWN:
        ScrollPanelsTo(m_nScroll + kLineStep);
        break;
    case SB_PAGEUP:
        ScrollPanelsTo(m_nScroll - page);
        break;
    case SB_PAGEDOWN:
        ScrollPanelsTo(m_nScroll + page);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        ScrollPanelsTo(static_cast<int>(pos));
        break;
    case SB_TOP:
        ScrollPanelsTo(0);
        break;
    case SB_BOTTOM:
        // The whole stack height is passed, and the clamp turns it into the last position, stack
        // minus view.
        ScrollPanelsTo(m_nStackHeight);
        break;
    default:
        break;
    }
}

BOOL CAdjustPalette::OnMouseWheel(UINT, short delta, CPoint)
{
    // One notch (delta 120) scrolls 40 pixels toward the top. Integer division scales finer
    // wheels, so a delta of 60 scrolls 20.
    ScrollPanelsTo(m_nScroll - delta * kWheelStep / WHEEL_DELTA);
    return TRUE;
}

CRect CAdjustPalette::GetInitialRect()
{
    CRect window;
    GetWindowRect(window);
    // saved stays zeroed when there is no settings object, and OpeningRect gets it together with
    // the current size.
    RECT saved{};
    if (CAppSettings* settings = m_pServices->Settings()) {
        CAppSettingsLock lock(*settings);
        saved = settings->m_rcAdjustWindow;
    }
    return OpeningRect(saved, window.Size());
}

void CAdjustPalette::UpdatePanels()
{
    for (int i = 0; i < kPanelCount; ++i)
        UpdatePanel(i);
}

void CAdjustPalette::UpdatePanel(int index)
{
    // Indices out of range and panels without a window are skipped.
    if (CPaletteToolBase* panel = GetPanel(index); panel && panel->m_hWnd)
        panel->UpdateFromImage();
}

BOOL CAdjustPalette::DestroyWindow()
{
    DWORD state = 0;
    for (int i = 0; i < kPanelCount; ++i) {
        std::unique_ptr<CPaletteToolBase>& panel = m_Panels[i];
        if (!panel) {
            // A panel that was never created keeps its stored bit, so its remembered state
            // survives this session.
            state |= m_dwStoredState & (1u << i);
            continue;
        }
        if (panel->IsExpanded())
            state |= 1u << i;
        // Each panel is destroyed before the palette's own window.
        panel->DestroyWindow();
        panel.reset();
    }
    // The window rectangle and panel state are written only while the palette's window still
    // exists, because GetWindowRect needs it.
    if (CAppSettings* settings = m_pServices->Settings(); settings && m_hWnd) {
        CRect window;
        GetWindowRect(window);
        CAppSettingsLock lock(*settings);
        settings->m_rcAdjustWindow = window;
        settings->m_dwPaletteState = state;
    }
    return CPaletteBase::DestroyWindow();
}

BOOL CAdjustPalette::PreTranslateMessage(MSG* msg)
{
    // Arrow keys are taken before dialog navigation sees them. They are swallowed even when there
    // is no colour panel.
    if (IsArrowKeyDown(msg)) {
        // Arrow keys nudge the colour adjustment; they never move the focus.
        if (CPaletteToolBase* color = GetPanel(kColorPanel); color && color->m_hWnd) {
            // Posted, so the colour panel handles the key after this message is done.
            color->PostMessage(WM_KEYDOWN, msg->wParam, msg->lParam);
        }
        return TRUE;
    }
    return CPaletteBase::PreTranslateMessage(msg);
}

CAdjustPalette::Record CAdjustPalette::NewRecord() const
{
    // The record's kind follows the file: raw files get CKVR_FilterData, which the raw-only Send
    // methods and OnPreviewSettings look for with dynamic_cast.
    return Record(m_nFileType == kRawFileType ? new CKVR_FilterData : new CET_FilterData);
}

// ---- Requests

LRESULT CAdjustPalette::SendToFrame(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The send is synchronous, so pointers passed as parameters need only live for the call.
    // Without a frame or its window, it returns 0.
    CWnd* window = m_pFrame ? m_pFrame->GetFrameWnd() : nullptr;
    return window && window->m_hWnd ? window->SendMessage(message, wParam, lParam) : 0;
}

LRESULT CAdjustPalette::SendToMainFrame(UINT message, LPARAM lParam)
{
    CWnd* main = m_pServices->GetMainWnd();
    // wParam carries the address of the current path; like SendToFrame, this answers 0 when there
    // is no main window.
    return main && main->m_hWnd ? main->SendMessage(message, reinterpret_cast<WPARAM>(&m_strPath), lParam) : 0;
}

void CAdjustPalette::SendSettings(int slot, BOOL withRecord)
{
    // With withRecord FALSE, only the slot is sent and lParam is 0.
    SendToFrame(WM_APP_PREVIEW_SETTINGS, static_cast<WPARAM>(slot),
                withRecord ? reinterpret_cast<LPARAM>(m_pSettings.get()) : 0);
}

void CAdjustPalette::SendCustomSettings()
{
    if (!m_pSettings)
        return;
    m_pSettings->m_strName = FString(dialogs::TableText(kCustomSettingNameTextId));
    // OnPreviewSettings treats slots 3 and 4 as the custom slots; the record's name is set before
    // it is sent.
    SendSettings(3, TRUE);
}

void CAdjustPalette::SendGrayPointMode(int on)
{
    SendToFrame(WM_APP_GRAY_POINT_MODE, on ? 1 : 0, 0);
}

void CAdjustPalette::SendSaveRequest()
{
    SendToFrame(WM_APP_SAVE_REQUEST, 0, 0);
}

void CAdjustPalette::SetClipWarnings(int flag, int type, BYTE shadow, BYTE highlight)
{
    m_bWarnings = flag;
    m_nHistType = type;
    m_nShadow = shadow;
    m_nHighlight = highlight;
    // Packing is type << 16 | highlight << 8 | shadow. For example, type 2, highlight 250 and
    // shadow 5 give 0x2FA05. OnClipWarnings unpacks the same layout.
    SendToFrame(WM_APP_CLIP_WARNINGS, static_cast<WPARAM>(flag),
                static_cast<LPARAM>(type) << 16 | static_cast<LPARAM>(highlight) << 8 | shadow);
}

void CAdjustPalette::SendVisibleRect(const FDoubleRect& rect)
{
    // The copy lives on this stack frame only for the synchronous send.
    FDoubleRect copy = rect;
    SendToFrame(WM_APP_VISIBLE_RECT, reinterpret_cast<WPARAM>(&copy), 0);
}

void CAdjustPalette::SendWriteSettings()
{
    SendToMainFrame(WM_APP_SAVE_SETTINGS, reinterpret_cast<LPARAM>(m_pSettings.get()));
}

void CAdjustPalette::SendWhiteBalance()
{
    // Only a raw file whose record is a CKVR_FilterData sends anything.
    if (auto* raw = dynamic_cast<CKVR_FilterData*>(m_pSettings.get()); raw && m_nFileType == kRawFileType) {
        SendToMainFrame(WM_APP_WB_CHANGED, raw->m_nWhiteBalance);
    }
}

void CAdjustPalette::SendColorMode()
{
    if (auto* raw = dynamic_cast<CKVR_FilterData*>(m_pSettings.get()); raw && m_nFileType == kRawFileType) {
        SendToMainFrame(WM_APP_COLORMODE_CHANGED, raw->m_nColorMode);
    }
}

void CAdjustPalette::SendNoiseReduction()
{
    if (auto* raw = dynamic_cast<CKVR_FilterData*>(m_pSettings.get()); raw && m_nFileType == kRawFileType) {
        // Chroma goes in the low 16 bits and luma in the high 16. For example, chroma 3 and luma 5
        // give 0x50003.
        SendToMainFrame(WM_APP_NOISE_CHANGED, static_cast<LPARAM>(raw->m_nChromaNoise & 0xFFFF) |
                                                  static_cast<LPARAM>(raw->m_nLumaNoise & 0xFFFF) << 16);
    }
}

// ---- Messages

LRESULT CAdjustPalette::OnActiveImage(WPARAM wParam, LPARAM lParam)
{
    auto* frame = reinterpret_cast<IAdjustPaletteFrame*>(lParam);
    // wParam points to the image's path and lParam is the frame that sends it.
    const auto* path = reinterpret_cast<const FString*>(wParam);
    if (!frame || !path)
        return 0;
    int pending = 0;
    std::unique_ptr<CTLM_ThumbnailData> record(frame->GetThumbnailRecord(&pending));
    if (!record)
        return 0;
    // The same path, frame and size, a final thumbnail and no pending switch mean the image is
    // already shown, so nothing is reloaded.
    if (*path == m_strPath && frame == m_pFrame && m_Thumbnail.m_bFinalPicture == 1 &&
        record->m_Width == m_Thumbnail.m_Width && record->m_Height == m_Thumbnail.m_Height && m_bPending == 0) {
        return 0;
    }
    m_Thumbnail.Reset();
    m_pPreviewDib.reset();
    m_pFrame = frame;
    m_strPath = *path;
    m_nFileType = ::GetFileType(m_strPath);
    m_pSettings = NewRecord();
    m_pCustomSettings = NewRecord();
    // While the frame is still switching, the new records stay at their defaults, and no slot,
    // picture or custom settings are asked for.
    if (!pending) {
        frame->GetCurrentState(&m_nSlot, m_pSettings.get(), &m_pPreviewDib);
        frame->GetCustomSettings(m_pCustomSettings.get());
    }
    frame->GetWarnings(&m_bWarnings, &m_nHistType, &m_nShadow, &m_nHighlight);
    m_bModified = frame->IsCurrentSlotModified() ? 1 : 0;
    m_Thumbnail.CopyFrom(record.get());
    // m_bPending is kept so that the next notice for the same path is not skipped by the check
    // above.
    m_bPending = pending;
    // The layout is redone because panel sizes depend on the new m_nFileType.
    LayoutPanels();
    UpdatePanels();
    FDoubleRect visible;
    if (frame->IsImageReady())
        visible = frame->GetVisibleRect();
    // When the image is not ready, the default FDoubleRect is sent. Sending to itself routes the
    // rectangle through OnVisibleRect to the navigator.
    SendMessage(WM_APP_VISIBLE_RECT, reinterpret_cast<WPARAM>(&visible), 0);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    ShowWindow(SW_SHOW);
    return 0;
}

LRESULT CAdjustPalette::OnPreviewSettings(WPARAM wParam, LPARAM lParam)
{
    const auto* echo = reinterpret_cast<const PaletteSettingsEcho*>(lParam);
    // Echoes from any frame other than the one followed are ignored.
    if (!echo || !echo->settings || !m_pFrame || echo->frame != m_pFrame || !m_pSettings)
        return 0;
    // wParam carries the slot, with kPreviewSettingsFlag marking modified settings; the flag is
    // masked off to leave the slot.
    m_nSlot = static_cast<int>(wParam & ~kPreviewSettingsFlag);
    m_pSettings->CopyFrom(echo->settings);
    m_bModified = (wParam & kPreviewSettingsFlag) ? 1 : 0;
    if (m_nSlot == 3 || m_nSlot == 4)
        m_pCustomSettings->CopyFrom(echo->settings);
    // A raw custom record keeps in step with the echo: it takes the file's choices from a raw echo
    // and forgets them when the echo is not raw.
    if (auto* custom = dynamic_cast<CKVR_FilterData*>(m_pCustomSettings.get())) {
        if (const auto* raw = dynamic_cast<const CKVR_FilterData*>(echo->settings))
            custom->TakeFileChoices(*raw);
        else
            custom->ForgetFileChoices();
    }
    UpdatePanels();
    return 0;
}

LRESULT CAdjustPalette::OnSettingsSaved(WPARAM, LPARAM)
{
    // After the main window reports a save, the slot counts as unmodified, and only the preset
    // panel is refreshed.
    m_bModified = 0;
    UpdatePanel(kPresetPanel);
    return 0;
}

LRESULT CAdjustPalette::OnClipWarnings(WPARAM wParam, LPARAM lParam)
{
    m_bWarnings = static_cast<int>(wParam);
    // When warnings are switched off, the previous type and levels are kept; only the flag
    // changes.
    if (wParam) {
        m_nHistType = static_cast<int>(lParam >> 16);
        m_nShadow = static_cast<BYTE>(lParam & 0xFF);
        m_nHighlight = static_cast<BYTE>((lParam >> 8) & 0xFF);
    }
    UpdatePanel(kHistogramPanel);
    return 0;
}

LRESULT CAdjustPalette::OnPreviewBitmap(WPARAM wParam, LPARAM lParam)
{
    // wParam identifies the frame. lParam points to a shared_ptr that is copied, so the palette
    // shares the picture; a null lParam clears it.
    if (!m_pFrame || reinterpret_cast<IAdjustPaletteFrame*>(wParam) != m_pFrame)
        return 0;
    const auto* picture = reinterpret_cast<const std::shared_ptr<const CET_Dib>*>(lParam);
    m_pPreviewDib = picture ? *picture : nullptr;
    UpdatePanel(kHistogramPanel);
    return 0;
}

const std::shared_ptr<const CET_Dib>& CAdjustPalette::GetPreviewDib() const
{
    // The member is replaced by later notices, so a caller that keeps the picture copies the
    // shared_ptr.
    return m_pPreviewDib;
}

LRESULT CAdjustPalette::OnVisibleRect(WPARAM wParam, LPARAM)
{
    if (auto* navigator = dynamic_cast<CPaletteToolNavi*>(GetPanel(kNavigatorPanel)); navigator && navigator->m_hWnd) {
        // The rectangle pointer from wParam is passed through and is valid only during the send.
        navigator->SetVisibleRect(reinterpret_cast<const FDoubleRect*>(wParam));
    }
    return 0;
}

LRESULT CAdjustPalette::OnPresetAdded(WPARAM wParam, LPARAM)
{
    if (auto* presets = dynamic_cast<CPaletteToolSetting*>(GetPanel(kPresetPanel)); presets && presets->m_hWnd) {
        // wParam carries the added preset's record, passed on to the preset panel.
        presets->AddPreset(reinterpret_cast<const CKVR_FilterData*>(wParam));
    }
    return 0;
}
