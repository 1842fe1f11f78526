/*
 * Hosts the browser's thumbnail grid (CTLM_ThumbnailWnd) in a form view, alongside a row of
 * command buttons, a shooting-information box, a selection box carrying the filter caption, and a
 * size slider with smaller, larger and information-view buttons. Most buttons forward WM_COMMAND
 * to the parent frame. Size, filter, sort and selection requests go to the grid, after which
 * UpdateButtons and UpdateSelectionInfo read the selection again under the grid's item lock. The
 * shown folder is watched through shell change notifications: each event is classified and
 * gathered, and once kFolderCalmMs pass without another one, a single relisting keeps the
 * selection and tells the frame and the review frames. OnCreate makes the grid, and
 * OnInitialUpdate then sets up the controls once.
 */
#include "shell/browser/CThumbFormView.h"

#include "shell/app/AppMessages.h"
#include "shell/browser/ThumbViewFrame.h"
#include "shell/browser/ItemIdLists.h"
#include "shell/browser/ThumbViewLayout.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "toolkit/pictures/PictureFileTypes.h"

#include "platform/afx/AfxDialog.h"
#include "foundation/FFileIdentity.h"
#include "foundation/FPath.h"

#include <algorithm>
#include <mutex>
#include <optional>

using namespace ThumbView;

// Lets the framework create the view from its class at run time.
IMPLEMENT_DYNCREATE(CThumbFormView, CFormViewBase)

BEGIN_MESSAGE_MAP(CThumbFormView, CFormViewBase)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_MOUSEWHEEL()
ON_MESSAGE(WM_APP_TRACKBAR_CHANGED, OnTrackBarChanged)
ON_MESSAGE(WM_APP_THUMB_VIEW_EVENT, OnThumbViewEvent)
ON_MESSAGE(WM_APP_FOLDER_CONTENT_NOTIFY, OnFolderContentNotify)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND(kOpen, OnOpen)
ON_COMMAND(kOpenNew, OnOpenNew)
ON_COMMAND(kInfoPalette, OnInfoPalette)
ON_COMMAND(kRotateLeft, OnRotateLeft)
ON_COMMAND(kRotateRight, OnRotateRight)
ON_COMMAND(kSlideShow, OnSlideShow)
ON_COMMAND(kPrint, OnPrint)
ON_COMMAND(kMark, OnMark)
ON_COMMAND(kLock, OnLock)
ON_COMMAND(kDelete, OnDelete)
ON_COMMAND(kSmaller, OnSmallerButton)
ON_COMMAND(kLarger, OnLargerButton)
ON_COMMAND(kInfoViewButton, OnInfoViewButton)
END_MESSAGE_MAP()

namespace {

// The boxes' outline colour and the fills of the shooting and selection boxes, handed to SetColors
// in SetUpControls.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kShootingBoxFill = RGB(107, 115, 165);
constexpr COLORREF kSelectionBoxFill = RGB(100, 99, 99);
// DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING.
constexpr UINT kShootingFormat = 0x18024;
// Formats for the selection box's left text (the selection size), its right text (the filter
// caption) and the centred captions of the two text buttons.
constexpr UINT kLeftCaptionFormat = DT_VCENTER | DT_SINGLELINE;
constexpr UINT kRightCaptionFormat = DT_VCENTER | DT_SINGLELINE | DT_RIGHT;
constexpr UINT kButtonCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
// The text buttons' width: their longer caption plus a margin, within limits.
constexpr int kTextButtonMargin = 20;
// Example: a wider caption of 100 px gives 120, which is raised to 150; one of 240 gives 260,
// which is cut to 250.
constexpr int kTextButtonMinWidth = 150;
constexpr int kTextButtonMaxWidth = 250;
constexpr int kTextButtonHeight = 23;

// The folder lists again this long after its last change.
constexpr UINT_PTR kFolderChangedTimer = 0x4C46;
// Each notification that counts restarts the timer (SetTimer with the same id replaces it), so a
// burst of changes lists the folder once, 400 ms after its last event.
constexpr UINT kFolderCalmMs = 400;
// Only creations, deletions and item updates are registered for.
constexpr LONG kFolderContentEvents = SHCNE_CREATE | SHCNE_DELETE | SHCNE_UPDATEITEM;

// The notification's path argument as a UTF-16 string; a null LPARAM gives an empty path.
FString PathOf(LPARAM path)
{
    const auto* text = reinterpret_cast<const char16_t*>(path);
    return text ? FString(text) : FString();
}

} // namespace

CThumbFormView::CThumbFormView() : CFormViewBase(kTemplate)
{
    RegisterTemplate();
    m_SizeSlider.SetStepButtons(FALSE); // before the slider meets its window
}

