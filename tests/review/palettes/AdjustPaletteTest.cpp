// The adjustment palette with a fake review window and main frame: the
// stacking of its panels for raw and other files and for each PaletteState,
// what each panel's change sends where with which packing, the following
// rules (rebuild, echoes, a review window that goes), placement and state
// kept across a close, what the panels show for given settings, and the
// navigator's rectangle between the review window and a drag.

#include "platform/testing/Headless.h"
#include "platform/testing/PumpUntil.h"
#include "review/controls/CHistWnd.h"
#include "review/palettes/CAdjustPalette.h"
#include "review/palettes/CPaletteToolAdjust.h"
#include "review/palettes/CPaletteToolColMode.h"
#include "review/palettes/CPaletteToolColor.h"
#include "review/palettes/CPaletteToolHist.h"
#include "review/palettes/CPaletteToolNavi.h"
#include "review/palettes/CPaletteToolNoiseReduction.h"
#include "review/palettes/CPaletteToolSetting.h"
#include "review/controls/CKVRSettingDlg.h"
#include "review/palettes/CPaletteToolWB.h"
#include "toolkit/controls/CCheckBox.h"
#include "shell/app/AppMessages.h"
#include "shell/dialogs/DialogTestSupport.h"
#include "shell/facade/CKVR_FilterData.h"
#include "support/DibBuilder.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// One application message as it arrived, compared as a whole so that a test can check a whole
// sequence of messages with a single EXPECT_EQ.
struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Sent&) const = default;
};
// Lets gtest print a mismatched Sent readably: the message number in hexadecimal and both
// parameters in decimal.
void PrintTo(const Sent& s, std::ostream* os)
{
    *os << "{0x" << std::hex << s.message << ", " << std::dec << s.wParam << ", " << s.lParam << "}";
}

// A window that keeps every application message sent to it.
class RecordingWnd : public CWnd {
public:
    // Kept in arrival order. Parameters that carry pointers are stored here only as raw numbers;
    // the fields below copy what those pointers point at.
    std::vector<Sent> sent;
    FString lastPath;
    // A clone, because the record that lParam points at is only valid for the duration of the
    // SendMessage that carries it.
    std::unique_ptr<CET_FilterData> lastRecord;
    std::vector<FDoubleRect> visible; // every WM_APP_VISIBLE_RECT's rectangle
    // A 10 x 10 popup with no parent, so it can receive sent messages without showing anything in
    // a layout.
    RecordingWnd() { CreateEx(0, u"Recorder", u"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0); }
    ~RecordingWnd() override { DestroyWindow(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Messages below WM_APP keep their default handling so the window can be created and
        // destroyed normally. Only WM_APP and above are recorded.
        if (message < WM_APP)
            return CWnd::WindowProc(message, wParam, lParam);
        sent.push_back({message, wParam, lParam});
        // These three carry a pointer to the file's path in wParam. It is copied at once, because
        // the pointer is valid only while the message is being sent.
        if (message == WM_APP_WB_CHANGED || message == WM_APP_COLORMODE_CHANGED || message == WM_APP_NOISE_CHANGED) {
            lastPath = *reinterpret_cast<const FString*>(wParam);
        }
        // A preview message does not always carry a record. SendSettings(3, FALSE) sends lParam 0,
        // and then only the Sent entry is kept and lastRecord is left as it was.
        if (message == WM_APP_PREVIEW_SETTINGS && lParam) {
            lastRecord.reset(reinterpret_cast<const CET_FilterData*>(lParam)->Clone());
        }
        // A zero wParam records nothing here, so visible holds only the rectangles that were
        // really delivered.
        if (message == WM_APP_VISIBLE_RECT && wParam)
            visible.push_back(*reinterpret_cast<const FDoubleRect*>(wParam));
        return 0;
    }
};

// Answers the palette's queries about the frame it follows from the public fields below. Tests
// change those fields and then activate the palette again. Changing the picture size (width) is
// how several tests make the palette rebuild; activating again with nothing changed keeps the
// palette's own edits.
class FakeFrame : public IAdjustPaletteFrame {
public:
    RecordingWnd window;
    CKVR_FilterData settings;
    // The slot reported by GetCurrentState.
    int slot = 1;
    // Reported as the record's pending flag. A pending record makes the palette rebuild, as
    // FollowingRebuildsOnlyOnChangeAndIgnoresOtherFrames shows.
    int pending = 0;
    // When false, GetThumbnailRecord returns null, and the palette keeps following its current
    // frame.
    bool hasRecord = true;
    int width = 2304, height = 1536, finalPicture = 1;
    // The record's picture, 3 : 2 in colour bands; the visible part at its centre.
    std::unique_ptr<CET_Dib> picture =
        testsupport::MakeBottomUpDib(300, 200, [](int x, int y) { return RGB(40 + x / 2, 90 + y / 3, 160); });
    // Fractions of the picture, given as left, top, right and bottom. The middle quarter puts the
    // navigator's rectangle at a quarter of the fitted width and height in from each edge.
    FDoubleRect visible{0.25, 0.25, 0.75, 0.75};
    // FALSE makes the navigator show no rectangle and refuse drags.
    BOOL ready = TRUE;
    CWnd* GetFrameWnd() override { return &window; }
    // Each call builds a new record holding its own copy of the picture, so whatever the palette
    // does with the record never touches this fixture's Dib.
    CTLM_ThumbnailData* GetThumbnailRecord(int* isPending) override
    {
        if (!hasRecord)
            return nullptr;
        *isPending = pending;
        auto* record = new CTLM_ThumbnailData;
        record->m_Width = width;
        record->m_Height = height;
        record->m_bFinalPicture = finalPicture;
        if (picture) {
            auto* copy = new CET_Dib;
            copy->CopyFrom(picture.get());
            record->SetPicture(copy);
        }
        return record;
    }
    // Copies settings into the caller's record and ignores the third argument.
    void GetCurrentState(int* s, CET_FilterData* record, std::shared_ptr<const CET_Dib>*) override
    {
        *s = slot;
        record->CopyFrom(&settings);
    }
    void GetCustomSettings(CET_FilterData*) override {}
    // Warnings off, shadow threshold 10, highlight threshold 250. The histogram test starts from
    // these values.
    void GetWarnings(int* flag, int* type, BYTE* shadow, BYTE* highlight) override
    {
        *flag = 0, *type = 0, *shadow = 10, *highlight = 250;
    }
    BOOL IsCurrentSlotModified() override { return FALSE; }
    FDoubleRect GetVisibleRect() override { return visible; }
    BOOL IsImageReady() override { return ready; }
};

// Holds the main window, which receives the file-level requests (white balance, colour mode,
// noise, save settings). It also holds the name lists and the ISO string that the panels are built
// from; tests edit these before forcing a rebuild.
class FakeServices : public ApplicationAdjustPaletteServices {
public:
    RecordingWnd main;
    std::vector<std::u16string> wb{u"Auto", u"Daylight", u"Shade"};
    std::vector<std::u16string> modes{u"Standard", u"Vivid "};
    std::u16string iso = u"400";
    CWnd* GetMainWnd() override { return &main; }
    BOOL GetWBList(const FString&, CKVR_Data_FileList<CKVR_WBData>* list) override { return Fill(wb, list); }
    BOOL GetColorModeList(const FString&, CKVR_Data_FileList<CKVR_CMData>* list) override { return Fill(modes, list); }
    FString GetIso(const FString&) override { return FString(iso); }
    // Appends one item per name, in order, and always returns TRUE. An empty vector therefore
    // gives a successful but empty list, which is how the "camera without colour modes" case is
    // produced.
    template <class T>
    static BOOL Fill(const std::vector<std::u16string>& names, CKVR_Data_FileList<T>* list)
    {
        for (const auto& name : names) {
            auto item = std::make_unique<T>();
            item->m_strName = FString(name);
            list->Add(std::move(item));
        }
        return TRUE;
    }
};

// Every test starts from palette state 0x33 and a saved top-left of (40, 30). The destructor
// closes the palette so that a palette left open does not carry over into the next test.
class AdjustPaletteTest : public DialogTest {
protected:
    AdjustPaletteTest()
    {
        CAppSettings& s = *m_App.GetSettings();
        // One bit per panel in stacking order (presets, tone, white balance, colour mode, colour,
        // noise, histogram, navigator). 0x33 sets bits 0, 1, 4 and 5, so presets, tone, colour and
        // noise are expanded. The heights in the first stacking case bear this out.
        s.m_dwPaletteState = 0x33;
        // Only left and top act as the placement. Right and bottom are zero because the palette
        // sizes itself.
        s.m_rcAdjustWindow = {40, 30, 0, 0};
    }
    ~AdjustPaletteTest() override { CAdjustPalette::Close(); }

    // Open is called on every activation. While the palette is open it hands back the same
    // palette, which is why later tests can ignore the returned pointer.
    CAdjustPalette* OpenOn(FakeFrame& frame, const FString& path)
    {
        CAdjustPalette* palette = CAdjustPalette::Open(&services);
        // The path and frame pointers are valid only during this synchronous send. The pump then
        // runs any work the palette posted for itself in response.
        palette->SendMessage(WM_APP_ACTIVE_IMAGE, reinterpret_cast<WPARAM>(&path), reinterpret_cast<LPARAM>(&frame));
        pt::Pump();
        return palette;
    }
    // The window rectangle, so the size includes the frame around the client area.
    static CSize OuterSize(CWnd* window)
    {
        CRect r;
        window->GetWindowRect(r);
        return r.Size();
    }
    // A panel's rectangle in the palette's client area.
    static CRect PlaceOfPanel(CAdjustPalette* palette, int index)
    {
        CRect r;
        palette->GetPanel(index)->GetWindowRect(r);
        palette->ScreenToClient(r);
        return r;
    }
    // How many colours a grab shows inside a rectangle.
    static size_t ColoursIn(const pt::PixelImage& image, const CRect& r)
    {
        std::set<std::uint32_t> colours;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, image.height); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, image.width); ++x)
                colours.insert(
                    image.argb[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)]);
        return colours.size();
    }
    template <class Panel>
    static Panel* PanelAt(CAdjustPalette* palette, int index)
    {
        return dynamic_cast<Panel*>(palette->GetPanel(index));
    }

    FakeServices services;
    FakeFrame frame;
    const FString raw{u"/pictures/a.kvr"};
    const FString jpeg{u"/pictures/b.jpg"};
};

