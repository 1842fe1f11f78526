// Menus (trees of items the layer keeps), menu bars, pop-up menus through
// the menu driver, accelerator tables and their translation, the resource
// tables of menus, accelerators and strings, and the framework's CMenu and
// CCmdUI.

#include "platform/afx/AfxFrame.h"
#include "platform/afx/AfxMenu.h"
#include "platform/core/Controls.h"
#include "platform/core/Handles.h"

#include <map>
#include <mutex>

namespace platform::core {
namespace {

// The menu bar's band between the frame's border and its client area.
constexpr int kMenuBarHeight = 20;
// Only these bits of a caller's flags are stored on an item (MakeItem masks with them), so
// MF_BYPOSITION, MF_BYCOMMAND and any other bits passed in are not kept.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_DEFAULT;
// Returned as the failure value by the lookups below. As a by-position index it is clamped to the
// item count, so AppendMenuW uses it to mean "after the last item".
constexpr UINT kNoItem = 0xFFFFFFFF;

// A popup item keeps its submenu handle and leaves id at 0. A separator keeps neither id nor text.
struct MenuItem {
    UINT id = 0;
    std::u16string text;
    UINT flags = 0;
    HMENU submenu = nullptr;
};

// The items are in display order. The wrapper is created on demand by CMenu::FromHandle and is
// owned by the record, so it is freed when DestroyMenu removes the record.
struct MenuRecord {
    bool popup = false;
    std::vector<MenuItem> items;
    std::unique_ptr<CMenu> wrapper;
};

// Recursive because ModifyMenuW calls DestroyMenu while it still holds this lock, and DestroyMenu
// locks it again.
std::recursive_mutex g_menuMutex;
HandleTable<MenuRecord>& Menus()
{
    // Allocated once and never freed, so the table stays usable for calls made while other statics
    // are being destroyed.
    static auto* table = new HandleTable<MenuRecord>;
    return *table;
}
HandleTable<std::vector<ACCEL>>& Accelerators()
{
    static auto* table = new HandleTable<std::vector<ACCEL>>;
    return *table;
}

// Guarded by its own mutex, separate from g_menuMutex, and keyed by integer resource id.
struct Resources {
    std::mutex mutex;
    std::map<UINT, std::vector<MenuTemplateItem>> menus;
    std::map<UINT, std::vector<ACCEL>> accelerators;
    std::map<UINT, std::u16string> strings;
};
Resources& Tables()
{
    static auto* tables = new Resources;
    return *tables;
}

// A handle is just the key that the table's Add returned, cast to a pointer type, so the cast back
// gives the lookup key.
std::uintptr_t Key(const void* handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}
MenuRecord* MenuOf(HMENU menu)
{
    return Menus().Get(Key(menu));
}

// The item named by position or by command (searched through submenus);
// `owner` receives the menu holding it.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, MenuRecord** owner = nullptr)
{
    // By position, only the direct items count. By command, the direct items are searched first
    // and then each submenu depth-first, so a direct match wins over a nested one. Popups and
    // separators never match by command. Example: bar → File popup → item 100. Searching the bar
    // for 100 skips File in the first loop, recurses into it, and sets owner to File's record.
    MenuRecord* r = MenuOf(menu);
    if (!r)
        return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= r->items.size())
            return nullptr;
        if (owner)
            *owner = r;
        return &r->items[item];
    }
    for (MenuItem& i : r->items) {
        if (!(i.flags & MF_POPUP) && !(i.flags & MF_SEPARATOR) && i.id == item) {
            if (owner)
                *owner = r;
            return &i;
        }
    }
    for (MenuItem& i : r->items) {
        if (i.flags & MF_POPUP) {
            if (MenuItem* found = FindItem(i.submenu, item, flags, owner))
                return found;
        }
    }
    return nullptr;
}

// For a popup, the UINT_PTR argument is the submenu handle. For a command item, it is the id. A
// separator ignores both the argument and the text.
MenuItem MakeItem(UINT flags, UINT_PTR item, LPCWSTR text)
{
    MenuItem i;
    i.flags = flags & kStateBits;
    if (flags & MF_POPUP) {
        i.submenu = reinterpret_cast<HMENU>(item);
    } else if (!(flags & MF_SEPARATOR)) {
        i.id = static_cast<UINT>(item);
    }
    if (text && !(flags & MF_SEPARATOR))
        i.text = text;
    return i;
}

