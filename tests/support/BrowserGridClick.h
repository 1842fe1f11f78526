#pragma once
// A click on a file's picture in the browser's grid, as the user selects it.

#include "platform/testing/Headless.h"
#include "shell/browser/CThumbFormView.h"

#include <string>

namespace testsupport {

// The grid's index of the file of that name; -1 when it does not list it.
inline int GridIndexOf(CThumbFormView& browser, const std::string& fileName)
{
    CTLM_ThumbnailWnd& grid = browser.GetGrid();
    for (int i = 0; i < grid.GetItemCount(); ++i) {
        if (grid.GetItem(i)->m_FileName.GetAscii() == fileName)
            return i;
    }
    return -1;
}

// Presses and lets go the left button on the file's picture; false when the
// grid does not list the file.
inline bool ClickGridPicture(CThumbFormView& browser, const std::string& fileName)
{
    CTLM_ThumbnailWnd& grid = browser.GetGrid();
    const int index = GridIndexOf(browser, fileName);
    if (index < 0)
        return false;
    const CPoint point = grid.GetItemPictRect(index).CenterPoint();
    POINT screen = point;
    grid.ClientToScreen(&screen);
    platform::testing::InputFrame still;
    still.cursor = screen;
    platform::testing::Input().SetCurrent(still);
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
    platform::testing::Pump();
    return true;
}

} // namespace testsupport