TEST_F(AdjustPaletteTest, PanelsStackForTheFileTypeAndTheExpandedState)
{
    // Presets, tone, white balance, colour mode, colour, noise reduction, histogram, navigator.
    struct Case {
        DWORD state;
        const FString* path;
        int height;
    } cases[] = {
        {0x33, &raw, 130 + 306 + 25 + 25 + 161 + 121 + 28 + 28},
        {0x33, &jpeg, 85 + 271 + 161 + 28 + 28},
        {0xFF, &raw, 130 + 306 + 60 + 60 + 161 + 121 + 176 + 141},
        {0xFF, &jpeg, 85 + 271 + 161 + 176 + 141},
        {0x00, &raw, 25 * 6 + 28 + 28},
        {0x00, &jpeg, 25 * 3 + 28 + 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.state << " " << (c.path == &raw ? "raw" : "jpeg"));
        m_App.GetSettings()->m_dwPaletteState = c.state;
        CAdjustPalette* palette = OpenOn(frame, *c.path);
        // As tall as the panels where the work area holds them, else as tall
        // as the work area with a scroll bar beside the panels.
        const int workHeight = GetSystemMetrics(SM_CYMAXIMIZED);
        const bool fits = c.height + 20 <= workHeight;
        EXPECT_EQ(OuterSize(palette),
                  fits ? CSize(242, c.height + 20) : CSize(242 + CAdjustPalette::kScrollBarWidth, workHeight));
        // The scroll bar shows exactly when the panels do not fit.
        EXPECT_EQ(palette->GetScrollBar().IsWindowVisible() != FALSE, !fits);
        // Closed between cases so that the next Open reads the new palette state from the
        // settings.
        CAdjustPalette::Close();
    }
}

TEST_F(AdjustPaletteTest, SwitchingFromJpegToRawGrowsThePalette)
{
    CAdjustPalette* palette = OpenOn(frame, jpeg);
    // 573 + 20. A JPEG's noise panel takes no room at all.
    EXPECT_EQ(OuterSize(palette).cy, 573 + 20);
    EXPECT_EQ(palette->GetPanel(CAdjustPalette::kNoisePanel)->GetPanelSize(palette->GetFileType()), CSize(0, 0));
    OpenOn(frame, raw);
    // The same palette, re-activated on a raw file, grows to the raw total of 824.
    EXPECT_EQ(OuterSize(palette).cy, 824 + 20);
    // Collapsing the tone panel restacks at once.
    palette->GetPanel(CAdjustPalette::kTonePanel)->ToggleExpand();
    // The tone panel shrinks from 306 to its 25-pixel title row: 824 - 306 + 25 = 543, so 563
    // outside.
    EXPECT_EQ(OuterSize(palette).cy, 824 - 306 + 25 + 20);
}

// Every panel of a raw file expanded is taller than the 1080 pixels of the
// test's screen: the palette takes the work area's height, and every panel
// can be brought into view with the wheel or the scroll bar; a panel the user
// expands at the bottom scrolls into view, and once the panels fit again the
// scroll bar goes.
TEST_F(AdjustPaletteTest, APaletteTallerThanTheWorkAreaScrollsToEveryPanel)
{
    // All expanded on a raw file is 1155 + 20, more than the screen. The saved top of 300 is far
    // enough down that the palette has to move up.
    m_App.GetSettings()->m_dwPaletteState = 0xFF;
    m_App.GetSettings()->m_rcAdjustWindow = {40, 300, 0, 0};
    CAdjustPalette* palette = OpenOn(frame, raw);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    CRect window;
    palette->GetWindowRect(window);
    EXPECT_EQ(window.top, work.top) << "moved up to hold as much as it can";
    EXPECT_EQ(window.bottom, work.bottom);
    CRect client;
    palette->GetClientRect(client);
    const auto navigator = [&] { return PlaceOfPanel(palette, CAdjustPalette::kNavigatorPanel); };
    EXPECT_GT(navigator().bottom, client.bottom) << "the navigator's picture below the view at first";
    EXPECT_EQ(palette->GetScrollOffset(), 0);

    // The wheel over a panel scrolls the palette; down to its end the navigator shows whole.
    CPoint over = client.CenterPoint();
    palette->ClientToScreen(&over);
    // A negative delta turns the wheel downwards, which scrolls the panels up.
    pt::SystemWheel(over, -WHEEL_DELTA);
    pt::Pump();
    EXPECT_GT(palette->GetScrollOffset(), 0);
    // Ten more notches go past the end. The navigator's bottom then sits exactly at the client's
    // bottom, so the offset stops at its maximum.
    for (int notch = 0; notch < 10; ++notch)
        pt::SystemWheel(over, -WHEEL_DELTA);
    pt::Pump();
    EXPECT_EQ(navigator().bottom, client.bottom) << "scrolled to the end";
    // Twenty notches up overshoot the start, and the offset stops at 0.
    pt::SystemWheel(over, 20 * WHEEL_DELTA);
    pt::Pump();
    EXPECT_EQ(palette->GetScrollOffset(), 0);

    // The scroll bar's lower arrow scrolls a title row's height.
    const CScrollBarBase& bar = palette->GetScrollBar();
    CRect barRect;
    bar.GetClientRect(barRect);
    // Five pixels above the bar's bottom lands on the lower arrow. One click moves exactly one
    // title row.
    pt::Click(bar.m_hWnd, {barRect.Width() / 2, barRect.bottom - 5});
    EXPECT_EQ(palette->GetScrollOffset(), CPaletteToolBase::kTitleRowHeight);

    // The navigator collapsed and expanded again with its own button, reached by the wheel.
    const auto clickExpand = [&](int panel) {
        const HWND button = ::GetDlgItem(palette->GetPanel(panel)->m_hWnd, CPaletteToolBase::kExpandId);
        pt::Click(button, {5, 5});
        pt::Pump();
    };
    // Scrolled to the end first so that the navigator's expand button is on screen when it is
    // clicked.
    for (int notch = 0; notch < 20; ++notch)
        pt::SystemWheel(over, -WHEEL_DELTA);
    pt::Pump();
    clickExpand(CAdjustPalette::kNavigatorPanel);
    EXPECT_FALSE(palette->GetPanel(CAdjustPalette::kNavigatorPanel)->IsExpanded());
    pt::SystemWheel(over, 20 * WHEEL_DELTA);
    pt::Pump();
    // Checks that the collapsed navigator's title row, and so its button, is inside the view
    // before the second click.
    ASSERT_LT(navigator().top + CPaletteToolBase::kTitleRowHeight, client.bottom) << "its title row in view";
    clickExpand(CAdjustPalette::kNavigatorPanel);
    EXPECT_TRUE(palette->GetPanel(CAdjustPalette::kNavigatorPanel)->IsExpanded());
    EXPECT_GE(navigator().top, 0);
    EXPECT_LE(navigator().bottom, client.bottom) << "the expanded navigator scrolled into view";

    // The tone panel collapsed: everything fits, the scroll bar goes.
    palette->ScrollPanelsTo(0);
    clickExpand(CAdjustPalette::kTonePanel);
    EXPECT_EQ(palette->GetScrollOffset(), 0);
    EXPECT_FALSE(palette->GetScrollBar().IsWindowVisible());
    // 1155 - 306 + 25 = 874, plus 20 is 894, which fits. The width loses the scroll bar's extra
    // width as well.
    EXPECT_EQ(OuterSize(palette), CSize(242, 1155 - 306 + 25 + 20));
}

