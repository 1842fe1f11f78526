#pragma once
// For tests that cancel a long request at a known point instead of hoping it
// is still running: while the hold answers true, a save holds inside its file
// before each strip, and an automatic adjustment holds before it completes,
// each still pending with its progress shown, until it is cancelled. No hold
// is set outside tests.

using RequestHold = bool (*)();

// Null (the default): no request holds.
void SetRequestHold(RequestHold hold);
// Whether a request at its holding point waits there now.
bool IsRequestHeld();
