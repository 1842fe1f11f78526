// The framework's list box and list view, Qt-free: thin objects over the
// layer's controls ("ListBox", "SysListView32"), with the owner-drawing calls
// (DrawItem, MeasureItem) that the parent's WM_DRAWITEM and WM_MEASUREITEM
// reach first. The edit control's CEdit is in AfxWin.h.
#pragma once

#include "platform/afx/AfxDC.h"
#include "platform/afx/AfxWin.h"

#include <string>

class CListBox : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        // WS_CHILD is always added, so the list box is made as a child of parent whatever style is
        // given.
        return CWnd::Create(WC_LISTBOX, u"", style | WS_CHILD, rect, parent, id);
    }
    int AddString(LPCWSTR text) { return Int(SendMessage(LB_ADDSTRING, 0, Text(text))); }
    // Index widens through INT_PTR, so -1 arrives with all bits set, the value list box requests
    // read as no item or the end of the list.
    int InsertString(int index, LPCWSTR text) { return Int(SendMessage(LB_INSERTSTRING, Index(index), Text(text))); }
    int DeleteString(UINT index) { return Int(SendMessage(LB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return Int(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return Int(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int index) { return Int(SendMessage(LB_SETCURSEL, Index(index))); }
    int GetTextLen(int index) const { return Int(SendMessage(LB_GETTEXTLEN, Index(index))); }
    int GetText(int index, LPWSTR buffer) const
    {
        return Int(SendMessage(LB_GETTEXT, Index(index), reinterpret_cast<LPARAM>(buffer)));
    }
    void GetText(int index, std::u16string& text) const
    {
        const int n = GetTextLen(index);
        // Room for n characters and the terminator; resize then cuts the string to the count
        // GetText reports. A length of 5 gives a buffer of 6 and a string of 5, and a negative
        // length gives an empty string without asking for the text.
        text.assign(static_cast<std::size_t>(n < 0 ? 0 : n) + 1, u'\0');
        text.resize(static_cast<std::size_t>(n < 0 ? 0 : GetText(index, text.data())));
    }
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, Index(index))); }
    int SetItemData(int index, DWORD_PTR data)
    {
        return Int(SendMessage(LB_SETITEMDATA, Index(index), static_cast<LPARAM>(data)));
    }
    void* GetItemDataPtr(int index) const { return reinterpret_cast<void*>(GetItemData(index)); }
    int SetItemDataPtr(int index, void* data) { return SetItemData(index, reinterpret_cast<DWORD_PTR>(data)); }
    int GetItemRect(int index, LPRECT rect) const
    {
        return Int(SendMessage(LB_GETITEMRECT, Index(index), reinterpret_cast<LPARAM>(rect)));
    }
    int GetItemHeight(int index) const { return Int(SendMessage(LB_GETITEMHEIGHT, Index(index))); }
    int SetItemHeight(int index, UINT height)
    {
        // The height travels in the low word of lParam.
        return Int(SendMessage(LB_SETITEMHEIGHT, Index(index), MAKELPARAM(height, 0)));
    }
    // The item under a client point; `outside` when the point is on no item.
    UINT ItemFromPoint(CPoint point, BOOL& outside) const
    {
        // The answer packs the item index in the low word and a nonzero high word when the point
        // lies outside every item.
        const auto hit = static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y)));
        outside = HIWORD(hit) != 0;
        return LOWORD(hit);
    }
    // Case-insensitive prefix (exact) search from the item after `start`,
    // round to it; LB_ERR when none.
    int FindString(int start, LPCWSTR text) const { return Int(SendMessage(LB_FINDSTRING, Index(start), Text(text))); }
    int FindStringExact(int start, LPCWSTR text) const
    {
        return Int(SendMessage(LB_FINDSTRINGEXACT, Index(start), Text(text)));
    }
    int SelectString(int start, LPCWSTR text) { return Int(SendMessage(LB_SELECTSTRING, Index(start), Text(text))); }
    int GetTopIndex() const { return Int(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return Int(SendMessage(LB_SETTOPINDEX, Index(index))); }

    // Owner drawing, reached through the parent's WM_DRAWITEM and
    // WM_MEASUREITEM first; a class that does not override them leaves the
    // drawing to the parent.
    virtual void DrawItem(LPDRAWITEMSTRUCT) { m_leftToParent = true; }
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) { m_leftToParent = true; }
    // The flag is cleared first and set again only by the base DrawItem or MeasureItem, so an
    // override that does not call them handles the message and TRUE comes back. Other messages,
    // and drawing no override takes, go to CWnd::OnChildNotify.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        m_leftToParent = false;
        if (message == WM_DRAWITEM) {
            DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        } else if (message == WM_MEASUREITEM) {
            MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        } else {
            m_leftToParent = true;
        }
        return m_leftToParent ? CWnd::OnChildNotify(message, wParam, lParam, result) : TRUE;
    }

private:
    bool m_leftToParent = false;
    static int Int(LRESULT r) { return static_cast<int>(r); }
    static WPARAM Index(int i) { return static_cast<WPARAM>(static_cast<INT_PTR>(i)); }
    static LPARAM Text(LPCWSTR text) { return reinterpret_cast<LPARAM>(text); }
};