TEST_F(AdjustPaletteTest, ClosingKeepsStateAndPlacementAndTheNextOpenRestoresThem)
{
    CAdjustPalette* palette = OpenOn(frame, raw);
    // Expanding white balance sets bit 2: 0x33 | 0x04 = 0x37.
    palette->GetPanel(CAdjustPalette::kWhiteBalancePanel)->ToggleExpand(); // 0x33 | 0x04
    palette->SetWindowPos(nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Closing writes the expanded state and the top-left back into the application's settings. The
    // next Open reads them from there.
    CAdjustPalette::Close();
    EXPECT_FALSE(CAdjustPalette::IsOpen());
    const CAppSettings& s = *m_App.GetSettings();
    EXPECT_EQ(s.m_dwPaletteState, 0x37u);
    EXPECT_EQ(s.m_rcAdjustWindow.left, 120);
    EXPECT_EQ(s.m_rcAdjustWindow.top, 90);

    palette = OpenOn(frame, raw);
    CRect r;
    palette->GetWindowRect(r);
    EXPECT_EQ(r.TopLeft(), CPoint(120, 90));
    EXPECT_TRUE(palette->GetPanel(CAdjustPalette::kWhiteBalancePanel)->IsExpanded());
}

TEST_F(AdjustPaletteTest, ASavedPlaceOffTheScreenIsPulledBackInside)
{
    const int cx = GetSystemMetrics(SM_CXMAXIMIZED);
    const int cy = GetSystemMetrics(SM_CYMAXIMIZED);
    struct Case {
        LONG left, top;
        bool atRightEdge, atBottomEdge;
    } cases[] = {{-50, -7, false, false}, {cx + 100, cy + 100, true, true}, {cx - 10, 20, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        m_App.GetSettings()->m_rcAdjustWindow = {c.left, c.top, 0, 0};
        // Placement happens at Open, so no image is needed.
        CAdjustPalette* palette = CAdjustPalette::Open(&services);
        CRect r;
        palette->GetWindowRect(r);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        if (c.atRightEdge) {
            EXPECT_EQ(r.right, cx);
        } else {
            EXPECT_EQ(r.left, 0);
        }
        if (c.atBottomEdge) {
            EXPECT_EQ(r.bottom, cy);
        }
        CAdjustPalette::Close();
    }
}

TEST_F(AdjustPaletteTest, RequestsGoToTheFollowedFrameOrTheMainFrameWithTheirPacking)
{
    CAdjustPalette* palette = OpenOn(frame, raw);
    frame.window.sent.clear();
    // All four go to the followed frame's window, in call order. SendSettings(3, FALSE) carries no
    // record, so its lParam is 0.
    palette->SendGrayPointMode(1);
    palette->SendSaveRequest();
    // Packed as type << 16 | highlight << 8 | shadow, with the flag in wParam: (2 << 16) | (240 <<
    // 8) | 12 = 0x02F00C.
    palette->SetClipWarnings(1, 2, 12, 240);
    palette->SendSettings(3, FALSE);
    EXPECT_EQ(frame.window.sent, (std::vector<Sent>{{WM_APP_GRAY_POINT_MODE, 1, 0},
                                                    {WM_APP_SAVE_REQUEST, 0, 0},
                                                    {WM_APP_CLIP_WARNINGS, 1, (2 << 16) | (240 << 8) | 12},
                                                    {WM_APP_PREVIEW_SETTINGS, 3, 0}}));
    int flag = 0, type = 0;
    BYTE shadow = 0, highlight = 0;
    // The palette keeps the values it last sent and returns them in the same order.
    palette->GetClipWarnings(&flag, &type, &shadow, &highlight);
    EXPECT_EQ(std::vector<int>({flag, type, shadow, highlight}), std::vector<int>({1, 2, 12, 240}));

    // Noise reduction: chroma 3 with luminance 1 is 0x10003, for the followed file.
    auto* settings = dynamic_cast<CKVR_FilterData*>(palette->GetSettings());
    // Noise reduction is marked as available, which the noise panel needs before it sends
    // anything.
    settings->m_nNoiseReduction = 1;
    settings->m_nLumaNoise = 1;
    // The value 3 becomes chroma, and the record's luminance 1 goes in the high word: (1 << 16) |
    // 3 = 0x10003. It goes to the main window with the followed file's path, not to the frame.
    palette->GetPanel(CAdjustPalette::kNoisePanel)
        ->SendMessage(WM_APP_RADIOBAR_CLICKED, CPaletteToolNoiseReduction::kChromaId, 3);
    ASSERT_FALSE(services.main.sent.empty());
    EXPECT_EQ(services.main.sent.back().message, WM_APP_NOISE_CHANGED);
    EXPECT_EQ(services.main.sent.back().lParam, 0x10003);
    EXPECT_EQ(services.main.lastPath, raw);
    // Another id sends nothing.
    const size_t before = services.main.sent.size();
    // The same message with an id other than the chroma bar's is ignored.
    palette->GetPanel(CAdjustPalette::kNoisePanel)->SendMessage(WM_APP_RADIOBAR_CLICKED, 1, 2);
    EXPECT_EQ(services.main.sent.size(), before);

    // The file-level requests are for raw files only.
    OpenOn(frame, jpeg);
    services.main.sent.clear();
    palette->SendWhiteBalance();
    palette->SendColorMode();
    palette->SendNoiseReduction();
    EXPECT_TRUE(services.main.sent.empty());
}

TEST_F(AdjustPaletteTest, ListPanelsOfferTheFilesChoicesAndSendEachPick)
{
    // Index 1 selects the second of the three white balance names. Colour mode 5 lies beyond the
    // two entries, so the list shows no selection (-1).
    frame.settings.m_nWhiteBalance = 1;
    frame.settings.m_nColorMode = 5; // no such entry: nothing selected
    CAdjustPalette* palette = OpenOn(frame, raw);
    auto* wb = palette->GetPanel(CAdjustPalette::kWhiteBalancePanel);
    auto* cm = palette->GetPanel(CAdjustPalette::kColorModePanel);
    HWND wbList = GetDlgItem(wb->m_hWnd, CPaletteToolWB::kListId);
    HWND cmList = GetDlgItem(cm->m_hWnd, CPaletteToolColMode::kListId);
    auto* wbCombo = dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(wbList));
    auto* cmCombo = dynamic_cast<CComboBoxBase*>(CWnd::FromHandle(cmList));
    ASSERT_TRUE(wbCombo && cmCombo);
    EXPECT_EQ(wbCombo->GetCount(), 3);
    EXPECT_EQ(wbCombo->GetCurSel(), 1);
    EXPECT_EQ(cmCombo->GetCount(), 2);
    EXPECT_EQ(cmCombo->GetCurSel(), -1);

    // Picking the entry already shown still sends.
    services.main.sent.clear();
    // A CBN_SELCHANGE for the entry already selected still sends, with the list index as lParam
    // and the followed path in wParam.
    wb->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolWB::kListId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(wbList));
    cmCombo->SetCurSel(0);
    cm->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolColMode::kListId, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(cmList));
    ASSERT_EQ(services.main.sent.size(), 2u);
    EXPECT_EQ(services.main.sent[0].message, WM_APP_WB_CHANGED);
    EXPECT_EQ(services.main.sent[0].lParam, 1);
    EXPECT_EQ(services.main.sent[1].message, WM_APP_COLORMODE_CHANGED);
    EXPECT_EQ(services.main.sent[1].lParam, 0);

    // A camera without colour modes: a disabled, empty list; white balance empty too.
    services.modes.clear();
    services.wb.clear();
    frame.width = 100; // a new picture size: the palette rebuilds
    OpenOn(frame, raw);
    EXPECT_EQ(cmCombo->GetCount(), 0);
    EXPECT_FALSE(cmCombo->IsWindowEnabled());
    EXPECT_FALSE(wbCombo->IsWindowEnabled());
    // Only the colour-mode panel greys its title for an empty list.
    auto titleColour = [](CWnd* panel) {
        return dynamic_cast<CStaticBase*>(panel->GetDlgItem(CPaletteToolBase::kTitleId))->GetTextColor();
    };
    EXPECT_EQ(titleColour(cm), RGB(127, 127, 127));
    EXPECT_NE(titleColour(wb), RGB(127, 127, 127));
    services.modes = {u"Standard"};
    frame.width = 200;
    OpenOn(frame, raw);
    EXPECT_EQ(titleColour(cm), RGB(255, 255, 255));
    EXPECT_TRUE(cmCombo->IsWindowEnabled());
}

