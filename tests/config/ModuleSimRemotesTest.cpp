// The remote modules module-sim offers unless told otherwise, tried the way
// a newcomer tries them: Remote Device Setting on each, with the construct
// files the build put beside the manager.
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>
#include <sstream>

#include "MainDialogFixture.h"
#include "SimOptions.h"

namespace {

// One row of a scan table, cut down to the three cells the test needs. Product and version
// together name the construct file the page is expected to load.
struct RemoteRow {
    std::string address;
    std::string product;
    std::string version;
};

// The remote rows of a scan table: type|address|short address|version|product|node name.
std::vector<RemoteRow> RemoteRows(const std::string& table)
{
    // Lines are split on newlines and then on '|'. Only lines with at least five cells whose first
    // cell does not start with '*' are kept. For example "RTR|A1|1A03|1.2.3|QM41|odd" gives
    // address A1, product QM41 and version 1.2.3. Blank lines and "OK" have fewer than five cells
    // and are dropped.
    std::vector<RemoteRow> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');)
            fields.push_back(cell);
        if (fields.size() >= 5 && !fields[0].starts_with("*"))
            rows.push_back(RemoteRow{fields[1], fields[4], fields[3]});
    }
    return rows;
}

class ModuleSimRemotes : public nm::test::MainDialogFixture {};

TEST_F(ModuleSimRemotes, EachDefaultRemoteHasItsConstructFileAndAnswersEverySetting)
{
    nm::modulesim::SimOptions options;
    nm::modulesim::ConfigureSimulator(options, sim);
    // Every .dvcon file beside the manager is copied into the fixture's construct folder,
    // overwriting any file already there. The page then loads the files the build ships, not
    // test-written ones.
    for (const auto& entry : std::filesystem::directory_iterator(NM_MANAGER_FOLDER))
        if (entry.path().extension() == ".dvcon")
            std::filesystem::copy_file(entry.path(), constructFolder.PathOf(entry.path().filename().string()),
                                       std::filesystem::copy_options::overwrite_existing);
    CConfigurationDlg* page = dialog->m_tab->m_pConfigPage;
    Open();
    ASSERT_EQ(dialog->m_session.m_bPortOpen.load(), 1);
    const std::vector<RemoteRow> remotes = RemoteRows(sim.ScanTable());
    // The default options give exactly two remotes, so the loop below checks both.
    ASSERT_EQ(remotes.size(), 2u);

    for (const RemoteRow& remote : remotes) {
        SCOPED_TRACE(remote.product);
        page->m_editRemoteAddress->setText(QString::fromStdString(remote.address));
        page->m_remoteCheck->click();
        ASSERT_EQ(dialog->m_session.m_bRemoteMode.load(), 1);
        // The expected name is product, underscore, version and ".dvcon", e.g. "QM41_1.2.3.dvcon".
        EXPECT_EQ(page->m_strConstructFile, remote.product + "_" + remote.version + ".dvcon");
        int settings = 0;
        // Selecting each child item of each category visits every setting of the remote, and the
        // counter records how many were visited.
        for (int i = 0; i < page->m_settingTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* category = page->m_settingTree->topLevelItem(i);
            for (int j = 0; j < category->childCount(); ++j, ++settings)
                page->m_settingTree->setCurrentItem(category->child(j));
        }
        EXPECT_GE(settings, 5);
        // An empty box list shows that no setting went unanswered and no construct-file download
        // was offered.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{}) << "no download offer, no unanswered setting";
        // A second click returns to the local module, so the next remote starts from local mode.
        page->m_remoteCheck->click();
    }
}

}  // namespace
