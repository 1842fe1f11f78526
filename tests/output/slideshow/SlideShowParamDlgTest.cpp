// The slide show's parameters dialog: what it preselects for the stored
// settings (values outside the lists fall back to their first item), what OK
// stores and hands back, and that Cancel stores nothing.

#include "output/slideshow/CSlideShowParamDlg.h"
#include "platform/testing/Headless.h"
#include "shell/app/AppOutputServices.h"
#include "shell/dialogs/DialogTestSupport.h"

#include <algorithm>

namespace {

// The three stored slide show settings in the order type, duration, loop; the defaulted == lets
// one EXPECT_EQ compare a whole triple, as read back from the settings or from GetParams.
struct SlideSettings {
    int type, duration, loop;
    bool operator==(const SlideSettings&) const = default;
};

// Looks the control up by id, wraps the handle with CWnd::FromHandle and casts it. The id must
// name a combo box, because a failed dynamic_cast gives null and the result is dereferenced.
CComboBoxBase& Combo(HWND dialog, int id)
{
    return *dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(Item(dialog, id)));
}

// Gives an empty string when the combo has no selection (GetCurSel below 0), so a wrong
// preselection shows up as a text mismatch rather than a read of item -1.
std::u16string SelectedText(HWND dialog, int id)
{
    CComboBoxBase& combo = Combo(dialog, id);
    std::u16string text;
    if (combo.GetCurSel() >= 0)
        combo.GetLBText(combo.GetCurSel(), text);
    return text;
}

bool Checked(HWND dialog, int id)
{
    // Any nonzero BM_GETCHECK result counts as checked, so an indeterminate state would read as
    // true too.
    return SendMessageW(Item(dialog, id), BM_GETCHECK, 0, 0) != 0;
}

// Store writes the settings before the dialog is built, since the dialog preselects from them when
// it opens; Stored reads them back after DoModal to see what OK or Cancel left.
class SlideShowParamDlgTest : public DialogTest {
protected:
    void Store(const SlideSettings& s)
    {
        CAppSettings& settings = *m_App.GetSettings();
        settings.m_nSlideShowType = s.type;
        settings.m_nSlideShowDuration = s.duration;
        settings.m_nSlideShowLoop = s.loop;
    }
    SlideSettings Stored()
    {
        const CAppSettings& settings = *m_App.GetSettings();
        return {settings.m_nSlideShowType, settings.m_nSlideShowDuration, settings.m_nSlideShowLoop};
    }
};

TEST_F(SlideShowParamDlgTest, ShowsTheSettingsAndOKStoresTheChoice)
{
    using D = CSlideShowParamDlg;
    struct Case {
        const char* what;
        SlideSettings opened;
        int shownEffect;              // text id of the selected effect
        const char16_t* shownSeconds; // the selected item
        bool shownLoop;
    } cases[] = {
        {"defaults", {1, 5, 0}, 5708, u"5", false},
        {"the last items", {4, 10, 1}, 5711, u"10", true},
        {"values outside the lists", {7, 12, 3}, 5707, u"1", true},
        {"negative values", {-1, 0, 0}, 5707, u"1", false},
    };
    // The last two rows fall back to the first items: type 7 or -1 selects the effect with text
    // 5707, and 12 or 0 seconds selects "1". A loop value of 3 shows checked just like 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(c.opened);
        CSlideShowParamDlg dialog(nullptr, ApplicationOutputServices());
        // The callback runs while DoModal is inside its modal loop. It checks the preselection
        // first, then drives the controls and ends the dialog with OK, so the assertions below see
        // what OK stored.
        pt::OnNextModal([&](HWND hwnd) {
            EXPECT_EQ(SelectedText(hwnd, D::kEffectListId), Text(c.shownEffect));
            EXPECT_EQ(SelectedText(hwnd, D::kSecondsListId), c.shownSeconds);
            EXPECT_EQ(Checked(hwnd, D::kLoopId), c.shownLoop);
            EXPECT_EQ(Combo(hwnd, D::kEffectListId).GetCount(), 5);
            EXPECT_EQ(Combo(hwnd, D::kSecondsListId).GetCount(), 10);
            // Choose the page roll for 3 seconds and turn the loop over.
            Combo(hwnd, D::kEffectListId).SetCurSel(2);
            // The selection index maps to the stored values: effect index 2 is stored as type 2,
            // and seconds index 2 is stored as 3 (the ten items start at "1"). chosen below
            // encodes exactly this.
            Combo(hwnd, D::kSecondsListId).SetCurSel(2);
            // Clicking toggles the box, so the stored loop is the opposite of what was shown:
            // shown checked gives 0, shown clear gives 1.
            ClickItem(hwnd, D::kLoopId);
            ClickItem(hwnd, IDOK);
        });
        ASSERT_EQ(dialog.DoModal(), IDOK);
        const SlideSettings chosen{2, 3, c.shownLoop ? 0 : 1};
        EXPECT_EQ(Stored(), chosen);
        int effect = -1, seconds = -1, loop = -1;
        // GetParams hands back the same triple that OK wrote to the settings, filled into the
        // three out-parameters.
        dialog.GetParams(&effect, &seconds, &loop);
        EXPECT_EQ((SlideSettings{effect, seconds, loop}), chosen);
    }
}