TEST_F(AdjustPaletteTest, ToneSlidersShowTenthsAndStoreTimesTenAsCustomSettings)
{
    // Sliders show tenths. 125 shows 12 and -37 shows -3, both truncated toward zero. -5 shows 0,
    // and fill light 40 shows 4. 350 shows as 20 rather than 35. Index 6 is fill light.
    frame.settings.m_nExposure = 125;
    frame.settings.m_nContrast = -37;
    frame.settings.m_nShadow = 350;
    frame.settings.m_nHighlight = -5;
    frame.settings.m_nFillLight = 40;
    CAdjustPalette* palette = OpenOn(frame, raw);
    CWnd* tone = palette->GetPanel(CAdjustPalette::kTonePanel);
    auto pos = [&](int i) {
        return dynamic_cast<CTrackBarBase*>(tone->GetDlgItem(CPaletteToolAdjust::kFirstSliderId + i))->GetPos();
    };
    EXPECT_EQ(std::vector<int>({pos(0), pos(1), pos(2), pos(3), pos(6)}), std::vector<int>({12, -3, 20, 0, 4}));

    frame.window.sent.clear();
    // Position 1 on the highlight slider (index 3) is stored as 1 × 10 = 10. It is sent as a
    // record named with the custom-setting text, with wParam 3, the same slot every edit here is
    // sent to.
    ControlNotifyData note{1, 1, 0};
    tone->SendMessage(WM_APP_TRACKBAR_CHANGED, CPaletteToolAdjust::kFirstSliderId + 3, reinterpret_cast<LPARAM>(&note));
    ASSERT_EQ(frame.window.sent.size(), 1u);
    EXPECT_EQ(frame.window.sent[0].wParam, 3u);
    ASSERT_TRUE(frame.window.lastRecord);
    EXPECT_EQ(frame.window.lastRecord->m_nHighlight, 10);
    EXPECT_EQ(frame.window.lastRecord->m_strName, FString(Text(CAdjustPalette::kCustomSettingNameTextId)));

    // Reset clears the six tone values and fill light on a raw file, and keeps the colour.
    palette->GetSettings()->m_nCyan = 12;
    tone->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolAdjust::kResetId, BN_CLICKED), 0);
    const auto* reset = dynamic_cast<const CKVR_FilterData*>(frame.window.lastRecord.get());
    ASSERT_TRUE(reset);
    EXPECT_EQ(std::vector<int>({reset->m_nExposure, reset->m_nContrast, reset->m_nShadow, reset->m_nFillLight}),
              std::vector<int>({0, 0, 0, 0}));
    EXPECT_EQ(reset->m_nCyan, 12);
}

TEST_F(AdjustPaletteTest, EachToneSliderStoresItsOwnFieldAndOnlyARawFileShowsTheFillLight)
{
    // The fields in slider order, as the sliders' labels name them.
    int32_t CKVR_FilterData::*const fields[] = {&CKVR_FilterData::m_nExposure,   &CKVR_FilterData::m_nContrast,
                                                &CKVR_FilterData::m_nShadow,     &CKVR_FilterData::m_nHighlight,
                                                &CKVR_FilterData::m_nSaturation, &CKVR_FilterData::m_nSharpness,
                                                &CKVR_FilterData::m_nFillLight};
    constexpr int kCount = CPaletteToolAdjust::kSliderCount;
    ASSERT_EQ(std::size(fields), static_cast<size_t>(kCount));
    CAdjustPalette* palette = OpenOn(frame, raw);
    CWnd* tone = palette->GetPanel(CAdjustPalette::kTonePanel);
    const auto slider = [&](int i) { return tone->GetDlgItem(CPaletteToolAdjust::kFirstSliderId + i); };
    for (int i = 0; i < kCount; ++i) {
        EXPECT_TRUE(slider(i)->IsWindowVisible()) << "slider " << i;
        ControlNotifyData note{i + 1, 1, 0};
        tone->SendMessage(WM_APP_TRACKBAR_CHANGED, CPaletteToolAdjust::kFirstSliderId + i,
                          reinterpret_cast<LPARAM>(&note));
        const auto* sent = dynamic_cast<const CKVR_FilterData*>(frame.window.lastRecord.get());
        ASSERT_TRUE(sent);
        for (int j = 0; j < kCount; ++j)
            EXPECT_EQ(sent->*fields[j], j <= i ? (j + 1) * 10 : 0) << "after slider " << i << ", field " << j;
    }

    // On a JPEG every slider but the last (fill light) stays visible.
    OpenOn(frame, jpeg);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(slider(i)->IsWindowVisible(), i < kCount - 1) << "slider " << i;
}

