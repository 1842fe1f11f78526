// The edit control ("Edit"): the window the program sees, over a text entry
// of the back end (a line, or many with ES_MULTILINE). Requests (EM_*) are
// answered from the entry; its changes come back as EN_CHANGE; focus changes
// of the layer give EN_SETFOCUS and EN_KILLFOCUS; copy and paste go through
// the layer's clipboard; the parent's colour request (WM_CTLCOLOREDIT, or
// WM_CTLCOLORSTATIC for a read-only or disabled edit) colours the entry when
// it paints. Scroll data follows the entry in lines. Without a back end the
// text lives in memory (one line per '\n', the page from the font's height).

#include "platform/core/Controls.h"

#include <algorithm>
#include <cstring>

namespace platform::core {
namespace {

// Limit in characters an edit starts with, before any EM_LIMITTEXT.
constexpr int kDefaultLimit = 30000;
// EM_LIMITTEXT with zero, or with any larger value, sets the limit to this.
constexpr int kMaxLimit = 0x7FFFFFFE;

// Entry used when the back end makes none: text and selection live here as UTF-16, the selection
// as character offsets start..end, while undo, font, colours and focus do nothing.
class MemoryTextEdit : public ITextEdit {
public:
    MemoryTextEdit(HWND hwnd, ITextEditEvents* events) : m_hwnd(hwnd), m_events(events) {}
    void SetText(std::u16string_view text) override
    {
        // Text beyond the limit is cut: with a limit of 5, "abcdefg" keeps "abcde", and the caret
        // goes to the end of what is kept.
        m_text = std::u16string(text.substr(0, static_cast<std::size_t>(m_limit)));
        m_start = m_end = static_cast<int>(m_text.size());
        m_events->TextChanged();
        m_events->ScrollChanged();
    }
    std::u16string Text() const override { return m_text; }
    void SetSelection(int start, int end) override
    {
        const int n = static_cast<int>(m_text.size());
        // A negative start collapses the selection onto its current end and ignores end.
        if (start < 0) {
            m_start = m_end;
            return;
        }
        m_start = std::min(start, n);
        // An end of -1 selects to the end of the text, and reversed ends are swapped: (5, 2) on
        // "hello" becomes 2..5.
        m_end = end < 0 ? n : std::min(end, n);
        if (m_end < m_start)
            std::swap(m_start, m_end);
    }
    void GetSelection(int& start, int& end) const override
    {
        start = m_start;
        end = m_end;
    }
    void ReplaceSelection(std::u16string_view text) override
    {
        if (m_readOnly)
            return;
        // The room left once the selection is removed: limit 10, text 8 long, selection 3 wide
        // gives 10 - 5 = 5, so a 7-character insert keeps its first 5.
        const std::size_t room =
            static_cast<std::size_t>(m_limit) - (m_text.size() - static_cast<std::size_t>(m_end - m_start));
        const std::u16string_view kept = text.substr(0, std::min(text.size(), room));
        m_text.replace(static_cast<std::size_t>(m_start), static_cast<std::size_t>(m_end - m_start), kept);
        m_start = m_end = m_start + static_cast<int>(kept.size());
        m_events->TextChanged();
        m_events->ScrollChanged();
    }
    void SetLimit(int characters) override { m_limit = characters; }
    void SetReadOnly(bool readOnly) override { m_readOnly = readOnly; }
    void SetFont(const LOGFONTW&) override {}
    void SetColours(COLORREF, COLORREF) override {}
    RECT FormatRect() const override
    {
        RECT client;
        GetClientRect(m_hwnd, &client);
        return client;
    }
    // Counts '\n' plus one, so empty text still has one line.
    int LineCount() const override { return 1 + static_cast<int>(std::count(m_text.begin(), m_text.end(), u'\n')); }
    int FirstVisibleLine() const override { return m_first; }
    int VisibleLines() const override
    {
        const RECT r = FormatRect();
        // Lines of the window font's height fit in the client area, at least one even when the
        // area is shorter than a line.
        return std::max(1, static_cast<int>(r.bottom - r.top) / LineHeight(m_hwnd));
    }
    void SetFirstVisibleLine(int line) override
    {
        // The top line is clamped so the last page stays full: 10 lines with 4 visible allow tops
        // 0 to 6.
        m_first = std::clamp(line, 0, std::max(0, LineCount() - VisibleLines()));
        m_events->ScrollChanged();
    }
    void Undo() override {}
    bool CanUndo() const override { return false; }
    void TakeFocus() override {}

private:
    HWND m_hwnd;
    ITextEditEvents* m_events;
    std::u16string m_text;
    int m_start = 0;
    int m_end = 0;
    int m_limit = kDefaultLimit;
    int m_first = 0;
    bool m_readOnly = false;
};

// Native control behind an "Edit" window: it owns the entry, answers messages from it, and hears
// the entry's text and scroll changes back through ITextEditEvents.
class Edit : public NativeControl, public ITextEditEvents {
public:
    explicit Edit(HWND hwnd) : m_hwnd(hwnd) {}

    LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The entry is made by the first message the edit handles itself
        // (normally WM_CREATE), so a program handler that keeps WM_CREATE from
        // the default still gets a working edit.
        if (!m_entry)
            Create(hwnd);
        switch (message) {
        case WM_SETTEXT: {
            // The modified flag is cleared after SetText, because the EN_CHANGE that SetText
            // raises through TextChanged sets it.
            m_entry->SetText(lParam ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string_view());
            m_modified = false;
            return TRUE;
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(m_entry->Text().size());
        case WM_GETTEXT: {
            const std::u16string text = m_entry->Text();
            auto* out = reinterpret_cast<WCHAR*>(lParam);
            if (!out || wParam == 0)
                return 0;
            // At most wParam - 1 characters are copied and then a terminator: a buffer of 4 with
            // "hello" gets "hel" and the call returns 3.
            const std::size_t n = std::min<std::size_t>(wParam - 1, text.size());
            std::copy_n(text.data(), n, out);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case EM_SETSEL: {
            // wParam passes through INT_PTR so a start of -1 arrives as -1 rather than a huge
            // unsigned value.
            const auto start = static_cast<int>(static_cast<INT_PTR>(wParam));
            const auto end = static_cast<int>(lParam);
            m_entry->SetSelection(start, end);
            return 0;
        }
        case EM_GETSEL: {
            int start = 0, end = 0;
            m_entry->GetSelection(start, end);
            // Full positions go out through the pointers; the packed return clamps each to 0xFFFF,
            // so a caret at 70000 reads as 65535 there.
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            return static_cast<LRESULT>(
                MAKELONG(static_cast<WORD>(std::min(start, 0xFFFF)), static_cast<WORD>(std::min(end, 0xFFFF))));
        }
        case EM_REPLACESEL:
            m_entry->ReplaceSelection(lParam ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam))
                                             : std::u16string_view());
            return 0;
        case EM_LIMITTEXT:
            m_limit = wParam == 0 ? kMaxLimit : static_cast<int>(std::min<WPARAM>(wParam, kMaxLimit));
            m_entry->SetLimit(m_limit);
            return 0;
        case EM_GETLIMITTEXT:
            return m_limit;
        case EM_SETREADONLY: {
            CWnd* object = CWnd::FromHandle(hwnd);
            // The style is updated too, because ReadOnly, used by cut, clear, paste and paint,
            // reads the style rather than the entry.
            if (object)
                object->ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
            m_entry->SetReadOnly(wParam != 0);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case EM_GETMODIFY:
            return m_modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            m_modified = wParam != 0;
            return 0;
        case EM_GETRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = m_entry->FormatRect();
            return 0;
        case EM_GETLINECOUNT:
            return m_entry->LineCount();
        case EM_GETFIRSTVISIBLELINE:
            return m_entry->FirstVisibleLine();
        case EM_LINESCROLL:
            // lParam counts lines, positive scrolling down; the entry clamps the new top line.
            m_entry->SetFirstVisibleLine(m_entry->FirstVisibleLine() + static_cast<int>(lParam));
            return TRUE;
        case EM_SCROLL:
        case WM_VSCROLL:
            Scroll(LOWORD(wParam), HIWORD(wParam));
            // As a scroll-bar message WM_VSCROLL answers 0, while EM_SCROLL answers TRUE.
            return message == EM_SCROLL ? TRUE : 0;
        case EM_SCROLLCARET:
            return TRUE;
        // A notch up (delta +120) moves the top line up by three; partial deltas round toward
        // zero, so a delta of 30 moves nothing.
        case WM_MOUSEWHEEL:
            // Three lines a notch.
            m_entry->SetFirstVisibleLine(m_entry->FirstVisibleLine() -
                                         3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
            return 0;
        case EM_CANUNDO:
            return m_entry->CanUndo() ? TRUE : FALSE;
        case EM_UNDO:
        case WM_UNDO:
            m_entry->Undo();
            return TRUE;
        case WM_COPY:
            Copy();
            return 0;
        case WM_CUT:
            // A read-only edit ignores cut entirely, so nothing reaches the clipboard either.
            if (ReadOnly(hwnd))
                return 0;
            Copy();
            m_entry->ReplaceSelection(u"");
            return 0;
        case WM_CLEAR:
            if (!ReadOnly(hwnd))
                m_entry->ReplaceSelection(u"");
            return 0;
        case WM_PASTE:
            Paste(hwnd);
            return 0;
        case WM_SETFONT:
            // The generic handler stores the font first, so WindowFont then reads the new one; a
            // new font changes the line height, hence the scroll refresh.
            GenericWindowProc(hwnd, message, wParam, lParam);
            m_entry->SetFont(WindowFont(hwnd));
            ScrollChanged();
            return 0;
        case WM_SETFOCUS:
            m_entry->TakeFocus();
            NotifyParent(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            NotifyParent(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_ERASEBKGND:
            return TRUE; // the entry paints its own background
        case WM_SIZE:
            ScrollChanged();
            return 0;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            const DWORD style = GetWindowStyle(hwnd);
            // Only a multi-line edit with ES_WANTRETURN asks for all keys, so Enter reaches it
            // instead of the dialog's default button.
            if ((style & ES_MULTILINE) && (style & ES_WANTRETURN))
                code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
            // The key reached the edit's own handling: the entry takes it.
            m_keyReachedEntry = true;
            return 0;
        default:
            return GenericWindowProc(hwnd, message, wParam, lParam);
        }
    }

    void TextChanged() override
    {
        // Text set while Create loads the initial text is no user change: it raises no EN_CHANGE
        // and leaves the modified flag clear.
        if (m_creating)
            return;
        m_modified = true;
        NotifyParent(m_hwnd, EN_CHANGE);
    }

    void ScrollChanged() override
    {
        // Scroll changes are ignored until an entry exists.
        if (!m_entry)
            return;
        SCROLLINFO info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        // The scroll range counts lines: 10 lines with 4 visible give range 0 to 9, page 4, and
        // the top line as position.
        info.nMax = std::max(0, m_entry->LineCount() - 1);
        info.nPage = static_cast<UINT>(std::max(0, m_entry->VisibleLines()));
        info.nPos = m_entry->FirstVisibleLine();
        SetScrollInfo(m_hwnd, SB_VERT, &info, TRUE);
    }

    // Whether the last key message dispatched to the window reached the edit's
    // default handling (a program's handler may have kept it).
    bool TakeKeyReached() { return std::exchange(m_keyReachedEntry, false); }

private:
    // The back end's entry is preferred; without a back end, or when it makes none, the memory
    // entry is used. Limit, read-only state and font reach the entry before the window's creation
    // text, so that text is cut to the limit.
    void Create(HWND hwnd)
    {
        const DWORD style = GetWindowStyle(hwnd);
        if (IUiServices* services = UiServices())
            m_entry = services->CreateTextEdit(hwnd, (style & ES_MULTILINE) != 0, this);
        if (!m_entry)
            m_entry = std::make_unique<MemoryTextEdit>(hwnd, this);
        m_creating = true;
        m_entry->SetLimit(m_limit);
        m_entry->SetReadOnly((style & ES_READONLY) != 0);
        m_entry->SetFont(WindowFont(hwnd));
        if (WindowRecord* r = Record(hwnd))
            m_entry->SetText(r->text);
        m_creating = false;
        ScrollChanged();
    }

    static bool ReadOnly(HWND hwnd) { return (GetWindowStyle(hwnd) & ES_READONLY) != 0; }

    // ScrolledTop turns the scroll-bar code and thumb position into a new top line; the page is
    // taken as at least one line.
    void Scroll(UINT code, int position)
    {
        m_entry->SetFirstVisibleLine(ScrolledTop(code, position, m_entry->FirstVisibleLine(),
                                                 std::max(1, m_entry->VisibleLines()), m_entry->LineCount()));
    }

    // The selection goes to the clipboard as Unicode text.
    void Copy()
    {
        int start = 0, end = 0;
        m_entry->GetSelection(start, end);
        // An empty selection leaves the clipboard as it was.
        if (end <= start)
            return;
        const std::u16string selected =
            m_entry->Text().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        // Two bytes per UTF-16 unit plus a zero terminator, the CF_UNICODETEXT layout.
        std::vector<std::uint8_t> bytes((selected.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), selected.data(), selected.size() * 2);
        const HGLOBAL block = GlobalFromBytes(bytes);
        if (!block)
            return;
        if (!OpenClipboard(m_hwnd)) {
            GlobalFree(block);
            return;
        }
        EmptyClipboard();
        // A block the clipboard accepts belongs to it; a refused one is still ours and is freed.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            GlobalFree(block);
        CloseClipboard();
    }

    void Paste(HWND hwnd)
    {
        if (ReadOnly(hwnd) || !OpenClipboard(hwnd))
            return;
        const auto block = GetClipboardData(CF_UNICODETEXT);
        const std::vector<std::uint8_t> bytes = BytesOfGlobal(block);
        CloseClipboard();
        // An odd trailing byte is dropped by the division, and the text ends at its first null
        // character.
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        // With no null present, find returns npos and the min keeps the whole text.
        text.resize(std::min(text.size(), text.find(u'\0')));
        // A single line keeps the first line of what is pasted.
        if (!(GetWindowStyle(hwnd) & ES_MULTILINE))
            text = text.substr(0, text.find_first_of(u"\r\n"));
        m_entry->ReplaceSelection(text);
    }

    void Paint(HWND hwnd)
    {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        if (!dc)
            return;
        const bool quiet = ReadOnly(hwnd) || !IsWindowEnabled(hwnd);
        const HBRUSH brush = RequestColours(hwnd, quiet ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
        // The colours the parent's handler left in the DC go to the entry: its text colour and the
        // brush's colour, with the DC's background colour passed as the fallback; the DC itself
        // draws nothing.
        m_entry->SetColours(GetTextColor(dc), BrushColour(brush, GetBkColor(dc)));
        EndPaint(hwnd, &ps);
    }

    HWND m_hwnd;
    std::unique_ptr<ITextEdit> m_entry;
    int m_limit = kDefaultLimit;
    bool m_modified = false;
    bool m_creating = false;
    bool m_keyReachedEntry = false;
};

} // namespace

std::unique_ptr<NativeControl> MakeEdit(HWND hwnd, const CREATESTRUCTW&)
{
    return std::make_unique<Edit>(hwnd);
}

// False for a window whose native control is not an Edit; otherwise the flag is read and cleared,
// so each key is reported once.
bool KeyReachedEdit(HWND hwnd)
{
    WindowRecord* r = Record(hwnd);
    auto* edit = r ? dynamic_cast<Edit*>(r->native.get()) : nullptr;
    return edit && edit->TakeKeyReached();
}

} // namespace platform::core

using namespace platform::core;

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // WS_CHILD is always added: an edit is made only as a child window.
    return CWnd::Create(WC_EDIT, u"", style | WS_CHILD, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL)
{
    // The start goes through INT_PTR so -1 reaches EM_SETSEL as -1.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(static_cast<INT_PTR>(start)), end);
}

void CEdit::GetSel(int& start, int& end) const
{
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    // Positions come from the out pointers rather than the packed return, so values above 65535
    // arrive whole.
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

void CEdit::ReplaceSel(LPCWSTR text, BOOL canUndo)
{
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
}
