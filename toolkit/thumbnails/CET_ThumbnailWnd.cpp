/*
 * Shows a folder's JPEG, TIFF, BMP and KVR files as a grid of cells: rows that scroll vertically,
 * or a single strip that scrolls horizontally. Every layout, scroll and hit-test computation is
 * relative to m_FirstVisible, the index of the top-left cell. The item list is shared with the
 * loader thread, so each read or write of an item goes under ItemsLock, and the loader is stopped
 * before the list is cleared. Cells are painted offscreen. The anchor and the selection flags
 * drive range selection, dragging the selected files out as a file list, and renaming through the
 * hidden edit.
 */
#include "toolkit/thumbnails/CET_ThumbnailWnd.h"

#include "foundation/FTemporaryOutputFile.h"
#include "foundation/FPath.h"

#include "toolkit/drawing/OffscreenPaint.h"
#include "toolkit/pictures/CET_Calc.h"
#include "toolkit/pictures/PictureFileTypes.h"
#include "toolkit/records/FileOperations.h"

#include "platform/afx/AfxDC.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

BEGIN_MESSAGE_MAP(CET_ThumbnailWnd, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_MESSAGE(WM_THUMB_ITEMLOADED, OnItemLoaded)
ON_MESSAGE(WM_THUMB_RENAMEEND, OnRenameEnd)
END_MESSAGE_MAP()

namespace {

// The thumbnail window takes no drops: a drag over it shows the no-drop
// cursor and a drop changes nothing.
DROPEFFECT RefuseDragEnter(CWnd*, const FArray<FString>*, DWORD, CPoint)
{
    return DROPEFFECT_MOVE;
}
void IgnoreDragLeave(CWnd*) {}
DROPEFFECT RefuseDragOver(CWnd*, const FArray<FString>*, DWORD, CPoint)
{
    return DROPEFFECT_NONE;
}
BOOL RefuseDrop(CWnd*, const FArray<FString>*, DROPEFFECT, CPoint)
{
    return FALSE;
}
DROPEFFECT RefuseDropEx(CWnd*, const FArray<FString>*, DROPEFFECT, DROPEFFECT, CPoint)
{
    return DROPEFFECT_NONE;
}

// Only the cell's top-left corner is tested. A cell cut off at the right or bottom still counts,
// while one whose corner lies above or left of the client area, such as left = -5, does not.
bool IsCellOnScreen(const CRect& cell, const CRect& client)
{
    return cell.left >= 0 && cell.left <= client.right && cell.top >= 0 && cell.top <= client.bottom;
}

} // namespace

// The loader stops first because its copy of the list holds these same item pointers.
CET_ThumbnailWnd::~CET_ThumbnailWnd()
{
    StopLoader();
    m_Items.RemoveAll(TRUE);
}

void CET_ThumbnailWnd::RemoveAllItems()
{
    // Under the item lock: a loader asked to stop may still look at the list.
    ItemsLock hold(*this);
    m_Items.RemoveAll(TRUE);
    // Indexes no longer point at anything, so the anchor goes too.
    m_Anchor = -1;
}

// Returns an empty path when there is no anchor or its slot is null. PutAnchorOn maps a path back
// to an index, and an empty one clears the anchor.
FString CET_ThumbnailWnd::AnchorPath()
{
    ItemsLock hold(*this);
    const CET_ThumbnailData* item = m_Anchor >= 0 ? m_Items.GetAt(m_Anchor) : nullptr;
    return item ? item->m_Path : FString();
}

void CET_ThumbnailWnd::PutAnchorOn(const FString& path)
{
    m_Anchor = path.GetLength() > 0 ? IndexOfListed(path) : -1;
}

// Linear scan that returns the first item with this path, or -1 when none has it.
int CET_ThumbnailWnd::IndexOfListed(const FString& path)
{
    ItemsLock hold(*this);
    for (int i = 0; i < m_Items.GetCount(); ++i) {
        if (const CET_ThumbnailData* item = m_Items.GetAt(i); item && item->m_Path == path)
            return i;
    }
    return -1;
}

void CET_ThumbnailWnd::LockItems()
{
    m_ItemLock.Lock(INFINITE);
}

// IsLocked is checked first, so the call does nothing when the lock is not held.
void CET_ThumbnailWnd::UnlockItems()
{
    if (m_ItemLock.IsLocked())
        m_ItemLock.Unlock();
}

int CET_ThumbnailWnd::GetItemCount() const
{
    return m_Items.GetCount();
}

void CET_ThumbnailWnd::Init()
{
    // A drop target is registered with fixed callbacks, so drags over the window get these answers
    // rather than the framework's defaults.
    m_DropTarget.Register(this);
    m_DropTarget.SetCallbacks(RefuseDragEnter, IgnoreDragLeave, RefuseDragOver, RefuseDrop, RefuseDropEx);
    // Must be set before SetThumbSize, because RecalcLayout returns early until it is TRUE.
    m_bInitialized = TRUE;
    // The loader stops before RemoveAllItems deletes the items it points at.
    StopLoader();
    RemoveAllItems();
    SetThumbSize(0);
    if (!m_RenameEdit.GetSafeHwnd()) {
        // Created once and kept hidden; StartRename moves it over a caption and shows it.
        m_RenameEdit.Create(WS_CHILD | ES_AUTOHSCROLL, CRect(0, 0, 0, 0), this, kThumbEditId);
        m_RenameEdit.ShowWindow(SW_HIDE);
    }
}

int CET_ThumbnailWnd::SetFolder(const FString& folder)
{
    // Kept so that DragSelectedFiles can reload the folder after its files were moved away.
    m_FolderPath = folder;
    // What a killed save left there (a hidden temporary whose process is gone) goes as the folder is shown.
    if (std::string native; PathToNative(folder, native) && !native.empty()) {
        FTemporaryOutputFile::RemoveStaleTemporaries(native);
    }
    FArray<FString> files;
    FArray<FString> patterns;
    patterns.Append(FString(u"*.*"));
    EnumFolderFiles(folder, &files, &patterns, true, false);
    // The return value counts only the files CreateItem accepted, not every entry found.
    return SetFiles(&files);
}

int CET_ThumbnailWnd::SetFiles(const FArray<FString>* paths)
{
    // The stop must come before the clear, since a running loader holds pointers into the list.
    StopLoader();
    RemoveAllItems();
    return AddFiles(paths, TRUE);
}

int CET_ThumbnailWnd::AddFiles(const FArray<FString>* paths, BOOL sort)
{
    int added = 0;
    for (int i = 0; paths && i < paths->GetCount(); ++i) {
        // Each add takes the lock on its own, so the list is never locked while CreateItem reads
        // the disk.
        if (CET_ThumbnailData* item = CreateItem((*paths)[i])) {
            ItemsLock hold(*this);
            m_Items.Add(item);
            ++added;
        }
    }
    if (added > 0) {
        if (sort) {
            ItemsLock hold(*this);
            // Sorting happens before StartLoader copies the list, so pictures load in display
            // order.
            m_Items.Sort(CompareThumbnailNames, TRUE);
        }
        RecalcLayout();
        StartLoader();
    }
    return added;
}

// Index 1 gives base 200, index 2 gives 400, and anything else gives 100. With 200 the cell is
// 200x235, the picture sits at (10,10)–(190,190) and the caption at (5,205)–(95,225), all relative
// to the cell.
void CET_ThumbnailWnd::SetThumbSize(int index)
{
    const int base = index == 1 ? 200 : index == 2 ? 400 : 100;
    // The caption's right edge stays at 95 whatever the size.
    SetLayout(base, base + 35, 10, 10, 2, 2, 10, 10, base - 10, base - 10, 5, base + 5, 95, base + 25);
}

void CET_ThumbnailWnd::SetLayout(int cellWidth, int cellHeight, int gapX, int gapY, int marginX, int marginY,
                                 int pictLeft, int pictTop, int pictRight, int pictBottom, int captionLeft,
                                 int captionTop, int captionRight, int captionBottom)
{
    m_CellSize = CSize(cellWidth, cellHeight);
    m_Gap = CSize(gapX, gapY);
    m_Margin = CPoint(marginX, marginY);
    m_PictRect = CRect(pictLeft, pictTop, pictRight, pictBottom);
    m_CaptionRect = CRect(captionLeft, captionTop, captionRight, captionBottom);
    // The picture and caption rectangles are kept relative to the cell's top-left corner and are
    // offset per item when drawn.
    RecalcLayout();
}

void CET_ThumbnailWnd::RecalcLayout()
{
    if (!GetSafeHwnd() || !m_bInitialized)
        return;
    CRect client;
    GetClientRect(client);
    const int stepX = m_CellSize.cx + m_Gap.cx;
    const int stepY = m_CellSize.cy + m_Gap.cy;
    // Adding one gap counts the cells that fit, since there is no gap after the last one. With
    // width 430, margin 2, gap 10 and cells 100 wide, stepX is 110 and 438 / 110 gives 3 columns;
    // a fourth cell would end at 432.
    m_Columns = stepX > 0 ? (client.Width() - m_Margin.x + m_Gap.cx) / stepX : 1;
    m_RowsPerPage = m_ScrollDirection == SB_HORZ ? 1
                    : stepY > 0                  ? (client.Height() - m_Margin.y + m_Gap.cy) / stepY
                                                 : 1;
    m_Columns = std::max(m_Columns, 1);
    m_RowsPerPage = std::max(m_RowsPerPage, 1);
    const int count = GetItemCount();
    // Computed in long long so that a huge column or row count cannot overflow the product.
    const bool overflows = static_cast<long long>(m_Columns) * m_RowsPerPage < count;
    if (overflows) {
        if (m_FirstVisible >= count)
            m_FirstVisible = count - 1;
        // The top-left cell starts a row: clamp first, then round down.
        if (m_ScrollDirection != SB_HORZ)
            m_FirstVisible -= m_FirstVisible % m_Columns;
        m_FirstVisible = std::max(m_FirstVisible, 0);
    } else {
        // When everything fits there is nothing to scroll, so the grid starts at item 0.
        m_FirstVisible = 0;
    }
    if (m_ScrollDirection == SB_VERT || m_ScrollDirection == SB_HORZ) {
        SCROLLINFO info{};
        GetScrollInfo(&info);
        // The bar is redrawn and shown only when the items overflow the window; otherwise it is
        // hidden.
        CWnd::SetScrollInfo(m_ScrollDirection, &info, overflows);
        ShowScrollBar(static_cast<UINT>(m_ScrollDirection), overflows);
    }
}

// Vertically, the range is counted in rows and the position is m_FirstVisible's row. Horizontally,
// both are counted in items.
void CET_ThumbnailWnd::GetScrollInfo(SCROLLINFO* info) const
{
    if (!info)
        return;
    const int count = GetItemCount();
    info->cbSize = 28;
    info->fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info->nMin = 0;
    if (m_ScrollDirection == SB_HORZ) {
        info->nMax = count - 1;
        info->nPage = static_cast<UINT>(m_Columns);
        info->nPos = m_FirstVisible;
    } else {
        // This is ceil(count / columns) - 1. With 7 items in 3 columns it gives 2, so rows 0 to 2;
        // with 6 items it gives 1; with an empty list it gives -1.
        info->nMax = count / m_Columns - (count % m_Columns == 0 ? 1 : 0);
        info->nPage = static_cast<UINT>(m_RowsPerPage);
        info->nPos = m_FirstVisible / m_Columns;
    }
}

CRect CET_ThumbnailWnd::GetItemOrigin(int index) const
{
    // Offset from the first visible cell, so items before it get negative coordinates and fall
    // outside the client area.
    const int d = index - m_FirstVisible;
    int x = 0;
    int y = 0;
    if (m_ScrollDirection == SB_HORZ) {
        x = d * (m_CellSize.cx + m_Gap.cx);
    } else {
        // Floor division, so cells above the first row keep their columns.
        int row = d / m_Columns;
        int column = d % m_Columns;
        // With first 6, 3 columns and index 4, d is -2: C++ gives row 0 and column -2, and this
        // turns that into row -1, column 1.
        if (column < 0) {
            row -= 1;
            column += m_Columns;
        }
        x = column * (m_CellSize.cx + m_Gap.cx);
        y = row * (m_CellSize.cy + m_Gap.cy);
    }
    CRect cell(0, 0, m_CellSize.cx, m_CellSize.cy);
    cell.OffsetRect(x + m_Margin.x, y + m_Margin.y);
    return cell;
}

CRect CET_ThumbnailWnd::GetItemPictRect(int index) const
{
    CRect rect = m_PictRect;
    const CRect cell = GetItemOrigin(index);
    rect.OffsetRect(cell.left, cell.top);
    return rect;
}

CRect CET_ThumbnailWnd::GetItemCaptionRect(int index) const
{
    CRect rect = m_CaptionRect;
    const CRect cell = GetItemOrigin(index);
    rect.OffsetRect(cell.left, cell.top);
    return rect;
}

// The position is in bar units: rows vertically, items horizontally.
int CET_ThumbnailWnd::ScrollTo(int position)
{
    SCROLLINFO info{};
    GetScrollInfo(&info);
    // The clamp keeps the last page full. With 7 items, 3 columns and 2 rows per page, nMax is 2
    // and nPage is 2, so the position is at most 1 and m_FirstVisible becomes 3. The lower clamp
    // covers lists shorter than a page.
    position = std::min(position, info.nMax - static_cast<int>(info.nPage) + 1);
    position = std::max(position, 0);
    m_FirstVisible = m_ScrollDirection == SB_HORZ ? position : position * m_Columns;
    info.nPos = position;
    if (m_ScrollDirection == SB_VERT || m_ScrollDirection == SB_HORZ) {
        CWnd::SetScrollInfo(m_ScrollDirection, &info, TRUE);
        ShowScrollBar(static_cast<UINT>(m_ScrollDirection), TRUE);
    }
    RedrawAll();
    return 1;
}

void CET_ThumbnailWnd::RedrawAll()
{
    // RDW_UPDATENOW paints before this returns, so the new position shows immediately.
    if (GetSafeHwnd())
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CET_ThumbnailWnd::ScrollByBar(int bar, UINT code, UINT pos)
{
    // Starts from the bar's own position, which ScrollTo keeps in step with m_FirstVisible.
    int position = CWnd::GetScrollPos(bar);
    // A page is the rows on screen vertically, or the cells in the strip horizontally.
    const int page = bar == SB_VERT ? m_RowsPerPage : m_Columns;
    switch (code) {
    case SB_LINEUP:
        position -= 1;
        break;
    case SB_LINEDOWN:
        position += 1;
        break;
    case SB_PAGEUP:
        position -= page;
        break;
    case SB_PAGEDOWN:
        position += page;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        position = static_cast<int>(pos);
        break;
    case SB_TOP:
        if (bar == SB_VERT)
            position = 0;
        break;
    default:
        // Codes not handled here keep the current position; ScrollTo still clamps it and redraws.
        break;
    }
    ScrollTo(position);
}

void CET_ThumbnailWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar)
{
    ScrollByBar(SB_VERT, code, pos);
    CWnd::OnVScroll(code, pos, bar);
}

void CET_ThumbnailWnd::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    ScrollByBar(SB_HORZ, code, pos);
    CWnd::OnHScroll(code, pos, bar);
}