TEST_F(AdjustPaletteTest, NoisePanelLooksActiveFromIso400AndWorksOnlyWhenAvailable)
{
    // Reads the leading digits only. "200 (auto)" gives 200, an empty string gives 0, and a number
    // too large for int stops at 2147483647.
    EXPECT_EQ(CPaletteToolNoiseReduction::IsoNumber(u"400"), 400);
    EXPECT_EQ(CPaletteToolNoiseReduction::IsoNumber(u"200 (auto)"), 200);
    EXPECT_EQ(CPaletteToolNoiseReduction::IsoNumber(u""), 0);
    EXPECT_EQ(CPaletteToolNoiseReduction::IsoNumber(u"99999999999999999999"), 2147483647);
    struct Case {
        const char16_t* iso;
        int available;
        COLORREF title;
        bool enabled;
    } cases[] = {{u"200", 1, RGB(127, 127, 127), true},
                 {u"400", 1, RGB(255, 255, 255), true},
                 {u"800", 0, RGB(255, 255, 255), false}};
    for (const Case& c : cases) {
        // The trace shows the ISO string's length and the availability flag.
        SCOPED_TRACE(testing::Message() << "ISO " << FString(c.iso).View().size() << " available " << c.available);
        services.iso = c.iso;
        frame.settings.m_nNoiseReduction = c.available;
        frame.settings.m_nChromaNoise = 2;
        // A new width each round forces a rebuild, so each case's ISO and availability are read
        // afresh.
        frame.width += 1; // a rebuild each time
        CAdjustPalette* palette = OpenOn(frame, raw);
        CWnd* noise = palette->GetPanel(CAdjustPalette::kNoisePanel);
        auto* title = dynamic_cast<CStaticBase*>(noise->GetDlgItem(CPaletteToolBase::kTitleId));
        auto* chroma = dynamic_cast<CRadioBarBase*>(noise->GetDlgItem(CPaletteToolNoiseReduction::kChromaId));
        EXPECT_EQ(title->GetTextColor(), c.title);
        EXPECT_EQ(chroma->IsWindowEnabled() != FALSE, c.enabled);
        EXPECT_EQ(chroma->GetCurSel(), c.enabled ? 2 : -1);
    }
}

TEST_F(AdjustPaletteTest, FollowingRebuildsOnlyOnChangeAndIgnoresOtherFrames)
{
    frame.settings.m_nExposure = 100;
    CAdjustPalette* palette = OpenOn(frame, raw);
    // An edit made in the palette survives an activation where frame, path, final flag and size
    // are unchanged, because no rebuild happens.
    palette->GetSettings()->m_nExposure = 7; // the palette's own edit
    OpenOn(frame, raw);                      // same frame, path, final picture and size
    EXPECT_EQ(palette->GetSettings()->m_nExposure, 7);

    // A pending record (here of a new picture size) rebuilds, and so does the next activation.
    frame.pending = 1;
    frame.width = 600;
    OpenOn(frame, raw);
    frame.pending = 0;
    palette->GetSettings()->m_nExposure = 7;
    OpenOn(frame, raw);
    EXPECT_EQ(palette->GetSettings()->m_nExposure, 100);

    // Echoes and pictures of another frame are ignored; the followed frame's are taken.
    FakeFrame other;
    CKVR_FilterData echoed;
    echoed.m_nExposure = 300;
    echoed.m_nWhiteBalance = 2;
    // An echo naming another frame changes nothing.
    PaletteSettingsEcho fromOther{&echoed, &other};
    palette->SendMessage(WM_APP_PREVIEW_SETTINGS, 3, reinterpret_cast<LPARAM>(&fromOther));
    EXPECT_EQ(palette->GetSettings()->m_nExposure, 100);
    PaletteSettingsEcho fromFollowed{&echoed, &frame};
    // From the followed frame with kPreviewSettingsFlag set: the settings, the slot (3) and the
    // modified state are taken, and the custom record gets the echoed white balance 2.
    palette->SendMessage(WM_APP_PREVIEW_SETTINGS, 3 | kPreviewSettingsFlag, reinterpret_cast<LPARAM>(&fromFollowed));
    EXPECT_EQ(palette->GetSettings()->m_nExposure, 300);
    EXPECT_EQ(palette->GetSlot(), 3);
    EXPECT_EQ(palette->IsModified(), 1);
    EXPECT_EQ(dynamic_cast<CKVR_FilterData*>(palette->GetCustomSettings())->m_nWhiteBalance, 2);
    // A JPEG record echoed clears the custom record's file-level values.
    CET_FilterData plain;
    PaletteSettingsEcho plainEcho{&plain, &frame};
    palette->SendMessage(WM_APP_PREVIEW_SETTINGS, 4, reinterpret_cast<LPARAM>(&plainEcho));
    EXPECT_EQ(dynamic_cast<CKVR_FilterData*>(palette->GetCustomSettings())->m_nWhiteBalance, -1);

    // A frame without a record is ignored.
    other.hasRecord = false;
    palette->SendMessage(WM_APP_ACTIVE_IMAGE, reinterpret_cast<WPARAM>(&jpeg), reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(palette->GetFrame(), &frame);
}

TEST_F(AdjustPaletteTest, AFollowedFrameThatGoesIsNeverSentToAgain)
{
    // ForgetFrame comes before the frame is destroyed. Until then GetFrame still returns its
    // address.
    auto doomed = std::make_unique<FakeFrame>();
    CAdjustPalette* palette = OpenOn(*doomed, raw);
    CAdjustPalette::ForgetFrame(doomed.get());
    doomed.reset();
    EXPECT_EQ(palette->GetFrame(), nullptr);
    // Edits in the panels now reach nobody, and nothing breaks.
    ControlNotifyData note{2, 1, 0};
    palette->GetPanel(CAdjustPalette::kTonePanel)
        ->SendMessage(WM_APP_TRACKBAR_CHANGED, CPaletteToolAdjust::kFirstSliderId, reinterpret_cast<LPARAM>(&note));
    palette->SendGrayPointMode(1);
    // The same path from a new frame rebuilds.
    OpenOn(frame, raw);
    EXPECT_EQ(palette->GetFrame(), &frame);
}

TEST_F(AdjustPaletteTest, EditsBeforeAnyImageAreIgnored)
{
    // Open without any activation leaves GetSettings null. A slider edit, a reset and a radio
    // click with an arbitrary id then send nothing to the main window.
    CAdjustPalette* palette = CAdjustPalette::Open(&services);
    ControlNotifyData note{2, 1, 0};
    palette->GetPanel(CAdjustPalette::kTonePanel)
        ->SendMessage(WM_APP_TRACKBAR_CHANGED, CPaletteToolAdjust::kFirstSliderId, reinterpret_cast<LPARAM>(&note));
    palette->GetPanel(CAdjustPalette::kTonePanel)->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolAdjust::kResetId, 0));
    palette->GetPanel(CAdjustPalette::kNoisePanel)->SendMessage(WM_APP_RADIOBAR_CLICKED, 1239, 3);
    EXPECT_EQ(palette->GetSettings(), nullptr);
    EXPECT_TRUE(services.main.sent.empty());
}

TEST_F(AdjustPaletteTest, ArrowKeysAnywhereMoveTheWheelOnlyWhileTheColourPanelIsExpanded)
{
    CAdjustPalette* palette = OpenOn(frame, raw);
    CWnd* tone = palette->GetPanel(CAdjustPalette::kTonePanel);
    HWND slider = tone->GetDlgItem(CPaletteToolAdjust::kFirstSliderId)->m_hWnd;
    // A letter key on the tone slider is not taken by the palette's pre-translation, so the slider
    // would get it as usual.
    MSG letter{};
    letter.hwnd = slider;
    letter.message = WM_KEYDOWN;
    letter.wParam = 'A';
    EXPECT_FALSE(CWnd::WalkPreTranslateTree(palette->m_hWnd, &letter));

    // Posted and then pumped, so the key travels through the message loop and pre-translation the
    // way a real keystroke does. Returns how many messages the frame received.
    auto pressRight = [&] {
        frame.window.sent.clear();
        ::PostMessageW(slider, WM_KEYDOWN, VK_RIGHT, 0);
        pt::Pump();
        return frame.window.sent.size();
    };
    EXPECT_EQ(pressRight(), 1u);
    EXPECT_EQ(frame.window.sent[0].message, WM_APP_PREVIEW_SETTINGS);
    // The right arrow changed at least one of cyan, magenta and yellow, rather than moving the
    // tone slider it was sent to.
    EXPECT_NE(palette->GetSettings()->m_nCyan + palette->GetSettings()->m_nMagenta + palette->GetSettings()->m_nYellow,
              0);
    // After this call the same key sends nothing to the frame.
    palette->GetPanel(CAdjustPalette::kColorPanel)->SetExpand(0, TRUE);
    EXPECT_EQ(pressRight(), 0u);
}

