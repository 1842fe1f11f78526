/*
 * One loop round drains the layer's queues, then lets the host, if there is one, process events
 * only once nothing is left pending; widget counting and session-end handling forward to Qt and
 * the back end.
 */
#include "platform/testing/ProgramLoop.h"

#include "platform/core/Core.h"
#include "platform/qt/QtBackend.h"

#include <QApplication>

namespace platform::testing {

void ServeAsTheProgram()
{
    core::DrainQueues();
    if (core::HasPendingWork())
        return;
    if (core::IHost* host = core::Host())
        host->ProcessEvents();
}

std::size_t LiveWidgetCount()
{
    return static_cast<std::size_t>(QApplication::allWidgets().size());
}

void CloseOnEndOfSession()
{
    platform::qt::CloseOnEndOfSession();
}

bool SessionEndUnderWay()
{
    return platform::qt::SessionEndUnderWay();
}

} // namespace platform::testing
