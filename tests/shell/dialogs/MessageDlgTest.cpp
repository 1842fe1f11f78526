// The message box shows, per style, its own lines and buttons at their
// places with the table's captions, and each button ends it with the
// style's result; Esc and the close box give cancel in every style; the
// focus shows and Tab moves it, and Enter or Space press the button that
// shows it; a message or path longer than the usual line shows whole in a
// box laid out for it. The new-folder dialog hands back what was
// typed. Every look is rendered to a picture.

#include "platform/testing/Headless.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/dialogs/CNewFolderDlg.h"
#include "DialogTestSupport.h"

#include "platform/afx/AfxDC.h"
#include "platform/win/WinGdiText.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kLine1 = CMessageDlg::kFirstLineId;
constexpr int kLine2 = CMessageDlg::kSecondLineId;
constexpr int kYesToAll = CMessageDlg::kYesToAllId;
constexpr int kLast = CMessageDlg::kLastButtonId;
const std::vector<int> kEveryControl = {kLine1, kLine2, IDOK, IDCANCEL, kYesToAll, kLast};

struct ButtonCase {
    int id;
    POINT at;
    int captionId;
    int result;
};

struct StyleCase {
    int style;
    int firstLineId; // the text (or, with the message, the look) of line 1; 0 hidden
    bool messageOnLine1;
    bool messageOnLine2;
    std::vector<ButtonCase> buttons;
};

const std::vector<StyleCase> kStyles = {
    // clang-format off
    {kMessageStyleOK, 9008, true, false, {{IDOK, {180, 110}, 9001, kMessageOK}}},
    {kMessageStyleOKCancel, 9008, true, false,
     {{IDOK, {20, 120}, 9001, kMessageOK}, {IDCANCEL, {330, 120}, 9002, kMessageCancel}}},
    {kMessageStyleOverwrite, 9005, false, true,
     {{IDOK, {20, 130}, 9003, kMessageYes}, {IDCANCEL, {330, 130}, 9004, kMessageNo}}},
    {kMessageStyleOverwriteMany, 9005, false, true,
     {{IDOK, {20, 100}, 9003, kMessageYes},
      {IDCANCEL, {330, 100}, 9004, kMessageNo},
      {kYesToAll, {20, 130}, 9007, kMessageYesToAll},
      {kLast, {330, 130}, 9002, kMessageCancel}}},
    {kMessageStyleYesNo, 9005, false, false,
     {{IDOK, {20, 130}, 9003, kMessageYes}, {IDCANCEL, {330, 130}, 9004, kMessageNo}}},
    // clang-format on
};

const FString kPath = u"/home/someone/Pictures/2026/Holiday by the sea/IMG_0001.kvr";

std::set<int> ShownControls(HWND dialog)
{
    std::set<int> shown;
    for (int id : kEveryControl) {
        if (Shown(dialog, id))
            shown.insert(id);
    }
    return shown;
}

class MessageBox : public DialogTest {};

// The widest a box may be: its usual width, or half the screen.
int WidestBox()
{
    return std::max(460, GetSystemMetrics(SM_CXSCREEN) / 2);
}

// A line of a running box shows its whole text: the text as its format lays
// it out in its font (one row, or rows broken at spaces) fits inside the
// line, the line lies inside the box and every shown button below it.
void ExpectShownWhole(HWND box, int lineId, const std::u16string& text)
{
    ASSERT_TRUE(Shown(box, lineId));
    EXPECT_EQ(Caption(box, lineId), text);
    const CRect line = PlaceOf(box, lineId);
    const CRect client(CPoint(0, 0), ClientSize(box));
    const auto inside = [&client](const CRect& r) {
        return r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom;
    };
    EXPECT_TRUE(inside(line)) << ::testing::PrintToString(line) << " in the box " << ::testing::PrintToString(client);
    EXPECT_LE(client.Width(), WidestBox());

    auto* caption = dynamic_cast<CStringItemDrawer*>(CWnd::FromHandle(Item(box, lineId)));
    ASSERT_NE(caption, nullptr);
    const UINT layout = caption->GetFormat() & (DT_SINGLELINE | DT_WORDBREAK | DT_NOPREFIX);
    CClientDC dc(CWnd::FromHandle(Item(box, lineId)));
    CFont* before = dc.SelectObject(caption->GetFont());
    CRect needed(0, 0, line.Width(), 0);
    dc.DrawText(text, needed, DT_CALCRECT | layout);
    dc.SelectObject(before);
    EXPECT_LE(needed.Width(), line.Width()) << "a row of the text is cut";
    EXPECT_LE(needed.Height(), line.Height()) << "a row of the text is below its line";

    for (int id : {IDOK, IDCANCEL, CMessageDlg::kYesToAllId, CMessageDlg::kLastButtonId}) {
        if (!Shown(box, id))
            continue;
        const CRect button = PlaceOf(box, id);
        EXPECT_GE(button.top, line.bottom) << "button " << id << " over the text";
        EXPECT_TRUE(inside(button)) << "button " << id << " at " << ::testing::PrintToString(button)
                                    << " outside the box " << ::testing::PrintToString(client);
    }
}

} // namespace

