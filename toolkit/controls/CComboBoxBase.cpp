/*
 * Builds the combo box from two windows: the painted box and a pop-up CComboContentDlg whose list
 * holds the items. PreSubclassWindow calls LoadImages, which loads the three icons and creates the
 * pop-up. ShowDropDown places the pop-up, gives the mouse capture to its list and starts a 100 ms
 * watch timer. A click in the list comes back as WM_COMMAND with id 0xFFFF to OnListSelChange,
 * which copies the text and tells the parent. m_text is what gets painted, kept apart from the
 * list's selection.
 */
#include "toolkit/controls/CComboBoxBase.h"

#include "toolkit/controls/ItemText.h"
#include "toolkit/controls/SiblingBar.h"
#include "toolkit/controls/TextTable.h"

#include <algorithm>
#include <mutex>

namespace {

// OnTimer handles only this id and passes every other id to CWnd.
constexpr UINT_PTR kWatchTimer = 1;
constexpr int kButtonWidth = 17;
constexpr int kButtonHeight = 18;
// Resource ids loaded in order into m_icons[0..2].
constexpr int kIcons[3] = {172, 173, 217};

} // namespace

// ---- The drop-down ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CComboContentDlg, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CComboContentDlg::CComboContentDlg() : CDialog(kTemplate, nullptr) {}

void CComboContentDlg::RegisterTemplate()
{
    // Every combo box calls this from LoadImages; call_once registers the template only the first
    // time.
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.id = kTemplate;
        t.style = WS_POPUP; // no caption, no frame
        t.size = {100, 40};
        DialogItemTemplate list;
        list.id = kListId;
        list.className = WC_LISTBOX;
        // Owner-drawn so CListBoxBase::DrawItem paints the rows. LBS_HASSTRINGS keeps the strings,
        // so GetText still works. LBS_NOINTEGRALHEIGHT lets the list take exactly the height
        // ShowDropDown gives it.
        list.style = WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                     LBS_NOINTEGRALHEIGHT;
        list.rect = {0, 0, 100, 40};
        t.items.push_back(list);
        platform::RegisterDialogTemplate(t);
    });
}

void CComboContentDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, kListId, m_list);
}

void CComboContentDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // WM_SIZE can arrive while the dialog is being created, before DDX has attached m_list.
    if (!m_list.m_hWnd)
        return;
    // Leaves kSiblingBarSize pixels at the right for the list's own bar while it shows.
    m_list.MoveWindow(0, 0, cx - (m_list.IsScrollBarShown() ? kSiblingBarSize : 0), cy);
    m_list.UpdateScrollBar();
}

// ---- The combo box ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CComboBoxBase, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_SIZE()
ON_WM_TIMER()
ON_CONTROL(LBN_SELCHANGE, 0xFFFF, OnListSelChange)
END_MESSAGE_MAP()

CComboBoxBase::CComboBoxBase() = default;

CComboBoxBase::~CComboBoxBase()
{
    // The pop-up is created with the box's parent as its parent, so destroying the box does not
    // destroy it.
    if (m_dropDown.m_hWnd)
        m_dropDown.DestroyWindow();
    FreeIcons();
}

void CComboBoxBase::FreeIcons()
{
    for (HICON& icon : m_icons) {
        if (icon)
            DestroyIcon(icon);
        // Nulled so that the second of PostNcDestroy and the destructor finds nothing left to
        // destroy.
        icon = nullptr;
    }
}

void CComboBoxBase::PreSubclassWindow()
{
    CWnd::PreSubclassWindow();
    LoadImages();
}

