#pragma once
// The driver of the common dialogs: whatever needs a person (printer set-up,
// font with colour, file choice) is asked of it. The Qt back end installs
// Qt's dialogs; tests install a script (platform/testing/CommonDialogs.h).
// Without a driver every dialog is cancelled.

#include "platform/win/WinCommonDialogs.h"

#include <string>
#include <utility>
#include <vector>

namespace platform::core {

struct PrintSetupRequest {
    HWND owner = nullptr;
    DWORD flags = 0;                      // PD_*
    std::u16string printer;               // the chosen printer, answered
    DEVMODEW mode;                        // its settings, answered
    std::vector<std::u16string> printers; // the printers to choose from, as printing offers them
};

struct FontRequest {
    HWND owner = nullptr;
    DWORD flags = 0;       // CF_*
    LOGFONTW font;         // face and style; lfHeight is not used
    int pointTenths = 100; // the size, answered in tenths of a point
    COLORREF colour = 0;   // with CF_EFFECTS
    int minPoints = 0;     // with CF_LIMITSIZE
    int maxPoints = 0;
};

struct FileRequest {
    HWND owner = nullptr;
    bool save = false;
    DWORD flags = 0; // OFN_*
    std::u16string title;
    std::vector<std::pair<std::u16string, std::u16string>> filters; // description, patterns
    int filterIndex = 1;                                            // from 1, answered
    std::u16string folder;
    std::u16string path; // the initial name; the chosen path, answered
};

class IDialogDriver {
public:
    virtual ~IDialogDriver() = default;
    // True when the user confirmed; the request then holds the answer.
    virtual bool PrintSetup(PrintSetupRequest& request) = 0;
    virtual bool ChooseFont(FontRequest& request) = 0;
    virtual bool ChooseFile(FileRequest& request) = 0;
};

// A common dialog runs over its owner while this lives: the owner's window
// may put off its close until the dialog has ended
// (platform::ModalDialogRunsOver), and a dialog of the layer's opened
// meanwhile opens in front of it. When it ends, the window the person opened
// the dialog from (else the owner's) gets the activation and the keyboard back.
class CommonDialogRun {
public:
    explicit CommonDialogRun(HWND owner);
    ~CommonDialogRun();
    CommonDialogRun(const CommonDialogRun&) = delete;
    CommonDialogRun& operator=(const CommonDialogRun&) = delete;

private:
    HWND m_owner;
    HWND m_openedFrom;
};

void SetDialogDriver(IDialogDriver* driver);
IDialogDriver* DialogDriver();

// Asks the driver (false without one), the dialog counting as running over
// the request's owner meanwhile.
template <class Request>
bool AskDialogDriver(bool (IDialogDriver::*ask)(Request&), Request& request)
{
    IDialogDriver* driver = DialogDriver();
    if (!driver)
        return false;
    const CommonDialogRun run(request.owner);
    return (driver->*ask)(request);
}

// The description and pattern pairs of a filter list (texts ending with a 0
// character, the list with one more); an incomplete last pair is dropped.
std::vector<std::pair<std::u16string, std::u16string>> ParseFilterList(const char16_t* list);

} // namespace platform::core