BOOL CET_ThumbnailWnd::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd && (msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT)) {
        // One row (or one item of a strip) per key, not a page.
        const int step = m_ScrollDirection == SB_HORZ ? 1 : m_Columns;
        bool moved = false;
        if (msg->wParam == VK_PRIOR && m_FirstVisible != 0) {
            m_FirstVisible -= step;
            moved = true;
        } else if (msg->wParam == VK_NEXT && m_RowsPerPage * m_Columns + m_FirstVisible < GetItemCount()) {
            m_FirstVisible += step;
            moved = true;
        }
        if (moved) {
            RecalcLayout();
            RedrawAll();
            return TRUE;
        }
    }
    return CWnd::PreTranslateMessage(msg);
}

void CET_ThumbnailWnd::OnPaint()
{
    // Runs on the window's thread before any cell reads its picture. Freeing the retired pictures
    // also wakes a loader waiting for their bytes to drop.
    FreeRetiredPictures();
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    PaintOffscreen(&dc, client, [this](CDC* memory) { DrawItems(memory); });
}

void CET_ThumbnailWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

void CET_ThumbnailWnd::OnDestroy()
{
    // The loader ends while the window still exists, so its final send reaches OnItemLoaded and
    // the stop wait can finish.
    EndLoader();
    RemoveAllItems();
    CWnd::OnDestroy();
}