TEST_F(AdjustPaletteTest, ColourPanelStoresTheWheelsValueResetsAndSwitchesTheDropper)
{
    frame.settings.m_nCyan = 12;
    frame.settings.m_nYellow = 5;
    CAdjustPalette* palette = OpenOn(frame, raw);
    CWnd* color = palette->GetPanel(CAdjustPalette::kColorPanel);
    auto* value = dynamic_cast<CStaticBase*>(color->GetDlgItem(CPaletteToolColor::kValueId));
    // Only non-zero components are shown, each with its letter: cyan 12 and yellow 5 read
    // "12C+5Y".
    EXPECT_EQ(value->GetText(), u"12C+5Y");

    frame.window.sent.clear();
    // The wheel reports cyan, magenta and yellow through a pointer to three ints. {0, 30, 0}
    // stores magenta 30 and clears the old cyan of 12, and the text becomes "30M".
    int cmy[3] = {0, 30, 0};
    color->SendMessage(WM_APP_COLORWHEEL_CHANGED, CPaletteToolColor::kWheelId, reinterpret_cast<LPARAM>(cmy));
    ASSERT_EQ(frame.window.sent.size(), 1u);
    EXPECT_EQ(frame.window.sent[0].wParam, 3u);
    EXPECT_EQ(std::vector<int>({frame.window.lastRecord->m_nCyan, frame.window.lastRecord->m_nMagenta}),
              std::vector<int>({0, 30}));
    EXPECT_EQ(frame.window.lastRecord->m_strName, FString(Text(CAdjustPalette::kCustomSettingNameTextId)));
    EXPECT_EQ(value->GetText(), u"30M");

    color->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolColor::kResetId, BN_CLICKED), 0);
    EXPECT_EQ(frame.window.lastRecord->m_nMagenta, 0);

    frame.window.sent.clear();
    // The dropper button sends grey-point mode 1 to the frame, and the palette remembers that
    // mode.
    ClickItem(color->m_hWnd, CPaletteToolColor::kDropperId);
    pt::Pump();
    EXPECT_EQ(frame.window.sent, (std::vector<Sent>{{WM_APP_GRAY_POINT_MODE, 1, 0}}));
    EXPECT_EQ(palette->GetGrayPointMode(), 1);
}

TEST_F(AdjustPaletteTest, HistogramPanelSendsTheWarningStateAndKeepsTheThresholdsApart)
{
    CAdjustPalette* palette = OpenOn(frame, raw); // warnings off, shadow 10, highlight 250
    CWnd* hist = palette->GetPanel(CAdjustPalette::kHistogramPanel);
    auto* shadow = dynamic_cast<CSpinBase*>(hist->GetDlgItem(CPaletteToolHist::kShadowId));
    auto* highlight = dynamic_cast<CSpinBase*>(hist->GetDlgItem(CPaletteToolHist::kHighlightId));
    auto* view = dynamic_cast<CComboBoxBase*>(hist->GetDlgItem(CPaletteToolHist::kViewId));
    ASSERT_TRUE(shadow && highlight && view);
    EXPECT_EQ(shadow->GetPos(), 10);
    EXPECT_EQ(highlight->GetPos(), 250);

    // A view change with the warnings off keeps them off.
    frame.window.sent.clear();
    // View 2 with warnings off sends flag 0 and the unchanged thresholds: (2 << 16) | (250 << 8) |
    // 10.
    view->SetCurSel(2);
    hist->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolHist::kViewId, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(view->m_hWnd));
    EXPECT_EQ(frame.window.sent, (std::vector<Sent>{{WM_APP_CLIP_WARNINGS, 0, (2 << 16) | (250 << 8) | 10}}));

    // A threshold step turns them on; the other spin narrows only on release.
    frame.window.sent.clear();
    // A shadow step while the button is held (state 1) switches warnings on: flag 1, with shadow
    // 40 in the low byte.
    shadow->SetPos(40);
    ControlNotifyData press{40, 1, 0};
    hist->SendMessage(WM_APP_SPIN_CHANGED, CPaletteToolHist::kShadowId, reinterpret_cast<LPARAM>(&press));
    EXPECT_EQ(frame.window.sent, (std::vector<Sent>{{WM_APP_CLIP_WARNINGS, 1, (2 << 16) | (250 << 8) | 40}}));
    // While the shadow button is held, the highlight can still go below the shadow. After the
    // release (state 3) its lowest value is the shadow plus one, 41.
    highlight->SetPos(20);
    EXPECT_EQ(highlight->GetPos(), 20) << "not narrowed while the button is held";
    ControlNotifyData release{40, 3, 0};
    hist->SendMessage(WM_APP_SPIN_CHANGED, CPaletteToolHist::kShadowId, reinterpret_cast<LPARAM>(&release));
    highlight->SetPos(20);
    EXPECT_EQ(highlight->GetPos(), 41);

    // The warning state the frame reports comes back to the controls, the view is kept for the next palette.
    palette->SendMessage(WM_APP_CLIP_WARNINGS, 1, (4 << 16) | (200 << 8) | 199);
    EXPECT_EQ(std::vector<int>({shadow->GetPos(), highlight->GetPos(), view->GetCurSel()}),
              std::vector<int>({199, 200, 4}));
    shadow->SetPos(250);
    EXPECT_EQ(shadow->GetPos(), 199);
    // Warnings turned off keep the type and thresholds.
    palette->SendMessage(WM_APP_CLIP_WARNINGS, 0, (1 << 16) | (90 << 8) | 80);
    int flag = -1, type = 0;
    BYTE low = 0, high = 0;
    palette->GetClipWarnings(&flag, &type, &low, &high);
    EXPECT_EQ(std::vector<int>({flag, type, low, high}), std::vector<int>({0, 4, 199, 200}));
    // Closing writes the histogram view (4) into the settings for the next palette.
    CAdjustPalette::Close();
    EXPECT_EQ(m_App.GetSettings()->m_nHistCmbIdx, 4);
}

// The histogram of the picture a development's end hands the palette is
// counted off the window's thread (at Actual Size it has the image's full
// size): the palette's answer counts nothing, the counts come a moment later,
// the same as counting every 8th pixel there gave. A palette closed while a
// picture is counted loses nothing.
TEST_F(AdjustPaletteTest, TheHistogramIsCountedOffTheWindowThread)
{
    CAdjustPalette* palette = OpenOn(frame, raw);
    auto* graph = dynamic_cast<CHistWnd*>(
        palette->GetPanel(CAdjustPalette::kHistogramPanel)->GetDlgItem(CPaletteToolHist::kHistogramId));
    ASSERT_TRUE(graph);
    // Flattens a histogram to the sampled count followed by the bins of up to four channels.
    // Channels without counts are skipped, so two histograms compare as one vector.
    const auto counts = [](const CET_Histogram& h) {
        std::vector<unsigned> all{h.Sampled()};
        for (int c = 0; c < 4; ++c) {
            if (const unsigned* bins = h.Counts(c))
                all.insert(all.end(), bins, bins + h.Bins());
        }
        return all;
    };
    // Builds a 1600 × 1200 picture and sends a pointer to its shared_ptr, as a finished
    // development would. The picture is returned so that the test can count the same pixels
    // itself.
    const auto developed = [&](int shade) {
        const std::shared_ptr<const CET_Dib> picture = testsupport::MakeBottomUpDib(
            1600, 1200, [=](int x, int y) { return RGB((x + shade) % 256, (y * 3) % 256, shade); });
        palette->SendMessage(WM_APP_PREVIEW_BITMAP, reinterpret_cast<WPARAM>(static_cast<IAdjustPaletteFrame*>(&frame)),
                             reinterpret_cast<LPARAM>(&picture));
        return picture;
    };
    const std::vector<unsigned> none = counts(graph->Histogram());
    const std::shared_ptr<const CET_Dib> picture = developed(40);
    // Straight after the synchronous send the graph still shows the counts from before the picture
    // arrived.
    EXPECT_EQ(counts(graph->Histogram()), none) << "nothing counted on the window's thread";
    CET_Histogram there;
    there.Setup(256, 0, TRUE, TRUE, TRUE, RGB(225, 225, 225), RGB(0, 0, 0));
    // A reference histogram with these setup arguments, counting every 8th pixel on this thread.
    // The palette's graph must reach exactly these numbers.
    there.Count(picture.get(), 8);
    // Pumps the message loop until the counts arrive, for at most 20 seconds.
    EXPECT_TRUE(pt::PumpUntil([&] { return counts(graph->Histogram()) == counts(there); }, std::chrono::seconds(20),
                              "the picture's counts"));

    // A second picture is sent and the palette closed at once, so counting may still be running
    // when the palette goes.
    developed(90);
    CAdjustPalette::Close();
    pt::Pump();
}

