#pragma once
// Edits how shooting information is printed with every picture: which lines,
// where, and the font's face, style and colour (its size follows the print
// size). The caller copies its record in before DoModal and out after IDOK.

#include "output/print/PrintOptionControls.h"
#include "shell/app/CAppSettings.h"
#include "toolkit/controls/CCheckBox.h"

class CTLM_PrintOptionDlg : public CPrintOptionDlgOf<InfoPrintSetting> {
public:
    static constexpr UINT kTemplate = 279;
    static constexpr int kFrameId = 1143;
    static constexpr int kBasicId = 1051;
    static constexpr int kBasicNoteId = 1219;
    static constexpr int kCaptureId = 1217;
    static constexpr int kCaptureNoteId = 1220;
    static constexpr int kFontId = 1225;
    static constexpr int kPositionLabelId = 1223;
    static constexpr int kPositionId = 1224;

    explicit CTLM_PrintOptionDlg(CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void InitOwnControls() override;
    void StoreSetting() override;

private:
    CCheckBox m_Basic;
    CStaticBase m_BasicNote;
    CCheckBox m_Capture;
    CStaticBase m_CaptureNote;
};
