#pragma once
// A main dialog on the offscreen platform wired to the module simulator.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TempFolder.h"
#include "ModuleSimulator.h"
#include "SampleModule.h"
#include "ScriptedDialogs.h"
#include "app/CMainTap.h"
#include "app/CTavrixDlg.h"
#include "config/CConfigurationDlg.h"
#include "platform/ProgramFolder.h"

namespace nm::test {

class MainDialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog = std::make_unique<CTavrixDlg>();
        dialog->show();
        nm::test::GiveSampleIdentity(sim);
        // Open loads the construct file of the simulator's product and version.
        std::filesystem::copy_file(std::filesystem::path(__FILE__).parent_path() / "../config/data/QM41_1.2.3.dvcon",
                                   constructFolder.PathOf("QM41_1.2.3.dvcon"));
        dialog->m_tab->m_pConfigPage->SetConstructFolder(constructFolder.Folder());
        // Nothing is read from or downloaded into the build's own folder.
        nm::platform::SetProgramFolder(constructFolder.Folder());
    }
    void TearDown() override
    {
        dialog->m_session.CloseLink();
        dialog.reset();
        nm::platform::SetProgramFolder("");
    }

    void SelectBox(QComboBox* box, const char* text)
    {
        const int index = box->findText(QString::fromLatin1(text));
        ASSERT_GE(index, 0) << text;
        box->setCurrentIndex(index);
    }
    // Types the simulator's path into the serial-line box and clicks Open.
    void Open(const char* baud = "9600")
    {
        dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
        SelectBox(dialog->m_comboBaudRate, baud);
        QTest::mouseClick(dialog->m_pOpenButton, Qt::LeftButton);
    }
    void ClickOpenButton() { QTest::mouseClick(dialog->m_pOpenButton, Qt::LeftButton); }

    TempFolder constructFolder;
    nm::sim::ModuleSimulator sim;
    ScriptedDialogs boxes;
    std::unique_ptr<CTavrixDlg> dialog;
};

}  // namespace nm::test
