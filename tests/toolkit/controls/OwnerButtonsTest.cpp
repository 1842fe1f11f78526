// The owner-drawn buttons: which icon or mark each state shows, where the
// caption goes, the check state's toggling by clicks (the parent hearing
// them too), and every button drawn in its states for a look.

#include "platform/core/RecordingDC.h"
#include "platform/testing/Headless.h"
#include "toolkit/controls/CBasicButton.h"
#include "toolkit/controls/CButtonBase.h"
#include "toolkit/controls/CCheckBox.h"
#include "toolkit/controls/CCheckButton.h"

#include "toolkit/ToolkitTestWindows.h"

#include <gtest/gtest.h>

namespace pt = platform::testing;

namespace {

// The resource ids of the icons drawn, in order.
std::vector<int> IconsDrawn(const CRecordingDC& dc)
{
    // Collects only the DrawIconEx calls, in the order they were recorded, by their resource id.
    std::vector<int> ids;
    for (const auto& call : dc.Calls("DrawIconEx"))
        ids.push_back(call.resource);
    return ids;
}

class OwnerButtons : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt::Init();
        // Entries 20 to 23 all use one bold font. They differ only in text and colour, so the
        // tests can pick a caption by id.
        font = table.AddFont(MakeLogFont(-12, FW_BOLD));
        table.Add(20, u"Apply", font, RGB(255, 255, 255));
        table.Add(21, u"Grey when disabled", font, RGB(230, 230, 230));
        table.Add(22, u"Show the clipping warning", font, RGB(255, 255, 255));
        table.Add(23, u"A caption of several words that needs three lines", font, RGB(255, 255, 255));
        ASSERT_TRUE(parent.CreateAt(CRect(20, 20, 420, 260), RGB(89, 89, 89)));
    }
    MapTextTable table;
    CFont* font = nullptr;
    PlainParent parent;
};

} // namespace

TEST_F(OwnerButtons, IconButtonsChooseTheirIconByState)
{
    CButtonBase button;
    ASSERT_TRUE(button.Create(u"text", WS_VISIBLE, CRect(0, 0, 60, 23), &parent, 1));
    EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    // The text given to Create does not stay as window text.
    EXPECT_EQ(button.GetWindowText(), u"");
    button.SetIconSize(27, 20);
    button.SetIcon(137);
    button.SetPushedIcon(134);
    struct Case {
        UINT state;
        bool disabledIcon;
        int icon;
    } cases[] = {
        {0, false, 137},
        {ODS_SELECTED, false, 134},
        {ODS_DISABLED, false, 137},
        {ODS_SELECTED | ODS_DISABLED, false, 134}, // only a pushed icon: it shows
        {ODS_SELECTED | ODS_DISABLED, true, 138},  // the disabled icon wins over the pushed one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Only the last case sets the disabled icon. The icon stays set once set, so the cases
        // must run in this order.
        if (c.disabledIcon)
            button.SetDisabledIcon(138);
        CRecordingDC dc;
        DrawItemOn(button, dc, c.state);
        EXPECT_EQ(IconsDrawn(dc), std::vector<int>{c.icon});
        const auto icon = dc.Calls("DrawIconEx");
        // The icon is drawn at the size from SetIconSize, 27 by 20, from the top left corner.
        EXPECT_EQ(icon[0].rect, (RECT{0, 0, 27, 20}));
    }
}

TEST_F(OwnerButtons, CaptionsMoveWhilePushedAndDisabledOnesNeedTheirOwnCaption)
{
    CButtonBase button;
    ASSERT_TRUE(button.Create(u"", WS_VISIBLE, CRect(0, 0, 80, 23), &parent, 1));
    button.SetStringId(20, 37);
    CRecordingDC up, down, disabled;
    DrawItemOn(button, up, 0);
    DrawItemOn(button, down, ODS_SELECTED);
    DrawItemOn(button, disabled, ODS_DISABLED);
    ASSERT_EQ(up.Calls("DrawText").size(), 1u);
    EXPECT_EQ(up.Calls("DrawText")[0].rect, (RECT{4, 0, 75, 22}));
    // Pushed, the caption rectangle moves one pixel right and one down against the normal one.
    EXPECT_EQ(down.Calls("DrawText")[0].rect, (RECT{5, 1, 76, 23}));
    EXPECT_TRUE(disabled.Calls("DrawText").empty()) << "no disabled caption set";
    button.SetDisabledStringId(21, 37);
    CRecordingDC again;
    DrawItemOn(button, again, ODS_DISABLED);
    ASSERT_EQ(again.Calls("DrawText").size(), 1u);
    EXPECT_EQ(again.Calls("DrawText")[0].text, u"Grey when disabled");
    // The button reports its background as erased, since all of its painting happens in its owner
    // drawing.
    EXPECT_EQ(button.SendMessage(WM_ERASEBKGND), TRUE);
}

