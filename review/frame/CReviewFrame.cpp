/*
 * Shows one image for review in a frame window: it builds its menu and accelerator templates once,
 * places itself from the saved settings and cascades below any review windows already open.
 * Opening an image takes two steps. The record is cloned into a pending slot while the view's
 * worker stops, and it becomes the current record, with its custom and automatic settings slots
 * filled, when the worker has ended. The frame sends the active image, the current settings and
 * the visible part to the adjustment and information palettes, reacts to their messages and to the
 * host's file-list changes, and writes its window, loupe, warning and slot state back into the
 * application settings as it is destroyed. m_Slots is filled here and handed to the view's develop
 * calls, and each store into it is made under a CSingleLock.
 */
#include "review/frame/CReviewFrame.h"

#include "review/frame/CReviewFormView.h"
#include "review/frame/ReviewPalettes.h"
#include "review/frame/ReviewViewServices.h"
#include "shell/app/AppMessages.h"
#include "shell/app/CAppSettings.h"
#include "toolkit/controls/FramePlacement.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/CET_ThumbnailData.h"
#include "toolkit/records/FileOperations.h"

#include "platform/win/WinDialogs.h"
#include "platform/win/WinMenus.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <string>

// Three file-setting messages share OnFileSettingChanged. Each command range requires contiguous
// IDs, because the handlers derive an index by subtracting the first ID of the range.
IMPLEMENT_DYNAMIC(CReviewFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CReviewFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_ACTIVATE()
ON_WM_WINDOWPOSCHANGING()
ON_WM_SIZE()
ON_WM_SIZING()
ON_WM_SYSCOMMAND()
ON_WM_SETCURSOR()
ON_MESSAGE(WM_APP_PREVIEW_SETTINGS, OnPreviewSettings)
ON_MESSAGE(WM_APP_VISIBLE_RECT, OnVisibleRect)
ON_MESSAGE(WM_APP_CLIP_WARNINGS, OnClipWarnings)
ON_MESSAGE(WM_APP_GRAY_POINT_MODE, OnGrayPointMode)
ON_MESSAGE(WM_APP_FILE_LIST_CHANGED, OnFileListChanged)
ON_MESSAGE(WM_APP_WB_CHANGED, OnFileSettingChanged)
ON_MESSAGE(WM_APP_COLORMODE_CHANGED, OnFileSettingChanged)
ON_MESSAGE(WM_APP_NOISE_CHANGED, OnFileSettingChanged)
ON_MESSAGE(WM_APP_SHOOTING_INFO_READ, OnShootingInfoRead)
ON_MESSAGE(WM_REVIEW_OPEN_PENDING, OnOpenPending)
ON_MESSAGE(WM_REVIEW_FILE_CHANGED, OnFileChanged)
ON_WM_CLOSE()
ON_COMMAND(ID_REVIEW_CLOSE, OnCloseCommand)
ON_COMMAND(ID_REVIEW_PREVIOUS, OnPrevious)
ON_COMMAND(ID_REVIEW_NEXT, OnNext)
ON_COMMAND(ID_REVIEW_LOUPE, OnLoupeCommand)
ON_COMMAND_RANGE(ID_REVIEW_LOUPE_SMALL, ID_REVIEW_LOUPE_LARGE, OnLoupeSize)
ON_COMMAND(ID_REVIEW_RULERS, OnRulers)
ON_COMMAND_RANGE(ID_REVIEW_AS_SHOT, ID_REVIEW_CUSTOM, OnSlotCommand)
ON_COMMAND(ID_REVIEW_ADJUST_PALETTE, OnAdjustPaletteCommand)
ON_COMMAND(ID_REVIEW_INFO_PALETTE, ToggleInfoPalette)
ON_COMMAND(ID_REVIEW_ACTUAL_SIZE, OnActualSize)
ON_COMMAND(ID_REVIEW_FIT, OnFit)
ON_COMMAND(ID_REVIEW_NEW_WINDOW, OpenInNewWindow)
ON_COMMAND(ID_REVIEW_SAVE, SaveImage)
ON_COMMAND(ID_REVIEW_PRINT_SETUP, PrintSetup)
ON_COMMAND(ID_REVIEW_ABOUT, ShowAbout)
ON_COMMAND(ID_REVIEW_PRINT, PrintImage)
ON_COMMAND(ID_REVIEW_EXIT, OnExit)
ON_COMMAND(ID_REVIEW_IMPORT_PRESETS, ImportPresets)
ON_COMMAND(ID_REVIEW_EXPORT_PRESETS, ExportPresets)
ON_COMMAND_RANGE(ID_REVIEW_ROTATE_CW, ID_REVIEW_ROTATE_CCW, OnRotateCommand)
ON_COMMAND(ID_REVIEW_MARK, ToggleMark)
ON_COMMAND(ID_REVIEW_LOCK, ToggleLock)
ON_COMMAND(ID_REVIEW_DELETE, DeleteImage)
ON_COMMAND(ID_REVIEW_WRITE_SETTINGS, WriteSettingsToFile)
ON_COMMAND(ID_REVIEW_WARNINGS, OnWarningsCommand)
ON_COMMAND(ID_REVIEW_MANUAL, OnHelp)
ON_COMMAND(ID_REVIEW_WEB_PAGE, OnHelpWebSite)
ON_UPDATE_COMMAND_UI(ID_REVIEW_CLOSE, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_REVIEW_EXIT, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_REVIEW_PREVIOUS, OnUpdatePrevious)
ON_UPDATE_COMMAND_UI(ID_REVIEW_NEXT, OnUpdateNext)
ON_UPDATE_COMMAND_UI(ID_REVIEW_LOUPE, OnUpdateLoupe)
ON_UPDATE_COMMAND_UI_RANGE(ID_REVIEW_LOUPE_SMALL, ID_REVIEW_LOUPE_LARGE, OnUpdateLoupeSize)
ON_UPDATE_COMMAND_UI(ID_REVIEW_RULERS, OnUpdateRulers)
ON_UPDATE_COMMAND_UI_RANGE(ID_REVIEW_AS_SHOT, ID_REVIEW_CUSTOM, OnUpdateSlot)
ON_UPDATE_COMMAND_UI(ID_REVIEW_ADJUST_PALETTE, OnUpdateAdjustPalette)
ON_UPDATE_COMMAND_UI(ID_REVIEW_ACTUAL_SIZE, OnUpdateActualSize)
ON_UPDATE_COMMAND_UI(ID_REVIEW_FIT, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_REVIEW_NEW_WINDOW, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_REVIEW_SAVE, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_REVIEW_INFO_PALETTE, OnUpdateInfoPalette)
ON_UPDATE_COMMAND_UI(ID_REVIEW_PRINT_SETUP, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_REVIEW_PRINT, OnUpdateAlways)
ON_UPDATE_COMMAND_UI_RANGE(ID_REVIEW_IMPORT_PRESETS, ID_REVIEW_EXPORT_PRESETS, OnUpdateAlways)
ON_UPDATE_COMMAND_UI_RANGE(ID_REVIEW_ROTATE_CW, ID_REVIEW_ROTATE_CCW, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_REVIEW_MARK, OnUpdateMark)
ON_UPDATE_COMMAND_UI(ID_REVIEW_LOCK, OnUpdateLock)
ON_UPDATE_COMMAND_UI(ID_REVIEW_DELETE, OnUpdateDelete)
ON_UPDATE_COMMAND_UI(ID_REVIEW_WRITE_SETTINGS, OnUpdateWriteSettings)
ON_UPDATE_COMMAND_UI(ID_REVIEW_WARNINGS, OnUpdateWarnings)
ON_UPDATE_COMMAND_UI(ID_REVIEW_MANUAL, OnUpdateManual)
ON_UPDATE_COMMAND_UI(ID_REVIEW_WEB_PAGE, OnUpdateAlways)
ON_MESSAGE(WM_APP_FILE_OPERATION, OnFileOperation)
ON_MESSAGE(WM_APP_FILE_STATE_ASKED, OnFileStateAsked)
ON_MESSAGE(WM_APP_SAVE_SETTINGS, OnSettingsSaved)
ON_MESSAGE(WM_APP_SAVE_REQUEST, OnSaveRequest)
ON_MESSAGE(WM_APP_PRESET_ADDED, OnPresetAdded)
ON_MESSAGE(WM_APP_PRESET_REPLACED, OnPresetReplaced)
ON_MESSAGE(WM_APP_PRESET_REMOVED, OnPresetRemoved)
ON_MESSAGE(WM_APP_PROGRAM_ENDING, OnProgramEnding)
END_MESSAGE_MAP()

namespace {

// Text id whose text prefixes the file name in the window title (ShowImageState).
constexpr int kTitleTextId = 2000;
// OnSlotCommand compares the custom settings' name with this text to choose the user slot over the
// custom one.
constexpr int kUserSettingTextId = 104;
// Offset in pixels handed to CascadeFrameRect for each review window already open.
constexpr int kWindowCascade = 32;

// One menu item: its command ID and the id of its caption text; the separator's text id is never
// looked up.
struct MenuEntry {
    UINT id; // 0: a separator
    int textId;
};
// Item order here is the order in the registered popup; LoadMenuTexts finds items by command ID,
// so reordering moves items without breaking their captions.
constexpr MenuEntry kFileMenu[] = {{ID_REVIEW_NEW_WINDOW, 2105},
                                   {ID_REVIEW_SAVE, 2106},
                                   {ID_REVIEW_INFO_PALETTE, 2107},
                                   {0, 0},
                                   {ID_REVIEW_IMPORT_PRESETS, 2108},
                                   {ID_REVIEW_EXPORT_PRESETS, 2109},
                                   {0, 0},
                                   {ID_REVIEW_PRINT_SETUP, 2110},
                                   {ID_REVIEW_PRINT, 2111},
                                   {0, 0},
                                   {ID_REVIEW_CLOSE, 2112},
                                   {ID_REVIEW_EXIT, 2113}};
constexpr MenuEntry kEditMenu[] = {{ID_REVIEW_ROTATE_CW, 2114},     {ID_REVIEW_ROTATE_CCW, 2115},
                                   {ID_REVIEW_MARK, 2116},          {ID_REVIEW_LOCK, 2117},
                                   {ID_REVIEW_DELETE, 2118},        {0, 0},
                                   {ID_REVIEW_WRITE_SETTINGS, 2119}};
// The three loupe sizes share one update handler, which checks the item whose ID offset equals the
// view's loupe area.
constexpr MenuEntry kViewMenu[] = {{ID_REVIEW_PREVIOUS, 2120},
                                   {ID_REVIEW_NEXT, 2121},
                                   {0, 0},
                                   {ID_REVIEW_LOUPE, 2122},
                                   {ID_REVIEW_LOUPE_SMALL, 2139},
                                   {ID_REVIEW_LOUPE_MEDIUM, 2140},
                                   {ID_REVIEW_LOUPE_LARGE, 2141},
                                   {0, 0},
                                   {ID_REVIEW_RULERS, 2124}};
// AS_SHOT, AUTOMATIC and CUSTOM map to slots 1, 2 and 3 by their offset from ID_REVIEW_AS_SHOT.
constexpr MenuEntry kSettingsMenu[] = {{ID_REVIEW_AS_SHOT, 2126},  {ID_REVIEW_AUTOMATIC, 2127},
                                       {ID_REVIEW_CUSTOM, 2128},   {0, 0},
                                       {ID_REVIEW_WARNINGS, 2129}, {ID_REVIEW_ADJUST_PALETTE, 2131}};
constexpr MenuEntry kHelpMenu[] = {
    {ID_REVIEW_MANUAL, 2133}, {0, 0}, {ID_REVIEW_ABOUT, 2134}, {0, 0}, {ID_REVIEW_WEB_PAGE, 2135}};
// A top-level popup: caption text id and a view over one of the static entry arrays above, which
// outlive every use.
struct MenuPopup {
    int textId;
    std::span<const MenuEntry> entries;
};
// Bar order: LoadMenuTexts pairs each position of the real menu bar with the element at the same
// index here.
constexpr MenuPopup kMenu[] = {
    {2100, kFileMenu}, {2101, kEditMenu}, {2102, kViewMenu}, {2103, kSettingsMenu}, {2104, kHelpMenu}};

// Linear search through every popup; an unknown ID gives 0, and ID 0 matches the first separator,
// whose text id is also 0.
int MenuTextId(UINT id)
{
    for (const MenuPopup& popup : kMenu) {
        for (const MenuEntry& entry : popup.entries) {
            if (entry.id == id)
                return entry.textId;
        }
    }
    return 0;
}

// Widens each ASCII digit of the number, so 2105 becomes u"2105"; the template shows this until
// LoadMenuTexts replaces it with the real text.
std::u16string Placeholder(int textId)
{
    const std::string digits = std::to_string(textId);
    return std::u16string(digits.begin(), digits.end());
}

// Only '/' is searched: "a/b/c.raw" gives "c.raw", and a path without '/' is returned whole.
FString FileNameOf(const FString& path)
{
    const std::u16string text(path.View());
    const std::size_t slash = text.find_last_of(u'/');
    return FString(slash == std::u16string::npos ? text : text.substr(slash + 1));
}

} // namespace

// ---- Resources and creation --------------------------------------------------------------

void CReviewFrame::RegisterResources()
{
    // Both Make and the constructor call this; the once_flag makes every call after the first do
    // nothing, even across threads.
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<MenuTemplateItem> bar;
        for (const MenuPopup& popup : kMenu) {
            // A popup has command ID 0 and carries its items in the nested list.
            MenuTemplateItem item{0, Placeholder(popup.textId), 0, {}};
            for (const MenuEntry& entry : popup.entries) {
                item.items.push_back(entry.id == 0 ? MenuTemplateItem{0, u"", MF_SEPARATOR, {}}
                                                   : MenuTemplateItem{entry.id, Placeholder(entry.textId), 0, {}});
            }
            bar.push_back(std::move(item));
        }
        platform::RegisterMenuTemplate(IDR_REVIEWFRAME, std::move(bar));

        // Every key below needs Ctrl, except Delete and F1, which stand alone, and Ctrl+Shift+F
        // for writing settings.
        constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
        const auto key = [](BYTE virt, int vk, UINT cmd) {
            return ACCEL{virt, static_cast<WORD>(vk), static_cast<WORD>(cmd)};
        };
        platform::RegisterAcceleratorTable(
            IDR_REVIEWFRAME,
            {key(kCtrl, 'N', ID_REVIEW_NEW_WINDOW), key(kCtrl, 'S', ID_REVIEW_SAVE),
             key(kCtrl, 'I', ID_REVIEW_INFO_PALETTE), key(kCtrl, 'W', ID_REVIEW_CLOSE), key(kCtrl, 'Q', ID_REVIEW_EXIT),
             key(kCtrl, VK_OEM_6, ID_REVIEW_ROTATE_CW), key(kCtrl, VK_OEM_4, ID_REVIEW_ROTATE_CCW),
             key(kCtrl, 'M', ID_REVIEW_MARK), key(kCtrl, 'L', ID_REVIEW_LOCK),
             key(FVIRTKEY, VK_DELETE, ID_REVIEW_DELETE),
             key(FVIRTKEY | FCONTROL | FSHIFT, 'F', ID_REVIEW_WRITE_SETTINGS), key(kCtrl, 'R', ID_REVIEW_RULERS),
             key(kCtrl, '1', ID_REVIEW_AS_SHOT), key(kCtrl, '2', ID_REVIEW_AUTOMATIC),
             key(kCtrl, '3', ID_REVIEW_CUSTOM), key(kCtrl, 'H', ID_REVIEW_WARNINGS),
             key(kCtrl, 'E', ID_REVIEW_ADJUST_PALETTE), key(FVIRTKEY, VK_F1, ID_REVIEW_MANUAL)});

        // The loupe-size submenu of the context popup; its captions are literal text-id strings,
        // and LoadMenuTexts only walks the frame's menu bar, so nothing in this class replaces
        // them.
        MenuTemplateItem sizes{0,
                               u"",
                               0,
                               {{ID_REVIEW_LOUPE_SMALL, u"2205", 0, {}},
                                {ID_REVIEW_LOUPE_MEDIUM, u"2206", 0, {}},
                                {ID_REVIEW_LOUPE_LARGE, u"2207", 0, {}}}};
        // Context popup template under its own resource ID; the sizes submenu is copied in as the
        // fourth item.
        MenuTemplateItem popup{0,
                               u"",
                               0,
                               {{ID_REVIEW_NEW_WINDOW, u"2200", 0, {}},
                                {ID_REVIEW_SAVE, u"2201", 0, {}},
                                {ID_REVIEW_LOUPE, u"2202", 0, {}},
                                sizes,
                                {ID_REVIEW_ACTUAL_SIZE, u"2208", 0, {}},
                                {ID_REVIEW_FIT, u"2209", 0, {}},
                                {ID_REVIEW_PRINT, u"2210", 0, {}}}};
        platform::RegisterMenuTemplate(IDR_REVIEWPOPUP, {popup});
    });
}