TEST_F(SlideShowParamDlgTest, LayoutAndCaptions)
{
    using D = CSlideShowParamDlg;
    CSlideShowParamDlg dialog(nullptr, ApplicationOutputServices());
    pt::OnNextModal([this](HWND hwnd) {
        EXPECT_EQ(ClientSize(hwnd), CSize(300, 165));
        EXPECT_EQ(WindowText(hwnd), Text(5700));
        EXPECT_EQ(PlaceOf(hwnd, D::kSecondsListId), CRect(90, 60, 240, 78));
        EXPECT_EQ(PlaceOf(hwnd, IDCANCEL), CRect(160, 130, 260, 153));
        EXPECT_EQ(Caption(hwnd, D::kUnitLabelId), Text(5703));
        // The unit's caption, in the program's label font (DejaVu Sans, 12
        // pixels), ends a few pixels before the dialog's edge.
        LOGFONTW label{};
        label.lfHeight = -12;
        // Only the 11 characters are copied without a terminator; the name stays terminated
        // because label was value-initialised to zeros.
        std::copy_n(u"DejaVu Sans", 11, label.lfFaceName);
        CFont font;
        font.CreateFontIndirect(&label);
        CClientDC dc(CWnd::FromHandle(hwnd));
        // The old font is selected back before dc goes out of scope, so the device context is not
        // left holding the local font.
        CFont* old = dc.SelectObject(&font);
        const int width = dc.GetTextExtent(Text(5703).c_str(), static_cast<int>(Text(5703).size())).cx;
        dc.SelectObject(old);
        // The check reads 250 as the caption's left edge and requires a 6-pixel margin inside the
        // 300-pixel client width; for example, a 40-pixel caption ends at 290, which is within
        // 294.
        EXPECT_LE(250 + width, 300 - 6) << "the caption's width: " << width;
        EXPECT_EQ(Caption(hwnd, IDOK), Text(5705));
        EXPECT_EQ(CaptionFormat(hwnd, D::kEffectLabelId), UINT{DT_VCENTER | DT_SINGLELINE});
        ClickItem(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(SlideShowParamDlgTest, CancelStoresNothing)
{
    // The dialog opens on these values; the callback changes the effect and the loop and then
    // cancels, and none of that may reach the settings.
    Store({3, 7, 1});
    CSlideShowParamDlg dialog(nullptr, ApplicationOutputServices());
    pt::OnNextModal([](HWND hwnd) {
        Combo(hwnd, CSlideShowParamDlg::kEffectListId).SetCurSel(0);
        ClickItem(hwnd, CSlideShowParamDlg::kLoopId);
        ClickItem(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(Stored(), (SlideSettings{3, 7, 1}));
}

} // namespace
