#pragma once
// The common dialogs in tests (Qt-free header): Init() installs a driver
// that answers each kind of dialog through the function a test gives it and
// cancels while there is none, so no test ever waits for a person. The
// function sees the request and fills in the answer (true: confirmed).
//
//   platform::testing::AnswerFileDialogs([](platform::core::FileRequest& r) {
//     r.path = u"/tmp/out.xml";
//     return true;
//   });

#include "platform/core/CommonDialogs.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

void AnswerPrintSetups(std::function<bool(core::PrintSetupRequest&)> answer);
void AnswerFontDialogs(std::function<bool(core::FontRequest&)> answer);
void AnswerFileDialogs(std::function<bool(core::FileRequest&)> answer);
// The printer set-up as people see it (the layer's own dialog), answered by
// choosing `printer` in its list of printers and OK (Cancel when the list
// lacks it); `shown` gets the list as the dialog showed it.
void AnswerPrintSetupsInTheDialog(std::u16string printer, std::vector<std::u16string>* shown);
// The printer set-up as people see it, on the display, left to input from the
// server: once it has the keyboard (or after the tests' patience), `shown` gets its
// frame on the screen, and what the test then does there (keys pressed on
// the server) answers it.
void ShowPrintSetupsOnTheDisplay(std::function<void(RECT frame)> shown);
// Every common dialog as people see it (Qt's file dialog, the printer set-up,
// the font dialog), on the display, left to input from the server.
void UseTheWindowSystemsDialogs();
// Clicks the push button of that text in the common dialog the person
// answers now (GUI thread), once the call has returned, as a person's click
// does; false when it has none.
bool PressCommonDialogButton(const std::u16string& text);
// Back to cancelling every dialog.
void CancelDialogs();

// Installed by Init().
void InstallScriptedDialogs();

} // namespace platform::testing