CThumbFormView::~CThumbFormView() = default;

void CThumbFormView::RegisterTemplate()
{
    // std::call_once registers the template once per process, however many views are made, and a
    // concurrent first call waits for it.
    static std::once_flag once;
    std::call_once(once, [] { platform::RegisterDialogTemplate(ThumbViewTemplate()); });
}

// ---- Creation and first set-up ---------------------------------------------------------

int CThumbFormView::OnCreate(LPCREATESTRUCT cs)
{
    // A failure of the base or of the grid's creation returns -1, which aborts creation of the
    // view.
    if (CFormViewBase::OnCreate(cs) == -1)
        return -1;
    m_Grid.SetScrollDirection(SB_VERT);
    // The zero rectangle is replaced when LayoutControls places the grid.
    if (!m_Grid.Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 0, 0), this, kGridId))
        return -1;
    m_Grid.Initialize();
    // A folder given to SetFolder before the grid had a window was only stored in m_Folder; it is
    // handed over here.
    m_Grid.SetFolder(m_Folder);
    m_Grid.ShowWindow(SW_SHOW);
    return 0;
}

// Binds each dialog control id to its member, so the members' later calls (icons, texts, colours)
// act on the dialog's own controls.
void CThumbFormView::DoDataExchange(CDataExchange* dx)
{
    CFormViewBase::DoDataExchange(dx);
    DDX_Control(dx, kOpen, m_OpenButton);
    DDX_Control(dx, kOpenNew, m_OpenNewButton);
    DDX_Control(dx, kInfoPalette, m_InfoPaletteButton);
    DDX_Control(dx, kRotateLeft, m_RotateLeftButton);
    DDX_Control(dx, kRotateRight, m_RotateRightButton);
    DDX_Control(dx, kSlideShow, m_SlideShowButton);
    DDX_Control(dx, kPrint, m_PrintButton);
    DDX_Control(dx, kMark, m_MarkButton);
    DDX_Control(dx, kLock, m_LockButton);
    DDX_Control(dx, kDelete, m_DeleteButton);
    DDX_Control(dx, kShootingBox, m_ShootingBox);
    DDX_Control(dx, kSelectionBox, m_SelectionBox);
    for (int i = 0; i < 3; ++i)
        DDX_Control(dx, kSeparators[i], m_Separators[i]);
    DDX_Control(dx, kSmaller, m_SmallerButton);
    DDX_Control(dx, kSizeSlider, m_SizeSlider);
    DDX_Control(dx, kLarger, m_LargerButton);
    DDX_Control(dx, kInfoViewButton, m_InfoViewButton);
}

void CThumbFormView::OnInitialUpdate()
{
    CFormViewBase::OnInitialUpdate();
    // The set-up runs once; later initial updates only refresh the buttons.
    if (!m_bInitialized) {
        m_Words = LoadShootingWords();
        m_Grid.SetCaptionStyle(1005);
        SetUpControls();
        SizeTextButtons();
        // The text buttons stand against the right edge: place them at their new width.
        LayoutControls();
        // The filters say what is shown from the start, also when no filter is ever changed.
        UpdateFilterCaption();
        m_bInitialized = TRUE;
    }
    UpdateButtons();
}

