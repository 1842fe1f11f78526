/*
 * Runs a batch develop-and-save through a worker thread that this dialog creates and keeps, and
 * collects what the worker reports: saved inputs, automatic values and failed outputs. The worker
 * talks to the dialog's thread by posting WM_APP_SAVE_FILE_STARTED for each file and
 * WM_APP_SAVE_ASK_OVERWRITE for each existing output. For a question, the worker and the handler
 * share m_nQuestionPending and m_nAnswer under m_AnswerLock. The getters and TellFailedFiles read
 * the collected results after DoModal.
 */
#include "output/CSaveMultiProgressDlg.h"

#include "output/SaveWorkers.h"
#include "shell/app/AppMessages.h"
#include "shell/app/OutputServices.h"
#include "shell/app/TextTables.h"
#include "shell/dialogs/CMessageDlg.h"
#include "shell/facade/CKVR_FilterData.h"
#include "shell/facade/CSaveJob.h"
#include "shell/facade/CTLM_ThumbnailData.h"
#include "toolkit/records/FileOperations.h"

#include "platform/win/WinBase.h"

namespace {

// How often the waiting worker looks for the answer.
constexpr DWORD kAnswerPollMs = 200;

} // namespace

// Both WM_APP messages are posted from the worker, so their handlers run on the dialog's thread.
BEGIN_MESSAGE_MAP(CSaveMultiProgressDlg, CThreadProgressDlg)
ON_MESSAGE(WM_APP_SAVE_FILE_STARTED, OnFileStarted)
ON_MESSAGE(WM_APP_SAVE_ASK_OVERWRITE, OnAskOverwrite)
ON_WM_SYSCOMMAND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSaveMultiProgressDlg::CSaveMultiProgressDlg(CWnd* parent, OutputServices& services)
    : CThreadProgressDlg(kTemplate, parent), m_Services(services)
{
    saveprogress::RegisterTemplate(kTemplate);
}

CSaveMultiProgressDlg::~CSaveMultiProgressDlg() = default;

void CSaveMultiProgressDlg::GetDoneFiles(std::vector<FString>* files) const
{
    if (files)
        *files = m_DoneFiles;
}

void CSaveMultiProgressDlg::GetAutoAdjustResults(std::vector<std::unique_ptr<CKVR_FilterData>>* results) const
{
    if (!results)
        return;
    results->clear();
    for (const auto& result : m_AutoResults) {
        // Each result is cloned, so the caller owns its own copies and the dialog keeps its
        // originals until it is destroyed.
        results->emplace_back(static_cast<CKVR_FilterData*>(result->Clone()));
    }
}

void CSaveMultiProgressDlg::DoDataExchange(CDataExchange* dx)
{
    CThreadProgressDlg::DoDataExchange(dx);
    DDX_Control(dx, CSaveProgressDlg::kFrameId, m_Frame);
    DDX_Control(dx, CSaveProgressDlg::kActionLabelId, m_ActionLabel);
    DDX_Control(dx, CSaveProgressDlg::kCountLabelId, m_CountLabel);
}

