#include "review/palettes/CPaletteBase.h"

#include "toolkit/controls/FramePlacement.h"

#include <algorithm>
#include <cstdlib>

BEGIN_MESSAGE_MAP(CPaletteBase, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

constexpr int kAbutting = 8; // pixels between windows that stand side by side

} // namespace

CPaletteBase::CPaletteBase(UINT templateId, CWnd* parent) : CDialog(templateId, parent), m_Brush(kGrey)
{
    Palettes().push_back(this);
}

CPaletteBase::~CPaletteBase()
{
    std::erase(Palettes(), this);
}

std::vector<const CPaletteBase*>& CPaletteBase::Palettes()
{
    static std::vector<const CPaletteBase*> palettes;
    return palettes;
}

HBRUSH CPaletteBase::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    if (ctlColor == CTLCOLOR_DLG)
        return m_Brush;
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

RECT CPaletteBase::WithPalettesBeside(RECT window) const
{
    for (bool grown = true; grown;) {
        grown = false;
        for (const CPaletteBase* other : Palettes()) {
            RECT r{};
            if (other == this || !other->m_hWnd || !::IsWindowVisible(other->m_hWnd) ||
                !::GetWindowRect(other->m_hWnd, &r)) {
                continue;
            }
            const bool level = r.top < window.bottom && r.bottom > window.top;
            // A window manager may have nudged it by a few pixels.
            if (level && std::abs(r.left - window.right) <= kAbutting && r.right > window.right) {
                window.right = r.right;
                grown = true;
            } else if (level && std::abs(r.right - window.left) <= kAbutting && r.left < window.left) {
                window.left = r.left;
                grown = true;
            }
        }
    }
    return window;
}

CRect CPaletteBase::OpeningRect(const RECT& saved, SIZE size) const
{
    const HWND opener = ::GetActiveWindow();
    // A palette that was never closed has no place of its own yet (all zero).
    const bool neverPlaced = saved.left == 0 && saved.top == 0 && saved.right == 0 && saved.bottom == 0;
    if (neverPlaced && opener && opener != m_hWnd && ::IsWindowVisible(opener)) {
        RECT window{};
        ::GetWindowRect(opener, &window);
        return PlaceBeside(CRect(WithPalettesBeside(window)), size, WorkAreaOf(opener));
    }
    // Pulled back inside the work area of the screen it was saved on (else
    // the nearest screen): a place saved on a larger screen comes back onto
    // this one.
    const POINT topLeft{saved.left, saved.top};
    return PlaceInside(topLeft, size, WorkAreaNear(CRect(topLeft, size)));
}