class CHeaderCtrl : public CWnd {
public:
    // Only message wrappers and no Create: a header is reached through CListCtrl::GetHeaderCtrl.
    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    BOOL GetItemRect(int index, LPRECT rect) const
    {
        return static_cast<BOOL>(
            SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
};

class CListCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_LISTVIEW, u"", style | WS_CHILD, rect, parent, id);
    }
    int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1)
    {
        LVCOLUMNW c;
        // A negative width or subItem leaves that field out of the mask, so the control keeps its
        // own value for it.
        c.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0) | (subItem >= 0 ? LVCF_SUBITEM : 0);
        c.fmt = format;
        c.cx = width;
        c.pszText = const_cast<LPWSTR>(heading);
        c.iSubItem = subItem;
        return static_cast<int>(
            SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
    }
    BOOL DeleteColumn(int column)
    {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column)));
    }
    int GetColumnWidth(int column) const
    {
        return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
    }
    BOOL SetColumnWidth(int column, int width)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)));
    }
    int InsertItem(int row, LPCWSTR text, int image = 0)
    {
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = row;
        item.pszText = const_cast<LPWSTR>(text);
        item.iImage = image;
        return InsertItem(&item);
    }
    int InsertItem(const LVITEMW* item)
    {
        return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(const LVITEMW* item)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int row, int column, UINT mask, LPCWSTR text, int image, UINT state = 0, UINT stateMask = 0,
                 LPARAM data = 0)
    {
        LVITEMW item;
        item.mask = mask;
        item.iItem = row;
        item.iSubItem = column;
        item.pszText = const_cast<LPWSTR>(text);
        item.iImage = image;
        item.state = state;
        item.stateMask = stateMask;
        item.lParam = data;
        return SetItem(&item);
    }
    BOOL GetItem(LVITEMW* item) const
    {
        return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int row, int column, LPCWSTR text) { return SetItem(row, column, LVIF_TEXT, text, 0); }
    int GetItemText(int row, int column, LPWSTR buffer, int length) const
    {
        LVITEMW item;
        // LVM_GETITEMTEXTW takes the row in wParam and the column in the structure, and answers
        // the number of characters copied.
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = length;
        return static_cast<int>(
            SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    }
    std::u16string GetItemText(int row, int column) const
    {
        // Zero-filled, so a failed call yields an empty string; at most 1023 characters and the
        // terminator fit.
        WCHAR buffer[1024] = {};
        GetItemText(row, column, buffer, 1024);
        return buffer;
    }
    DWORD_PTR GetItemData(int row) const
    {
        LVITEMW item;
        item.mask = LVIF_PARAM;
        item.iItem = row;
        // 0 both when the item holds 0 and when GetItem fails.
        return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
    }
    BOOL SetItemData(int row, DWORD_PTR data)
    {
        // Column 0 with LVIF_PARAM alone, so the item's text and image are left as they are.
        return SetItem(row, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
    }
    BOOL SetItemState(int row, UINT state, UINT mask)
    {
        LVITEMW item;
        item.state = state;
        item.stateMask = mask;
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    }
    UINT GetItemState(int row, UINT mask) const
    {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(row), static_cast<LPARAM>(mask)));
    }
    int GetNextItem(int start, int flags) const
    {
        // -1 widened through INT_PTR arrives with all bits set, which LVM_GETNEXTITEM reads as
        // searching from the first item.
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(static_cast<INT_PTR>(start)), flags));
    }
    BOOL DeleteItem(int row) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(row))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    BOOL GetItemRect(int row, LPRECT rect, UINT code) const
    {
        if (!rect)
            return FALSE;
        // LVM_GETITEMRECT reads which part of the item to measure (an LVIR_ code) from the
        // rectangle's left member, and the control overwrites the rectangle with the answer.
        rect->left = static_cast<LONG>(code);
        return static_cast<BOOL>(
            SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(rect)));
    }
    // dy in pixels scrolls whole rows; dx pixels.
    BOOL Scroll(CSize size)
    {
        // dx goes in wParam and dy in lParam, as LVM_SCROLL takes them.
        return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy));
    }
    BOOL EnsureVisible(int row, BOOL)
    {
        // The second argument is not passed on; lParam goes as 0.
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row)));
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    int HitTest(CPoint point, UINT* flags = nullptr) const
    {
        LVHITTESTINFO info;
        info.pt = point;
        const int row = static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
        // The hit flags are copied out only when the caller asks for them.
        if (flags)
            *flags = info.flags;
        return row;
    }
    DWORD SetExtendedStyle(DWORD style)
    {
        // A zero mask in wParam lets the given styles replace all extended styles; the answer is
        // the styles that were set before.
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    CHeaderCtrl* GetHeaderCtrl() const
    {
        // The header's handle is wrapped by CWnd::FromHandle and viewed as a CHeaderCtrl, whose
        // members only send messages.
        return static_cast<CHeaderCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER))));
    }

    // Owner drawing (LVS_OWNERDRAWFIXED), reached through the parent's
    // WM_DRAWITEM first; without an override the parent draws.
    virtual void DrawItem(LPDRAWITEMSTRUCT) { m_leftToParent = true; }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // Set before DrawItem runs so the base DrawItem can turn it back to true; WM_MEASUREITEM
        // and every other message go straight to CWnd::OnChildNotify.
        m_leftToParent = message != WM_DRAWITEM;
        if (message == WM_DRAWITEM)
            DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        return m_leftToParent ? CWnd::OnChildNotify(message, wParam, lParam, result) : TRUE;
    }

private:
    bool m_leftToParent = false;
};
