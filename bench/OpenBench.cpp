// The time of Open in the main dialog against a module that answers every
// command at once (the module simulator with no line time), from the click
// to the end of the bring-up, beside the pauses the bring-up itself asks
// for: 100 ms after the first line end and 200 ms before and after the
// second. What is left is the bring-up's own cost: its command exchanges,
// loading the construct file into the settings tree and the window updates.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "ModuleSimulator.h"
#include "SampleModule.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "app/CMainTap.h"
#include "app/CTavrixDlg.h"
#include "config/CConfigurationDlg.h"

using namespace std::chrono;

namespace {

constexpr double kPausesMs = 100 + 200 + 200;
constexpr int kRounds = 10;

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    nm::test::ScriptedDialogs boxes;
    nm::test::TempFolder folder;
    std::filesystem::copy_file(std::filesystem::path(NM_CONSTRUCT_SAMPLE), folder.PathOf("QM41_1.2.3.dvcon"));

    nm::sim::ModuleSimulator sim;
    nm::test::GiveSampleIdentity(sim);

    auto dialog = std::make_unique<CTavrixDlg>();
    dialog->show();
    dialog->m_tab->m_pConfigPage->SetConstructFolder(folder.Folder());
    dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
    QApplication::processEvents();

    std::vector<double> times;
    std::size_t exchanges = 0;
    for (int i = 0; i < kRounds + 1; ++i) {
        sim.ClearReceived();
        const auto start = steady_clock::now();
        dialog->OnBnClickedOpen();
        const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
        if (dialog->m_session.m_bPortOpen.load() != 1 || !boxes.Boxes().empty()) {
            std::printf("open-bench FAILED: the port did not come up (%zu message boxes)\n", boxes.Boxes().size());
            return 1;
        }
        if (i > 0)  // the first round loads fonts and warms the caches
            times.push_back(ms);
        exchanges = sim.Commands().size();
        QApplication::processEvents();
        dialog->OnBnClickedOpen();  // Close
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("open-bench: Open against an instantly answering module, %d rounds, %zu command exchanges each\n",
                kRounds, exchanges);
    std::printf("Open      median %7.1f ms  min %7.1f ms  max %7.1f ms;  the bring-up's pauses %.0f ms, "
                "the rest %5.1f ms (median)\n",
                median, times.front(), times.back(), kPausesMs, median - kPausesMs);
    dialog.reset();
    return 0;
}