// Builds a frame whose view is a CReviewFormView; returns nullptr when LoadFrame fails, otherwise
// the frame shown and painted.
CReviewFrame* CReviewFrame::Make(IReviewFrameHost& host, ReviewViewServices& services)
{
    RegisterResources();
    auto* frame = new CReviewFrame(host, services);
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CReviewFormView);
    if (!frame->LoadFrame(IDR_REVIEWFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        // A window that was made deleted its frame as it went.
        if (!frame->m_hWnd)
            delete frame;
        return nullptr;
    }
    // Sends the initial update to the view and makes the frame visible; UpdateWindow then paints
    // it at once.
    frame->InitialUpdateFrame(nullptr, TRUE);
    frame->UpdateWindow();
    return frame;
}

// Registers the templates too, so a frame built without Make still finds its menu and
// accelerators.
CReviewFrame::CReviewFrame(IReviewFrameHost& host, ReviewViewServices& services) : m_Host(host), m_Services(services)
{
    RegisterResources();
}

CReviewFrame::~CReviewFrame() = default;

// nullptr when there is no active view or it is not a CReviewFormView; most callers here check for
// that.
CReviewFormView* CReviewFrame::GetView() const
{
    return dynamic_cast<CReviewFormView*>(GetActiveView());
}

// The saved rectangle fitted into the work area and kept at least at the review window's minimum
// size.
CRect CReviewFrame::PlaceFromSettings(const CRect& saved, const RECT& work)
{
    return FitFrameRect(saved, {kReviewMinWidth, kReviewMinHeight}, work);
}

