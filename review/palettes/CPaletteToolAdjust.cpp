/*
 * Runs the tone panel, whose seven label-and-slider rows edit the followed image's picture
 * adjustments. RegisterTemplate builds the dialog template once, before any panel is created.
 * DoDataExchange and OnInitDialog attach and colour the controls, and LayoutControls stacks the
 * rows and shows only those Shows allows. UpdateFromImage copies stored values to the sliders.
 * OnTrackBarChanged and OnReset write back into the owner's record and then ask the owner to send
 * it.
 */
#include "review/palettes/CPaletteToolAdjust.h"

#include "review/palettes/CAdjustPalette.h"
#include "shell/app/AppMessages.h"
#include "shell/dialogs/DialogLayout.h"
#include "shell/facade/KVR_Adjustments.h"

#include <mutex>

namespace {

constexpr int kTitleTextId = 4100;
constexpr int kFirstLabelTextId = 4101;
constexpr int kResetTextId = 4108;
constexpr UINT kLabelFormat = DT_VCENTER | DT_SINGLELINE;
// The two heights differ by 35 pixels, which is one slider row (label plus slider).
constexpr int kRawHeight = 306;
constexpr int kOtherHeight = 271;
// A slider for each picture adjustment, in the rows' order; the raw file's
// own (the fill light) are shown for raw files only.
static_assert(static_cast<std::size_t>(CPaletteToolAdjust::kSliderCount) == kKVRPictureAdjustments.size(),
              "the tone panel lays out a slider for each picture adjustment");

// Indexes the adjustment table by slider number with no range check, so callers keep slider in
// 0..kSliderCount-1.
const KVRAdjustment& AdjustmentOf(int slider)
{
    return kKVRPictureAdjustments[static_cast<std::size_t>(slider)];
}

// The field a slider shows: null when the record has none.
int32_t* Field(CET_FilterData& record, int slider)
{
    return AdjustmentOf(slider).FieldIn(record);
}

// Every label and every slider is given the same rectangle here; LayoutControls moves each one to
// its own row after creation.
void RegisterTemplate()
{
    // call_once registers the template a single time per process, however many panels are built.
    static std::once_flag once;
    std::call_once(once, [] {
        using dialogs::PixelItem;
        std::vector<DialogItemTemplate> items;
        for (int i = 0; i < CPaletteToolAdjust::kSliderCount; ++i) {
            items.push_back(PixelItem(CPaletteToolAdjust::kFirstLabelId + i, u"Static", WS_VISIBLE, {48, 29, 198, 44}));
            items.push_back(
                PixelItem(CPaletteToolAdjust::kFirstSliderId + i, u"TrackBar", WS_VISIBLE, {34, 44, 205, 64}));
        }
        items.push_back(
            PixelItem(CPaletteToolAdjust::kResetId, u"Button", WS_VISIBLE | BS_OWNERDRAW, {15, 280, 31, 297}));
        items.push_back(PixelItem(CPaletteToolAdjust::kResetLabelId, u"Static", WS_VISIBLE, {35, 280, 220, 295}));
        CPaletteToolAdjust::RegisterPanelTemplate(CPaletteToolAdjust::kTemplate, std::move(items));
    });
}

} // namespace

BEGIN_MESSAGE_MAP(CPaletteToolAdjust, CPaletteToolBase)
ON_MESSAGE(WM_APP_TRACKBAR_CHANGED, OnTrackBarChanged)
ON_COMMAND(CPaletteToolAdjust::kResetId, OnReset)
END_MESSAGE_MAP()

CPaletteToolAdjust::CPaletteToolAdjust(CWnd* parent) : CPaletteToolBase(kTemplate, parent)
{
    // Runs in the constructor so the template exists before the dialog window is made from
    // kTemplate.
    RegisterTemplate();
}

void CPaletteToolAdjust::DoDataExchange(CDataExchange* dx)
{
    CPaletteToolBase::DoDataExchange(dx);
    for (int i = 0; i < kSliderCount; ++i) {
        // Row i pairs label id kFirstLabelId+i (1030..1036) with slider id kFirstSliderId+i
        // (1046..1052).
        DDX_Control(dx, kFirstLabelId + i, m_Labels[i]);
        DDX_Control(dx, kFirstSliderId + i, m_Sliders[i]);
    }
    DDX_Control(dx, kResetId, m_Reset);
    DDX_Control(dx, kResetLabelId, m_ResetLabel);
}