// The warnings check box's caption wraps onto as many lines as its box holds:
// in the program's font every word of it shows, none is cut at the bottom.
TEST_F(AdjustPaletteTest, TheWarningsCaptionShowsWhole)
{
    // Everything expanded, so the histogram panel and its check box are visible.
    m_App.GetSettings()->m_dwPaletteState = 0xFF;
    CAdjustPalette* palette = OpenOn(frame, raw);
    CWnd* hist = palette->GetPanel(CAdjustPalette::kHistogramPanel);
    auto* box = dynamic_cast<CCheckBox*>(hist->GetDlgItem(CPaletteToolHist::kWarningsId));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->IsWindowVisible());
    CRect client;
    box->GetClientRect(client);
    constexpr int kMarkAndGap = 18; // the 15-pixel mark and the gap before the caption
    // Zero height and the width beside the mark. With DT_CALCRECT and DT_WORDBREAK, DrawText keeps
    // the width and sets the height the wrapped caption needs.
    CRect caption(client.left + kMarkAndGap, client.top, client.right, client.top);
    CClientDC dc(box);
    // The box's own font is selected so the measurement matches what the box draws. The old font
    // is put back afterwards.
    CFont* before = dc.SelectObject(box->CStringItemDrawer::GetFont());
    dc.DrawText(box->GetText(), caption, DT_CALCRECT | DT_WORDBREAK);
    dc.SelectObject(before);
    EXPECT_LE(caption.Height(), client.Height())
        << "the caption needs " << caption.Width() << " x " << caption.Height() << " beside its mark in "
        << client.Width() << " x " << client.Height();
}

// Runs the saved-setting dialog that opens next: types the name (name mode)
// or picks it (pick mode), then OK.
void AnswerSettingDialog(const std::u16string& name)
{
    // Runs inside the next modal dialog. A visible name edit means name mode, so the name is
    // typed; otherwise the name is picked from the list.
    pt::OnNextModal([name](HWND dialog) {
        HWND edit = Item(dialog, CKVRSettingDlg::kNameEditId);
        if (IsWindowVisible(edit)) {
            SetWindowTextW(edit, name.c_str());
        } else {
            HWND list = Item(dialog, CKVRSettingDlg::kListId);
            // Searching from -1 covers the whole list.
            const LRESULT row =
                SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
            RECT item{};
            SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            // Clicks the centre of the matching row, selecting it as a user would before OK.
            pt::Click(list, {(item.left + item.right) / 2, (item.top + item.bottom) / 2});
        }
        pt::Pump();
        ClickItem(dialog, IDOK);
        pt::Pump();
    });
}

TEST_F(AdjustPaletteTest, PresetPanelShowsTheSlotAndOffersTheWriteButtonOnlyWhenModified)
{
    struct Case {
        int slot;
        bool modified;
        const FString* path;
        int position;
        bool actionEnabled, listShown;
    } cases[] = {{1, false, &raw, 0, false, true}, {2, true, &raw, 1, true, true}, {4, true, &jpeg, 2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        frame.slot = c.slot;
        // A new width each round forces a rebuild so that each case's slot is read from the frame.
        frame.width += 1;
        CAdjustPalette* palette = OpenOn(frame, *c.path);
        if (c.modified) {
            // An echo with kPreviewSettingsFlag is what marks the palette as modified.
            PaletteSettingsEcho echo{&frame.settings, &frame};
            palette->SendMessage(WM_APP_PREVIEW_SETTINGS, c.slot | kPreviewSettingsFlag,
                                 reinterpret_cast<LPARAM>(&echo));
        }
        HWND panel = palette->GetPanel(CAdjustPalette::kPresetPanel)->m_hWnd;
        EXPECT_EQ(
            dynamic_cast<CRadioBarBase*>(CWnd::FromHandle(Item(panel, CPaletteToolSetting::kSlotBarId)))->GetCurSel(),
            c.position);
        const int action = c.path == &raw ? CPaletteToolSetting::kWriteSettingsId : CPaletteToolSetting::kSaveImageId;
        EXPECT_TRUE(Shown(panel, action));
        EXPECT_EQ(IsWindowEnabled(Item(panel, action)) != FALSE, c.actionEnabled);
        EXPECT_EQ(Shown(panel, CPaletteToolSetting::kPresetListId), c.listShown);
    }
    // Settings written into the file: the button is disabled again.
    CAdjustPalette* palette = CAdjustPalette::GetInstance();
    OpenOn(frame, raw);
    PaletteSettingsEcho echo{&frame.settings, &frame};
    palette->SendMessage(WM_APP_PREVIEW_SETTINGS, 3 | kPreviewSettingsFlag, reinterpret_cast<LPARAM>(&echo));
    HWND panel = palette->GetPanel(CAdjustPalette::kPresetPanel)->m_hWnd;
    // The write button sends a save-settings request to the main window. The palette is then told
    // the settings were saved for the raw path, and the button is disabled again.
    ClickItem(panel, CPaletteToolSetting::kWriteSettingsId);
    pt::Pump();
    ASSERT_FALSE(services.main.sent.empty());
    EXPECT_EQ(services.main.sent.back().message, WM_APP_SAVE_SETTINGS);
    palette->SendMessage(WM_APP_SAVE_SETTINGS, reinterpret_cast<WPARAM>(&raw), 0);
    EXPECT_FALSE(IsWindowEnabled(Item(panel, CPaletteToolSetting::kWriteSettingsId)));
}

TEST_F(AdjustPaletteTest, PresetsApplyWithoutTheFileLevelValuesAndSaveOrReplaceByName)
{
    CKVR_FilterData studio;
    studio.m_strName = FString(u"Studio");
    studio.m_nContrast = 40;
    studio.m_nWhiteBalance = 7;
    // Saved with white balance 7, while the frame's record uses 2, so the test can tell which
    // value a preset leaves in place.
    m_App.SavePreset(&studio, nullptr);
    frame.settings.m_nWhiteBalance = 2;
    CAdjustPalette* palette = OpenOn(frame, raw);
    auto* presets = dynamic_cast<CPaletteToolSetting*>(palette->GetPanel(CAdjustPalette::kPresetPanel));
    ASSERT_TRUE(presets);
    // The list starts with the entry for Text(104), followed by the saved presets in order.
    EXPECT_EQ(presets->GetPresetNames(), (std::vector<std::u16string>{Text(104), u"Studio"}));
    auto* list = dynamic_cast<CComboBoxBase*>(presets->GetDlgItem(CPaletteToolSetting::kPresetListId));

    // Selects an entry, sends the selection change, and returns the last message the frame
    // received.
    auto choose = [&](int entry) {
        list->SetCurSel(entry);
        presets->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kPresetListId, CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(list->m_hWnd));
        return frame.window.sent.back();
    };
    // A preset goes out with wParam 3, bringing contrast 40 while keeping the frame's white
    // balance of 2. Entry 0 goes out with wParam 4 and contrast back to 0.
    EXPECT_EQ(choose(1).wParam, 3u);
    const auto* applied = dynamic_cast<const CKVR_FilterData*>(frame.window.lastRecord.get());
    EXPECT_EQ(applied->m_nContrast, 40);
    EXPECT_EQ(applied->m_nWhiteBalance, 2) << "a preset never changes the white balance";
    EXPECT_EQ(choose(0).wParam, 4u);
    EXPECT_EQ(frame.window.lastRecord->m_nContrast, 0);

    // A new name appends, an existing one replaces; nothing goes to the frame.
    palette->GetSettings()->m_nSharpness = 30;
    AnswerSettingDialog(u"Evening");
    presets->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kSavePresetId, BN_CLICKED), 0);
    palette->GetSettings()->m_nSharpness = 60;
    AnswerSettingDialog(u"Studio");
    presets->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kSavePresetId, BN_CLICKED), 0);
    EXPECT_EQ(presets->GetPresetNames(), (std::vector<std::u16string>{Text(104), u"Studio", u"Evening"}));
    ASSERT_EQ(m_App.GetPresets().GetCount(), 2);
    EXPECT_EQ(m_App.GetPresets().GetAt(0)->m_nSharpness, 60);
    EXPECT_EQ(m_App.GetPresets().GetAt(1)->m_nSharpness, 30);

    // Deleting removes the entry and the preset, then the frame goes to the custom slot.
    frame.window.sent.clear();
    // Deleting "Studio" removes it from the list and the store. Exactly one preview then goes to
    // the frame, with wParam 3.
    AnswerSettingDialog(u"Studio");
    presets->SendMessage(WM_COMMAND, MAKEWPARAM(CPaletteToolSetting::kDeletePresetId, BN_CLICKED), 0);
    EXPECT_EQ(presets->GetPresetNames(), (std::vector<std::u16string>{Text(104), u"Evening"}));
    EXPECT_EQ(m_App.GetPresets().GetCount(), 1);
    ASSERT_EQ(frame.window.sent.size(), 1u);
    EXPECT_EQ(frame.window.sent[0].wParam, 3u);
}