// Every message of the program's text table (the entries in the messages'
// look) shows whole in the box, at the program's font: as the message of
// each style that carries one, and as the second line under a message.
TEST_F(MessageBox, EveryMessageOfTheTextTableShowsWholeInItsBox)
{
    CFont* messageLook = nullptr;
    std::u16string unused;
    ASSERT_TRUE(m_App.GetString(9008, unused, &messageLook));
    std::vector<int> messages;
    for (int id = 1; id <= 99999; ++id) {
        std::u16string text;
        CFont* font = nullptr;
        if (m_App.GetString(id, text, &font) && font == messageLook && !text.empty())
            messages.push_back(id);
    }
    ASSERT_GE(messages.size(), 20u) << "the table's messages";

    constexpr int kLongest = 9015; // the damaged raw file's message
    for (int id : messages) {
        SCOPED_TRACE("text " + std::to_string(id));
        const std::u16string text = Text(id);
        for (int style : {kMessageStyleOK, kMessageStyleOKCancel}) {
            CMessageDlg box(nullptr);
            box.SetMessage(style, FString(text));
            pt::OnNextModal([&](HWND hwnd) {
                ExpectShownWhole(hwnd, kLine1, text);
                if (id == 1049 && style == kMessageStyleOKCancel)
                    Render(hwnd, "MessageBoxLongQuestion.png");
                ClickItem(hwnd, IDOK);
            });
            EXPECT_EQ(box.DoModal(), kMessageOK);
        }
        CMessageDlg under(nullptr);
        under.SetMessage(kMessageStyleOK, FString(Text(kLongest)));
        under.SetSubMessage(id);
        pt::OnNextModal([&](HWND hwnd) {
            ExpectShownWhole(hwnd, kLine1, Text(kLongest));
            ExpectShownWhole(hwnd, kLine2, text);
            EXPECT_GE(PlaceOf(hwnd, kLine2).top, PlaceOf(hwnd, kLine1).bottom) << "the lines overlap";
            if (id == 9014)
                Render(hwnd, "MessageBoxTwoLongLines.png");
            ClickItem(hwnd, IDOK);
        });
        EXPECT_EQ(under.DoModal(), kMessageOK);
    }
}

// A path longer than the usual line widens the box to show it whole; one
// longer than half the screen keeps its file name and loses part of its
// middle in a box of half the screen.
TEST_F(MessageBox, ALongPathWidensTheBoxUpToHalfTheScreen)
{
    const std::u16string folder = u"/home/someone/Pictures/2026/a holiday by the sea with the whole family";
    const std::u16string longer = folder + folder + folder + folder + u"/IMG_0001.kvr";
    for (const std::u16string& path : {folder + u"/IMG_0001.kvr", longer}) {
        CMessageDlg box(nullptr);
        box.SetMessage(kMessageStyleOverwriteMany, FString(path));
        pt::OnNextModal([&](HWND hwnd) {
            const bool whole = path.size() < longer.size();
            if (whole) {
                ExpectShownWhole(hwnd, kLine2, path);
                EXPECT_GT(ClientSize(hwnd).cx, 460) << "widened for the path";
                Render(hwnd, "MessageBoxWidePath.png");
            } else {
                EXPECT_EQ(ClientSize(hwnd).cx, WidestBox());
                EXPECT_TRUE(CaptionFormat(hwnd, kLine2) & DT_PATH_ELLIPSIS);
            }
            // The right-hand buttons move with the box's right edge.
            EXPECT_EQ(PlaceOf(hwnd, IDCANCEL).right, ClientSize(hwnd).cx - 20);
            ClickItem(hwnd, kLast);
        });
        EXPECT_EQ(box.DoModal(), kMessageCancel);
    }
}