HMENU NewMenu(bool popup)
{
    // The record is built before the lock is taken. The handle returned is the key that Add gives
    // it.
    auto r = std::make_unique<MenuRecord>();
    r->popup = popup;
    std::lock_guard lock(g_menuMutex);
    return reinterpret_cast<HMENU>(Menus().Add(std::move(r)));
}

HMENU BuildMenu(const std::vector<MenuTemplateItem>& items, bool popup)
{
    // Template items with children become popups built recursively before being appended. An item
    // with id 0 and no text becomes a separator. All others become command items with their
    // template flags masked to kStateBits.
    const HMENU menu = NewMenu(popup);
    for (const MenuTemplateItem& t : items) {
        if (!t.items.empty()) {
            AppendMenuW(menu, MF_POPUP | (t.flags & kStateBits), reinterpret_cast<UINT_PTR>(BuildMenu(t.items, true)),
                        t.text.c_str());
        } else if (t.id == 0 && t.text.empty()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, t.flags & kStateBits, t.id, t.text.c_str());
        }
    }
    return menu;
}

UINT ResourceId(LPCWSTR name)
{
    // Values below 0x10000 are integer ids made with MAKEINTRESOURCE, so MAKEINTRESOURCEW(128)
    // gives 128. A string name gives 0 and matches only a table registered under id 0.
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    return value < 0x10000 ? static_cast<UINT>(value) : 0;
}

// The pop-up of the window's menu bar that holds the command (and its
// position in the bar), for WM_INITMENUPOPUP before an accelerator.
HMENU BarPopupOf(HMENU bar, UINT command, int& position)
{
    // Only the bar's direct popups are candidates, but each is searched at any depth, so a command
    // in a nested popup yields the top-level popup that contains it. position receives that
    // popup's index in the bar.
    MenuRecord* r = MenuOf(bar);
    if (!r)
        return nullptr;
    for (std::size_t i = 0; i < r->items.size(); ++i) {
        const MenuItem& item = r->items[i];
        if ((item.flags & MF_POPUP) && FindItem(item.submenu, command, MF_BYCOMMAND)) {
            position = static_cast<int>(i);
            return item.submenu;
        }
    }
    return nullptr;
}

// Held when the key being translated was pressed, not now.
bool Pressed(int vk)
{
    // The high bit of GetKeyState marks the key as down.
    return (GetKeyState(vk) & 0x8000) != 0;
}

} // namespace

bool AttachMenuBar(HWND hwnd, HMENU menu, bool notify)
{
    // Only top-level windows (no parent) take a bar. A null menu detaches the bar, while a
    // non-null handle must name a live menu.
    WindowRecord* r = Record(hwnd);
    if (!r || r->parent || (menu && !IsMenu(menu)))
        return false;
    // The back end learns of the bar first, so the client area it places
    // below the bar matches the layer's.
    if (IUiServices* services = UiServices())
        services->SetMenuBar(hwnd, menu);
    // The handle is stored even when the height does not change, so swapping one bar for another
    // skips the resize below.
    r->menu = menu;
    // The band is either 0 or kMenuBarHeight, so only attaching a first bar or removing the last
    // one changes the geometry.
    const int height = menu ? kMenuBarHeight : 0;
    if (height == r->menuHeight)
        return true;
    r->menuHeight = height;
    // With notify false the caller handles geometry itself: no WM_SIZE is sent and no repaint
    // happens.
    if (!notify)
        return true;
    SyncGeometry(*r);
    RECT client;
    // The client rect is read after SyncGeometry, so WM_SIZE carries the size that already
    // accounts for the changed band.
    GetClientRect(hwnd, &client);
    CallWindowProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

void MenuPopupShowing(HWND hwnd, HMENU popup, int index)
{
    // The low word of lParam is the popup's index. The high word of 0 marks it as not the window
    // menu.
    if (IsLiveWindow(hwnd) && IsMenu(popup)) {
        SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(index, 0));
    }
}

void MenuCommandChosen(HWND hwnd, UINT id)
{
    // An id of 0 means nothing was chosen. Posting makes the command run after the menu driver's
    // call returns.
    if (id)
        PostMessageW(hwnd, WM_COMMAND, id, 0);
}

} // namespace platform::core

using namespace platform::core;

HMENU CreateMenu()
{
    return NewMenu(false);
}
HMENU CreatePopupMenu()
{
    return NewMenu(true);
}

