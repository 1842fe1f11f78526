/*
 * Draws an owner-drawn report list whose texts and image indexes live in the list's own items.
 * MeasureItem sets the row height from the list's font, and DrawItem paints each row. DrawItem
 * fills the row's band and frames the window region. It then hands row 0 to DrawTitleRow and every
 * other row to DrawCellRow, and both read their cells back through ReadCell. Icons are owned by
 * m_images and found by a cell's image index through ImageAt. OnSetFont rebuilds the bold title
 * font and makes the list measure its rows again. OnSize rebuilds the rounded window region that
 * DrawItem frames.
 */
#include "review/controls/CListCtrlInfo.h"

#include "platform/win/WinControls.h"
#include "platform/win/WinDialogs.h"
#include "platform/win/WinGdiRegion.h"
#include "platform/win/WinGdiText.h"

#include <algorithm>
#include <cstdlib>

namespace {

// ReadCell passes this as cchTextMax, so a cell text longer than 255 characters comes back cut by
// the list view.
constexpr int kCellBufferLength = 256;
// DrawText with DT_MODIFYSTRING writes the cut text back with its ellipsis.
// The texts are data (names, paths, "B&W"): "&" is a character.
constexpr std::size_t kEllipsisRoom = 16;
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_NOPREFIX;
// Left inset of the title text and of column 0's text; other columns start right at their left
// edge.
constexpr int kTextIndent = 10;
// Space between the end of a cell's drawn text and its icon.
constexpr int kIconGap = 10;
// The synthetic WM_WINDOWPOSCHANGED that OnSetFont sends reports only a size, so nothing is moved,
// reordered or activated.
constexpr UINT kPositionChangedFlags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

// Draws the text in the rectangle with kTextFormat; the text as drawn (cut
// with an ellipsis when it does not fit).
std::u16string DrawCellText(CDC& dc, const std::u16string& text, CRect rect)
{
    std::u16string buffer = text;
    // The ellipsis can be written past the text's end, so the buffer gets zero-filled spare room;
    // the count handed to DrawText stays the text's own length.
    buffer.resize(text.size() + kEllipsisRoom, u'\0');
    dc.DrawText(buffer.data(), static_cast<int>(text.size()), &rect, kTextFormat);
    // The buffer is cut at the first terminator DrawText left, so the result is exactly the drawn
    // text: a text that fits comes back unchanged, without the padding.
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return buffer;
}

} // namespace

void CListImage::Release()
{
    if (m_hIcon)
        DestroyIcon(m_hIcon);
    // Clearing after destruction means a second Release, such as the destructor's, finds no handle
    // and destroys nothing twice.
    Clear();
}

BEGIN_MESSAGE_MAP(CListCtrlInfo, CListCtrl)
ON_MESSAGE(WM_SETFONT, OnSetFont)
ON_WM_MEASUREITEM_REFLECT()
ON_WM_SIZE()
END_MESSAGE_MAP()

CListCtrlInfo::~CListCtrlInfo()
{
    // The unique_ptrs delete each record, and each CListImage destroys its icon in its destructor.
    RemoveAllImages();
    m_boldFont.DeleteObject();
}

void CListCtrlInfo::AddImage(CListImage* image)
{
    // A null image is ignored and takes no index, so later images keep counting from the ones
    // actually stored.
    if (image)
        m_images.emplace_back(image);
}

void CListCtrlInfo::RemoveAllImages()
{
    m_images.clear();
}

void CListCtrlInfo::PreSubclassWindow()
{
    // Owner draw is forced before the control is attached, so DrawItem and MeasureItem are used;
    // sub-item images let cells past column 0 carry an image index.
    ModifyStyle(0, LVS_OWNERDRAWFIXED);
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_SUBITEMIMAGES);
    CListCtrl::PreSubclassWindow();
}

LRESULT CListCtrlInfo::OnSetFont(WPARAM, LPARAM)
{
    // The list view takes the font first, so ListFont below reads back the new font.
    const LRESULT result = Default();
    // The list view asks for its item height again when its position changes,
    // so the rows follow the new font without recreating the list.
    CRect window;
    GetWindowRect(&window);
    WINDOWPOS position{};
    position.hwnd = m_hWnd;
    position.cx = window.Width();
    position.cy = window.Height();
    position.flags = kPositionChangedFlags;
    SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    // The title font is the list font at bold weight; the old one is deleted first so that the
    // CFont can be created again.
    LOGFONTW bold = ListFont();
    bold.lfWeight = FW_BOLD;
    m_boldFont.DeleteObject();
    m_boldFont.CreateFontIndirect(&bold);
    return result;
}

LOGFONTW CListCtrlInfo::ListFont() const
{
    LOGFONTW font{};
    HFONT handle = GetFont();
    if (!handle)
        handle = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    GetObjectW(handle, sizeof(font), &font);
    return font;
}

void CListCtrlInfo::MeasureItem(LPMEASUREITEMSTRUCT item)
{
    if (item)
        item->itemHeight = static_cast<UINT>(std::abs(ListFont().lfHeight) + 5);
}

void CListCtrlInfo::OnSize(UINT type, int cx, int cy)
{
    CListCtrl::OnSize(type, cx, cy);
    CRect client;
    GetClientRect(&client);
    // The region is the client rectangle one pixel wider, with 4 x 4 rounded corners; SetWindowRgn
    // takes ownership of it, and DrawItem reads it back with GetWindowRgn.
    SetWindowRgn(m_hWnd, CreateRoundRectRgn(client.left, client.top, client.right + 1, client.bottom, 4, 4), TRUE);
}