TEST_F(AdjustPaletteTest, NavigatorShowsTheVisiblePartAndItsDragScrollsTheFollowedFrame)
{
    // Bit 7 alone, so only the navigator is expanded.
    m_App.GetSettings()->m_dwPaletteState = 0x80;
    CAdjustPalette* palette = OpenOn(frame, raw);
    auto* navigator = dynamic_cast<CPaletteToolNavi*>(palette->GetPanel(CAdjustPalette::kNavigatorPanel));
    ASSERT_TRUE(navigator);
    const CMiniImageWnd& mini = navigator->GetPicture();
    // Where the picture is drawn inside the navigator. The tracker's coordinates are relative to
    // this rectangle.
    const CRect fit = mini.FittedPictureRect();
    ASSERT_FALSE(fit.IsRectEmpty()) << "the followed frame's picture";
    // The frame's visible part when the palette took it: the middle quarter.
    const int w = fit.Width(), h = fit.Height();
    // The visible fractions 0.25 to 0.75 are mapped onto the fitted rectangle. With a width of
    // 200, for example, the tracker runs from fit.left + 50 to fit.left + 150.
    EXPECT_EQ(mini.GetTrackerRect(),
              CRect(fit.left + w / 4, fit.top + h / 4, fit.left + w * 3 / 4, fit.top + h * 3 / 4));

    // The frame scrolled: it tells the palette, the navigator follows.
    FDoubleRect scrolled(0.5, 0.0, 1.0, 0.5);
    // The frame reports its visible part has scrolled to the top-right quarter, and the tracker
    // follows without the frame being asked again.
    palette->SendMessage(WM_APP_VISIBLE_RECT, reinterpret_cast<WPARAM>(&scrolled), 0);
    const CRect tracker = mini.GetTrackerRect();
    EXPECT_EQ(tracker, CRect(fit.left + w / 2, fit.top, fit.right, fit.top + h / 2));

    // Dragged past the picture's bottom left corner: the frame follows every
    // step and ends at the corner, the rectangle's size kept.
    frame.window.visible.clear();
    const CPoint grab = tracker.CenterPoint();
    HWND miniWnd = mini.GetSafeHwnd();
    // The moves and the release are queued before the press is sent, so they are delivered after
    // the press, in order, as a drag would produce them. The second move lies far past the
    // picture's bottom-left corner.
    for (POINT p : {POINT{grab.x - 10, grab.y + 5}, POINT{grab.x - 400, grab.y + 400}}) {
        ::PostMessageW(miniWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    }
    ::PostMessageW(miniWnd, WM_LBUTTONUP, 0, MAKELPARAM(grab.x - 400, grab.y + 400));
    ::SendMessageW(miniWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab.x, grab.y));
    pt::Pump();
    // At least one rectangle for each of the two moves and one for the release.
    ASSERT_GE(frame.window.visible.size(), 3u) << "each step and the end";
    for (const FDoubleRect& r : frame.window.visible) {
        EXPECT_GE(r.left, 0.0);
        EXPECT_LE(r.right, 1.0);
        EXPECT_GE(r.top, 0.0);
        EXPECT_LE(r.bottom, 1.0);
    }
    const FDoubleRect end = frame.window.visible.back();
    EXPECT_DOUBLE_EQ(end.left, 0.0);
    EXPECT_DOUBLE_EQ(end.bottom, 1.0);
    // The size is kept: the sent fractions equal the tracker's size over the fitted picture's
    // size.
    EXPECT_NEAR(end.Width(), tracker.Width() / double(w), 1e-9);
    EXPECT_NEAR(end.Height(), tracker.Height() / double(h), 1e-9);
    EXPECT_EQ(mini.GetTrackerRect(),
              CRect(fit.left, fit.bottom - tracker.Height(), fit.left + tracker.Width(), fit.bottom));

    // A frame whose picture is not ready yet shows no rectangle, and nothing can be dragged.
    frame.ready = FALSE;
    frame.width += 1;
    OpenOn(frame, raw);
    EXPECT_TRUE(mini.GetTrackerRect().IsRectEmpty());
    frame.window.visible.clear();
    ::SendMessageW(miniWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fit.CenterPoint().x, fit.CenterPoint().y));
    pt::Pump();
    EXPECT_TRUE(frame.window.visible.empty());
}

TEST_F(AdjustPaletteTest, RendersEveryPanelWithItsControlsDrawn)
{
    frame.settings.m_nExposure = 50;
    frame.settings.m_nWhiteBalance = 0;
    frame.settings.m_nColorMode = 1;
    frame.settings.m_nNoiseReduction = 1;
    frame.settings.m_nChromaNoise = 2;
    frame.settings.m_nLumaNoise = 1;
    m_App.GetSettings()->m_dwPaletteState = 0xFF;
    CAdjustPalette* palette = OpenOn(frame, raw);
    // Saves a picture of the palette under this name.
    Render(palette->m_hWnd, "adjust_palette_raw.png");
    // Every panel is open, and below its title row it shows its controls
    // drawn, not a bare face.
    const pt::PixelImage shot = pt::GrabClient(palette->m_hWnd);
    // A panel body that shows only a plain face has few colours. More than 8 colours below each
    // title row means that the panel's controls were drawn.
    for (int i = 0; i < CAdjustPalette::kPanelCount; ++i) {
        SCOPED_TRACE(testing::Message() << "panel " << i);
        CRect body = PlaceOfPanel(palette, i);
        body.top += CPaletteToolBase::kTitleRowHeight;
        ASSERT_GT(body.Height(), 0);
        EXPECT_GT(ColoursIn(shot, body), 8u);
    }
}

} // namespace
