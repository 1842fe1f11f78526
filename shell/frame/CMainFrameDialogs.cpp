// The small dialogs the main frame's commands run: the message box, the
// rename dialogs, the batch white-balance dialog and the monitor check.
// Tests of the frame's commands replace these functions.

#include "shell/frame/CMainFrame.h"

#include "shell/app/CCheckMonitorDlg.h"
#include "shell/app/CLumitraApp.h"
#include "shell/dialogs/CBatchRenameDlg.h"
#include "shell/dialogs/CBatchRenameThumb.h"
#include "shell/dialogs/CBatchWBDlg.h"
#include "shell/dialogs/CMessageDlg.h"

// Runs the modal dialogs that the frame's commands use and returns their outcomes as plain values:
// the message box by text id or by text, renaming one file or many, the batch white-balance or
// colour-mode choice, and the monitor check. Each function builds its dialog on the stack and runs
// it with DoModal. The rename and batch functions return FALSE unless the dialog ends with IDOK,
// and only then fill the caller's out-values.
INT_PTR CMainFrame::RunMessageDlgText(int style, int textId)
{
    FString text;
    if (CLumitraApp* app = GetLumitraApp()) {
        app->GetString(textId, text);
    }
    return RunMessageDlg(style, text);
}

INT_PTR CMainFrame::RunMessageDlg(int style, const FString& message)
{
    CMessageDlg dialog(this);
    dialog.SetMessage(style, message);
    return dialog.DoModal();
}

// Reuses the batch thumbnail dialog with a single name and takes the first name back. An empty
// result counts as a cancel.
BOOL CMainFrame::RunRenameOneDlg(const FString& name, FString* newName)
{
    CBatchRenameThumb dialog;
    dialog.SetFileName({name});
    if (dialog.DoModal() != IDOK) {
        return FALSE;
    }
    std::vector<FString> names;
    dialog.GetFileName(&names);
    if (names.empty()) {
        return FALSE;
    }
    *newName = names.front();
    return TRUE;
}

BOOL CMainFrame::RunBatchRenameDlg(const std::vector<FString>& names, std::vector<FString>* newNames)
{
    CBatchRenameDlg dialog;
    dialog.SetFileNames(names);
    if (dialog.DoModal() != IDOK) {
        return FALSE;
    }
    dialog.GetFileNames(newNames);
    // TRUE only when as many names come back as went in, so callers can pair old and new names by
    // index. newNames is filled even when the counts differ.
    return newNames->size() == names.size();
}

// Paths and indexes are paired by position, and entries beyond the shorter list are dropped.
// choices is appended to, not cleared.
BOOL CMainFrame::RunBatchWBDlg(const CET_ThumbnailDataManager* files, BOOL colorMode,
                               std::vector<std::pair<FString, int>>* choices)
{
    CBatchWBDlg dialog(this);
    if (colorMode) {
        dialog.SetMode(CBatchWBDlg::kModeColorMode);
    }
    dialog.SetFiles(files);
    if (dialog.DoModal() != IDOK) {
        return FALSE;
    }
    std::vector<FString> paths;
    std::vector<UINT> indexes;
    dialog.GetResult(&paths, &indexes);
    for (size_t i = 0; i < paths.size() && i < indexes.size(); ++i) {
        choices->emplace_back(paths[i], static_cast<int>(indexes[i]));
    }
    return TRUE;
}

void CMainFrame::RunCheckMonitorDlg()
{
    CCheckMonitorDlg dialog(this);
    dialog.DoModal();
}
