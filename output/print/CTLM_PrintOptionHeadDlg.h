#pragma once
// Edits the header or footer line of every printed page: its text, place,
// font and colour. The caller copies its record in before DoModal and out
// after IDOK.

#include "output/print/PrintOptionControls.h"
#include "shell/app/CAppSettings.h"

class CTLM_PrintOptionHeadDlg : public CPrintOptionDlgOf<HeadFootPrintSetting> {
public:
    static constexpr UINT kTemplate = 281;
    static constexpr int kFrameId = 1236;
    static constexpr int kTextId = 1083;
    static constexpr int kFontId = 1229;
    static constexpr int kPositionLabelId = 1227;
    static constexpr int kPositionId = 1228;

    explicit CTLM_PrintOptionHeadDlg(CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void InitOwnControls() override;
    void StoreSetting() override;

private:
    CEdit m_Text;
};