// Called from OnSizing so that a drag never makes the window smaller than the minimum.
void CReviewFrame::EnforceMinimumTrackSize(UINT edge, RECT* rect)
{
    EnforceMinimumFrameSize(edge, rect, {kReviewMinWidth, kReviewMinHeight});
}

BOOL CReviewFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    // Stays empty when the services hold no settings; the saved rectangle is copied under the
    // settings lock.
    CRect saved;
    if (CAppSettings* settings = m_Services.Settings()) {
        CAppSettingsLock lock(*settings);
        saved = CRect(settings->m_rcReviewWindow);
    }
    // On the screen the place was saved on, else the nearest.
    const CRect work = WorkAreaNear(saved);
    // Position and size for the first window; later windows start from the same rectangle.
    const CRect place = PlaceFromSettings(saved, work);
    cs.cx = place.Width();
    cs.cy = place.Height();
    // The host's count of review frames decides: with none, the window takes its saved place
    // unchanged.
    const int open = m_Host.GetReviewFrameCount();
    if (open == 0) {
        cs.x = place.left;
        cs.y = place.top;
    } else {
        // Later windows keep the size where the screen allows; each stands a step
        // below and right of the first, all of it on the screen.
        const CRect cascaded = CascadeFrameRect(place, open, kWindowCascade, {kReviewMinWidth, kReviewMinHeight}, work);
        cs.x = cascaded.left;
        cs.y = cascaded.top;
        cs.cx = cascaded.Width();
        cs.cy = cascaded.Height();
    }
    return TRUE;
}

// Reads both slot modes, both custom settings and the colour-managed flag under one settings lock.
int CReviewFrame::OnCreate(LPCREATESTRUCT cs)
{
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    LoadMenuTexts();
    if (CAppSettings* settings = m_Services.Settings()) {
        CAppSettingsLock lock(*settings);
        m_nRawSlotMode = settings->m_nKVRFilterMode;
        m_RawCustomSettings.CopyFrom(&settings->m_KVRFilterData);
        m_nPictureSlotMode = settings->m_nJTFilterMode;
        m_PictureCustomSettings.CopyFrom(&settings->m_JTFilterData);
        m_bColorManaged = settings->m_nInitialReviewMode != 0 ? TRUE : FALSE;
    }
    // Slot 1 is the as-shot slot (ID_REVIEW_AS_SHOT maps to 1 in OnSlotCommand), used when the
    // saved mode is not a slot number.
    if (!CFilterDataSlots::IsSlotNumber(m_nRawSlotMode))
        m_nRawSlotMode = 1;
    if (!CFilterDataSlots::IsSlotNumber(m_nPictureSlotMode))
        m_nPictureSlotMode = 1;
    return 0;
}

// Replaces each placeholder caption of the menu bar with its text from the services; an empty text
// leaves the placeholder as it is.
void CReviewFrame::LoadMenuTexts()
{
    CMenu* menu = GetMenu();
    if (!menu)
        return;
    const auto text = [this](int id) { return m_Services.Text(id); };
    // Stops at the smaller of the real bar's item count and kMenu's size, so an extra or missing
    // popup is never paired with a wrong entry.
    for (UINT position = 0; position < menu->GetMenuItemCount() && position < std::size(kMenu); ++position) {
        CMenu* popup = menu->GetSubMenu(static_cast<int>(position));
        if (!popup)
            continue;
        if (const std::u16string title = text(kMenu[position].textId); !title.empty()) {
            // Modifying by position with MF_POPUP and the popup's own handle changes the caption
            // while keeping the same submenu attached.
            menu->ModifyMenu(position, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup->GetSafeHmenu()),
                             title.c_str());
        }
        for (UINT index = 0; index < popup->GetMenuItemCount(); ++index) {
            const UINT id = popup->GetMenuItemID(static_cast<int>(index));
            // Separators report ID 0 and are skipped; items are changed by command ID, so each
            // keeps its ID.
            if (const std::u16string caption = text(MenuTextId(id)); id != 0 && !caption.empty()) {
                popup->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, caption.c_str());
            }
        }
    }
    // Redraws the bar so the new top-level captions show.
    DrawMenuBar();
}

// Copies the display values under the settings lock and applies them to the view only after
// releasing it.
void CReviewFrame::ApplyViewSettings()
{
    CReviewFormView* view = GetView();
    CAppSettings* settings = m_Services.Settings();
    if (!view || !settings)
        return;
    int loupeMode = 0, loupeScale = 1, loupeArea = 0, rulers = 0, greyPoint = 0, warnings = 0, channel = 0;
    BYTE shadow = 0, highlight = 255;
    {
        CAppSettingsLock lock(*settings);
        loupeMode = settings->m_nLoupeMode;
        loupeScale = settings->m_nLoupeScale;
        loupeArea = settings->m_nLoupeArea;
        rulers = settings->m_nRulerMode;
        greyPoint = settings->m_nGrayPointMode;
        warnings = settings->m_nDispWarn;
        channel = settings->m_nHistType;
        shadow = settings->m_byShadow;
        highlight = settings->m_byHighLight;
    }
    // Resets the zoom index before the other view settings are applied.
    view->SetZoomIndex(-1);
    // A step outside 1 to 8 (the default 0 included) would divide the loupe's reach.
    view->SetLoupe(loupeMode != 0, std::clamp(loupeScale, 1, 8));
    view->SetLoupeArea(loupeArea);
    view->ShowRuler(rulers != 0);
    view->SetGrayPointMode(greyPoint != 0);
    // One call carries the warnings flag, the histogram channel and the shadow and highlight
    // limits read together above.
    view->SetClipWarning(warnings != 0, channel, shadow, highlight);
}