BOOL CSaveMultiProgressDlg::OnInitDialog()
{
    CThreadProgressDlg::OnInitDialog();
    saveprogress::Layout(*this, m_Frame, m_Picture, m_ActionLabel, m_CountLabel, m_ProgressBar, m_Cancel);
    // The thread is created suspended and m_bAutoDelete is cleared before SetThread, so m_pWorker
    // owns the thread object and it stays valid after the thread ends.
    m_pWorker.reset(AfxBeginThread(BatchDevelopSaveThreadProc, this, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!m_pWorker) {
        // Nothing can run: the dialog ends at once instead of waiting for ever.
        PostMessage(WM_APP_THREAD_PROGRESS, static_cast<WPARAM>(-1), 1);
        return TRUE;
    }
    m_pWorker->m_bAutoDelete = FALSE;
    SetThread(m_pWorker.get());
    return TRUE;
}

LRESULT CSaveMultiProgressDlg::OnFileStarted(WPARAM index, LPARAM record)
{
    // The index is zero-based: index 0 of 5 inputs shows file 1 of 5. With no job the total is 0.
    const int count = m_pJob ? static_cast<int>(m_pJob->m_aInputs.size()) : 0;
    m_CountLabel.SetText(saveprogress::FileCountText(static_cast<int>(index) + 1, count), TRUE);
    // The record is this dialog's once it was posted.
    auto* thumbnail = reinterpret_cast<CTLM_ThumbnailData*>(record);
    m_Picture.SetThumbnail(thumbnail);
    // After it is handed to the picture, the record is released here; a null record is passed on
    // and not freed.
    if (thumbnail) {
        thumbnail->Reset();
        thumbnail->Delete();
    }
    return 0;
}

LRESULT CSaveMultiProgressDlg::OnAskOverwrite(WPARAM index, LPARAM)
{
    FString output;
    // With no job or an index past the outputs, the question is asked with an empty path.
    if (m_pJob && index < m_pJob->m_aOutputs.size())
        output = m_pJob->m_aOutputs[index];
    const int answer = RunOverwriteQuestion(output);
    // The answer is stored before the flag is cleared, under the lock the worker polls with, so
    // the worker never sees a cleared flag with a stale answer.
    CSingleLock lock(&m_AnswerLock, TRUE);
    m_nAnswer = answer;
    m_nQuestionPending = 0;
    return 0;
}

int CSaveMultiProgressDlg::RunOverwriteQuestion(const FString& output)
{
    CMessageDlg question(nullptr);
    question.SetMessage(kMessageStyleOverwriteMany, output);
    return static_cast<int>(question.DoModal());
}

int CSaveMultiProgressDlg::AskOverwrite(int index)
{
    {
        // The answer is reset before posting so an earlier question's answer cannot be read for
        // this one.
        CSingleLock lock(&m_AnswerLock, TRUE);
        m_nQuestionPending = 1;
        m_nAnswer = -1;
    }
    PostMessage(WM_APP_SAVE_ASK_OVERWRITE, static_cast<WPARAM>(index), 0);
    // There is no timeout: the worker returns only after the handler clears the flag, seeing it up
    // to kAnswerPollMs late.
    for (;;) {
        Sleep(kAnswerPollMs);
        CSingleLock lock(&m_AnswerLock, TRUE);
        if (m_nQuestionPending == 0)
            return m_nAnswer;
    }
}

void CSaveMultiProgressDlg::TellFailedFiles(CWnd* owner) const
{
    if (m_FailedFiles.empty())
        return;
    constexpr int kOneFailedTextId = 2018;
    constexpr int kSeveralFailedTextId = 9018;
    // One failure uses text 2018. Several use 9018 filled with the count, keeping the raw text if
    // formatting fails.
    std::u16string text = m_Services.Text(m_FailedFiles.size() == 1 ? kOneFailedTextId : kSeveralFailedTextId);
    if (m_FailedFiles.size() > 1) {
        text = FormatTableText(text, {static_cast<int>(m_FailedFiles.size())}).value_or(text);
    }
    const FailedFile& first = m_FailedFiles.front();
    FString detail = GetFileNamePart(first.output);
    if (first.reason.GetLength() > 0) {
        detail += u": ";
        detail += first.reason;
    }
    CMessageDlg box(owner);
    box.SetMessage(kMessageStyleOK, FString(text));
    box.SetDetail(detail);
    box.DoModal();
}

void CSaveMultiProgressDlg::AddDoneFile(const FString& source, const CKVR_FilterData* automatic)
{
    m_DoneFiles.push_back(source);
    if (automatic)
        m_AutoResults.emplace_back(static_cast<CKVR_FilterData*>(automatic->Clone()));
}

// Minimising the batch minimises the main window, and the dialog with it.
void CSaveMultiProgressDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    CWnd* owner = GetOwner();
    // The low four bits of a system command are masked off before comparing with SC_MINIMIZE.
    if ((id & 0xFFF0) == SC_MINIMIZE && owner) {
        owner->PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return;
    }
    CThreadProgressDlg::OnSysCommand(id, lParam);
}

void CSaveMultiProgressDlg::OnDestroy()
{
    CThreadProgressDlg::OnDestroy();
}