BOOL IsMenu(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    return MenuOf(menu) ? TRUE : FALSE;
}

BOOL DestroyMenu(HMENU menu)
{
    // The record is taken out under the lock, and submenus are destroyed after the lock is
    // released. The removed record's CMenu wrapper is borrowed, so freeing it does not call back
    // into DestroyMenu. A submenu that was already destroyed just makes the inner call return
    // FALSE.
    std::unique_ptr<MenuRecord> gone;
    {
        std::lock_guard lock(g_menuMutex);
        gone = Menus().Remove(Key(menu));
    }
    if (!gone)
        return FALSE;
    for (const MenuItem& item : gone->items) {
        if (item.flags & MF_POPUP)
            DestroyMenu(item.submenu);
    }
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text)
{
    return InsertMenuW(menu, kNoItem, flags | MF_BYPOSITION, item, text);
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text)
{
    std::lock_guard lock(g_menuMutex);
    MenuRecord* r = MenuOf(menu);
    // A popup item must name a live menu at insertion time.
    if (!r || ((flags & MF_POPUP) && !MenuOf(reinterpret_cast<HMENU>(item))))
        return FALSE;
    MenuRecord* into = r;
    std::size_t at = r->items.size();
    // By position, the index is clamped, so position 10 in a three-item menu inserts at index 3.
    // By command, the item goes before the named command, which may sit in a submenu, in which
    // case it is inserted into that submenu. By command with kNoItem, it is appended to this menu.
    if (flags & MF_BYPOSITION) {
        at = std::min<std::size_t>(position, r->items.size());
    } else if (position != kNoItem) {
        MenuItem* before = FindItem(menu, position, MF_BYCOMMAND, &into);
        if (!before)
            return FALSE;
        // The index comes from the pointer difference within the owning menu's vector.
        at = static_cast<std::size_t>(before - into->items.data());
    }
    into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags, item, text));
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* found = FindItem(menu, position, flags);
    if (!found || ((flags & MF_POPUP) && !MenuOf(reinterpret_cast<HMENU>(item))))
        return FALSE;
    // The item is replaced whole by MakeItem, so any state bits not in flags (checked, grayed,
    // default) are lost; CCmdUI::SetText passes them back in for this reason. The old submenu is
    // read before the overwrite so it can be destroyed afterwards.
    const HMENU oldSubmenu = (found->flags & MF_POPUP) ? found->submenu : nullptr;
    *found = MakeItem(flags, item, text);
    // A submenu the item no longer shows is gone with it, as DeleteMenu would.
    if (oldSubmenu && oldSubmenu != found->submenu)
        DestroyMenu(oldSubmenu);
    return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuRecord* owner = nullptr;
    // owner is the menu that actually holds the item, which can be a submenu when searching by
    // command. The item's submenu is not destroyed and stays live for the caller.
    MenuItem* found = FindItem(menu, position, flags, &owner);
    if (!found)
        return FALSE;
    owner->items.erase(owner->items.begin() + (found - owner->items.data()));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    // The submenu is read first, because RemoveMenu erases the item that holds its handle. It is
    // destroyed only after a successful removal, outside the lock.
    HMENU submenu = nullptr;
    {
        std::lock_guard lock(g_menuMutex);
        MenuItem* found = FindItem(menu, position, flags);
        if (!found)
            return FALSE;
        if (found->flags & MF_POPUP)
            submenu = found->submenu;
    }
    if (!RemoveMenu(menu, position, flags))
        return FALSE;
    if (submenu)
        DestroyMenu(submenu);
    return TRUE;
}

DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* found = FindItem(menu, item, flags);
    if (!found)
        return kNoItem;
    // Returns the previous grayed and disabled bits, or kNoItem when no item matches. MF_ENABLED
    // is 0, so passing it clears both bits. Example: a grayed item enabled this way returns
    // MF_GRAYED and keeps neither bit.
    const DWORD before = found->flags & (MF_GRAYED | MF_DISABLED);
    found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return before;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* found = FindItem(menu, item, flags);
    if (!found)
        return kNoItem;
    // Returns the previous MF_CHECKED bit, or kNoItem when no item matches. MF_UNCHECKED (0)
    // clears the bit.
    const DWORD before = found->flags & MF_CHECKED;
    found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return before;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    MenuRecord* r = MenuOf(menu);
    // -1 marks an unknown menu. Items of submenus are not counted.
    return r ? static_cast<int>(r->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* found = position < 0 ? nullptr : FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
    // A popup or an out-of-range position gives kNoItem, while a separator gives its id of 0.
    if (!found || (found->flags & MF_POPUP))
        return kNoItem;
    return found->id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* found = position < 0 ? nullptr : FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
    return found && (found->flags & MF_POPUP) ? found->submenu : nullptr;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* found = FindItem(menu, item, flags);
    // The stored flags are returned as they are, so only kStateBits can be set.
    return found ? found->flags : kNoItem;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    MenuItem* found = FindItem(menu, item, flags);
    if (!found)
        return 0;
    // A null buffer or non-positive size turns the call into a length query. Otherwise the text is
    // truncated to maxCount-1 and terminated. Example: "Open" with maxCount 3 copies "Op" and
    // returns 2.
    if (!buffer || maxCount <= 0)
        return static_cast<int>(found->text.size());
    const int n = std::min(static_cast<int>(found->text.size()), maxCount - 1);
    std::copy_n(found->text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    std::lock_guard lock(g_menuMutex);
    MenuRecord* r = MenuOf(menu);
    if (!r)
        return FALSE;
    // kNoItem clears the default without setting a new one. Any other item that cannot be found
    // fails before anything changes.
    MenuItem* found = item == kNoItem ? nullptr : FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (item != kNoItem && !found)
        return FALSE;
    // Only this menu's direct items lose MF_DEFAULT.
    for (MenuItem& i : r->items)
        i.flags &= ~MF_DEFAULT;
    if (found)
        found->flags |= MF_DEFAULT;
    return TRUE;
}

// The third parameter is ignored. The first direct item marked default is reported, either by
// index or by id.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT)
{
    std::lock_guard lock(g_menuMutex);
    MenuRecord* r = MenuOf(menu);
    if (!r)
        return kNoItem;
    for (std::size_t i = 0; i < r->items.size(); ++i) {
        if (r->items[i].flags & MF_DEFAULT)
            return byPosition ? static_cast<UINT>(i) : r->items[i].id;
    }
    return kNoItem;
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    // Returns FALSE whenever WindowCallAllowed refuses the call. Otherwise the resize and repaint
    // are done.
    if (!WindowCallAllowed("SetMenu"))
        return FALSE;
    return AttachMenuBar(hwnd, menu, true) ? TRUE : FALSE;
}

HMENU GetMenu(HWND hwnd)
{
    // Off the GUI thread this yields null. A bar that was destroyed after being attached also
    // reads as null, because IsMenu fails.
    WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr;
    return r && IsMenu(r->menu) ? r->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd)
{
    WindowRecord* r = IsGuiThread() ? Record(hwnd) : nullptr;
    if (!r)
        return FALSE;
    // This only re-sends the current bar to the back end, so item changes show there. It does not
    // repaint here.
    if (IUiServices* services = UiServices())
        services->SetMenuBar(hwnd, GetMenu(hwnd));
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    // Unless TPM_NONOTIFY is set, the owner first gets WM_INITMENUPOPUP with index 0 to update the
    // items. Both the menu and the owner are checked again afterwards, since that handler can
    // destroy either.
    if (!WindowCallAllowed("TrackPopupMenu") || !IsMenu(menu) || !IsLiveWindow(owner))
        return FALSE;
    if (!(flags & TPM_NONOTIFY)) {
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        if (!IsMenu(menu) || !IsLiveWindow(owner))
            return FALSE;
    }
    UINT chosen = 0;
    // The menu driver is preferred. The UI services back end is used only when no driver exists,
    // and with neither, nothing is chosen.
    if (IMenuDriver* driver = MenuDriver()) {
        chosen = driver->Track(menu, flags, {x, y}, owner);
    } else if (IUiServices* services = UiServices()) {
        chosen = services->TrackPopupMenu(menu, flags, {x, y}, owner);
    }
    // Only an enabled command can be chosen.
    if (chosen && (GetMenuState(menu, chosen, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR))) {
        chosen = 0;
    }
    // With TPM_RETURNCMD the id (0 for none) is returned and no WM_COMMAND is posted.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    // The command runs after the call returns.
    if (chosen)
        PostMessageW(owner, WM_COMMAND, chosen, 0);
    return chosen ? TRUE : FALSE;
}

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count)
{
    // The entries are copied, so the caller's array need not outlive the call. A null array or a
    // non-positive count yields no table.
    if (!entries || count <= 0)
        return nullptr;
    auto table = std::make_unique<std::vector<ACCEL>>(entries, entries + count);
    std::lock_guard lock(g_menuMutex);
    return reinterpret_cast<HACCEL>(Accelerators().Add(std::move(table)));
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    std::lock_guard lock(g_menuMutex);
    return Accelerators().Remove(Key(table)) ? TRUE : FALSE;
}