TEST_F(MessageBox, EachStyleShowsItsLinesAndButtonsAndEachButtonGivesItsResult)
{
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        const FString message =
            c.style == kMessageStyleOK || c.style == kMessageStyleOKCancel ? FString(u"Delete 3 files?") : kPath;
        for (const ButtonCase& clicked : c.buttons) {
            CMessageDlg box(nullptr);
            box.SetMessage(c.style, message);
            pt::OnNextModal([&](HWND hwnd) {
                EXPECT_EQ(ClientSize(hwnd), CSize(460, 160));
                EXPECT_EQ(WindowText(hwnd), Text(9000)) << "the default title";
                std::set<int> expected = {kLine1};
                if (c.messageOnLine2)
                    expected.insert(kLine2);
                for (const ButtonCase& b : c.buttons)
                    expected.insert(b.id);
                EXPECT_EQ(ShownControls(hwnd), expected);

                EXPECT_EQ(PlaceOf(hwnd, kLine1), CRect(10, 30, 450, 50));
                EXPECT_EQ(Caption(hwnd, kLine1),
                          c.messageOnLine1 ? std::u16string(message.View()) : Text(c.firstLineId));
                if (c.messageOnLine2) {
                    EXPECT_EQ(PlaceOf(hwnd, kLine2), CRect(10, 60, 450, 80));
                    EXPECT_EQ(Caption(hwnd, kLine2), std::u16string(message.View()));
                    EXPECT_TRUE(CaptionFormat(hwnd, kLine2) & DT_PATH_ELLIPSIS) << "a long path keeps its file name";
                    EXPECT_FALSE(CaptionFormat(hwnd, kLine2) & DT_CENTER);
                }
                for (const ButtonCase& b : c.buttons) {
                    EXPECT_EQ(PlaceOf(hwnd, b.id), CRect(b.at.x, b.at.y, b.at.x + 110, b.at.y + 23))
                        << "button " << b.id;
                    EXPECT_EQ(Caption(hwnd, b.id), Text(b.captionId)) << "button " << b.id;
                }
                if (&clicked == &c.buttons.front())
                    Render(hwnd, "MessageBoxStyle" + std::to_string(c.style) + ".png");
                ClickItem(hwnd, clicked.id);
            });
            EXPECT_EQ(box.DoModal(), clicked.result) << "button " << clicked.id;
        }
    }
}