void CComboBoxBase::LoadImages()
{
    // The icons are loaded at the same 17 x 18 size that OnPaint draws them at.
    m_iconSize = CSize(kButtonWidth, kButtonHeight);
    for (int i = 0; i < 3; ++i) {
        m_icons[i] = static_cast<HICON>(static_cast<void*>(LoadImageW(nullptr, MAKEINTRESOURCEW(kIcons[i]), IMAGE_ICON,
                                                                      m_iconSize.cx, m_iconSize.cy, LR_DEFAULTCOLOR)));
        // Without its pictures the combo box stops here: no drop-down.
        if (!m_icons[i])
            return;
    }
    CComboContentDlg::RegisterTemplate();
    if (!m_dropDown.Create(CComboContentDlg::kTemplate, GetParent()))
        return;
    CRect client;
    GetClientRect(client);
    // A width to start with; ShowDropDown sets the real size each time the list opens.
    m_dropDown.MoveWindow(0, 0, client.Width(), 70);
    // Lets the list report its clicks to this box and close the drop-down itself.
    m_dropDown.m_list.SetOwnerComboBox(this);
    m_dropDown.m_list.SetHoverSelection(TRUE);
    CRect window, listClient;
    m_dropDown.m_list.GetWindowRect(window);
    m_dropDown.m_list.GetClientRect(listClient);
    // The list's frame thickness. A window 72 high with a client 70 high gives 2, which
    // ShowDropDown adds so that whole rows fit.
    m_dropDownExtraHeight = window.Height() - listClient.Height();
}

void CComboBoxBase::PostNcDestroy()
{
    // Same cleanup as the destructor. Both check m_hWnd, so whichever runs later does nothing
    // more.
    if (m_dropDown.m_hWnd)
        m_dropDown.DestroyWindow();
    FreeIcons();
    CWnd::PostNcDestroy();
}

int CComboBoxBase::SetCurSel(int index)
{
    CListBoxBase& list = m_dropDown.m_list;
    const int result = list.m_hWnd ? list.SetCurSel(index) : LB_ERR;
    m_text.clear();
    // The text is set only after a successful selection; -1, a refused index or a missing list
    // leave it empty.
    if (index != -1 && result != LB_ERR)
        list.GetText(index, m_text);
    Invalidate();
    return result;
}

void CComboBoxBase::SetText(const std::u16string& text)
{
    m_text = text;
    RedrawWindow();
}

void CComboBoxBase::SetTextStyleById(int textId)
{
    std::u16string text;
    COLORREF colour = m_textColour;
    CFont* font = m_font;
    // Font and colour start at their current values and are stored only when the lookup succeeds.
    // The list's font is set whether or not it does.
    if (GetTextTableString(textId, text, font, colour)) {
        m_font = font;
        m_textColour = colour;
    }
    m_dropDown.m_list.SetFontById(textId);
}

void CComboBoxBase::SetTextColorById(int textId)
{
    std::u16string text;
    CFont* font = nullptr;
    // Only the colour from the entry is kept; the text and font are discarded.
    COLORREF colour = m_disabledTextColour;
    if (GetTextTableString(textId, text, font, colour))
        m_disabledTextColour = colour;
}

void CComboBoxBase::EnableAndRedraw(BOOL enable)
{
    EnableWindow(enable);
    RedrawWindow();
}

BOOL CComboBoxBase::IsDroppedDown() const
{
    return m_dropDown.m_hWnd && m_dropDown.IsWindowVisible();
}

