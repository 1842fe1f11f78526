/*
 * The interface of the tree view control that the layer draws itself: style bits, item records,
 * request numbers and notification codes. A caller creates a window of class WC_TREEVIEW and
 * inserts items with TVM_INSERTITEMW and a TVINSERTSTRUCTW, whose parent and insert-after handles
 * may be the TVI_* sentinels. It then reads and changes items through TVITEMW records, whose mask
 * says which fields count. The tree reports selection, expansion, deletion and label edits to its
 * parent as WM_NOTIFY with NMTREEVIEWW or NMTVDISPINFOW, and asks the parent for data through
 * TVN_GETDISPINFOW, for example a child count given as I_CHILDRENCALLBACK.
 */
#pragma once
// The tree view the layer implements itself ("SysTreeView32"): styles,
// item records, requests and notifications. Qt-free.

#include "platform/win/WinControls.h"

#include <cstdint>

inline constexpr const char16_t* WC_TREEVIEW = u"SysTreeView32";

struct _TREEITEM;
using HTREEITEM = _TREEITEM*;
// Image lists are the shell's (platform/shell/WinShell.h); the tree only keeps the handle.
struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_EDITLABELS = 0x0008;
constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;

// These sentinels are small negative values cast to handles; they name places for an insertion
// (top level, first, last, sorted), not items to read or change.
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFD));

// Bits of TVITEMW::mask: only the fields whose bit is set are read or filled, and TVIF_HANDLE says
// that hItem names the item.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;

// Bits of TVITEMW::state; stateMask says which of them a request looks at. TVIS_OVERLAYMASK keeps
// an overlay image index in bits 8 to 11.
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_CUT = 0x0004;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
constexpr UINT TVIS_OVERLAYMASK = 0x0F00;

// cChildren: the tree asks the parent (TVN_GETDISPINFOW with TVIF_CHILDREN).
constexpr int I_CHILDRENCALLBACK = -1;

struct TVITEMW {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    // On a get request, a buffer of cchTextMax characters that the tree fills with the label.
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};
using TVITEM = TVITEMW;
using LPTVITEMW = TVITEMW*;

struct TVINSERTSTRUCTW {
    HTREEITEM hParent = nullptr;
    // A sibling handle under hParent, or TVI_FIRST, TVI_LAST or TVI_SORT.
    HTREEITEM hInsertAfter = nullptr;
    TVITEMW item;
};
using TVINSERTSTRUCT = TVINSERTSTRUCTW;

// Requests are offsets from TV_FIRST; for example, TVM_INSERTITEMW is 0x1100 + 50 = 0x1132.
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
constexpr UINT TVM_GETEDITCONTROL = TV_FIRST + 15;
constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
constexpr UINT TVM_HITTEST = TV_FIRST + 17;
constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr UINT TVM_SORTCHILDRENCB = TV_FIRST + 21;
constexpr UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22;
constexpr UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;
constexpr UINT TVM_SETBKCOLOR = TV_FIRST + 29;
constexpr UINT TVM_SETTEXTCOLOR = TV_FIRST + 30;
constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;
constexpr UINT TVM_GETITEMW = TV_FIRST + 62;
constexpr UINT TVM_SETITEMW = TV_FIRST + 63;
constexpr UINT TVM_EDITLABELW = TV_FIRST + 65;
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW
#define TVM_EDITLABEL TVM_EDITLABELW

constexpr WPARAM TVSIL_NORMAL = 0;
constexpr WPARAM TVSIL_STATE = 2;

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;
constexpr UINT TVE_COLLAPSERESET = 0x8000;

// Relations for TVM_GETNEXTITEM, passed in wParam with the starting item in lParam; TVGN_CARET is
// the selected item.
constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_CARET = 0x0009;

constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
// 0x2 | 0x4 = 0x6, so a test of flags & TVHT_ONITEM holds for a hit on either the icon or the
// label.
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL;
constexpr UINT TVHT_ABOVE = 0x0100;
constexpr UINT TVHT_BELOW = 0x0200;

struct TVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};
using LPTVHITTESTINFO = TVHITTESTINFO*;

// The sort order of TVM_SORTCHILDRENCB: negative, 0 or positive for the
// items' lParam values.
using PFNTVCOMPARE = int (*)(LPARAM a, LPARAM b, LPARAM sortParam);
struct TVSORTCB {
    HTREEITEM hParent = nullptr;
    PFNTVCOMPARE lpfnCompare = nullptr;
    LPARAM lParam = 0;
};
using LPTVSORTCB = TVSORTCB*;

// Notifications (WM_NOTIFY).
constexpr UINT TVN_FIRST = static_cast<UINT>(-400);
// The codes count down from TVN_FIRST and wrap as unsigned: TVN_SELCHANGINGW is (UINT)-450, which
// is 0xFFFFFE3E.
constexpr UINT TVN_SELCHANGINGW = TVN_FIRST - 50;
constexpr UINT TVN_SELCHANGEDW = TVN_FIRST - 51;
constexpr UINT TVN_GETDISPINFOW = TVN_FIRST - 52;
constexpr UINT TVN_ITEMEXPANDINGW = TVN_FIRST - 54;
constexpr UINT TVN_ITEMEXPANDEDW = TVN_FIRST - 55;
constexpr UINT TVN_DELETEITEMW = TVN_FIRST - 58;
constexpr UINT TVN_BEGINLABELEDITW = TVN_FIRST - 59;
constexpr UINT TVN_ENDLABELEDITW = TVN_FIRST - 60;
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_GETDISPINFO TVN_GETDISPINFOW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW
#define TVN_BEGINLABELEDIT TVN_BEGINLABELEDITW
#define TVN_ENDLABELEDIT TVN_ENDLABELEDITW

// The cause of a selection change.
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

struct NMTREEVIEWW {
    // hdr comes first, so a receiver can cast the LPNMHDR of WM_NOTIFY to this record once
    // hdr.code names a tree notification.
    NMHDR hdr;
    UINT action = 0; // TVC_* for selections, TVE_* for expansions
    // For a selection change, itemOld is the item that loses the selection and itemNew the one
    // that gets it.
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
using NMTREEVIEW = NMTREEVIEWW;
using LPNMTREEVIEWW = NMTREEVIEWW*;
using LPNMTREEVIEW = NMTREEVIEWW*;

// Label edits (TVN_BEGINLABELEDITW, TVN_ENDLABELEDITW: pszText is the new
// text, null when the edit was cancelled; a non-zero answer takes it as the
// label) and TVN_GETDISPINFOW.
struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
using NMTVDISPINFO = NMTVDISPINFOW;
using LPNMTVDISPINFOW = NMTVDISPINFOW*;
using LPNMTVDISPINFO = NMTVDISPINFOW*;