TEST_F(OwnerButtons, CheckButtonsToggleOnClicksAndPickTheirCheckedIcons)
{
    CCheckButton button;
    ASSERT_TRUE(button.Create(u"", WS_VISIBLE, CRect(10, 10, 26, 30), &parent, 5));
    button.SetIconSize(16, 20);
    button.SetIcon(133);
    button.SetPushedIcon(134);
    button.SetCheckedIcon(135);
    pt::Pump();
    // Each click toggles the check, from 0 to 1 here and back to 0 on the second click.
    pt::Click(button, {4, 4});
    EXPECT_EQ(button.GetCheck(), 1);
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].second.first, MAKEWPARAM(5, BN_CLICKED)) << "the parent hears the click too";
    pt::Click(button, {4, 4});
    EXPECT_EQ(button.GetCheck(), 0);
    // The messages reach the same check state as SetCheck and GetCheck.
    button.SendMessage(BM_SETCHECK, 1);
    EXPECT_EQ(button.SendMessage(BM_GETCHECK), 1);
    struct Case {
        int check;
        UINT state;
        int icon;
    } cases[] = {
        {0, 0, 133},
        {1, 0, 135},
        {0, ODS_SELECTED, 134},
        {1, ODS_SELECTED, 134}, // no checked-and-pushed icon: the pushed one
    };
    for (const Case& c : cases) {
        button.SetCheck(c.check);
        CRecordingDC dc;
        DrawItemOn(button, dc, c.state);
        EXPECT_EQ(IconsDrawn(dc), std::vector<int>{c.icon}) << c.check << " " << c.state;
    }
    button.SetCheckedPushedIcon(136);
    button.SetDisabledIcon(138);
    // Once set, the disabled icon wins in every disabled state, even checked or pushed. The
    // checked-and-pushed icon replaces the plain pushed one.
    for (const auto& [check, state, icon] : {std::tuple{1, ODS_SELECTED, 136}, std::tuple{1, ODS_DISABLED, 138},
                                             std::tuple{0, ODS_DISABLED | ODS_SELECTED, 138}}) {
        button.SetCheck(check);
        CRecordingDC dc;
        DrawItemOn(button, dc, state);
        EXPECT_EQ(IconsDrawn(dc), std::vector<int>{icon});
    }
}

TEST_F(OwnerButtons, CheckBoxesShowTheirMarksAndCentreTheirCaptions)
{
    CCheckBox box;
    ASSERT_TRUE(box.Create(u"", WS_VISIBLE, CRect(10, 10, 210, 30), &parent, 6));
    // Style 0 gives check-box marks and style 1 radio marks. The box below shows that style 7
    // leaves the radio marks in place.
    box.SetIconStyle(0);
    box.SetStringId(22, DT_VCENTER | DT_SINGLELINE);
    struct Case {
        int check;
        UINT state;
        int mark;
    } boxes[] = {
        {0, 0, 238}, {1, 0, 239}, {0, ODS_SELECTED, 239}, {0, ODS_DISABLED, 240}, {1, ODS_DISABLED, 265},
    };
    for (const Case& c : boxes) {
        box.SetCheck(c.check);
        CRecordingDC dc;
        DrawItemOn(box, dc, c.state);
        ASSERT_EQ(IconsDrawn(dc), std::vector<int>{c.mark}) << c.check << " " << c.state;
        // The mark at x = 1, centred on the received rectangle (the client grown by one).
        EXPECT_EQ(dc.Calls("DrawIconEx")[0].rect, (RECT{1, 3, 16, 18}));
        const auto caption = dc.Calls("DrawText");
        ASSERT_EQ(caption.size(), 1u);
        // The caption starts at x = 18, right of the mark, in every state.
        EXPECT_EQ(caption[0].rect.left, 18);
        EXPECT_EQ(caption[0].format & DT_VCENTER, 0u) << "centred by hand";
        EXPECT_EQ(caption[0].textColour, (c.state & ODS_DISABLED) ? RGB(127, 127, 127) : RGB(255, 255, 255));
    }
    // Radio marks: a checked and disabled radio button has no mark of its own.
    box.SetIconStyle(1);
    box.SetCheck(1);
    CRecordingDC radio;
    DrawItemOn(box, radio, ODS_DISABLED);
    EXPECT_EQ(IconsDrawn(radio), std::vector<int>{243});
    // With the box still checked and enabled, the mark stays the radio one. An unknown style
    // therefore keeps the previous one.
    box.SetIconStyle(7); // changes nothing
    CRecordingDC still;
    DrawItemOn(box, still, 0);
    EXPECT_EQ(IconsDrawn(still), std::vector<int>{242});
    // An empty normal caption: nothing, even when disabled with a disabled caption.
    box.SetText(u"");
    CRecordingDC empty;
    DrawItemOn(box, empty, ODS_DISABLED);
    EXPECT_TRUE(empty.Calls("DrawText").empty());
}

