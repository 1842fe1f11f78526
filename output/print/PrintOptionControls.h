#pragma once
// What both print option dialogs share: the frame around the options, the
// font button, the position list under its label (each entry's code kept as
// its item data), OK and Cancel, all on the options' background. The font
// button runs the platform's font dialog on a print font whose lfHeight is a
// size in tenths of a point.

#include "shell/dialogs/DialogLayout.h"
#include "toolkit/controls/CBasicButton.h"
#include "toolkit/controls/CComboBoxBase.h"
#include "toolkit/controls/CDialogBase.h"
#include "toolkit/controls/CGroupeBoxBase.h"
#include "toolkit/controls/CStaticBase.h"

#include "platform/afx/AfxWin.h"

#include <utility>
#include <vector>

namespace printoptions {

// Fills the list with (text id, code) entries, all of them shown at once.
void FillPositions(CComboBoxBase& combo, const std::vector<std::pair<int, int>>& entries);
// Selects the first entry of that code; entry 0 when none has it.
void SelectPosition(CComboBoxBase& combo, int code);
// The selected entry's code; the first entry's when none is selected.
int SelectedPosition(const CComboBoxBase& combo);

// Runs the font dialog (owner `owner`) on font and colour; on OK they become
// the choice, the size in tenths of a point again. With fixedSize only face,
// style, effects and colour can change: the size stays font.lfHeight / 10
// points. False, nothing changed, on cancel.
bool ChoosePrintFont(CWnd* owner, LOGFONTW& font, COLORREF& colour, bool fixedSize);

// The background of the option dialogs' controls.
inline constexpr COLORREF kOptionBackground = RGB(100, 98, 99);

} // namespace printoptions

// The dialog both print option dialogs are: it registers and lays out the
// template, binds the shared controls and gives them their captions and look;
// the derived dialog binds and sets up its own controls and stores them in its
// record on OK.
class CPrintOptionDlgBase : public CDialogBase {
public:
    // The shared controls' ids, the text ids of the title, OK and Cancel, the
    // position list's (text, code) entries, and whether the font keeps its size.
    struct SharedControls {
        int frameId;
        int fontId;
        int positionLabelId;
        int positionId;
        int titleTextId;
        int okTextId;
        int cancelTextId;
        const std::vector<std::pair<int, int>>* positions;
        bool fixedFontSize;
    };

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    CPrintOptionDlgBase(const dialogs::PixelDialog& layout, const SharedControls& shared, CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    // The derived dialog's own controls, set up from its record.
    virtual void InitOwnControls() = 0;
    // The controls' state into the record.
    virtual void StoreSetting() = 0;
    // The font button: the record's font and colour through the font dialog.
    virtual void ChooseRecordFont(bool fixedSize) = 0;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CGroupeBoxBase m_Frame;
    CBasicButton m_Font;
    CStaticBase m_PositionLabel;
    CComboBoxBase m_Position;
    CBasicButton m_OK;
    CBasicButton m_Cancel;

private:
    const dialogs::PixelDialog& m_Layout;
    SharedControls m_Shared;
};

// A print option dialog on its record; the caller copies the record in
// before DoModal and out after IDOK.
template <class Setting>
class CPrintOptionDlgOf : public CPrintOptionDlgBase {
public:
    void SetSetting(const Setting& setting) { m_Setting = setting; }
    void GetSetting(Setting& setting) const { setting = m_Setting; }

protected:
    using CPrintOptionDlgBase::CPrintOptionDlgBase;
    void ChooseRecordFont(bool fixedSize) override
    {
        printoptions::ChoosePrintFont(this, m_Setting.m_Font, m_Setting.m_Coler, fixedSize);
    }

    Setting m_Setting;
};
