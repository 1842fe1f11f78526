#pragma once
// While it lives, every save holds inside its file (the file begun, the
// progress shown) and every automatic adjustment before it completes, until
// it is cancelled, so a test's cancel arrives at a known point however fast
// the machine develops. Such a request that is never cancelled never ends:
// only cancel tests take it.

#include "managers/RequestHold.h"

namespace testsupport {

class RequestsHeldUntilCancelled {
public:
    RequestsHeldUntilCancelled()
    {
        SetRequestHold([] { return true; });
    }
    ~RequestsHeldUntilCancelled() { SetRequestHold(nullptr); }
    RequestsHeldUntilCancelled(const RequestsHeldUntilCancelled&) = delete;
    RequestsHeldUntilCancelled& operator=(const RequestsHeldUntilCancelled&) = delete;
};

} // namespace testsupport