void CThumbFormView::SetUpControls()
{
    m_OpenButton.SetStringId(1003, kButtonCaptionFormat);
    m_OpenNewButton.SetStringId(1020, kButtonCaptionFormat);
    // Each icon button: its size, normal, pushed and disabled icons (0: none).
    const struct {
        CButtonBase& button;
        SIZE size;
        int normal, pushed, disabled;
    } looks[] = {{m_InfoPaletteButton, {23, 23}, 174, 179, 175}, {m_RotateLeftButton, {25, 23}, 176, 177, 178},
                 {m_RotateRightButton, {25, 23}, 180, 181, 182}, {m_SlideShowButton, {23, 23}, 183, 184, 0},
                 {m_PrintButton, {23, 23}, 185, 186, 0},         {m_MarkButton, {23, 23}, 187, 188, 189},
                 {m_LockButton, {23, 23}, 190, 191, 192},        {m_DeleteButton, {23, 23}, 193, 194, 195},
                 {m_SmallerButton, {31, 30}, 221, 222, 223},     {m_LargerButton, {31, 30}, 224, 225, 226}};
    // A disabled icon of 0 leaves that button's disabled icon unset, as for the slide show and
    // print buttons.
    for (const auto& look : looks) {
        look.button.SetIconSize(look.size.cx, look.size.cy);
        look.button.SetIcon(look.normal);
        look.button.SetPushedIcon(look.pushed);
        if (look.disabled)
            look.button.SetDisabledIcon(look.disabled);
    }

    m_ShootingBox.SetRoundCorners(1);
    m_ShootingBox.SetColors(kBlack, kShootingBoxFill);
    m_ShootingBox.SetStringId(1004, kShootingFormat, FALSE);
    m_ShootingBox.SetText(u"", FALSE);
    m_SelectionBox.SetRoundCorners(2);
    m_SelectionBox.SetColors(kBlack, kSelectionBoxFill);
    m_SelectionBox.SetStringId(1024, kLeftCaptionFormat, FALSE);
    m_SelectionBox.SetSecondStringId(1007, kRightCaptionFormat, FALSE);
    // Both boxes start empty; UpdateSelectionInfo and UpdateFilterCaption fill them.
    m_SelectionBox.SetText(u"", FALSE);
    m_SelectionBox.SetSecondText(u"", FALSE);
    // A separator filled and outlined in black draws as a solid line.
    for (CGroupeBoxBase& line : m_Separators) {
        line.SetRoundCorners(0);
        line.SetColors(kBlack, kBlack);
    }

    // The slider spans every size index from 0 to kLargestSize and starts at the current
    // m_SizeIndex.
    m_SizeSlider.SetRange(0, kLargestSize, FALSE);
    m_SizeSlider.SetValueFormat(u"%d", FALSE, 1.0);
    m_SizeSlider.SetPos(m_SizeIndex);
    // The checked icon marks the information view; SetInfoView and SetThumbSizeIndex set the
    // button's check.
    m_InfoViewButton.SetIconSize(31, 30);
    m_InfoViewButton.SetIcon(227);
    m_InfoViewButton.SetPushedIcon(227);
    m_InfoViewButton.SetCheckedIcon(228);
    m_InfoViewButton.SetCheckedPushedIcon(228);
    m_InfoViewButton.SetDisabledIcon(229);
}