void CET_ThumbnailWnd::DrawItems(CDC* dc)
{
    CRect client;
    GetClientRect(client);
    dc->FillSolidRect(client, RGB(255, 255, 255));
    if (!m_bInitialized)
        return;
    for (int i = 0; i < GetItemCount(); ++i) {
        // Every item is checked, but only those whose cells start inside the client area are
        // drawn.
        if (IsCellOnScreen(GetItemOrigin(i), client))
            DrawItem(dc, i, nullptr);
    }
}

// When origin is given, the cell is drawn at that point at its normal size instead of at its grid
// position.
void CET_ThumbnailWnd::DrawItem(CDC* dc, int index, const POINT* origin)
{
    if (!m_bInitialized || !dc)
        return;
    CRect cell = GetItemOrigin(index);
    if (origin)
        cell = CRect(origin->x, origin->y, origin->x + cell.Width(), origin->y + cell.Height());
    // What the cell shows, read under the item lock; drawing runs without it.
    // The picture stays alive meanwhile: only this thread deletes pictures.
    bool present = false;
    bool selected = false;
    const CET_Dib* picture = nullptr;
    std::u16string name;
    {
        ItemsLock hold(*this);
        if (const CET_ThumbnailData* item = m_Items.GetAt(index)) {
            present = true;
            selected = item->m_bSelected != 0;
            picture = item->m_pDib;
            name = item->m_FileName.GetText();
        }
    }
    if (!present) {
        // A null slot is drawn as an empty grey cell with no caption.
        dc->FillSolidRect(cell, RGB(225, 225, 225));
        return;
    }
    dc->FillSolidRect(cell, selected ? RGB(192, 192, 255) : RGB(225, 225, 225));
    if (index == m_Anchor) {
        CPen dotted(PS_DOT, 1, RGB(0, 0, 0));
        CPen* oldPen = dc->SelectObject(&dotted);
        CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
        dc->Rectangle(cell);
        if (oldBrush)
            dc->SelectObject(oldBrush->GetSafeHandle());
        dc->SelectObject(oldPen);
    }
    if (picture && picture->IsValid() && picture->header) {
        CRect frame = m_PictRect;
        frame.OffsetRect(cell.left, cell.top);
        const int width = picture->GetWidth();
        // A negative height marks a top-down bitmap, so the absolute value is the height in
        // pixels.
        const int height = std::abs(picture->GetHeight());
        // The picture is scaled to fit the picture rectangle, keeping its width-to-height ratio as
        // FitRectInRect computes it.
        const CRect drawn = CET_Calc::FitRectInRect(frame, CRect(0, 0, width, height));
        // The source origin counts from the first memory row: the picture lands
        // upright either way.
        ::StretchDIBits(dc->m_hDC, drawn.left, drawn.top, drawn.Width(), drawn.Height(), 0, 0, width, height,
                        picture->bits, picture->header, DIB_RGB_COLORS, SRCCOPY);
    }
    CRect caption = m_CaptionRect;
    caption.OffsetRect(cell.left, cell.top);
    // The caption lies on the cell's colour; font and text colour are the DC's.
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->DrawText(name, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc->SetBkMode(oldMode);
}

CET_ThumbnailData* CET_ThumbnailWnd::CreateItem(const FString& path)
{
    // Returns null when the attribute word is -1 or has bit 0x10 set, or when the type is not one
    // of the four listed. The caller owns any item returned.
    const int attributes = ReadFileAttributeWord(path);
    if (attributes == -1 || (attributes & 0x10))
        return nullptr;
    const emETFILETYPE type = GetFileType(path);
    if (type != ETFILETYPE_JPEG && type != ETFILETYPE_TIFF && type != ETFILETYPE_BMP && type != ETFILETYPE_KVR) {
        return nullptr;
    }
    auto* item = new CET_ThumbnailData;
    item->m_Path = path;
    item->m_FileName = GetFileNamePart(path);
    item->m_Attributes = attributes;
    item->m_FileType = type;
    return item;
}

// ---- Selection, drag and rename -------------------------------------------------------

int CET_ThumbnailWnd::HitTest(CPoint point, bool* onCaption) const
{
    for (int i = 0; i < GetItemCount(); ++i) {
        // Off-screen items are tested too; their cells simply lie outside the point's range. The
        // first cell containing the point wins.
        if (GetItemOrigin(i).PtInRect(point)) {
            if (onCaption)
                *onCaption = GetItemCaptionRect(i).PtInRect(point) != FALSE;
            return i;
        }
    }
    if (onCaption)
        *onCaption = false;
    return -1;
}

bool CET_ThumbnailWnd::IsDragStarted(int button)
{
    POINT start{};
    ::GetCursorPos(&start);
    // Bit 0x8000 is set while the button is physically down, so letting it go ends the wait with
    // no drag.
    while (::GetAsyncKeyState(button) & 0x8000) {
        POINT now{};
        ::GetCursorPos(&now);
        // One pixel vertically suffices; horizontally more than five.
        if (std::abs(now.x - start.x) > 5 || now.y != start.y)
            return true;
        // Held still: sleep until the pointer moves or the button is let go,
        // the windows painting and the loader's messages served meanwhile.
        ::WaitMessage();
    }
    return false;
}

// The wait lets messages run, and the list may be rebuilt meanwhile. The item is therefore looked
// up again by path: if it moved from index 5 to 3, index becomes 3; if it is gone, or the window
// was destroyed, index becomes -1.
bool CET_ThumbnailWnd::IsDragStartedOn(int button, int& index)
{
    FString path;
    {
        ItemsLock hold(*this);
        if (const CET_ThumbnailData* item = m_Items.GetAt(index))
            path = item->m_Path;
    }
    const HWND self = m_hWnd;
    const bool started = IsDragStarted(button);
    index = -1;
    if (!::IsWindow(self))
        return false;
    index = IndexOfListed(path);
    return started;
}

// Clicking an already selected item keeps the whole selection, so a drag takes all of it. Returns
// true only when the selection changed.
bool CET_ThumbnailWnd::SelectOnlyIfUnselected(int index)
{
    ItemsLock hold(*this);
    const CET_ThumbnailData* hit = m_Items.GetAt(index);
    if (!hit || hit->m_bSelected)
        return false;
    SelectOnlyLocked(index);
    return true;
}

void CET_ThumbnailWnd::SelectOnly(int index)
{
    ItemsLock hold(*this);
    SelectOnlyLocked(index);
}

// The caller must hold the item lock.
void CET_ThumbnailWnd::SelectOnlyLocked(int index)
{
    for (int i = 0; i < m_Items.GetCount(); ++i) {
        if (CET_ThumbnailData* item = m_Items.GetAt(i))
            item->m_bSelected = i == index;
    }
}

void CET_ThumbnailWnd::OnLButtonDown(UINT flags, CPoint point)
{
    // The convention is 0 for a pending left drag, 1 for a right drag and -1 for none. It is set
    // to 0 first because the drag branches return with it unchanged.
    m_PendingDrag = 0;
    const bool control = (::GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool shift = (::GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    bool onCaption = false;
    int hit = HitTest(point, &onCaption);
    if (hit < 0) {
        m_Anchor = -1;
    } else if (shift && m_Anchor >= 0) {
        // With the anchor at 2 and a click on 5, items 2 to 5 are selected and all others cleared;
        // the anchor stays where it was.
        const int first = std::min(m_Anchor, hit);
        const int last = std::max(m_Anchor, hit);
        ItemsLock hold(*this);
        for (int i = 0; i < m_Items.GetCount(); ++i) {
            if (CET_ThumbnailData* item = m_Items.GetAt(i))
                item->m_bSelected = i >= first && i <= last;
        }
    } else if (control) {
        // hit comes back re-indexed by path, or -1 if the file went while the button was held.
        const bool dragStarted = IsDragStartedOn(VK_LBUTTON, hit);
        if (hit < 0) {
            m_PendingDrag = -1; // the file went while the button was held
            return;
        }
        if (dragStarted) {
            bool change = false;
            {
                ItemsLock hold(*this);
                CET_ThumbnailData* item = m_Items.GetAt(hit);
                change = item && !item->m_bSelected;
                if (item)
                    item->m_bSelected = TRUE;
            }
            const bool anchorMoved = m_Anchor != hit;
            m_Anchor = hit;
            if (change || anchorMoved)
                RedrawAll();
            return; // the drag starts at the next mouse move
        }
        {
            ItemsLock hold(*this);
            if (CET_ThumbnailData* item = m_Items.GetAt(hit))
                item->m_bSelected = !item->m_bSelected;
        }
        m_Anchor = hit;
    } else {
        const bool dragStarted = IsDragStartedOn(VK_LBUTTON, hit);
        if (hit < 0) {
            m_PendingDrag = -1;
            return;
        }
        if (dragStarted) {
            const bool change = SelectOnlyIfUnselected(hit);
            const bool anchorMoved = m_Anchor != hit;
            m_Anchor = hit;
            if (change || anchorMoved)
                RedrawAll();
            return;
        }
        bool wasSelected = false;
        {
            ItemsLock hold(*this);
            const CET_ThumbnailData* item = m_Items.GetAt(hit);
            wasSelected = item && item->m_bSelected;
        }
        if (onCaption && wasSelected) {
            // No drag may follow: the next move would drag the files away while
            // their name is being edited.
            m_PendingDrag = -1;
            StartRename(hit);
            return;
        }
        SelectOnly(hit);
        m_Anchor = hit;
    }
    if (hit >= 0)
        RedrawAll();
    // Every path that reaches here, including shift and control clicks, leaves no drag pending.
    m_PendingDrag = -1;
    CWnd::OnLButtonDown(flags, point);
}

void CET_ThumbnailWnd::OnRButtonDown(UINT flags, CPoint point)
{
    int hit = HitTest(point, nullptr);
    if (hit < 0) {
        m_Anchor = -1;
        CWnd::OnRButtonDown(flags, point);
        return;
    }
    const bool dragStarted = IsDragStartedOn(VK_RBUTTON, hit);
    if (hit < 0)
        return;
    if (dragStarted) {
        // A right drag keeps a multi-selection that contains hit, and marks a pending right drag
        // for the next move.
        const bool change = SelectOnlyIfUnselected(hit);
        const bool anchorMoved = m_Anchor != hit;
        m_Anchor = hit;
        m_PendingDrag = 1;
        if (change || anchorMoved)
            RedrawAll();
        return;
    }
    SelectOnlyIfUnselected(hit);
    m_Anchor = hit;
    RedrawAll();
    CWnd::OnRButtonDown(flags, point);
}

void CET_ThumbnailWnd::OnMouseMove(UINT flags, CPoint point)
{
    const int pending = m_PendingDrag;
    // Cleared before dragging, so a move that arrives while DoDragDrop runs cannot start a second
    // drag.
    m_PendingDrag = -1;
    if (pending >= 0)
        DragSelectedFiles(pending == 0, nullptr);
    CWnd::OnMouseMove(flags, point);
}

void CET_ThumbnailWnd::StartRename(int index)
{
    if (!m_RenameEdit.GetSafeHwnd())
        return;
    std::u16string name;
    {
        ItemsLock hold(*this);
        if (const CET_ThumbnailData* item = m_Items.GetAt(index))
            name = item->m_FileName.GetText();
    }
    m_RenameEdit.SetWindowText(name.c_str());
    m_RenameEdit.MoveWindow(GetItemCaptionRect(index));
    m_RenameEdit.ShowWindow(SW_SHOW);
    m_RenameEdit.SetFocus();
    // Selects the whole name, so typing replaces it.
    m_RenameEdit.SendMessage(EM_SETSEL, 0, -1);
}

LRESULT CET_ThumbnailWnd::OnRenameEnd(WPARAM, LPARAM)
{
    // Enter, a click outside and the focus loss may each post an end; the
    // first one hides the edit, the rest find it hidden.
    if (!m_RenameEdit.GetSafeHwnd() || !m_RenameEdit.IsWindowVisible())
        return 0;
    // The text is stored for other code to read; m_RenameEndCount counts each completed edit.
    m_RenamedText = FString(m_RenameEdit.GetWindowText().c_str());
    m_RenameEdit.ShowWindow(SW_HIDE);
    ++m_RenameEndCount;
    return 0;
}

int CET_ThumbnailWnd::DragSelectedFiles(BOOL, int* effect)
{
    FArray<FString> paths;
    GetSelectedPaths(&paths);
    if (paths.GetCount() == 0)
        return 0;
    // The file list is copied into movable, zero-filled global memory, which is the form the
    // CF_HDROP format uses.
    const std::vector<BYTE> block = MakeDropFilesBlock(&paths);
    if (block.empty())
        return 0;
    HGLOBAL memory = GlobalAlloc(GHND, block.size());
    void* bytes = memory ? GlobalLock(memory) : nullptr;
    if (!bytes) {
        if (memory)
            GlobalFree(memory);
        return 0;
    }
    std::memcpy(bytes, block.data(), block.size());
    GlobalUnlock(memory);
    m_DragSource.CacheGlobalData(CF_HDROP, memory);
    DROPEFFECT result = m_DragSource.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    // Empty clears the cached data so the next drag starts fresh.
    m_DragSource.Empty();
    if (result == DROPEFFECT_NONE) {
        // A file manager may move the files itself and answer nothing.
        for (int i = 0; i < paths.GetCount(); ++i) {
            if (ReadFileAttributeWord(paths[i]) == -1) {
                result = DROPEFFECT_MOVE;
                break;
            }
        }
    }
    if (result == DROPEFFECT_MOVE) {
        // After a move, the folder is listed again so that files which left it drop out of the
        // grid.
        SetFolder(m_FolderPath);
        RedrawAll();
    }
    if (effect)
        *effect = static_cast<int>(result);
    // Returns 1 whenever a drag ran, whatever its effect; returns 0 when nothing was selected or
    // the memory could not be set up.
    return 1;
}

// ---- List queries -----------------------------------------------------------------------

namespace {

// Null slots are skipped; the caller holds the item lock.
template <typename Visit>
void ForEachItem(const CET_ThumbnailDataManager& items, Visit visit)
{
    for (int i = 0; i < items.GetCount(); ++i) {
        if (CET_ThumbnailData* item = items.GetAt(i))
            visit(*item);
    }
}

bool IsSelectedStill(const CET_ThumbnailData& item)
{
    return item.m_bSelected && IsStillFileType(item.m_FileType);
}

} // namespace

// Counts selected items of any type; CountSelectedStills counts only those that IsStillFileType
// accepts.
int CET_ThumbnailWnd::GetSelectedCount()
{
    int count = 0;
    ItemsLock hold(*this);
    ForEachItem(m_Items, [&](const CET_ThumbnailData& item) { count += item.m_bSelected ? 1 : 0; });
    return count;
}

int CET_ThumbnailWnd::CountSelectedStills()
{
    int count = 0;
    ItemsLock hold(*this);
    ForEachItem(m_Items, [&](const CET_ThumbnailData& item) { count += IsSelectedStill(item) ? 1 : 0; });
    return count;
}

void CET_ThumbnailWnd::GetSelectedPaths(FArray<FString>* out)
{
    ItemsLock hold(*this);
    ForEachItem(m_Items, [&](const CET_ThumbnailData& item) {
        if (item.m_bSelected)
            out->Append(item.m_Path);
    });
}

void CET_ThumbnailWnd::GetStillPaths(FArray<FString>* out)
{
    ItemsLock hold(*this);
    ForEachItem(m_Items, [&](const CET_ThumbnailData& item) {
        if (IsStillFileType(item.m_FileType))
            out->Append(item.m_Path);
    });
}

void CET_ThumbnailWnd::GetAllPaths(FArray<FString>* out)
{
    ItemsLock hold(*this);
    ForEachItem(m_Items, [&](const CET_ThumbnailData& item) { out->Append(item.m_Path); });
}

// Clones, not the list's own pointers, are added to out.
void CET_ThumbnailWnd::GetSelectedItems(CET_ThumbnailDataManager* out)
{
    ItemsLock hold(*this);
    ForEachItem(m_Items, [&](const CET_ThumbnailData& item) {
        if (item.m_bSelected)
            out->Add(item.Clone());
    });
}

void CET_ThumbnailWnd::CollectSelectedStills(CET_ThumbnailDataManager* out)
{
    ItemsLock hold(*this);
    ForEachItem(m_Items, [&](const CET_ThumbnailData& item) {
        if (IsSelectedStill(item))
            out->Add(item.Clone());
    });
}

void CET_ThumbnailWnd::GetAllItems(CET_ThumbnailDataManager* out)
{
    ItemsLock hold(*this);
    // With an empty list, out is left unchanged instead of being copied over.
    if (m_Items.GetCount() > 0)
        out->CopyFrom(&m_Items);
}