namespace platform::core {

namespace {

WORD CommandOfKey(HACCEL table, UINT virtualKey, BYTE modifiers)
{
    // FVIRTKEY is always added to the wanted set, so entries without FVIRTKEY never match. The
    // modifier set must match exactly: an entry with FVIRTKEY|FCONTROL on 'S' matches Ctrl+S but
    // not Ctrl+Shift+S. The first match in table order wins, and 0 means none.
    modifiers |= FVIRTKEY;
    std::lock_guard lock(g_menuMutex);
    const std::vector<ACCEL>* entries = Accelerators().Get(Key(table));
    if (!entries)
        return 0;
    for (const ACCEL& a : *entries) {
        if ((a.fVirt & FVIRTKEY) && a.key == virtualKey &&
            (a.fVirt & (FVIRTKEY | FCONTROL | FSHIFT | FALT)) == modifiers)
            return a.cmd;
    }
    return 0;
}

// FCONTROL, FSHIFT and FALT as held with a key message.
BYTE ModifiersOf(const MSG& msg)
{
    BYTE modifiers = 0;
    if (Pressed(VK_CONTROL))
        modifiers |= FCONTROL;
    if (Pressed(VK_SHIFT))
        modifiers |= FSHIFT;
    // WM_SYSKEYDOWN counts as Alt even when VK_MENU does not read as held.
    if (msg.message == WM_SYSKEYDOWN || Pressed(VK_MENU))
        modifiers |= FALT;
    return modifiers;
}

bool IsKeyMessage(const MSG& msg)
{
    // Key-up and character messages never translate.
    return msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
}

// The first frame at or above the window through its parents and owners.
const CFrameWnd* FrameAtOrAbove(HWND window)
{
    // The parent is followed when there is one, otherwise the owner. Only windows with a permanent
    // CWnd that is a CFrameWnd are accepted.
    for (HWND at = window; at; at = GetParent(at) ? GetParent(at) : GetWindow(at, GW_OWNER)) {
        if (const auto* frame = dynamic_cast<const CFrameWnd*>(CWnd::FromHandlePermanent(at)))
            return frame;
    }
    return nullptr;
}

} // namespace

WORD AcceleratorCommand(HACCEL table, const MSG& msg)
{
    if (!IsKeyMessage(msg))
        return 0;
    // For a key message, wParam is the virtual key.
    return CommandOfKey(table, static_cast<UINT>(msg.wParam), ModifiersOf(msg));
}

bool AskToCloseWithKey(HWND dialog, UINT virtualKey, BYTE modifiers)
{
    // A frame counts only with an accelerator table and a live window. Otherwise it gives 0, which
    // matches neither command below.
    const auto commandOf = [&](const CFrameWnd* frame) {
        return frame && frame->m_hAccelTable && IsLiveWindow(frame->m_hWnd)
                   ? CommandOfKey(frame->m_hAccelTable, virtualKey, modifiers)
                   : WORD{0};
    };
    const auto* main = dynamic_cast<const CFrameWnd*>(AfxGetMainWnd());
    // The main frame's exit key is checked before the closing frame's close key. Either way
    // WM_CLOSE is posted instead of running the command, and true means the key was consumed.
    if (commandOf(main) == ID_APP_EXIT) {
        PostMessageW(main->m_hWnd, WM_CLOSE, 0, 0);
        return true;
    }
    const CFrameWnd* held = FrameAtOrAbove(dialog);
    if (commandOf(held) == ID_FILE_CLOSE) {
        PostMessageW(held->m_hWnd, WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}

bool AskToCloseWithKey(HWND dialog, const MSG& msg)
{
    return IsKeyMessage(msg) && AskToCloseWithKey(dialog, static_cast<UINT>(msg.wParam), ModifiersOf(msg));
}

} // namespace platform::core

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg)
{
    // Returns 0 (not handled) for a null message, off the GUI thread, for a dead or disabled
    // window, for a non-key message, or when no entry matches.
    if (!msg || !IsGuiThread() || !IsLiveWindow(hwnd))
        return 0;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
        return 0;
    if (!IsWindowEnabled(hwnd))
        return 0;
    const WORD command = AcceleratorCommand(table, *msg);
    if (!command)
        return 0;
    // A command of the menu is updated first and sent only when enabled.
    const HMENU bar = GetMenu(hwnd);
    int position = 0;
    // Only a command found in a bar popup goes through the menu's update. WM_INITMENU and
    // WM_INITMENUPOPUP let handlers set its state before it is read. A command not in the bar is
    // sent without a check.
    if (const HMENU popup = bar ? BarPopupOf(bar, command, position) : nullptr) {
        SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
        MenuPopupShowing(hwnd, popup, position);
        // A disabled command still returns 1, so the key is consumed without a command.
        if (GetMenuState(bar, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))
            return 1;
    }
    // The window is checked again because the update messages can destroy it. The high word 1 of
    // wParam marks the command as coming from an accelerator.
    if (IsLiveWindow(hwnd))
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(command, 1), 0);
    return 1;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name)
{
    // The template is copied under the resource lock and built after that lock is released, so the
    // two mutexes are never held together. The instance is ignored.
    std::vector<MenuTemplateItem> items;
    {
        Resources& t = Tables();
        std::lock_guard lock(t.mutex);
        auto it = t.menus.find(ResourceId(name));
        if (it == t.menus.end())
            return nullptr;
        items = it->second;
    }
    return BuildMenu(items, false);
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name)
{
    std::vector<ACCEL> entries;
    {
        Resources& t = Tables();
        std::lock_guard lock(t.mutex);
        auto it = t.accelerators.find(ResourceId(name));
        if (it == t.accelerators.end())
            return nullptr;
        entries = it->second;
    }
    // A table registered with no entries gives a count of 0, so no handle is created.
    return CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int maxCount)
{
    Resources& t = Tables();
    std::lock_guard lock(t.mutex);
    auto it = t.strings.find(id);
    // Unlike GetMenuStringW there is no length query: a null buffer returns 0. Truncation works
    // the same, to maxCount-1 characters plus a terminator.
    if (it == t.strings.end() || !buffer || maxCount <= 0)
        return 0;
    const int n = std::min(static_cast<int>(it->second.size()), maxCount - 1);
    std::copy_n(it->second.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

namespace platform {
void RegisterMenuTemplate(UINT id, std::vector<MenuTemplateItem> items)
{
    Resources& t = core::Tables();
    std::lock_guard lock(t.mutex);
    // Registering an id again replaces its entry. Menus already loaded are separate copies and do
    // not change.
    t.menus[id] = std::move(items);
}
void RegisterAcceleratorTable(UINT id, std::vector<ACCEL> entries)
{
    Resources& t = core::Tables();
    std::lock_guard lock(t.mutex);
    t.accelerators[id] = std::move(entries);
}
void RegisterStringResource(UINT id, std::u16string text)
{
    Resources& t = core::Tables();
    std::lock_guard lock(t.mutex);
    t.strings[id] = std::move(text);
}
} // namespace platform

// ---- CMenu and CCmdUI ------------------------------------------------------------

CMenu::~CMenu()
{
    // Only a handle the object owns is destroyed. A wrapper from FromHandle is borrowed and leaves
    // its menu alone.
    if (!m_borrowed)
        DestroyMenu();
}

// One wrapper per menu is cached in the record. It stays valid until the menu is destroyed, and
// null comes back for an unknown handle.
CMenu* CMenu::FromHandle(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    MenuRecord* r = MenuOf(menu);
    if (!r)
        return nullptr;
    if (!r->wrapper) {
        r->wrapper = std::make_unique<CMenu>();
        r->wrapper->m_hMenu = menu;
        r->wrapper->m_borrowed = true;
    }
    return r->wrapper.get();
}

BOOL CMenu::Attach(HMENU menu)
{
    // Fails if a handle is already held or the new one is not a live menu. m_borrowed is left
    // unchanged.
    if (m_hMenu || !IsMenu(menu))
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    // The handle is handed back without being destroyed, so the caller now owns it.
    return std::exchange(m_hMenu, nullptr);
}
BOOL CMenu::CreateMenu()
{
    return Attach(::CreateMenu());
}
BOOL CMenu::CreatePopupMenu()
{
    return Attach(::CreatePopupMenu());
}
BOOL CMenu::LoadMenu(UINT resourceId)
{
    return Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(static_cast<int>(resourceId))));
}
BOOL CMenu::DestroyMenu()
{
    // A borrowed wrapper never destroys its menu. The member is cleared before the call.
    if (!m_hMenu || m_borrowed)
        return FALSE;
    return ::DestroyMenu(std::exchange(m_hMenu, nullptr));
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR item, LPCWSTR text)
{
    return ::AppendMenuW(m_hMenu, flags, item, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR item, LPCWSTR text)
{
    return ::InsertMenuW(m_hMenu, position, flags, item, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR item, LPCWSTR text)
{
    return ::ModifyMenuW(m_hMenu, position, flags, item, text);
}
BOOL CMenu::RemoveMenu(UINT position, UINT flags)
{
    return ::RemoveMenu(m_hMenu, position, flags);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags)
{
    return ::DeleteMenu(m_hMenu, position, flags);
}
UINT CMenu::EnableMenuItem(UINT item, UINT flags)
{
    return ::EnableMenuItem(m_hMenu, item, flags);
}
UINT CMenu::CheckMenuItem(UINT item, UINT flags)
{
    return ::CheckMenuItem(m_hMenu, item, flags);
}
UINT CMenu::GetMenuItemCount() const
{
    return static_cast<UINT>(::GetMenuItemCount(m_hMenu));
}
UINT CMenu::GetMenuItemID(int position) const
{
    return ::GetMenuItemID(m_hMenu, position);
}
UINT CMenu::GetMenuState(UINT item, UINT flags) const
{
    return ::GetMenuState(m_hMenu, item, flags);
}
int CMenu::GetMenuString(UINT item, std::u16string& text, UINT flags) const
{
    // The first call gets the length, and the second copies with room for the terminator. The
    // resize then drops it. An unknown item gives n = 0 and leaves text empty.
    const int n = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
    text.assign(static_cast<std::size_t>(n) + 1, u'\0');
    text.resize(static_cast<std::size_t>(::GetMenuStringW(m_hMenu, item, text.data(), n + 1, flags)));
    return static_cast<int>(text.size());
}
CMenu* CMenu::GetSubMenu(int position) const
{
    // The result is a borrowed wrapper owned by the submenu's record.
    return FromHandle(::GetSubMenu(m_hMenu, position));
}
BOOL CMenu::SetDefaultItem(UINT item, BOOL byPosition)
{
    return ::SetMenuDefaultItem(m_hMenu, item, byPosition);
}
UINT CMenu::GetDefaultItem(UINT flags, BOOL byPosition) const
{
    // The arguments are reordered to match ::GetMenuDefaultItem, where flags lands in the ignored
    // parameter.
    return ::GetMenuDefaultItem(m_hMenu, byPosition, flags);
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, LPCRECT rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, wnd ? wnd->m_hWnd : nullptr, rect);
}

void CCmdUI::Enable(BOOL on)
{
    // m_bEnableChanged tells DoUpdate that something already decided the state. The menu item is
    // addressed by its position m_nIndex.
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
    if (m_pMenu)
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    if (m_pOther)
        m_pOther->EnableWindow(on);
}

void CCmdUI::SetCheck(int check)
{
    // Any non-zero check value marks the item checked.
    if (m_pMenu)
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetText(LPCWSTR text)
{
    if (!m_pMenu)
        return;
    // Grayed, disabled, checked and default are read back and passed in again, because ModifyMenu
    // replaces the item whole. m_nID stays the command.
    const UINT state =
        m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
    m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
}

void CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    if (!target)
        return;
    // The flag is cleared so the check below can tell whether an update handler called Enable.
    m_bEnableChanged = FALSE;
    if (target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, 0, reinterpret_cast<LPARAM>(this), nullptr))
        return;
    // With no update handler, the command is enabled only if a CN_COMMAND_QUERY handler accepts
    // it, and only if the caller asked for that.
    if (disableIfNoHandler && !m_bEnableChanged)
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND_QUERY, 0, 0, nullptr));
}

CMenu* CWnd::GetMenu() const
{
    // The wrapper is borrowed, and null comes back when there is no live bar.
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}
BOOL CWnd::SetMenu(CMenu* menu)
{
    // The CMenu keeps owning its handle, so destroying it without Detach destroys the bar's menu,
    // and GetMenu then reports none.
    return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr);
}
// The back end is told the current bar again.
void CWnd::DrawMenuBar()
{
    ::DrawMenuBar(m_hWnd);
}