// Gives both text buttons one width, taken from the wider of their captions as measured in the
// view's client DC; only their size changes, and LayoutControls places them.
void CThumbFormView::SizeTextButtons()
{
    CClientDC dc(this);
    const int textWidth = std::max(m_OpenButton.CalcTextSize(&dc).cx, m_OpenNewButton.CalcTextSize(&dc).cx);
    const int width = std::clamp(textWidth + kTextButtonMargin, kTextButtonMinWidth, kTextButtonMaxWidth);
    for (CBasicButton* button : {&m_OpenButton, &m_OpenNewButton}) {
        button->SetWindowPos(nullptr, 0, 0, width, kTextButtonHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// ---- Layout and painting ---------------------------------------------------------------

void CThumbFormView::LayoutControls()
{
    CRect client;
    GetClientRect(client);
    // Before the open button has a window, the minimum width stands in, so the layout always gets
    // a width.
    const int textButtonWidth = m_OpenButton.m_hWnd ? ChildRect(m_OpenButton).Width() : kTextButtonMinWidth;
    // ThumbViewLayout gives one rectangle per control id for the current client size.
    for (const ThumbViewPlace& place : ThumbViewLayout(client.Width(), client.Height(), textButtonWidth)) {
        // The grid is moved through its member and skipped until its window exists.
        if (place.id == static_cast<int>(kGridId)) {
            if (!m_Grid.m_hWnd)
                continue;
            // Moved without erasing; a new size shows cells the grid has not drawn yet.
            const bool resized = ChildRect(m_Grid).Size() != place.rect.Size();
            m_Grid.MoveWindow(place.rect, FALSE);
            if (resized)
                m_Grid.Invalidate(FALSE);
            continue;
        }
        CWnd* control = GetDlgItem(place.id);
        if (!control)
            continue;
        // Other controls are moved without a repaint and then invalidated whole.
        control->MoveWindow(place.rect, FALSE);
        control->Invalidate();
    }
}

// The child's window rectangle in this view's client coordinates; a child without a window gives
// an empty rectangle, which callers test with IsRectEmpty.
CRect CThumbFormView::ChildRect(const CWnd& child) const
{
    if (!child.m_hWnd)
        return CRect(0, 0, 0, 0);
    CRect rect;
    child.GetWindowRect(rect);
    ScreenToClient(rect);
    return rect;
}

BOOL CThumbFormView::OnEraseBkgnd(CDC* dc)
{
    // The grid, its scroll bar and the two boxes paint their own areas whole.
    CRect grid = ChildRect(m_Grid);
    if (!grid.IsRectEmpty()) {
        // The grid's scroll bar lies to the right of the grid's window rectangle, so its width is
        // added to keep it out of the erase as well.
        grid.right += kThumbnailScrollBarWidth;
        dc->ExcludeClipRect(grid);
    }
    for (const CWnd* box : {static_cast<const CWnd*>(&m_ShootingBox), static_cast<const CWnd*>(&m_SelectionBox)}) {
        const CRect rect = ChildRect(*box);
        if (!rect.IsRectEmpty())
            dc->ExcludeClipRect(rect);
    }
    return CFormViewBase::OnEraseBkgnd(dc);
}

BOOL CThumbFormView::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    // Each wheel message scrolls one line by the sign of delta, whatever its size: a delta of -120
    // or -240 both give one SB_LINEDOWN.
    if (m_Grid.m_hWnd)
        m_Grid.SendMessage(WM_VSCROLL, delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    return CFormViewBase::OnMouseWheel(flags, delta, point);
}

// ---- Messages and buttons --------------------------------------------------------------

LRESULT CThumbFormView::OnTrackBarChanged(WPARAM id, LPARAM data)
{
    const auto* note = reinterpret_cast<const ControlNotifyData*>(data);
    // Only the size slider's notifications that carry data change the size; SetThumbSizeIndex
    // ignores a position that is out of range or unchanged.
    if (static_cast<int>(id) == kSizeSlider && note)
        SetThumbSizeIndex(note->position);
    return 0;
}

LRESULT CThumbFormView::OnThumbViewEvent(WPARAM event, LPARAM path)
{
    // A focus change refreshes the buttons and both boxes and passes the path to the frame's
    // information palette; an open event opens the file through the frame.
    if (event == kThumbViewFocusChanged) {
        UpdateButtons();
        UpdateSelectionInfo();
        if (IThumbViewFrame* frame = Frame())
            frame->NotifyInfoPalette(PathOf(path));
    } else if (event == kThumbViewOpenFile) {
        if (IThumbViewFrame* frame = Frame())
            frame->OpenImage(PathOf(path), FALSE);
    }
    return 0;
}

IThumbViewFrame* CThumbFormView::Frame() const
{
    // Null when the parent frame does not implement IThumbViewFrame, so every caller tests the
    // result.
    return dynamic_cast<IThumbViewFrame*>(GetParentFrame());
}

void CThumbFormView::SendFrameCommand(UINT command)
{
    // Each command button ends here: the frame gets WM_COMMAND with no lParam and runs the command
    // before SendMessage returns.
    if (CFrameWnd* frame = GetParentFrame())
        frame->SendMessage(WM_COMMAND, command, 0);
}

void CThumbFormView::OnOpen()
{
    SendFrameCommand(ThumbViewCommands::kOpenImage);
}
void CThumbFormView::OnOpenNew()
{
    SendFrameCommand(ThumbViewCommands::kOpenImageNew);
}
void CThumbFormView::OnInfoPalette()
{
    SendFrameCommand(ThumbViewCommands::kInfoPalette);
}
void CThumbFormView::OnRotateLeft()
{
    SendFrameCommand(ThumbViewCommands::kRotateCounterClockwise);
}
void CThumbFormView::OnRotateRight()
{
    SendFrameCommand(ThumbViewCommands::kRotateClockwise);
}
void CThumbFormView::OnSlideShow()
{
    SendFrameCommand(ThumbViewCommands::kSlideShow);
}
void CThumbFormView::OnPrint()
{
    SendFrameCommand(ThumbViewCommands::kPrint);
}
void CThumbFormView::OnMark()
{
    SendFrameCommand(ThumbViewCommands::kMark);
}
void CThumbFormView::OnLock()
{
    SendFrameCommand(ThumbViewCommands::kLock);
}
void CThumbFormView::OnDelete()
{
    SendFrameCommand(ThumbViewCommands::kDelete);
}

void CThumbFormView::OnSmallerButton()
{
    // In the information view the smaller and larger buttons only leave it, going back to the last
    // size index; otherwise they step the index by one, which SetThumbSizeIndex ignores past 0 or
    // kLargestSize.
    if (m_bInfoView) {
        SetInfoView(FALSE);
    } else {
        SetThumbSizeIndex(m_SizeIndex - 1);
    }
}

void CThumbFormView::OnLargerButton()
{
    if (m_bInfoView) {
        SetInfoView(FALSE);
    } else {
        SetThumbSizeIndex(m_SizeIndex + 1);
    }
}

void CThumbFormView::OnInfoViewButton()
{
    SetInfoView(!m_bInfoView);
}

BOOL CThumbFormView::PreTranslateMessage(MSG* msg)
{
    // While a file name is being edited the arrows move the caret.
    const bool renaming = msg->hwnd && msg->hwnd == m_Grid.GetRenameEdit().m_hWnd;
    // Arrow keys anywhere in the view move the grid's selection and are swallowed by returning
    // TRUE, so no control sees them; the palette then follows the first selected path.
    if (msg->message == WM_KEYDOWN && !renaming) {
        int command = -1;
        switch (msg->wParam) {
        case VK_UP:
            command = kSelectUp;
            break;
        case VK_DOWN:
            command = kSelectDown;
            break;
        case VK_LEFT:
            command = kSelectLeft;
            break;
        case VK_RIGHT:
            command = kSelectRight;
            break;
        default:
            break;
        }
        if (command >= 0) {
            if (m_Grid.m_hWnd)
                m_Grid.ChangeSelection(command);
            UpdateButtons();
            UpdateSelectionInfo();
            FArray<FString> selected;
            if (GetSelectedPaths(&selected) > 0) {
                if (IThumbViewFrame* frame = Frame())
                    frame->NotifyInfoPalette(selected[0]);
            }
            return TRUE;
        }
    }
    return CFormViewBase::PreTranslateMessage(msg);
}

// ---- The folder and its files ----------------------------------------------------------

void CThumbFormView::SetFolder(const FString& path)
{
    // The path is kept even before the grid exists; OnCreate hands it over then.
    m_Folder = path;
    if (!m_Grid.m_hWnd)
        return;
    // Watching moves to the new folder first, which also drops the old folder's pending timer and
    // gathered changes.
    WatchFolder();
    m_Grid.SetFolder(path);
    m_Grid.Invalidate();
    // Each new folder starts scrolled to the top.
    m_Grid.SendMessage(WM_VSCROLL, SB_TOP, 0);
    UpdateButtons(); // the open buttons follow what is listed
}

// ---- The listed folder's changes ---------------------------------------------------------

void CThumbFormView::WatchFolder()
{
    // Any earlier registration, running timer and gathered changes belong to the previous folder
    // and are discarded.
    if (m_FolderWatch)
        SHChangeNotifyDeregister(m_FolderWatch);
    m_FolderWatch = 0;
    KillTimer(kFolderChangedTimer);
    m_bListingDue = false;
    m_WrittenFiles.clear();
    PIDLIST_ABSOLUTE folder = nullptr;
    // An empty or unparsable folder leaves no watch, with m_FolderWatch at 0.
    if (m_Folder.View().empty() || FAILED(SHParseDisplayName(m_Folder.GetText(), nullptr, &folder, 0, nullptr)))
        return;
    // FALSE means not recursive: only the folder's direct contents notify.
    const SHChangeNotifyEntry entry{folder, FALSE};
    m_FolderWatch = SHChangeNotifyRegister(m_hWnd, SHCNRF_ShellLevel, kFolderContentEvents,
                                           WM_APP_FOLDER_CONTENT_NOTIFY, 1, &entry);
    FreeIdList(folder);
}

CThumbFormView::FolderChange CThumbFormView::ClassifyChange(const FString& path, LONG event)
{
    // Listing means the folder must be listed again; Written means a listed file may have been
    // rewritten, which is checked later by identity. Examples: deleting an unlisted file gives
    // None; creating an unlisted JPEG gives Listing; an update of a listed file gives Written.
    if (PathParent(path) != m_Folder)
        return FolderChange::None;
    const bool listed = m_Grid.GetListedIdentity(path).has_value();
    if (event == SHCNE_DELETE)
        return listed ? FolderChange::Listing : FolderChange::None;
    // Only a picture the grid can show is worth listing for.
    if (!listed)
        return GetFileType(path) != ETFILETYPE_UNKNOWN ? FolderChange::Listing : FolderChange::None;
    // Another file moved in under a listed name; a listed file written.
    return event == SHCNE_CREATE ? FolderChange::Listing : FolderChange::Written;
}

LRESULT CThumbFormView::OnFolderContentNotify(WPARAM lists, LPARAM event)
{
    // lists points to the notification's pair of absolute id lists; only the first, the changed
    // item, is read.
    const auto* pair = reinterpret_cast<const PCIDLIST_ABSOLUTE*>(lists);
    if (!pair)
        return 0;
    const FString path = GetPathFromPidl(pair[0]);
    switch (ClassifyChange(path, static_cast<LONG>(event))) {
    case FolderChange::None:
        return 0;
    case FolderChange::Listing:
        m_bListingDue = true;
        break;
    case FolderChange::Written:
        m_WrittenFiles.push_back(path);
        break;
    }
    // Each change that counts restarts the calm timer.
    SetTimer(kFolderChangedTimer, kFolderCalmMs, nullptr);
    return 0;
}

bool CThumbFormView::AnyWrittenFileChanged()
{
    // The program's own writes (a mark, a turn, settings) have the grid read
    // the file again: it is then the file the grid read.
    return std::any_of(m_WrittenFiles.begin(), m_WrittenFiles.end(), [this](const FString& path) {
        const std::optional<FFileIdentity> listed = m_Grid.GetListedIdentity(path);
        return listed && *listed != FileIdentityOf(path);
    });
}

void CThumbFormView::OnTimer(UINT_PTR id)
{
    if (id != kFolderChangedTimer) {
        CFormViewBase::OnTimer(id);
        return;
    }
    // The timer is stopped so that it fires once per burst of changes.
    KillTimer(kFolderChangedTimer);
    const bool listAgain = m_bListingDue || AnyWrittenFileChanged();
    // The flags are cleared before the relisting, so notifications that arrive during it start a
    // new round.
    m_bListingDue = false;
    m_WrittenFiles.clear();
    if (listAgain)
        FolderChangedOutside();
}

void CThumbFormView::FolderChangedOutside()
{
    ListAgain();
    if (IThumbViewFrame* frame = Frame()) {
        // The item list reaches the review frames as the address of this local manager, which is
        // valid only until this function returns.
        CET_ThumbnailDataManager all;
        m_Grid.GetAllItems(&all);
        frame->BroadcastToReviewFrames(WM_APP_FILE_LIST_CHANGED, reinterpret_cast<WPARAM>(&all), 0);
        frame->FolderContentChanged();
    }
}

int CThumbFormView::ListAgain()
{
    // Returns the number of listed items after relisting. Example: with two selected and one
    // deleted, kept is 1 and the palette shows the remaining one; with both gone, kept is 0 and it
    // is cleared; with three selected and two kept, it is left as it is.
    const int before = m_Grid.GetSelectedCount();
    const int kept = m_Grid.ListAgainKeepingSelection();
    m_Grid.Invalidate();
    UpdateButtons();
    UpdateSelectionInfo();
    // A selected file that went: the palette follows what is left of the
    // selection. Otherwise it keeps what it shows (a review window's picture).
    if (kept != before && kept <= 1) {
        if (IThumbViewFrame* frame = Frame())
            frame->NotifyInfoPalette(kept == 1 ? GetFirstPath(TRUE) : FString());
    }
    return m_Grid.GetItemCount();
}

void CThumbFormView::OnDestroy()
{
    // The shell registration ends before the window goes, since its notifications are addressed to
    // this window.
    if (m_FolderWatch)
        SHChangeNotifyDeregister(m_FolderWatch);
    m_FolderWatch = 0;
    CFormViewBase::OnDestroy();
}

int CThumbFormView::GetAllPaths(FArray<FString>* paths)
{
    // A null array gives 0; otherwise the count the grid filled in.
    if (!paths)
        return 0;
    m_Grid.GetAllPaths(paths);
    return paths->GetCount();
}

int CThumbFormView::GetSelectedPaths(FArray<FString>* paths)
{
    if (!paths)
        return 0;
    m_Grid.GetSelectedPaths(paths);
    return paths->GetCount();
}

int CThumbFormView::GetSelectedCount()
{
    return m_Grid.GetSelectedCount();
}
int CThumbFormView::CountSelectedStills()
{
    return m_Grid.CountSelectedStills();
}

BOOL CThumbFormView::GetAllItems(CET_ThumbnailDataManager* items)
{
    // Returns TRUE also for a null manager.
    if (items)
        m_Grid.GetAllItems(items);
    return TRUE;
}

BOOL CThumbFormView::GetSelectedItems(CET_ThumbnailDataManager* items)
{
    if (items)
        m_Grid.GetSelectedItems(items);
    return TRUE;
}

BOOL CThumbFormView::CollectSelectedStills(CET_ThumbnailDataManager* items)
{
    if (items)
        m_Grid.CollectSelectedStills(items);
    return TRUE;
}

CTLM_ThumbnailData* CThumbFormView::FindItem(const FString& path)
{
    if (!m_Grid.m_hWnd)
        return nullptr;
    // Returns a clone the caller owns, or null. The search runs from the last item backwards,
    // stops at the first match and clones under the item lock.
    CTLM_ThumbnailData* copy = nullptr;
    CET_ThumbnailWnd::ItemsLock hold(m_Grid);
    for (int i = m_Grid.GetItemCount() - 1; i >= 0 && !copy; --i) {
        const CTLM_ThumbnailData* item = m_Grid.GetItem(i);
        if (item && item->m_Path == path)
            copy = static_cast<CTLM_ThumbnailData*>(item->Clone());
    }
    return copy;
}

FString CThumbFormView::GetFirstPath(BOOL selected)
{
    FArray<FString> paths;
    if (selected) {
        GetSelectedPaths(&paths);
    } else {
        GetAllPaths(&paths);
    }
    return paths.GetCount() > 0 ? paths[0] : FString();
}

void CThumbFormView::GetImagePosition(const FString& path, int* position, int* count)
{
    // Position and count among the grid's still-image paths, as FindStillPosition works them out
    // for this folder; either out-pointer may be null.
    FArray<FString> stills;
    m_Grid.GetStillPaths(&stills);
    const StillPosition at = FindStillPosition(stills, m_Folder, path);
    if (position)
        *position = at.position;
    if (count)
        *count = at.count;
}

FString CThumbFormView::GetNextImagePath(const FString& path)
{
    FArray<FString> stills;
    m_Grid.GetStillPaths(&stills);
    return FindStillPosition(stills, m_Folder, path).next;
}

FString CThumbFormView::GetPrevImagePath(const FString& path)
{
    FArray<FString> stills;
    m_Grid.GetStillPaths(&stills);
    return FindStillPosition(stills, m_Folder, path).previous;
}

int CThumbFormView::RefreshItems(const FArray<FString>* paths)
{
    // Null: the folder is listed again (after a rename, paste, delete or a
    // save into it), the selection kept.
    return paths ? m_Grid.RefreshItems(paths) : ListAgain();
}
int CThumbFormView::UpdateItemInfo(const FArray<FString>* paths)
{
    return m_Grid.UpdateItems(paths);
}
int CThumbFormView::RotateItems(const FArray<FString>* paths, BOOL clockwise, BOOL redraw)
{
    return m_Grid.RotateItems(paths, clockwise, redraw);
}

int CThumbFormView::GetLoaderState()
{
    return m_Grid.GetLoaderState();
}

// ---- Filters and sorting ---------------------------------------------------------------

void CThumbFormView::SetStateFilter(int filter)
{
    // The grid's setter reports a real change; this check also skips the caption update and the
    // broadcast for an unchanged filter.
    if (filter != m_Grid.GetStateFilter())
        FilterChanged(m_Grid.SetStateFilter(filter));
}

void CThumbFormView::SetFormatFilter(int filter)
{
    if (filter != m_Grid.GetFormatFilter())
        FilterChanged(m_Grid.SetFormatFilter(filter));
}

void CThumbFormView::FilterChanged(BOOL gridChanged)
{
    // Only a changed filter lists the folder again through SetFolder; the caption, the review
    // frames and the palette update in either case.
    if (gridChanged) {
        m_Grid.SetFolder(m_Folder);
        m_Grid.Invalidate();
    }
    UpdateFilterCaption();
    if (IThumbViewFrame* frame = Frame()) {
        CET_ThumbnailDataManager all;
        m_Grid.GetAllItems(&all);
        frame->BroadcastToReviewFrames(WM_APP_FILE_LIST_CHANGED, reinterpret_cast<WPARAM>(&all), 0);
        FArray<FString> selected;
        const int count = GetSelectedPaths(&selected);
        // The palette shows one file or none; with several selected it keeps what it shows.
        if (count <= 1)
            frame->NotifyInfoPalette(count == 1 ? selected[0] : FString());
    }
    // Refreshes the buttons and both boxes the way a focus change from the grid does.
    SendMessage(WM_APP_THUMB_VIEW_EVENT, kThumbViewFocusChanged, reinterpret_cast<LPARAM>(u""));
}

int CThumbFormView::GetSortMode() const
{
    return m_Grid.GetSortKey();
}

void CThumbFormView::SetSortMode(int mode)
{
    if (mode != m_Grid.GetSortKey())
        m_Grid.SetSortKey(mode);
}

BOOL CThumbFormView::IsSortInverted() const
{
    return m_Grid.IsSortInverted();
}
void CThumbFormView::ToggleSortOrder()
{
    m_Grid.ToggleSortOrder();
}

// ---- Size and information view ---------------------------------------------------------

void CThumbFormView::RedrawGrid()
{
    // Invalidates, erases and repaints at once, so the new cell size shows before the call
    // returns.
    if (m_Grid.m_hWnd)
        m_Grid.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CThumbFormView::SetThumbSizeIndex(int index)
{
    // An index below 0, above kLargestSize or equal to the current one is ignored; a new index
    // also leaves the information view.
    if (index < 0 || index > kLargestSize || index == m_SizeIndex)
        return;
    m_SizeIndex = index;
    m_bInfoView = FALSE;
    m_Grid.SetThumbSize(index);
    RedrawGrid();
    if (m_SizeSlider.m_hWnd)
        m_SizeSlider.SetPos(index);
    if (m_InfoViewButton.m_hWnd)
        m_InfoViewButton.SetCheck(0);
}

void CThumbFormView::SetInfoView(BOOL infoView)
{
    // Compares the flags as booleans, so any nonzero value counts as on and an unchanged state
    // does nothing.
    if (!infoView == !m_bInfoView)
        return;
    m_bInfoView = infoView ? TRUE : FALSE;
    if (m_bInfoView) {
        m_Grid.SetInfoView();
    } else {
        // Leaving the information view restores the last size index.
        m_Grid.SetThumbSize(m_SizeIndex);
    }
    RedrawGrid();
    if (m_InfoViewButton.m_hWnd)
        m_InfoViewButton.SetCheck(m_bInfoView ? 1 : 0);
}

// ---- Selection ---------------------------------------------------------------------------

void CThumbFormView::ChangeSelection(int command)
{
    if (m_Grid.m_hWnd)
        m_Grid.ChangeSelection(command);
    UpdateSelectionInfo();
    UpdateButtons();
}

CThumbFormView::SelectionFacts CThumbFormView::ReadSelection()
{
    // A single pass under the grid's item lock gathers the selection's count and total bytes,
    // whether any item is a still, can be marked or is unlocked, and the shooting texts of the
    // first selected item; without a grid window the facts stay empty.
    SelectionFacts facts;
    if (!m_Grid.m_hWnd)
        return facts;
    // Read in place under the grid's item lock: copies of the items would copy
    // their pictures too, for every selected file on every focus change.
    CET_ThumbnailWnd::ItemsLock hold(m_Grid);
    for (int i = 0; i < m_Grid.GetItemCount(); ++i) {
        const CTLM_ThumbnailData* item = m_Grid.GetItem(i);
        if (!item || !item->m_bSelected)
            continue;
        // Only the first selected item's texts are kept, and UpdateSelectionInfo shows them only
        // when exactly one item is selected.
        if (++facts.count == 1)
            facts.single = ShootingTextsOf(std::u16string(item->m_FileName.View()), item->m_Exif);
        facts.totalBytes += item->m_FileSize;
        facts.anyStill = facts.anyStill || IsStillFileType(item->m_FileType);
        facts.anyMarkable = facts.anyMarkable || item->m_Exif.CanMark();
        bool marked = false, locked = false;
        // The state as the user asked it, so a lock still waiting to be made already counts for
        // the Delete button.
        m_Grid.StateAsAsked(*item, marked, locked);
        facts.anyUnlocked = facts.anyUnlocked || !locked;
    }
    return facts;
}

void CThumbFormView::UpdateButtons()
{
    const SelectionFacts facts = ReadSelection();
    const auto enable = [](CWnd& button, bool on) {
        if (button.m_hWnd)
            button.EnableWindow(on ? TRUE : FALSE);
    };
    enable(m_RotateLeftButton, facts.anyStill);
    enable(m_RotateRightButton, facts.anyStill);
    // Lock needs any selection, Mark an item whose information allows marking, and Delete an
    // unlocked item.
    enable(m_LockButton, facts.count > 0);
    enable(m_MarkButton, facts.anyMarkable);
    enable(m_DeleteButton, facts.anyUnlocked);
    // What the frame cannot do stays disabled: opening needs a review window
    // and a listed file.
    IThumbViewFrame* frame = Frame();
    // Without a frame, every command counts as runnable.
    const auto can = [frame](UINT command) { return frame == nullptr || frame->CanRunCommand(command) != FALSE; };
    const bool anyListed = m_Grid.m_hWnd && m_Grid.GetItemCount() > 0;
    enable(m_OpenButton, anyListed && can(ThumbViewCommands::kOpenImage));
    enable(m_OpenNewButton, anyListed && can(ThumbViewCommands::kOpenImageNew));
    enable(m_InfoPaletteButton, can(ThumbViewCommands::kInfoPalette));
    enable(m_SlideShowButton, can(ThumbViewCommands::kSlideShow));
    enable(m_PrintButton, can(ThumbViewCommands::kPrint));
}

void CThumbFormView::UpdateSelectionInfo()
{
    const SelectionFacts facts = ReadSelection();
    // Example: with three items selected there is no shooting line, only the count and total size.
    const std::u16string shooting = facts.count == 1 ? ShootingLine(facts.single, m_Words) : std::u16string();
    if (m_ShootingBox.m_hWnd)
        m_ShootingBox.SetText(shooting, TRUE);
    if (m_SelectionBox.m_hWnd)
        m_SelectionBox.SetText(SelectionSizeText(facts.count, facts.totalBytes), TRUE);
}

void CThumbFormView::UpdateFilterCaption()
{
    // The filter caption is the selection box's right-hand text.
    if (m_SelectionBox.m_hWnd) {
        m_SelectionBox.SetSecondText(FilterCaption(m_Grid.GetStateFilter(), m_Grid.GetFormatFilter()), TRUE);
    }
}