// ---- The image ---------------------------------------------------------------------------

CET_FilterData& CReviewFrame::CustomSettingsOfKind()
{
    // IsRaw is evaluated on each call, so after ShowImageState changes the file type the same call
    // returns the other kind's settings; the cast gives both branches one type.
    return IsRaw() ? static_cast<CET_FilterData&>(m_RawCustomSettings) : m_PictureCustomSettings;
}

int& CReviewFrame::SlotModeOfKind()
{
    // Returned by reference so SelectSlot can assign the mode of whichever kind the current image
    // is.
    return IsRaw() ? m_nRawSlotMode : m_nPictureSlotMode;
}

// Only the raw custom settings hold per-file choices here; the picture settings are untouched.
void CReviewFrame::ForgetFileChoices()
{
    m_RawCustomSettings.ForgetFileChoices();
}

// Does nothing while no image path is known, so palettes are never told about an empty image.
void CReviewFrame::TellPalettes()
{
    if (m_strImagePath.GetLength() == 0)
        return;
    // A local copy because its address travels in WPARAM; SendMessage returns only after the
    // palette has handled it, so the copy outlives the use.
    FString path = m_strImagePath;
    // The frame goes as its IAdjustPaletteFrame interface; the static_cast adjusts the pointer to
    // that base before it is turned into an integer.
    const auto lParam = reinterpret_cast<LPARAM>(static_cast<IAdjustPaletteFrame*>(this));
    for (CWnd* palette : {ReviewPalettes::InfoPalette(), ReviewPalettes::AdjustPalette()}) {
        if (palette)
            palette->SendMessage(WM_APP_ACTIVE_IMAGE, reinterpret_cast<WPARAM>(&path), lParam);
    }
}

// The path and file type are set first, so IsRaw and CustomSettingsOfKind refer to the new image
// from here on.
void CReviewFrame::ShowImageState(const CTLM_ThumbnailData& record)
{
    m_strImagePath = record.m_Path;
    m_nFileType = ::GetFileType(m_strImagePath);
    SetWindowText((m_Services.Text(kTitleTextId) + std::u16string(FileNameOf(m_strImagePath).View())).c_str());
    CReviewFormView* view = GetView();
    int index = 0, count = 0;
    m_Host.GetImagePosition(m_strImagePath, &index, &count);
    // The view is used without a check; both callers return earlier when there is no view.
    view->SetImagePosition(index, count);
    // The host is given the record's own mark flag along with the path, and its answer is what the
    // view shows.
    view->SetMarked(m_Host.AskedMark(m_strImagePath, record.IsMarked() ? TRUE : FALSE));
    view->SetLocked(IsLockedAsAsked());
}

void CReviewFrame::OpenImage(const CTLM_ThumbnailData* record)
{
    OpenImage(record, nullptr);
}

// Everything the window shows changes at once; developing waits for the previous worker, and
// quickPicture may be null.
void CReviewFrame::OpenImage(const CTLM_ThumbnailData* record, SharedPicture quickPicture)
{
    CReviewFormView* view = GetView();
    if (!view || !record)
        return;
    ForgetFileChoices();
    view->ForgetTurns();
    // The pending record is an owned clone, so the caller's record may go away after this returns.
    m_pPendingRecord.reset(static_cast<CTLM_ThumbnailData*>(record->Clone()));
    ForgetWhatAReplacedFileHad(*m_pPendingRecord);
    view->DropParkedRequest();
    view->SetProgress(0);
    // Blocks painting while the title, progress and quick picture change, so they appear together.
    LockWindowUpdate();
    ShowImageState(*m_pPendingRecord);
    // The quick picture is kept until OpenPendingImage hands it to the view's full open.
    m_pQuickPicture = view->ShowQuickPicture(m_pPendingRecord.get(), std::move(quickPicture));
    TellPalettes();
    view->SetProgress(10);
    UnlockWindowUpdate();
    view->DiscardProgressMessages();
    // The image opens once the worker of the one before has ended (its done
    // message posts WM_REVIEW_OPEN_PENDING); meanwhile the window goes on, and
    // another image asked for then is the one pending.
    m_bPendingReload = FALSE;
    if (view->StopWorker(FALSE))
        OpenPendingImage();
}

// Fills the custom slot from this kind's kept settings and the automatic slot from the settings
// the services cache for the path, then starts the open.
void CReviewFrame::OpenPendingImage()
{
    CReviewFormView* view = GetView();
    if (!view || !m_pPendingRecord)
        return;
    TakePendingRecord();
    ReadShootingInfoIfMissing(*m_pRecord);
    {
        CSingleLock lock(&m_Slots, TRUE);
        m_Slots.StoreLocked(CFilterDataSlots::kCustom, &CustomSettingsOfKind());
    }
    m_nCurrentSlot = SlotModeOfKind();
    // Fetched outside the lock; a null result is stored as it comes into the automatic slot.
    std::unique_ptr<CET_FilterData> cached = m_Services.GetImageSettings(m_strImagePath);
    {
        CSingleLock lock(&m_Slots, TRUE);
        m_Slots.StoreLocked(CFilterDataSlots::kAuto, cached.get());
    }
    // The quick picture is moved into the view, leaving m_pQuickPicture empty until the next
    // OpenImage.
    view->OpenImage(m_pRecord.get(), m_nCurrentSlot, &m_Slots, std::move(m_pQuickPicture));
    TellPalettes();
}

// A picture opened before the browser read its file (named on the command
// line, handed over, or far down a large folder) has its shooting information
// read now, so that the window and the palettes show it at once; while a
// development holds the engine it is read on a worker, and shown when it
// comes (OnShootingInfoRead).
void CReviewFrame::ReadShootingInfoIfMissing(CTLM_ThumbnailData& record)
{
    // Skipped when the record already has its information or has no path.
    if (record.m_bInfoRead || record.m_Path.GetLength() == 0)
        return;
    m_Services.ReloadExif(record.m_Path, &record.m_Exif);
    // The flag follows whether any entry came back, so a file without information is read again
    // the next time it opens.
    record.m_bInfoRead = record.m_Exif.HasEntry();
}

// The browser's picture, size and shooting information belong to the file it
// read: when another file has taken the name since, the window reads them anew.
void CReviewFrame::ForgetWhatAReplacedFileHad(CTLM_ThumbnailData& record)
{
    const FFileIdentity now = FileIdentityOf(record.m_Path);
    // An unknown identity gives nothing to compare, and an equal one means the same file, so the
    // browser's data stays.
    if (!record.m_Identity.IsKnown() || record.m_Identity == now)
        return;
    record.SetPicture(nullptr);
    record.m_Width = 0;
    record.m_Height = 0;
    record.m_bFinalPicture = 0;
    // The size now comes from the file as it is on disk.
    record.m_FileSize = now.m_Size;
    record.m_Identity = now; // what the window reads from here on
    record.m_Exif.Clear();
    record.m_bInfoRead = false; // read when the image opens
}

// The pending record becomes the current one, with empty slots.
void CReviewFrame::TakePendingRecord()
{
    // The slots are emptied before the swap; after it m_pPendingRecord is null, which
    // WhatBecameOfTheFile and GetThumbnailRecord read as no open pending.
    m_Slots.Clear();
    m_pRecord = std::move(m_pPendingRecord);
}

// Like OpenImage, but the view's turns stay, painting is not locked, no quick picture is shown,
// and the image is developed again instead of opened.
void CReviewFrame::ReloadImage(const CTLM_ThumbnailData* record)
{
    CReviewFormView* view = GetView();
    if (!view || !record)
        return;
    ForgetFileChoices();
    m_pPendingRecord.reset(static_cast<CTLM_ThumbnailData*>(record->Clone()));
    ForgetWhatAReplacedFileHad(*m_pPendingRecord);
    view->DropParkedRequest();
    view->SetProgress(0);
    ShowImageState(*m_pPendingRecord);
    TellPalettes();
    view->SetProgress(10);
    view->DiscardProgressMessages();
    m_bPendingReload = TRUE;
    if (view->StopWorker(FALSE))
        ReloadPendingImage();
}