TEST_F(OwnerButtons, ACheckBoxCaptionOfSeveralLinesIsCentredAndOneTooWideIsCut)
{
    CCheckBox box;
    ASSERT_TRUE(box.Create(u"", WS_VISIBLE, CRect(0, 0, 150, 100), &parent, 7));
    box.SetIconStyle(0);
    // The caption breaks into three lines in a 150 by 100 box. The result of DrawText is the
    // text's height.
    box.SetStringId(23, DT_WORDBREAK);
    CRecordingDC dc;
    DrawItemOn(box, dc, 0);
    auto caption = dc.Calls("DrawText");
    ASSERT_EQ(caption.size(), 1u);
    ASSERT_EQ(caption[0].lines.size(), 3u);
    const int textHeight = caption[0].result;
    // The received rectangle is 102 high from -1: its top moves down by half the rest.
    EXPECT_EQ(caption[0].rect.top, -1 + (102 - textHeight) / 2);
    // DT_CENTER is asked for, but the cut caption still starts at 18, beside the mark.
    box.SetStringId(22, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    box.MoveWindow(0, 0, 80, 20);
    CRecordingDC narrow;
    DrawItemOn(box, narrow, 0);
    caption = narrow.Calls("DrawText");
    ASSERT_EQ(caption.size(), 1u);
    EXPECT_NE(caption[0].format & DT_END_ELLIPSIS, 0u);
    EXPECT_EQ(caption[0].lineRects[0].left, 18);
}

TEST_F(OwnerButtons, TextButtonsStretchTheirSkin)
{
    CBasicButton button;
    ASSERT_TRUE(button.Create(u"", WS_VISIBLE, CRect(0, 0, 100, 23), &parent, 8));
    button.SetStringId(20, 37);
    for (const auto& [state, first] :
         {std::pair{0u, 248}, std::pair{UINT{ODS_SELECTED}, 251}, std::pair{UINT{ODS_DISABLED}, 254}}) {
        CRecordingDC dc;
        DrawItemOn(button, dc, state);
        // Three consecutive icons per state: a left cap, a stretched middle and a right cap.
        EXPECT_EQ(IconsDrawn(dc), (std::vector<int>{first, first + 1, first + 2}));
        const auto icons = dc.Calls("DrawIconEx");
        // In a 100-pixel button the caps are 10 wide each and the middle stretches over the
        // remaining 80.
        EXPECT_EQ(icons[0].rect, (RECT{0, 0, 10, 23}));
        EXPECT_EQ(icons[1].rect, (RECT{10, 0, 90, 23}));
        EXPECT_EQ(icons[2].rect, (RECT{90, 0, 100, 23}));
        const auto caption = dc.Calls("DrawText");
        ASSERT_EQ(caption.size(), 1u);
        EXPECT_EQ(caption[0].textColour, state == ODS_DISABLED ? RGB(127, 127, 127) : RGB(255, 255, 255));
    }
}

// Every button draws the marks of its dialog state over its look: the focus
// as a dotted white frame unless a click gave it, and the button Enter
// presses with its edge in the accent colour.
TEST_F(OwnerButtons, TheFocusAndTheButtonEnterPressesShowOnEveryButton)
{
    // Four kinds of button are each drawn in five states. The focus mark counts only as one hollow
    // rectangle with a white dotted pen, and the default mark only as one FrameRgn in the accent
    // colour.
    CBasicButton text;
    CButtonBase icon;
    CCheckBox check;
    CCheckButton toggle;
    ASSERT_TRUE(text.Create(u"", WS_VISIBLE, CRect(10, 10, 110, 33), &parent, 70));
    ASSERT_TRUE(icon.Create(u"", WS_VISIBLE, CRect(10, 40, 26, 60), &parent, 71));
    ASSERT_TRUE(check.Create(u"", WS_VISIBLE, CRect(10, 70, 200, 90), &parent, 72));
    ASSERT_TRUE(toggle.Create(u"", WS_VISIBLE, CRect(40, 40, 67, 60), &parent, 73));
    text.SetStringId(20, 37);
    icon.SetIconSize(16, 20);
    icon.SetIcon(135);
    check.SetIconStyle(0);
    check.SetStringId(22, DT_VCENTER | DT_SINGLELINE);
    toggle.SetIconSize(27, 20);
    toggle.SetIcon(137);
    struct Case {
        UINT state;
        bool focusMark, defaultMark;
    } cases[] = {
        {0, false, false},
        {ODS_FOCUS, true, false},
        {ODS_FOCUS | ODS_NOFOCUSRECT, false, false},
        {ODS_DEFAULT, false, true},
        {ODS_DEFAULT | ODS_FOCUS | ODS_SELECTED, true, true},
    };
    for (CButton* button : std::initializer_list<CButton*>{&text, &icon, &check, &toggle}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "button " << button->GetDlgCtrlID() << " state 0x" << std::hex << c.state);
            CRecordingDC dc;
            DrawItemOn(*button, dc, c.state);
            const auto frames = dc.Calls("Rectangle");
            const bool dotted = frames.size() == 1 && frames[0].pen.style == PS_DOT &&
                                frames[0].pen.colour == RGB(255, 255, 255) && frames[0].brushHollow;
            EXPECT_EQ(dotted, c.focusMark);
            EXPECT_EQ(frames.size(), c.focusMark ? 1u : 0u);
            const auto edges = dc.Calls("FrameRgn");
            EXPECT_EQ(edges.size(), c.defaultMark ? 1u : 0u);
            if (!edges.empty()) {
                EXPECT_EQ(edges[0].colour, RGB(255, 200, 80));
            }
        }
    }
    // Check boxes and two-state buttons are no push buttons: Enter presses the
    // dialog's default while they have the focus.
    EXPECT_EQ(check.SendMessage(WM_GETDLGCODE), DLGC_BUTTON);
    EXPECT_EQ(toggle.SendMessage(WM_GETDLGCODE), DLGC_BUTTON);
    // The push-like buttons also report DLGC_UNDEFPUSHBUTTON, while the check box and the
    // two-state button report plain DLGC_BUTTON.
    EXPECT_EQ(text.SendMessage(WM_GETDLGCODE), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    EXPECT_EQ(icon.SendMessage(WM_GETDLGCODE), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

TEST_F(OwnerButtons, EveryButtonInItsStatesReadsAsOneToolkit)
{
    CBasicButton basic[3];
    CCheckBox checks[4], radios[2];
    CButtonBase icons[2];
    CCheckButton toggle;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(basic[i].Create(u"", WS_VISIBLE, CRect(10, 10 + 30 * i, 110, 33 + 30 * i), &parent, 10 + i));
        basic[i].SetStringId(20, 37);
    }
    basic[1].SetState(TRUE);
    basic[2].EnableWindow(FALSE);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(checks[i].Create(u"", WS_VISIBLE, CRect(130, 10 + 25 * i, 390, 30 + 25 * i), &parent, 20 + i));
        checks[i].SetIconStyle(0);
        checks[i].SetStringId(22, DT_VCENTER | DT_SINGLELINE);
        // Alternates unchecked and checked. With boxes 2 and 3 disabled, all four combinations of
        // check and enable appear.
        checks[i].SetCheck(i % 2);
    }
    checks[2].EnableWindow(FALSE);
    checks[3].EnableWindow(FALSE);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(radios[i].Create(u"", WS_VISIBLE, CRect(130, 120 + 25 * i, 390, 140 + 25 * i), &parent, 30 + i));
        radios[i].SetIconStyle(1);
        radios[i].SetStringId(20, DT_VCENTER | DT_SINGLELINE);
        radios[i].SetCheck(i);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(icons[i].Create(u"", WS_VISIBLE, CRect(10 + 35 * i, 110, 26 + 35 * i, 130), &parent, 40 + i));
        icons[i].SetIconSize(16, 20);
        icons[i].SetIcon(135);
        icons[i].SetPushedIcon(136);
    }
    icons[1].SetState(TRUE);
    ASSERT_TRUE(toggle.Create(u"", WS_VISIBLE, CRect(80, 110, 107, 130), &parent, 50));
    toggle.SetIconSize(27, 20);
    toggle.SetIcon(137);
    CBasicButton narrow;
    ASSERT_TRUE(narrow.Create(u"", WS_VISIBLE, CRect(10, 180, 60, 203), &parent, 60));
    narrow.SetStringId(22, 37);
    pt::Pump();
    pt::SavePng(pt::GrabClient(parent), "owner-buttons.png");
    // The pushed text button is darker than the normal one; a disabled caption is grey.
    const auto normal = pt::GrabClient(basic[0]), pushed = pt::GrabClient(basic[1]);
    // The red channel at (50, 4) compares the pushed skin with the normal one.
    EXPECT_LT(GetRValue(pt::PixelAt(pushed, 50, 4)), GetRValue(pt::PixelAt(normal, 50, 4)));
}
