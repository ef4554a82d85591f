#pragma once
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ModuleSimulator.h"
#include "link/ModuleSession.h"
#include "platform/GuiThread.h"

namespace nm::test {

// Everything the simulator has received from the session's link, up to a
// marker that goes out last and is awaited. The marker is written by a call
// queued on the GUI thread behind every call queued before it, and the link
// delivers its writes in order: whatever was written earlier, directly or
// by a queued call, arrived ahead of the marker. A check that nothing was
// sent then holds however slow the machine is, and costs no fixed wait. The
// module ignores the marker (DEL) in its application and in its bootloader.
// The link must be open and free: nothing can be proven while a worker
// still holds it.
inline std::string ReceivedUpToNow(nm::sim::ModuleSimulator& sim, nm::link::ModuleSession& session,
                                   int deadlineMs = 60000)
{
    const std::string marker = "\x7f";
    const auto written = std::make_shared<int>(-1);
    nm::platform::PostToGui([written, &session, marker] { *written = session.Write(marker); });
    if (!QTest::qWaitFor([&] { return *written >= 0; }, deadlineMs)) {
        ADD_FAILURE() << "the GUI thread never ran the marker's call";
        return sim.Received();
    }
    if (*written != 1) {
        ADD_FAILURE() << "the marker could not be written: the link is closed or still held";
        return sim.Received();
    }
    if (!sim.WaitForReceived(marker, deadlineMs)) {
        ADD_FAILURE() << "the marker never reached the module";
        return sim.Received();
    }
    std::string received = sim.Received();
    received.erase(received.rfind(marker));
    return received;
}

}  // namespace nm::test