// Always uses the raw custom settings and raw slot mode, where OpenPendingImage picks them by the
// image's kind.
void CReviewFrame::ReloadPendingImage()
{
    CReviewFormView* view = GetView();
    if (!view || !m_pPendingRecord)
        return;
    TakePendingRecord();
    ReadShootingInfoIfMissing(*m_pRecord); // another file may have taken the name
    {
        CSingleLock lock(&m_Slots, TRUE);
        m_Slots.StoreLocked(CFilterDataSlots::kCustom, &m_RawCustomSettings);
    }
    m_nCurrentSlot = m_nRawSlotMode;
    std::unique_ptr<CET_FilterData> cached = m_Services.GetImageSettings(m_strImagePath);
    {
        CSingleLock lock(&m_Slots, TRUE);
        m_Slots.StoreLocked(CFilterDataSlots::kAuto, cached.get());
    }
    // Redevelops in the existing view rather than opening, so the shown picture stays until the
    // new result arrives.
    view->RedevelopImage(m_pRecord.get(), m_nCurrentSlot, &m_Slots);
    TellPalettes();
}

// The worker has ended: the image asked for meanwhile opens (or develops
// again), unless another worker was started since, whose end posts this again.
LRESULT CReviewFrame::OnOpenPending(WPARAM, LPARAM)
{
    // StopWorker is asked again: a worker started since the post is still running, and its own end
    // posts this message once more.
    CReviewFormView* view = GetView();
    if (!m_pPendingRecord || !view || !view->StopWorker(FALSE))
        return 0;
    if (m_bPendingReload)
        ReloadPendingImage();
    else
        OpenPendingImage();
    return 0;
}

// A null or empty list leaves both the list and the folder empty.
void CReviewFrame::SetImageList(CET_ThumbnailDataManager* list)
{
    m_aImageList.RemoveAll();
    m_strFolder = FString();
    if (!list || list->GetCount() == 0)
        return;
    // The folder is taken from the first item only; GetParentPath on the shown image is compared
    // with it in OnFileListChanged.
    m_strFolder = GetParentPath(list->GetAt(0)->m_Path);
    for (int i = 0; i < list->GetCount(); ++i) {
        const CET_ThumbnailData* item = list->GetAt(i);
        // Only items of still file types enter the list; null items are skipped.
        if (item && IsStillFileType(item->m_FileType))
            m_aImageList.Append(item->m_Path);
    }
}

// Records the slot, optionally tells the adjustment palette, and starts developing with that slot.
void CReviewFrame::SelectSlot(int slot, const CET_FilterData* settings, BOOL notify)
{
    CReviewFormView* view = GetView();
    if (!view)
        return;
    m_nCurrentSlot = slot;
    // Only the custom and user slots take settings; other slot numbers leave m_Slots as it is.
    if (slot == CFilterDataSlots::kCustom || slot == CFilterDataSlots::kUser) {
        CSingleLock lock(&m_Slots, TRUE);
        if (settings) {
            m_Slots.StoreLocked(CFilterDataSlots::kCustom, settings);
            // Read back from the slot, so the kept custom settings equal exactly what the slot
            // stored.
            CustomSettingsOfKind().CopyFrom(m_Slots.PeekLocked(CFilterDataSlots::kCustom));
        } else {
            // With no settings given, the slot gets the kept custom settings of this kind.
            m_Slots.StoreLocked(CFilterDataSlots::kCustom, &CustomSettingsOfKind());
        }
    }
    // The mode is kept per kind, so a raw and a picture image each reopen in their own last slot.
    SlotModeOfKind() = slot;
    if (notify)
        NotifyPaletteSettings(FALSE);
    view->StartDevelop(slot, &m_Slots);
}

// The pending record wins over the current one; the caller owns the returned clone, and *pending
// is 1 while an open is in progress.
CTLM_ThumbnailData* CReviewFrame::GetThumbnailRecord(int* pending)
{
    const CTLM_ThumbnailData* record = m_pPendingRecord ? m_pPendingRecord.get() : m_pRecord.get();
    if (pending)
        *pending = m_pPendingRecord ? 1 : 0;
    return record ? static_cast<CTLM_ThumbnailData*>(record->Clone()) : nullptr;
}

// Replaces only the current record; null clears it, and the palettes are told again.
void CReviewFrame::ReplaceThumbnailRecord(const CTLM_ThumbnailData* record)
{
    m_pRecord.reset(record ? static_cast<CTLM_ThumbnailData*>(record->Clone()) : nullptr);
    TellPalettes();
}

// Each output pointer may be null and is then skipped.
void CReviewFrame::GetCurrentState(int* slot, CET_FilterData* settings, SharedPicture* picture)
{
    if (slot)
        *slot = m_nCurrentSlot;
    if (settings) {
        // GetSlot gives an owned copy; an empty slot leaves *settings unchanged.
        if (std::unique_ptr<CET_FilterData> current(m_Slots.GetSlot(m_nCurrentSlot)); current) {
            settings->CopyFrom(current.get());
        }
    }
    if (picture) {
        CReviewFormView* view = GetView();
        *picture = view ? view->GetSharedDisplayedPicture() : nullptr;
    }
}

void CReviewFrame::GetCustomSettings(CET_FilterData* settings)
{
    if (settings)
        settings->CopyFrom(&CustomSettingsOfKind());
}

// Without a view no output is written; type, shadow and highlight are filled by the view.
void CReviewFrame::GetWarnings(int* flag, int* type, BYTE* shadow, BYTE* highlight)
{
    CReviewFormView* view = GetView();
    if (!view)
        return;
    const BOOL on = view->GetClipWarning(type, shadow, highlight);
    if (flag)
        *flag = on;
}

BOOL CReviewFrame::IsCurrentSlotModified()
{
    return m_Slots.IsModified(m_nCurrentSlot);
}

BOOL CReviewFrame::IsImageReady()
{
    CReviewFormView* view = GetView();
    return view ? view->IsImageReady() : FALSE;
}

