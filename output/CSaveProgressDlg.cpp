/*
 * Builds the save progress dialog on top of the thread progress dialog, adding a frame, an image
 * picture, an action label and a file-count label. The constructor registers a template for its
 * id. OnInitDialog runs the base initialisation, then Layout sizes, colours and places every
 * control and creates the picture window, then writes the count label. The number and count are
 * read only there, so SetFileCount has to come before the dialog opens.
 */
#include "output/CSaveProgressDlg.h"

#include "shell/app/TextTables.h"
#include "shell/dialogs/DialogLayout.h"
#include "shell/facade/CTLM_ThumbnailData.h"

#include "platform/win/WinGdiText.h"

#include <mutex>
#include <set>
#include <tuple>

namespace {

constexpr int kClientWidth = 360;
constexpr int kClientHeight = 190;
constexpr RECT kFrameRect{8, 6, 352, 152};
constexpr RECT kPictureRect{15, 15, 135, 135};
constexpr RECT kActionRect{173, 25, 325, 45};
constexpr RECT kCountRect{173, 50, 325, 70};
constexpr RECT kBarRect{173, 81, 325, 99};
constexpr RECT kCancelRect{132, 160, 227, 183};

constexpr COLORREF kPanelColour = RGB(100, 98, 99);
constexpr int kActionTextId = 5901;
constexpr int kCountTextId = 5902;
constexpr int kFileCountFormatId = 131;
constexpr int kCaptionStyleId = 1005;
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

} // namespace

namespace saveprogress {

void RegisterTemplate(UINT templateId)
{
    // Shared by every dialog built on this layout. The mutex lets construction happen on any
    // thread, and the set makes a repeated id return at once, so each template id is registered
    // only once.
    static std::mutex lock;
    static std::set<UINT> registered;
    const std::lock_guard<std::mutex> guard(lock);
    if (!registered.insert(templateId).second)
        return;
    using dialogs::PixelItem;
    dialogs::RegisterPixelTemplate(
        templateId, {kClientWidth, kClientHeight},
        {PixelItem(CSaveProgressDlg::kFrameId, u"Static", WS_VISIBLE, kFrameRect),
         PixelItem(CSaveProgressDlg::kActionLabelId, u"Static", WS_VISIBLE, kActionRect),
         PixelItem(CSaveProgressDlg::kCountLabelId, u"Static", WS_VISIBLE, kCountRect),
         PixelItem(CThreadProgressDlg::kProgressBarId, u"Static", WS_VISIBLE, kBarRect),
         PixelItem(IDCANCEL, u"Button", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kCancelRect)});
}

void Layout(CThreadProgressDlg& dialog, CGroupeBoxBase& frame, CMiniImageWnd& picture, CStaticBase& action,
            CStaticBase& count, CProgressBarBase& bar, CBasicButton& cancel)
{
    dialogs::SetClientSize(dialog, kClientWidth, kClientHeight);
    frame.SetColors(RGB(0, 0, 0), kPanelColour);
    frame.SetRoundCorners(1);
    dialogs::Place(frame, kFrameRect);
    picture.SetNavigatorMode(0);
    picture.SetBackColor(kPanelColour);
    picture.SetCaptionStyle(kCaptionStyleId);
    // The picture has no template item, so it is created here. It is created only while it has no
    // window, so calling Layout again does not create a second one.
    if (!picture.GetSafeHwnd()) {
        picture.CreateEx(0, u"MiniImage", u"", WS_CHILD | WS_VISIBLE, kPictureRect, &dialog,
                         CSaveProgressDlg::kPictureId);
    }
    // Each label takes its string id and rectangle from its tuple. Both get the panel background
    // and centred single-line text.
    for (auto [label, textId, rect] :
         {std::tuple{&action, kActionTextId, kActionRect}, std::tuple{&count, kCountTextId, kCountRect}}) {
        label->SetBkColor(kPanelColour);
        label->SetStringId(textId, kCentred, FALSE);
        dialogs::Place(*label, rect);
    }
    dialogs::Place(bar, kBarRect);
    dialogs::Place(cancel, kCancelRect);
}

std::u16string FileCountText(int number, int count)
{
    // With number 3 and count 10, the table format gets {3, 10}. A format that fails gives an
    // empty label rather than an error.
    return FormatTableText(dialogs::TableText(kFileCountFormatId), {number, count}).value_or(std::u16string());
}

} // namespace saveprogress

CSaveProgressDlg::CSaveProgressDlg(CWnd* parent) : CThreadProgressDlg(kTemplate, parent)
{
    // Runs after the base constructor has registered its own template, so both templates are in
    // place before DoModal.
    saveprogress::RegisterTemplate(kTemplate);
}

void CSaveProgressDlg::SetFileCount(int number, int count)
{
    m_nFileNumber = number;
    m_nFileCount = count;
}

void CSaveProgressDlg::SetThumbnail(const CTLM_ThumbnailData* thumbnail)
{
    m_Picture.SetThumbnail(thumbnail);
}

void CSaveProgressDlg::DoDataExchange(CDataExchange* dx)
{
    CThreadProgressDlg::DoDataExchange(dx);
    // Binds only template controls. The picture is not in the template and is created in Layout
    // instead.
    DDX_Control(dx, kFrameId, m_Frame);
    DDX_Control(dx, kActionLabelId, m_ActionLabel);
    DDX_Control(dx, kCountLabelId, m_CountLabel);
}

BOOL CSaveProgressDlg::OnInitDialog()
{
    CThreadProgressDlg::OnInitDialog();
    // Must follow the base OnInitDialog, which sets its own smaller client size and bar and Cancel
    // positions. Running it afterwards lets this layout win.
    saveprogress::Layout(*this, m_Frame, m_Picture, m_ActionLabel, m_CountLabel, m_ProgressBar, m_Cancel);
    m_CountLabel.SetText(saveprogress::FileCountText(m_nFileNumber, m_nFileCount), TRUE);
    return TRUE;
}