void CComboBoxBase::ShowDropDown(BOOL show)
{
    if (!m_dropDown.m_hWnd)
        return;
    CListBoxBase& list = m_dropDown.m_list;
    if (show) {
        CRect box;
        GetWindowRect(box);
        // For example, a count of 3 with items 16 high and extra height 2 gives 50.
        const int height = m_dropDownCount * list.GetItemHeight(0) + m_dropDownExtraHeight;
        // Below the box; where the screen ends first, above it, and never off
        // the screen's sides.
        const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
        const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
        int y = box.bottom;
        // If neither below nor above fits, the list stays below even though it runs past the
        // screen's bottom.
        if (y + height > screenHeight && box.top - height >= 0)
            y = box.top - height;
        // Screen 1024 wide, box at left 1000 and 100 wide: min(1000, 924) gives 924.
        const int x = std::max(0, std::min<int>(box.left, screenWidth - box.Width()));
        // Topmost keeps the pop-up above the other windows while it is open.
        m_dropDown.SetWindowPos(reinterpret_cast<const CWnd*>(HWND_TOPMOST), x, y, box.Width(), height, SWP_SHOWWINDOW);
        SetTimer(kWatchTimer, 100);
        // With the capture on the list, clicks anywhere reach CListBoxBase::OnLButtonDown, which
        // closes the drop-down.
        list.SetCapture();
        return;
    }
    KillTimer(kWatchTimer);
    // The capture is released only if the list still holds it.
    if (CWnd::GetCapture() == &list)
        ReleaseCapture();
    // The rectangle is read before hiding, then repainted in the parent at once so no stale pixels
    // of the pop-up remain.
    CRect covered;
    m_dropDown.GetWindowRect(covered);
    m_dropDown.ShowWindow(SW_HIDE);
    if (CWnd* parent = GetParent()) {
        parent->ScreenToClient(covered);
        parent->RedrawWindow(covered, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

// Closes the drop-down once the active window is neither the box, the
// drop-down nor one of their children.
void CComboBoxBase::OnTimer(UINT_PTR id)
{
    if (id != kWatchTimer) {
        CWnd::OnTimer(id);
        return;
    }
    CWnd* active = CWnd::GetActiveWindow();
    const bool ours =
        active && (active == this || active == &m_dropDown || IsChild(active) || m_dropDown.IsChild(active));
    if (!ours)
        ShowDropDown(FALSE);
}

void CComboBoxBase::OnLButtonDown(UINT flags, CPoint point)
{
    // Any click on the box toggles the list, not only a click on the button area.
    ShowDropDown(!IsDroppedDown());
    CWnd::OnLButtonDown(flags, point);
}

void CComboBoxBase::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (!m_dropDown.m_hWnd)
        return;
    CRect dropDown;
    m_dropDown.GetWindowRect(dropDown);
    // Only the width follows the box; the height and position wait for the next opening.
    m_dropDown.SetWindowPos(nullptr, 0, 0, cx, dropDown.Height(), SWP_NOMOVE | SWP_NOZORDER);
}

// Reached through the 0xFFFF map entry, which CListBoxBase::OnLButtonDown sends directly with
// WM_COMMAND.
void CComboBoxBase::OnListSelChange()
{
    CListBoxBase& list = m_dropDown.m_list;
    const int index = list.GetCurSel();
    if (index == LB_ERR)
        return;
    list.GetText(index, m_text);
    RedrawWindow();
    if (CWnd* parent = GetParent()) {
        // The handle passed is the box's own, as a system combo box would send.
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
    }
}

void CComboBoxBase::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    // White fill. The frame surrounds the text area only, leaving a 17-pixel column at the right
    // for the button icon.
    dc.FillSolidRect(client, RGB(255, 255, 255));
    CRect box = client;
    box.right -= kButtonWidth;
    dc.Draw3dRect(box, RGB(51, 51, 51), RGB(153, 153, 153));
    const bool enabled = IsWindowEnabled() != FALSE;
    // Icon 0 is used when enabled and icon 2 when disabled; nothing is drawn for one that failed
    // to load.
    if (HICON icon = m_icons[enabled ? 0 : 2])
        dc.DrawIcon(client.right - kButtonWidth, client.top, icon, kButtonWidth, kButtonHeight);
    CRect textBox = box;
    textBox.DeflateRect(2, 1);
    // The font is selected only when one is set, and the old one is restored after drawing.
    CFont* oldFont = m_font ? dc.SelectObject(m_font) : nullptr;
    dc.SetTextColor(enabled ? m_textColour : m_disabledTextColour);
    dc.SetBkColor(RGB(255, 255, 255));
    DrawItemText(&dc, m_text, textBox);
    if (oldFont)
        dc.SelectObject(oldFont);
}