BOOL CPaletteToolAdjust::OnInitDialog()
{
    // The base OnInitDialog runs DoDataExchange first, so the controls are subclassed before they
    // are coloured here.
    CDialog::OnInitDialog();
    InitCommon(kTitleTextId);
    for (int i = 0; i < kSliderCount; ++i) {
        m_Labels[i].SetBkColor(kFill);
        m_Labels[i].SetStringId(kFirstLabelTextId + i, kLabelFormat, FALSE);
        m_Sliders[i].SetBkColor(kFill);
    }
    InitResetButton(m_Reset, m_ResetLabel, kResetTextId);
    return TRUE;
}

bool CPaletteToolAdjust::IsRaw() const
{
    // With no owner the panel counts as not raw, so any slider whose adjustment is not common
    // stays hidden.
    return m_pOwner && m_pOwner->GetFileType() == CAdjustPalette::kRawFileType;
}

bool CPaletteToolAdjust::Shows(int slider) const
{
    return AdjustmentOf(slider).commonField || IsRaw();
}

CSize CPaletteToolAdjust::GetPanelSize(int fileType)
{
    // Collapsed, only the 238 x 25 title row is kept; expanded, raw files take 306 and others 271.
    if (!m_bExpanded)
        return CSize(kWidth, kTitleRowHeight);
    return CSize(kWidth, fileType == CAdjustPalette::kRawFileType ? kRawHeight : kOtherHeight);
}

void CPaletteToolAdjust::LayoutControls()
{
    const bool raw = IsRaw();
    // The group box reaches 299 for raw files and 264 otherwise, 35 pixels apart, matching the
    // extra raw row.
    LayoutCommon(raw ? 299 : 264);
    const int show = m_bExpanded ? SW_SHOW : SW_HIDE;
    dialogs::Place(m_Labels[0], {48, 29, 198, 44});
    // Rows repeat every 35 pixels. For example, i = 2 puts slider 2 at y 114..134 and label 3 at
    // 134..149.
    for (int i = 0; i < 5; ++i) {
        dialogs::Place(m_Sliders[i], {34, 44 + 35 * i, 205, 64 + 35 * i});
        dialogs::Place(m_Labels[i + 1], {48, 64 + 35 * i, 198, 79 + 35 * i});
    }
    dialogs::Place(m_Sliders[5], {34, 219, 205, 239});
    dialogs::Place(m_Labels[6], {48, 239, 198, 254});
    dialogs::Place(m_Sliders[6], {34, 254, 205, 274});
    for (int i = 0; i < kSliderCount; ++i) {
        // Hidden rows stay hidden even while expanded; visible rows follow the expand state.
        const int shown = Shows(i) ? show : SW_HIDE;
        m_Labels[i].ShowWindow(shown);
        m_Sliders[i].ShowWindow(shown);
    }
    // The reset row sits one row (35 pixels) higher when the raw-only row is absent.
    const int y = raw ? 280 : 245;
    dialogs::Place(m_Reset, {15, y, 31, y + 17});
    dialogs::Place(m_ResetLabel, {35, y, 220, y + 15});
    m_Reset.ShowWindow(show);
    m_ResetLabel.ShowWindow(show);
}

void CPaletteToolAdjust::UpdateFromImage()
{
    CET_FilterData* record = m_pOwner ? m_pOwner->GetSettings() : nullptr;
    if (!record)
        return;
    for (int i = 0; i < kSliderCount; ++i) {
        const int32_t* field = Field(*record, i);
        // Skips fields the record lacks and hidden sliders. A stored 155 shows as position 15,
        // because the division truncates.
        if (field && Shows(i))
            m_Sliders[i].SetPos(PositionOfValue(*field));
    }
}

LRESULT CPaletteToolAdjust::OnTrackBarChanged(WPARAM id, LPARAM data)
{
    CET_FilterData* record = m_pOwner ? m_pOwner->GetSettings() : nullptr;
    const auto* note = reinterpret_cast<const ControlNotifyData*>(data);
    if (!record)
        return 0;
    // The control id gives the slider index, for example id 1049 gives slider 3. Out-of-range ids
    // or a null note store nothing, yet the settings are still sent.
    const int slider = static_cast<int>(id) - kFirstSliderId;
    if (note && slider >= 0 && slider < kSliderCount) {
        if (int32_t* field = Field(*record, slider))
            *field = ValueOfPosition(note->position);
    }
    m_pOwner->SendCustomSettings();
    return 0;
}

void CPaletteToolAdjust::OnReset()
{
    CET_FilterData* record = m_pOwner ? m_pOwner->GetSettings() : nullptr;
    if (!record)
        return;
    // Only shown sliders are zeroed, so a raw-only value stays untouched on a non-raw file. The
    // result is sent as slot 3.
    for (int i = 0; i < kSliderCount; ++i) {
        int32_t* field = Field(*record, i);
        if (field && Shows(i))
            *field = 0;
    }
    m_pOwner->SendSettings(3, TRUE);
}