// Compares truth values, so TRUE and any other non-zero count as equal; the window is redrawn only
// on a real change.
void CReviewFrame::SetColorManaged(BOOL on)
{
    if (!on == !m_bColorManaged)
        return;
    m_bColorManaged = on ? TRUE : FALSE;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Converts a pixel rectangle into fractions of the picture, keeps them, and sends them to the
// adjustment palette.
void CReviewFrame::SetVisibleRect(const FDoubleRect& pixels)
{
    if (!m_pRecord)
        return;
    // The rectangle is in the pane's picture coordinates: its fractions are of
    // the picture's size there. The record's size may be another one (the
    // browser's record can carry its preview's size), which would draw the
    // navigator's frame too wide or too narrow.
    const CReviewFormView* view = GetView();
    const CSize picture = view ? view->GetPictureSize() : CSize();
    const bool shown = picture.cx > 0 && picture.cy > 0;
    const double width = shown ? picture.cx : m_pRecord->m_Width;
    const double height = shown ? picture.cy : m_pRecord->m_Height;
    // The record's size is known once the first result is shown; before, the
    // part has no fraction of anything.
    if (width > 0 && height > 0) {
        // With a 4000×3000 picture, pixels (1000, 750, 3000, 2250) become (0.25, 0.25, 0.75,
        // 0.75).
        m_VisibleRect =
            FDoubleRect(pixels.left / width, pixels.top / height, pixels.right / width, pixels.bottom / height);
    } else {
        m_VisibleRect = FDoubleRect();
    }
    if (CWnd* palette = ReviewPalettes::AdjustPalette()) {
        // The palette receives an empty rectangle until the image is ready, while m_VisibleRect
        // keeps the computed fractions.
        FDoubleRect sent = IsImageReady() ? m_VisibleRect : FDoubleRect();
        palette->SendMessage(WM_APP_VISIBLE_RECT, reinterpret_cast<WPARAM>(&sent), 0);
    }
}

// The palette gets the address of the caller's picture, valid only while SendMessage runs.
void CReviewFrame::SendPreviewBitmap(const SharedPicture& picture)
{
    if (CWnd* palette = ReviewPalettes::AdjustPalette()) {
        palette->SendMessage(WM_APP_PREVIEW_BITMAP, reinterpret_cast<WPARAM>(static_cast<IAdjustPaletteFrame*>(this)),
                             reinterpret_cast<LPARAM>(&picture));
    }
}

// Sends the settings of the current slot to the adjustment palette, with the slot number and a
// modified flag packed into WPARAM.
void CReviewFrame::NotifyPaletteSettings(BOOL redraw)
{
    CWnd* palette = ReviewPalettes::AdjustPalette();
    if (!palette)
        return;
    std::unique_ptr<CET_FilterData> settings(m_Slots.GetSlot(m_nCurrentSlot));
    if (!settings)
        return;
    // The palette never sees the user slot: it is reported as custom, so user settings modified
    // give kCustom | kPreviewSettingsFlag.
    WPARAM slot =
        static_cast<WPARAM>(m_nCurrentSlot == CFilterDataSlots::kUser ? CFilterDataSlots::kCustom : m_nCurrentSlot);
    if (m_Slots.IsModified(m_nCurrentSlot))
        slot |= kPreviewSettingsFlag;
    // The echo carries this frame with the settings; it lives on the stack and is valid only
    // during the send.
    PaletteSettingsEcho echo{settings.get(), this};
    palette->SendMessage(WM_APP_PREVIEW_SETTINGS, slot, reinterpret_cast<LPARAM>(&echo));
    if (redraw)
        palette->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// ---- Palettes ------------------------------------------------------------------------------

void CReviewFrame::ToggleAdjustPalette()
{
    // An open palette closes; otherwise it opens and learns this window's image.
    if (ReviewPalettes::AdjustPalette()) {
        ReviewPalettes::CloseAdjustPalette();
        return;
    }
    CWnd* palette = ReviewPalettes::OpenAdjustPalette();
    if (!palette)
        return;
    // The gray-point mode is set before the palette hears of the image.
    if (CReviewFormView* view = GetView())
        ReviewPalettes::SetAdjustPaletteGrayPointMode(view->GetGrayPointMode());
    FString path = m_strImagePath;
    palette->SendMessage(WM_APP_ACTIVE_IMAGE, reinterpret_cast<WPARAM>(&path),
                         reinterpret_cast<LPARAM>(static_cast<IAdjustPaletteFrame*>(this)));
    palette->ShowWindow(SW_SHOW);
}

void CReviewFrame::ToggleInfoPalette()
{
    if (ReviewPalettes::InfoPalette()) {
        ReviewPalettes::CloseInfoPalette();
        return;
    }
    CWnd* palette = ReviewPalettes::OpenInfoPalette();
    if (!palette)
        return;
    FString path = m_strImagePath;
    palette->SendMessage(WM_APP_ACTIVE_IMAGE, reinterpret_cast<WPARAM>(&path),
                         reinterpret_cast<LPARAM>(static_cast<IAdjustPaletteFrame*>(this)));
    palette->ShowWindow(SW_SHOW);
}

// Raises the window to the top of the z-order without taking activation and without moving its
// owner.
void CReviewFrame::RaiseWithoutActivating(CWnd* window)
{
    window->SetWindowPos(CWnd::FromHandle(HWND_TOP), 0, 0, 0, 0,
                         SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
}

// On activation the host is told (code 1), then the palettes are raised above everything and given
// this window's image.
void CReviewFrame::OnActivate(UINT state, CWnd* other, BOOL minimized)
{
    CFrameWnd::OnActivate(state, other, minimized);
    if (state != WA_ACTIVE && state != WA_CLICKACTIVE)
        return;
    m_Host.ReorderReviewFrame(this, 1);
    CWnd* last = nullptr;
    FString path = m_strImagePath;
    const auto lParam = reinterpret_cast<LPARAM>(static_cast<IAdjustPaletteFrame*>(this));
    if (CWnd* info = ReviewPalettes::InfoPalette()) {
        RaiseWithoutActivating(info);
        if (path.GetLength() > 0)
            info->SendMessage(WM_APP_ACTIVE_IMAGE, reinterpret_cast<WPARAM>(&path), lParam);
        last = info;
    }
    // Raised after the information palette, so it ends up above it.
    if (CWnd* adjust = ReviewPalettes::AdjustPalette()) {
        if (CReviewFormView* view = GetView())
            ReviewPalettes::SetAdjustPaletteGrayPointMode(view->GetGrayPointMode());
        RaiseWithoutActivating(adjust);
        if (path.GetLength() > 0)
            adjust->SendMessage(WM_APP_ACTIVE_IMAGE, reinterpret_cast<WPARAM>(&path), lParam);
        last = adjust;
    }
    // Puts this frame directly below the palette raised last.
    if (last)
        SetWindowPos(last, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

// Only while this window is active: every z-order change puts it below the information palette, or
// below the adjustment palette when there is no information palette.
void CReviewFrame::OnWindowPosChanging(WINDOWPOS* pos)
{
    CFrameWnd::OnWindowPosChanging(pos);
    if (CWnd::GetActiveWindow() != this)
        return;
    CWnd* info = ReviewPalettes::InfoPalette();
    CWnd* above = info ? info : ReviewPalettes::AdjustPalette();
    if (above)
        pos->hwndInsertAfter = above->GetSafeHwnd();
}

// The adjustment palette hides while this window is minimised; the information palette hides only
// when the browser's main window is minimised as well.
void CReviewFrame::OnSize(UINT type, int cx, int cy)
{
    CFrameWnd::OnSize(type, cx, cy);
    const bool minimised = type == SIZE_MINIMIZED;
    if (CWnd* adjust = ReviewPalettes::AdjustPalette())
        adjust->ShowWindow(minimised ? SW_HIDE : SW_SHOWNOACTIVATE);
    if (CWnd* info = ReviewPalettes::InfoPalette()) {
        CWnd* main = m_Host.GetMainWnd();
        const bool browserMinimised = main && main->IsIconic();
        info->ShowWindow(minimised && browserMinimised ? SW_HIDE : SW_SHOWNOACTIVATE);
    }
}

void CReviewFrame::OnSizing(UINT edge, LPRECT rect)
{
    CFrameWnd::OnSizing(edge, rect);
    EnforceMinimumTrackSize(edge, rect);
}

// The low four bits of a system command ID are used by the system, hence the mask; with a progress
// dialog up, restoring this window also restores the main window.
void CReviewFrame::OnSysCommand(UINT id, LPARAM lParam)
{
    if ((id & 0xFFF0) == SC_RESTORE && m_Host.HasProgressDialog()) {
        ShowWindow(SW_RESTORE);
        if (CWnd* main = m_Host.GetMainWnd())
            main->ShowWindow(SW_RESTORE);
    }
    CFrameWnd::OnSysCommand(id, lParam);
}

// ---- Messages of the palettes and the main frame ---------------------------------------------

LRESULT CReviewFrame::OnPreviewSettings(WPARAM wParam, LPARAM lParam)
{
    // WPARAM is the slot number and LPARAM the settings or null, exactly as SelectSlot takes them.
    SelectSlot(static_cast<int>(wParam), reinterpret_cast<const CET_FilterData*>(lParam), TRUE);
    return 0;
}

LRESULT CReviewFrame::OnVisibleRect(WPARAM wParam, LPARAM)
{
    const auto* fractions = reinterpret_cast<const FDoubleRect*>(wParam);
    if (CReviewFormView* view = GetView(); view && fractions)
        view->ScrollToRect(*fractions);
    return 0;
}

LRESULT CReviewFrame::OnClipWarnings(WPARAM wParam, LPARAM lParam)
{
    // LPARAM packs the channel from bit 16 up, the highlight in bits 8 to 15 and the shadow in
    // bits 0 to 7: 0x0002FF10 gives channel 2, highlight 0xFF and shadow 0x10.
    ApplyWarnings(wParam != 0, static_cast<int>(lParam >> 16), static_cast<BYTE>(lParam & 0xFF),
                  static_cast<BYTE>((lParam >> 8) & 0xFF), FALSE);
    return 0;
}

LRESULT CReviewFrame::OnGrayPointMode(WPARAM wParam, LPARAM)
{
    if (CReviewFormView* view = GetView())
        view->SetGrayPointMode(wParam != 0);
    return 0;
}

// Any change of the shown file is handled later in OnFileChanged, which checks the file again when
// the posted message arrives.
LRESULT CReviewFrame::OnFileListChanged(WPARAM wParam, LPARAM)
{
    const ShownFile shown = WhatBecameOfTheFile();
    if (shown != ShownFile::Same)
        PostMessage(WM_REVIEW_FILE_CHANGED);
    // A file that went keeps its neighbours in the window's list until the
    // window has moved on to one of them.
    if (shown == ShownFile::Gone)
        return 0;
    // WPARAM carries the host's new list.
    auto* list = reinterpret_cast<CET_ThumbnailDataManager*>(wParam);
    SetImageList(list);
    CReviewFormView* view = GetView();
    if (!view)
        return 0;
    // Defaults to position 0 of 1 when the shown image is not in the list's folder.
    int index = 0, count = 1;
    if (m_strFolder.GetLength() > 0 && GetParentPath(m_strImagePath) == m_strFolder) {
        m_Host.GetImagePosition(m_strImagePath, &index, &count);
    }
    view->SetImagePosition(index, count);
    return 0;
}

// Same while no image is shown or one is still being opened.
CReviewFrame::ShownFile CReviewFrame::WhatBecameOfTheFile() const
{
    // An image being opened is read as it is now.
    if (!m_pRecord || m_pPendingRecord || m_strImagePath.GetLength() == 0)
        return ShownFile::Same;
    const FFileIdentity now = FileIdentityOf(m_strImagePath);
    // An identity that cannot be read means the file is no longer there.
    if (!now.IsKnown())
        return ShownFile::Gone;
    // The program's own writes (a mark, a turn, settings) keep the file where it is.
    const FFileIdentity& read = m_pRecord->m_Identity;
    return read.IsKnown() && !read.IsSameFile(now) ? ShownFile::Replaced : ShownFile::Same;
}

// Acts on the file's state when this runs, not when the change was posted, and does nothing once
// closing has begun.
LRESULT CReviewFrame::OnFileChanged(WPARAM, LPARAM)
{
    if (IsClosing())
        return 0;
    switch (WhatBecameOfTheFile()) {
    case ShownFile::Gone:
        MoveOnFromMissingFile();
        break;
    case ShownFile::Replaced: {
        // The new file, as the browser read it (else as the window reads it).
        std::unique_ptr<CTLM_ThumbnailData> record(m_Host.FindThumbnail(m_strImagePath));
        // Falling back to a clone of the current record still works: ForgetWhatAReplacedFileHad
        // sees the different identity and drops the old data.
        if (!record)
            record.reset(static_cast<CTLM_ThumbnailData*>(m_pRecord->Clone()));
        OpenImage(record.get());
        break;
    }
    case ShownFile::Same:
        break;
    }
    return 0;
}

// Over the client area, the app-starting cursor shows while the services report file changes under
// way.
BOOL CReviewFrame::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    if (hitTest == HTCLIENT && m_Services.AreFileChangesUnderWay()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
    }
    return CFrameWnd::OnSetCursor(wnd, hitTest, message);
}

// WPARAM names the file whose setting changed; other files, a missing view or a missing record are
// ignored.
LRESULT CReviewFrame::OnFileSettingChanged(WPARAM wParam, LPARAM)
{
    const auto* path = reinterpret_cast<const FString*>(wParam);
    if (!path || *path != m_strImagePath || !GetView() || !m_pRecord)
        return 0;
    // The information is read again into the current record before it is cloned, so the redevelop
    // uses what is now in the file.
    m_Services.ReloadExif(m_strImagePath, &m_pRecord->m_Exif);
    const std::unique_ptr<CTLM_ThumbnailData> record(static_cast<CTLM_ThumbnailData*>(m_pRecord->Clone()));
    ReloadImage(record.get());
    return 0;
}

// ---- Commands ------------------------------------------------------------------------------

BOOL CReviewFrame::OffersCommand(UINT id) const
{
    // The information palette is the one window the program may lack.
    return static_cast<int>(id) == ReviewView::kInfoPalette ? ReviewPalettes::HasInfoPalette() : TRUE;
}

// An empty path means there is no earlier image; a path the host has no record for changes
// nothing.
void CReviewFrame::ShowPrevImage()
{
    const FString path = m_Host.GetPrevImagePath(m_strImagePath);
    if (path.GetLength() == 0)
        return;
    if (const std::unique_ptr<CTLM_ThumbnailData> record(m_Host.FindThumbnail(path)); record)
        OpenImage(record.get());
}

void CReviewFrame::ShowNextImage()
{
    const FString path = m_Host.GetNextImagePath(m_strImagePath);
    if (path.GetLength() == 0)
        return;
    if (const std::unique_ptr<CTLM_ThumbnailData> record(m_Host.FindThumbnail(path)); record)
        OpenImage(record.get());
}

void CReviewFrame::OnCloseCommand()
{
    // Posted, so the command handler returns before OnClose runs.
    PostMessage(WM_CLOSE);
}
void CReviewFrame::OnPrevious()
{
    ShowPrevImage();
}
void CReviewFrame::OnNext()
{
    ShowNextImage();
}

void CReviewFrame::OnLoupeCommand()
{
    if (CReviewFormView* view = GetView())
        view->ShowLoupe(!view->GetLoupe(nullptr));
}

// The area is the ID's offset: small 0, medium 1, large 2, the same mapping OnUpdateLoupeSize
// checks.
void CReviewFrame::OnLoupeSize(UINT id)
{
    if (CReviewFormView* view = GetView())
        view->SetLoupeArea(static_cast<int>(id - ID_REVIEW_LOUPE_SMALL));
}

void CReviewFrame::OnRulers()
{
    if (CReviewFormView* view = GetView())
        view->ShowRuler(!view->IsRulerShown());
}

void CReviewFrame::OnSlotCommand(UINT id)
{
    // As-shot gives slot 1 and automatic slot 2, without settings.
    if (id != ID_REVIEW_CUSTOM) {
        SelectSlot(static_cast<int>(id - ID_REVIEW_AS_SHOT) + 1, nullptr, TRUE);
        return;
    }
    const CET_FilterData& custom = CustomSettingsOfKind();
    // Custom settings named with the user-setting text select the user slot with no settings
    // passed; any other name passes a clone of the custom settings.
    if (std::u16string(custom.m_strName.View()) == m_Services.Text(kUserSettingTextId)) {
        SelectSlot(CFilterDataSlots::kUser, nullptr, TRUE);
    } else {
        std::unique_ptr<CET_FilterData> copy(custom.Clone());
        SelectSlot(CFilterDataSlots::kCustom, copy.get(), TRUE);
    }
}

void CReviewFrame::OnAdjustPaletteCommand()
{
    ToggleAdjustPalette();
}

void CReviewFrame::OnActualSize()
{
    // Actual size needs a ready image; fit works at any time.
    if (CReviewFormView* view = GetView(); view && IsImageReady())
        view->Zoom(2);
}

void CReviewFrame::OnFit()
{
    if (CReviewFormView* view = GetView())
        view->Zoom(1);
}

void CReviewFrame::OnExit()
{
    // The program ends as its main frame closes.
    if (CWnd* main = m_Host.GetMainWnd())
        main->PostMessage(WM_CLOSE);
}

void CReviewFrame::OnUpdateAlways(CCmdUI* ui)
{
    ui->Enable(TRUE);
}
void CReviewFrame::OnUpdateInfoPalette(CCmdUI* ui)
{
    ui->Enable(ReviewPalettes::HasInfoPalette());
}
void CReviewFrame::OnUpdatePrevious(CCmdUI* ui)
{
    // The host's answer for the shown path decides: an empty neighbour path disables the item.
    ui->Enable(m_Host.GetPrevImagePath(m_strImagePath).GetLength() > 0);
}
void CReviewFrame::OnUpdateNext(CCmdUI* ui)
{
    ui->Enable(m_Host.GetNextImagePath(m_strImagePath).GetLength() > 0);
}

void CReviewFrame::OnUpdateLoupe(CCmdUI* ui)
{
    CReviewFormView* view = GetView();
    ui->Enable(view != nullptr);
    // The caption switches between the show and hide texts by the loupe's current state.
    if (view)
        ui->SetText(m_Services.Text(view->GetLoupe(nullptr) ? 2123 : 2122).c_str());
}

void CReviewFrame::OnUpdateLoupeSize(CCmdUI* ui)
{
    CReviewFormView* view = GetView();
    ui->Enable(view && view->GetLoupe(nullptr));
    // Checked when the view's loupe area equals the item's offset from ID_REVIEW_LOUPE_SMALL;
    // disabled while the loupe is off.
    ui->SetCheck(view && view->GetLoupeArea() == static_cast<int>(ui->m_nID - ID_REVIEW_LOUPE_SMALL) ? 1 : 0);
}

void CReviewFrame::OnUpdateRulers(CCmdUI* ui)
{
    CReviewFormView* view = GetView();
    ui->Enable(view != nullptr);
    if (view)
        ui->SetText(m_Services.Text(view->IsRulerShown() ? 2125 : 2124).c_str());
}

void CReviewFrame::OnUpdateSlot(CCmdUI* ui)
{
    ui->Enable(TRUE);
    const int slot = static_cast<int>(ui->m_nID - ID_REVIEW_AS_SHOT) + 1;
    // The custom item is also checked while the user slot is current, matching how
    // NotifyPaletteSettings reports kUser as kCustom.
    const bool checked = slot == CFilterDataSlots::kCustom
                             ? m_nCurrentSlot == CFilterDataSlots::kCustom || m_nCurrentSlot == CFilterDataSlots::kUser
                             : m_nCurrentSlot == slot;
    ui->SetCheck(checked ? 1 : 0);
    // Only the as-shot item's caption depends on whether the image is raw.
    if (ui->m_nID == ID_REVIEW_AS_SHOT)
        ui->SetText(m_Services.Text(IsRaw() ? 2126 : 2138).c_str());
}

void CReviewFrame::OnUpdateAdjustPalette(CCmdUI* ui)
{
    ui->Enable(TRUE);
    // The caption offers closing while the adjustment palette is open and opening while it is not.
    ui->SetText(m_Services.Text(ReviewPalettes::AdjustPalette() ? 2132 : 2131).c_str());
}

void CReviewFrame::OnUpdateActualSize(CCmdUI* ui)
{
    ui->Enable(IsImageReady());
}

// ---- Closing -------------------------------------------------------------------------------

// A close is put off while a dialog runs over the window or its palette
// (the code after the dialog goes on with this window), and while its worker
// ends (it writes into the view's job): the window closes once the dialog,
// or the worker, has ended.
void CReviewFrame::OnClose()
{
    // OnClose sets nothing before deciding; a close is either put off with m_bClosePending set, or
    // ends in DestroyWindow.
    if (m_bClosing)
        return; // being destroyed already
    if (DialogRunsOverWhatCloses()) {
        m_bClosePending = TRUE;
        platform::PostWhenModalDialogsEnd(m_hWnd, WM_CLOSE);
        return;
    }
    if (CReviewFormView* view = GetView(); view && !view->StopWorker(FALSE)) {
        // The view posts WM_CLOSE again once its worker has ended.
        m_bClosePending = TRUE;
        return;
    }
    DestroyWindow();
}

// Always destroys the window: whoever destroys rather than closes it (the main
// frame as the program ends) has no dialog of it to return to.
BOOL CReviewFrame::DestroyWindow()
{
    // Set first, so a WM_CLOSE posted while the window goes is ignored by OnClose.
    m_bClosing = TRUE;
    m_bClosePending = FALSE; // nothing is put off any more: no close is posted again
    // The worker writes into the view's job: it ends before the view goes.
    if (CReviewFormView* view = GetView())
        view->StopWorker(TRUE);
    // Code 2 on destruction, where OnActivate passes 1.
    m_Host.ReorderReviewFrame(this, 2);
    ReviewPalettes::ForgetFrame(this);
    // Runs before the base DestroyWindow, while the view and the window placement still exist for
    // KeepInSettings to read.
    StoreSettings();
    return CFrameWnd::DestroyWindow();
}

// A dialog over this window, or over the adjustment palette: the palette
// closes with the last window, and its dialogs are about the window it follows.
bool CReviewFrame::DialogRunsOverWhatCloses() const
{
    // A modal dialog over either window puts the close off.
    const CWnd* palette = ReviewPalettes::AdjustPalette();
    return platform::ModalDialogRunsOver(m_hWnd) || (palette && platform::ModalDialogRunsOver(palette->m_hWnd));
}

LRESULT CReviewFrame::OnProgramEnding(WPARAM step, LPARAM)
{
    // The keep step writes everything except the adjustment palette flag; any other step only
    // stops the worker.
    if (step == kProgramEndingKeep) {
        KeepInSettings(-1); // the browser keeps the palette's flag
    } else if (CReviewFormView* view = GetView()) {
        // Asked as the user's own stop is: the picture it was developing
        // is not a failure to tell.
        view->StopWorker(FALSE);
    }
    return 0;
}

// Closes the adjustment palette when this was the last review window with one open, and records
// that as 1; otherwise 0 is recorded.
void CReviewFrame::StoreSettings()
{
    // Read after DestroyWindow has told the host (code 2), and only while the host still has a
    // main window.
    const bool lastWithPalette =
        m_Host.GetMainWnd() && m_Host.GetReviewFrameCount() == 0 && ReviewPalettes::AdjustPalette() != nullptr;
    if (lastWithPalette)
        ReviewPalettes::CloseAdjustPalette();
    ForgetFileChoices();
    KeepInSettings(lastWithPalette ? 1 : 0);
}

// A negative openAdjustPalette leaves the saved palette flag unchanged; without settings nothing
// is written.
void CReviewFrame::KeepInSettings(int openAdjustPalette)
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // rcNormalPosition is the restored rectangle even while maximised; the maximised state is
    // saved separately below.
    GetWindowPlacement(&placement);
    const bool maximised = IsZoomed() != FALSE;
    CReviewFormView* view = GetView();
    CAppSettings* settings = m_Services.Settings();
    if (!settings)
        return;
    int loupeStep = 1, channel = 0;
    BYTE shadow = 0, highlight = 255;
    // View values are gathered before the settings lock is taken, with defaults used when there is
    // no view.
    const BOOL loupe = view ? view->GetLoupe(&loupeStep) : FALSE;
    const BOOL warnings = view ? view->GetClipWarning(&channel, &shadow, &highlight) : FALSE;
    // A copy with per-file choices forgotten is saved, so the kept raw custom settings themselves
    // are not changed.
    CKVR_FilterData raw(m_RawCustomSettings);
    raw.ForgetFileChoices();
    CAppSettingsLock lock(*settings);
    // Only the current image's kind is written; the other kind's saved mode and settings stay as
    // they were.
    if (IsRaw()) {
        settings->m_nKVRFilterMode = m_nRawSlotMode;
        settings->m_KVRFilterData.CopyFrom(&raw);
    } else {
        settings->m_nJTFilterMode = m_nPictureSlotMode;
        settings->m_JTFilterData.CopyFrom(&m_PictureCustomSettings);
    }
    settings->m_rcReviewWindow = placement.rcNormalPosition;
    if (openAdjustPalette >= 0)
        settings->m_nOpenAdjustPalette = openAdjustPalette;
    // Without a view the zoom, loupe, ruler, gray-point and warning values stay as they were saved
    // before.
    if (view) {
        settings->m_nZoomIndex = view->GetZoomIndex();
        settings->m_nLoupeMode = loupe ? 1 : 0;
        settings->m_nLoupeScale = loupeStep;
        settings->m_nLoupeArea = view->GetLoupeArea();
        settings->m_nRulerMode = view->IsRulerShown() ? 1 : 0;
        settings->m_nGrayPointMode = view->GetGrayPointMode() ? 1 : 0;
        settings->m_nDispWarn = warnings ? 1 : 0;
        settings->m_nHistType = channel;
        settings->m_byShadow = shadow;
        settings->m_byHighLight = highlight;
    }
    settings->m_nReviewMaxSize = maximised ? 1 : 0;
}