// The box opens over the window it answers to, at its own size, on the
// screen: over its parent, or without one over the dialog the user is
// answering (the batch save's overwrite question over its progress dialog).
TEST_F(MessageBox, OpensCentredOverItsOwnerAndOnTheScreen)
{
    const auto centre = [](const RECT& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
    const auto near = [](CPoint a, CPoint b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; };
    const auto text = [](const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, u"Owner", u"Owner", WS_OVERLAPPEDWINDOW, RECT{300, 200, 1100, 800}, nullptr, 0));
    owner.ShowWindow(SW_SHOWNORMAL);
    RECT seen{};
    pt::OnNextModal([&](HWND box) {
        GetWindowRect(box, &seen);
        EndDialog(box, kMessageOK);
    });
    CMessageDlg box(&owner);
    box.SetMessage(kMessageStyleOK, u"Over its parent");
    box.DoModal();
    EXPECT_TRUE(near(centre(seen), CPoint(700, 500))) << text(seen);

    RECT outer{}, inner{};
    pt::OnNextModal([&](HWND progress) {
        SetWindowPos(progress, nullptr, 1300, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(progress, &outer);
        CMessageDlg question(nullptr);
        question.SetMessage(kMessageStyleOverwriteMany, kPath);
        question.DoModal();
        EndDialog(progress, kMessageOK);
    });
    pt::OnNextModal([&](HWND question) {
        GetWindowRect(question, &inner);
        EndDialog(question, kMessageCancel);
    });
    CMessageDlg progress(&owner);
    progress.SetMessage(kMessageStyleOK, u"Saving");
    progress.DoModal();
    EXPECT_TRUE(near(centre(inner), centre(outer))) << text(inner) << " over " << text(outer);

    // An owner half off the screen: the box stays on it.
    owner.SetWindowPos(nullptr, -700, -500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pt::OnNextModal([&](HWND edge) {
        GetWindowRect(edge, &seen);
        EndDialog(edge, kMessageOK);
    });
    CMessageDlg edge(&owner);
    edge.SetMessage(kMessageStyleOK, u"At the edge");
    edge.DoModal();
    EXPECT_EQ(CPoint(seen.left, seen.top), CPoint(0, 0));
    owner.DestroyWindow();
}

TEST_F(MessageBox, EscAndTheCloseBoxCancelInEveryStyle)
{
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        CMessageDlg escaped(nullptr);
        escaped.SetMessage(c.style, kPath);
        pt::OnNextModal([](HWND hwnd) {
            SetFocus(Item(hwnd, IDCANCEL)); // the button that answers "no" in some styles
            pt::SystemKey(VK_ESCAPE);
        });
        EXPECT_EQ(escaped.DoModal(), kMessageCancel);

        CMessageDlg closed(nullptr);
        closed.SetMessage(c.style, kPath);
        pt::OnNextModal([](HWND hwnd) { SendMessageW(hwnd, WM_CLOSE, 0, 0); });
        EXPECT_EQ(closed.DoModal(), kMessageCancel);
    }
}

namespace {

// What a button of a running box shows on the screen: the dotted focus frame
// (white dots along a row just inside its top edge) and the mark of the
// button Enter presses (its left edge in the accent colour).
struct ButtonMarks {
    bool focus = false;
    bool enterPresses = false;
    bool operator==(const ButtonMarks&) const = default;
};
void PrintTo(const ButtonMarks& m, std::ostream* os)
{
    *os << (m.focus ? "focus" : "no focus") << ", " << (m.enterPresses ? "Enter presses it" : "not Enter's");
}
ButtonMarks MarksShown(HWND box, int id)
{
    const pt::PixelImage shot = pt::GrabClient(Item(box, id));
    int dots = 0;
    for (int x = 0; x < shot.width; ++x)
        dots += pt::PixelAt(shot, x, 3) == RGB(255, 255, 255);
    return {dots > shot.width / 3, pt::PixelAt(shot, 0, shot.height / 2) == RGB(255, 200, 80)};
}

} // namespace

// The box opens with the focus on its first button, shown, and that button
// marked as the one Enter presses; each Tab moves both marks to the next
// button; Enter, or Space, then presses the button that shows them.
TEST_F(MessageBox, TabMovesAVisibleFocusAndEnterOrSpacePressesTheMarkedButton)
{
    struct Case {
        int style;
        int tabs;
        int key;
        int result;
    } cases[] = {
        {kMessageStyleOK, 0, VK_RETURN, kMessageOK},
        {kMessageStyleOK, 1, VK_SPACE, kMessageOK}, // one button: Tab stays on it
        {kMessageStyleOKCancel, 0, VK_RETURN, kMessageOK},
        {kMessageStyleOKCancel, 1, VK_RETURN, kMessageCancel},
        {kMessageStyleOverwrite, 1, VK_SPACE, kMessageNo},
        {kMessageStyleOverwrite, 2, VK_RETURN, kMessageYes}, // round again
        {kMessageStyleOverwriteMany, 2, VK_RETURN, kMessageYesToAll},
        {kMessageStyleOverwriteMany, 3, VK_SPACE, kMessageCancel},
        {kMessageStyleYesNo, 1, VK_RETURN, kMessageNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + ", " + std::to_string(c.tabs) + " Tab");
        const StyleCase& style =
            *std::find_if(kStyles.begin(), kStyles.end(), [&](const StyleCase& s) { return s.style == c.style; });
        CMessageDlg box(nullptr);
        box.SetMessage(c.style, kPath);
        pt::OnNextModal([&](HWND hwnd) {
            for (int step = 0; step <= c.tabs; ++step) {
                if (step > 0)
                    pt::SystemKey(VK_TAB);
                pt::Pump();
                const int at = step % static_cast<int>(style.buttons.size());
                for (int i = 0; i < static_cast<int>(style.buttons.size()); ++i) {
                    const ButtonMarks expected{i == at, i == at};
                    EXPECT_EQ(MarksShown(hwnd, style.buttons[i].id), expected)
                        << "button " << style.buttons[i].id << " after " << step << " Tab";
                }
            }
            if (c.tabs == 1 && c.style == kMessageStyleOKCancel)
                pt::SavePng(pt::GrabClient(hwnd), "message-box-focus-on-cancel.png");
            pt::SystemKey(c.key);
        });
        EXPECT_EQ(box.DoModal(), c.result);
    }
}

TEST_F(MessageBox, ResultCodesAStyleDoesNotSetKeepTheirValues)
{
    CMessageDlg box(nullptr);
    for (int id : {IDOK, IDCANCEL, kYesToAll, kLast})
        EXPECT_EQ(box.GetButtonResult(id), kMessageCancel);
    box.SetMessage(kMessageStyleOverwriteMany, kPath);
    box.SetMessage(kMessageStyleOverwrite, kPath);
    EXPECT_EQ(box.GetButtonResult(IDOK), kMessageYes);
    EXPECT_EQ(box.GetButtonResult(IDCANCEL), kMessageNo);
    EXPECT_EQ(box.GetButtonResult(kYesToAll), kMessageYesToAll);
    EXPECT_EQ(box.GetButtonResult(kLast), kMessageCancel);
    pt::OnNextModal([](HWND hwnd) {
        EXPECT_FALSE(Shown(hwnd, kYesToAll)) << "kept, but hidden in style 10";
        EXPECT_FALSE(Shown(hwnd, kLast));
        ClickItem(hwnd, IDCANCEL);
    });
    EXPECT_EQ(box.DoModal(), kMessageNo);
}

TEST_F(MessageBox, AStyleOutsideTheTableShowsNothingAndStillCancels)
{
    for (int style : {-1, 2, 13}) {
        CMessageDlg box(nullptr);
        if (style != -1)
            box.SetMessage(style, kPath);
        pt::OnNextModal([](HWND hwnd) {
            EXPECT_TRUE(ShownControls(hwnd).empty());
            pt::SystemKey(VK_ESCAPE);
        });
        EXPECT_EQ(box.DoModal(), kMessageCancel) << style;
    }
}

TEST_F(MessageBox, TheTitleComesFromTheTable)
{
    CMessageDlg box(nullptr);
    box.SetTitle(5600);
    box.SetMessage(kMessageStyleOK, u"Done.");
    pt::OnNextModal([this](HWND hwnd) {
        EXPECT_EQ(WindowText(hwnd), Text(5600));
        EndDialog(hwnd, kMessageOK);
    });
    EXPECT_EQ(box.DoModal(), kMessageOK);
}

TEST_F(MessageBox, ASubMessageTakesTheFreeSecondLineOnly)
{
    CMessageDlg failed(nullptr);
    failed.SetMessage(kMessageStyleOK, FString(Text(9011)));
    failed.SetSubMessage(9010);
    pt::OnNextModal([this](HWND hwnd) {
        EXPECT_TRUE(Shown(hwnd, kLine2));
        EXPECT_EQ(PlaceOf(hwnd, kLine2), CRect(10, 60, 450, 80));
        EXPECT_EQ(Caption(hwnd, kLine1), Text(9011));
        EXPECT_EQ(Caption(hwnd, kLine2), Text(9010));
        Render(hwnd, "MessageBoxSubMessage.png");
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(failed.DoModal(), kMessageOK);

    CMessageDlg overwrite(nullptr);
    overwrite.SetMessage(kMessageStyleOverwrite, kPath);
    overwrite.SetSubMessage(9010);
    pt::OnNextModal([](HWND hwnd) {
        EXPECT_EQ(Caption(hwnd, kLine2), std::u16string(kPath.View())) << "the path keeps its line";
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(overwrite.DoModal(), kMessageYes);
}

// A failure's detail (the file and the reason) takes the free second line in
// the path's look, before a sub-message; a long one keeps its end.
TEST_F(MessageBox, ADetailTakesTheFreeSecondLineAndKeepsItsEnd)
{
    const FString detail =
        u"/home/someone/Pictures/a folder whose name goes on and on and on/d.jpg: No space left on device";
    CMessageDlg failed(nullptr);
    failed.SetMessage(kMessageStyleOK, FString(Text(9011)));
    failed.SetSubMessage(9010);
    failed.SetDetail(detail);
    pt::OnNextModal([&](HWND hwnd) {
        EXPECT_TRUE(Shown(hwnd, kLine2));
        EXPECT_EQ(Caption(hwnd, kLine2), std::u16string(detail.View()));
        EXPECT_TRUE(CaptionFormat(hwnd, kLine2) & DT_PATH_ELLIPSIS);
        Render(hwnd, "MessageBoxDetail.png");
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(failed.DoModal(), kMessageOK);

    CMessageDlg overwrite(nullptr);
    overwrite.SetMessage(kMessageStyleOverwrite, kPath);
    overwrite.SetDetail(detail);
    pt::OnNextModal([](HWND hwnd) {
        EXPECT_EQ(Caption(hwnd, kLine2), std::u16string(kPath.View())) << "the path keeps its line";
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(overwrite.DoModal(), kMessageYes);
}

TEST_F(MessageBox, ALongPathAndAnAmpersandShowAsTheyAre)
{
    CMessageDlg box(nullptr);
    const FString path = u"/home/someone/Pictures/a folder whose name goes on and on and on/Tom & Jerry 0001.kvr";
    box.SetMessage(kMessageStyleOverwriteMany, path);
    pt::OnNextModal([](HWND hwnd) {
        EXPECT_TRUE(CaptionFormat(hwnd, kLine2) & DT_NOPREFIX);
        Render(hwnd, "MessageBoxLongPath.png");
        ClickItem(hwnd, kYesToAll);
    });
    EXPECT_EQ(box.DoModal(), kMessageYesToAll);
}

// ---- The new-folder dialog ------------------------------------------------------------

namespace {
class NewFolder : public DialogTest {};
} // namespace

TEST_F(NewFolder, ShowsTheParentAndHandsBackTheNameTyped)
{
    CNewFolderDlg dialog(nullptr);
    dialog.SetParentPath(u"/home/someone/Pictures & Films");
    pt::OnNextModal([this](HWND hwnd) {
        EXPECT_EQ(ClientSize(hwnd), CSize(290, 115));
        EXPECT_EQ(WindowText(hwnd), Text(5305));
        EXPECT_EQ(Caption(hwnd, 1159), Text(5300));
        EXPECT_EQ(Caption(hwnd, 1160), u"/home/someone/Pictures & Films");
        EXPECT_EQ(Caption(hwnd, 1161), Text(5302));
        EXPECT_EQ(Caption(hwnd, IDOK), Text(5303));
        EXPECT_EQ(Caption(hwnd, IDCANCEL), Text(5304));
        const std::pair<int, CRect> places[] = {{1159, {20, 12, 270, 24}},  {1160, {20, 27, 270, 39}},
                                                {1161, {20, 57, 85, 69}},   {1162, {92, 52, 272, 72}},
                                                {IDOK, {55, 83, 133, 106}}, {IDCANCEL, {144, 83, 234, 106}}};
        for (const auto& [id, rect] : places)
            EXPECT_EQ(PlaceOf(hwnd, id), rect) << id;
        EXPECT_EQ(GetFocus(), Item(hwnd, CNewFolderDlg::kNameEditId)) << "typing goes to the name";
        pt::SystemType(u"Holiday 2026");
        Render(hwnd, "NewFolder.png");
        ClickItem(hwnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetFolderName(), u"Holiday 2026");
}

TEST_F(NewFolder, EnterTakesEvenAnEmptyNameAndCancelTakesNone)
{
    CNewFolderDlg entered(nullptr);
    pt::OnNextModal([](HWND) { pt::SystemKey(VK_RETURN); });
    EXPECT_EQ(entered.DoModal(), IDOK);
    EXPECT_EQ(entered.GetFolderName(), u"") << "the caller's folder creation decides";

    CNewFolderDlg cancelled(nullptr);
    pt::OnNextModal([](HWND hwnd) {
        pt::SystemType(u"Unwanted");
        ClickItem(hwnd, IDCANCEL);
    });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetFolderName(), u"");
}