void CListCtrlInfo::DrawItem(LPDRAWITEMSTRUCT item)
{
    if (!item || item->CtlType != ODT_LISTVIEW)
        return;
    CHeaderCtrl* header = GetHeaderCtrl();
    if (!header)
        return;
    CDC* dc = CDC::FromHandle(item->hDC);
    if (!dc)
        return;
    const int index = static_cast<int>(item->itemID);
    CRect client;
    GetClientRect(&client);
    CRect row(item->rcItem);
    // The row is stretched to the client's right edge, so the band also covers the area past the
    // last column.
    row.right = client.right;

    // Row 0 is the title bar, and the rows after it alternate: row 1 takes the odd colour and row
    // 2 the even colour.
    const COLORREF background = index == 0 ? kTitleColour : index % 2 == 0 ? kEvenRowColour : kOddRowColour;
    CRect filled = row;
    if (index + 1 == GetItemCount())
        filled.bottom = client.bottom; // no white band under the last row
    dc->FillSolidRect(&filled, background);

    CRgn frame;
    frame.CreateRectRgn(0, 0, 0, 0);
    // With no region set on the window, GetWindowRgn reports an error and no frame is drawn.
    if (GetWindowRgn(m_hWnd, frame) != RGN_ERROR) {
        CBrush black;
        black.CreateSolidBrush(RGB(0, 0, 0));
        dc->FrameRgn(&frame, &black, 1, 1);
    }

    // Texts lie on the bands, not on boxes of the DC's background colour.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const int columns = header->GetItemCount();
    if (index == 0) {
        DrawTitleRow(*dc, row, columns);
    } else {
        DrawCellRow(*dc, row, index, columns);
    }
    dc->SetBkMode(oldMode);
}

void CListCtrlInfo::DrawTitleRow(CDC& dc, const CRect& row, int columns)
{
    std::u16string joined;
    // Row 0's cells are joined without a separator and drawn as one text across the columns; if
    // any cell cannot be read, no title text is drawn over the band already filled.
    for (int column = 0; column < columns; ++column) {
        std::u16string text;
        if (!ReadCell(0, column, text, nullptr))
            return;
        joined += text;
    }
    CRect area = row;
    area.left += kTextIndent;
    // Font and text colour are restored afterwards, so the DC leaves in the state DrawItem handed
    // it over.
    CFont* oldFont = dc.SelectObject(&m_boldFont);
    const COLORREF oldColour = dc.SetTextColor(RGB(255, 255, 255));
    DrawCellText(dc, joined, area);
    dc.SetTextColor(oldColour);
    dc.SelectObject(oldFont);
}

void CListCtrlInfo::DrawCellRow(CDC& dc, const CRect& row, int index, int columns)
{
    // x advances by each column's width starting at 0, so each cell starts where the previous one
    // ended.
    int x = 0;
    for (int column = 0; column < columns; ++column) {
        std::u16string text;
        int image = 0;
        // A cell that cannot be read ends the row, and the later columns show only the band.
        if (!ReadCell(index, column, text, &image))
            return;
        CRect cell(x, row.top, x + GetColumnWidth(column), row.bottom);
        x = cell.right;
        // A cell reaching past the list ends at its edge, where its ellipsis shows.
        cell.right = std::min(cell.right, row.right);
        if (column == 0)
            cell.left += kTextIndent;
        // Because drawn holds the text as cut, the icon follows the ellipsis rather than the full
        // text.
        const std::u16string drawn = DrawCellText(dc, text, cell);
        const CListImage* icon = ImageAt(image);
        if (!icon)
            continue;
        CRect measured = cell;
        // DT_CALCRECT measures without painting, moving measured's right edge to the end of the
        // drawn text.
        dc.DrawText(drawn, &measured, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        const int iconX = measured.right + kIconGap;
        // The icon is centred vertically; e.g. a 20-pixel row and a 16-pixel icon give iconY = top
        // + 2.
        const int iconY = cell.top + (cell.Height() - icon->m_size.cy) / 2;
        DrawIconEx(dc.GetSafeHdc(), iconX, iconY, icon->m_hIcon, icon->m_size.cx, icon->m_size.cy, 0, nullptr,
                   DI_NORMAL);
    }
}

bool CListCtrlInfo::ReadCell(int row, int column, std::u16string& text, int* image) const
{
    WCHAR buffer[kCellBufferLength] = {};
    LVITEMW item{};
    // The image index is requested only when the caller asks for it.
    item.mask = LVIF_TEXT | (image ? LVIF_IMAGE : 0);
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = kCellBufferLength;
    if (!GetItem(&item))
        return false;
    // The list view may point pszText at its own storage instead of buffer, so the text is copied
    // from pszText.
    text = item.pszText ? item.pszText : u"";
    if (image)
        *image = item.iImage;
    return true;
}

const CListImage* CListCtrlInfo::ImageAt(int imageIndex) const
{
    // Image indexes are 1-based: index n picks m_images[n - 1], and 0, a negative index or one
    // past the count means no icon; e.g. with 3 images, index 3 gives the third and index 4 gives
    // none.
    if (imageIndex < 1 || static_cast<std::size_t>(imageIndex) > m_images.size())
        return nullptr;
    const CListImage* icon = m_images[static_cast<std::size_t>(imageIndex - 1)].get();
    // A record with no icon, or with a zero or negative size, draws nothing.
    if (!icon->m_hIcon || icon->m_size.cx <= 0 || icon->m_size.cy <= 0)
        return nullptr;
    return icon;
}
