#pragma once
// The program's own loop in a test (Qt-free header): what a window leaves
// behind shows as it would in the running program. Pump() adds a flush of
// Qt's deferred deletions that the program's loop never makes.
//
//   ASSERT_TRUE(pt::PumpUntil(pt::ServeAsTheProgram, [&] { return closed; }, timeout, "the window closed"));
//   EXPECT_EQ(pt::LiveWidgetCount(), before);

#include <cstddef>

namespace platform::testing {

// One round of the program's own loop (CWinApp::Run): the layer's queues,
// then the back end's events once nothing is pending.
void ServeAsTheProgram();
// How many Qt widgets are alive: each window's host, its controls, the back
// end's own.
std::size_t LiveWidgetCount();
// SIGTERM, SIGHUP and SIGINT end the session as they end the program's
// (closing it as its close command does) rather than the test's process: the
// first signal of each kind after the call, as in the program. The handling
// stays; call it again before each session's end.
void CloseOnEndOfSession();
// Whether the session's end a signal began is still closing: its last step
// asks the loop to quit once more, after the main window's own quit.
bool SessionEndUnderWay();

} // namespace platform::testing
