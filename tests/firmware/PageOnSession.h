#pragma once
// The Firmware Update page on its own: a module session opened at 115200
// baud on the simulator, as a brought-up local QM41 module, and the page
// built on it with its action buttons enabled as an open port leaves them.
#include <gtest/gtest.h>

#include <memory>

#include "ModuleSimulator.h"
#include "firmware/CRemote_configuration.h"
#include "firmware/IFirmwareHost.h"
#include "link/LineSettings.h"
#include "link/ModuleSession.h"

namespace nm::test {

inline std::unique_ptr<CRemote_configuration> OpenPageOnSession(nm::sim::ModuleSimulator& sim,
                                                                nm::link::ModuleSession& session,
                                                                nm::firmware::IFirmwareHost& host)
{
    EXPECT_TRUE(session.OpenLink(sim.SlavePath(), 115200, 0, 8, 0, FLOW_NONE));
    session.m_bPortOpen = 1;
    session.m_chosenSettings.baudRate = 115200;
    session.m_strProductName = "QM41";
    auto page = std::make_unique<CRemote_configuration>(session, host);
    page->show();
    for (QWidget* button : page->DeviceControls())
        button->setEnabled(true);
    return page;
}

}  // namespace nm::test
