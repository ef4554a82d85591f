/*
 * Tests that settings read from a module are written to a .zgb file, and that the settings which
 * failed are logged in a file beside it. A scripted module answers each read, and scripted dialogs
 * supply the save path and record message boxes and opened files. A temporary folder holds both
 * outputs. Each test builds one ConfigurationExport from the fixture's settings and calls Run
 * once. Wait-cursor hooks keep a nesting count, so the module's answer callback can check that
 * every module call happens while the cursor is shown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedDialogs.h"
#include "ScriptedModuleCommands.h"
#include "TempFolder.h"
#include "config/ConfigurationExport.h"
#include "platform/Dialogs.h"
#include "platform/WaitCursor.h"

using nm::config::ConfigurationExport;
using nm::test::ScriptedModuleCommands;
using Kind = ScriptedModuleCommands::Kind;
using Call = ScriptedModuleCommands::Call;

namespace {

// Fills only the four fields the export reads; every other field keeps the value CSettingEntry's
// default constructor gives it.
CSettingEntry Setting(std::string category, std::string name, int type, std::string command)
{
    CSettingEntry e;
    e.m_szCategory = std::move(category);
    e.m_szName = std::move(name);
    e.m_nType = type;
    e.m_szCommand = std::move(command);
    return e;
}

// A global, because the wait-cursor hooks are plain callables installed for the whole process; a
// value above zero means at least one wait cursor is up.
std::atomic<int> g_waitDepth{0};

class ConfigurationExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The show hook adds one and the hide hook takes one off; TearDown installs empty hooks so
        // that later tests leave this counter alone.
        nm::platform::CWaitCursor::SetHooks({[] { ++g_waitDepth; }, [] { --g_waitDepth; }});
        folder.MakeFolder("configs");
        path = folder.PathOf("configs/radio.zgb");
        // The flag is ANDed, so one call made with the count at zero keeps it false for the rest
        // of the test; only channel and node name get real answers, so Power fails and lands in
        // the log.
        module.answer = [this](const std::string& command) {
            cursorShownAtEveryCall = cursorShownAtEveryCall && g_waitDepth > 0;
            if (command == "AT+CH\r\n")
                return std::string("11");
            if (command == "AT+NODENAME\r\n")
                return std::string("kitchen");
            return std::string("ERROR");
        };
    }
    void TearDown() override { nm::platform::CWaitCursor::SetHooks({}); }

    // The path is queued before Run because Run asks the file dialog first; with nothing queued
    // there would be no path to export to.
    void Export(bool remote = false, const std::string& address = "")
    {
        dialogs.QueueFile(path);
        ConfigurationExport(module, settings, "QM41_1.2.3.dvcon", remote, address).Run();
    }

    nm::test::TempFolder folder;
    nm::test::ScriptedDialogs dialogs;
    ScriptedModuleCommands module;
    std::string path;
    bool cursorShownAtEveryCall = true;
    // The second setting does not answer; the read-only one is never asked.
    std::vector<CSettingEntry> settings = {
        Setting("Radio", "Channel", SETTING_TYPE_10, "AT+CH\r\n"),
        Setting("Radio", "Power", SETTING_TYPE_16, "AT+PW\r\n"),
        Setting("Info", "Serial", SETTING_TYPE_GET, "AT+SN\r\n"),
        Setting("Node", "Name", SETTING_TYPE_STRING, "AT+NODENAME\r\n"),
    };
};

// Num_of_saves=2 counts only the settings that were read, and sections are numbered in reading
// order with the failed Power left out. Each Command is the read command without its CRLF, then
// "=", then the answer, so "AT+CH\r\n" with "11" gives "AT+CH=11".
constexpr char kExported[] =
    "[Firmware]\r\n"
    "Version=QM41_1.2.3.dvcon\r\n"
    "Num_of_saves=2\r\n"
    "[0]\r\n"
    "Name=Radio/Channel\r\n"
    "Command=AT+CH=11\r\n"
    "\r\n"
    "[1]\r\n"
    "Name=Node/Name\r\n"
    "Command=AT+NODENAME=kitchen\r\n"
    "\r\n";

TEST_F(ConfigurationExportTest, WritesTheReadValuesAndLogsTheFailedSettingBesideTheFile)
{
    // An older, longer file leaves nothing behind.
    folder.Write("configs/radio.zgb", "[Firmware]\r\nNum_of_saves=9\r\n[8]\r\nName=old\r\n");
    // The old file holds 9 saves and section [8]; the exact comparison below shows it is
    // truncated, not overwritten in place.
    Export();

    EXPECT_EQ(folder.Read("configs/radio.zgb"), kExported);
    // The log opens with a header line and then lists each failed setting as Category/Name, one
    // per CRLF line.
    EXPECT_EQ(folder.Read("configs/ExportErrorLog.TXT"), "###Export save error###\r\nRadio/Power\r\n");
    // A log with entries is opened for the user, and no message text is shown.
    EXPECT_EQ(dialogs.Opened(), std::vector<std::string>{folder.PathOf("configs/ExportErrorLog.TXT")});
    EXPECT_TRUE(dialogs.Texts().empty());
    EXPECT_TRUE(cursorShownAtEveryCall);

    // One WakeUp, then one Query per setting in table order; the GET setting makes no call at all.
    const std::vector<Call> expected = {
        {Kind::WakeUp, "", 0, ""},
        {Kind::Query, "AT+CH\r\n", 1, ""},
        {Kind::Query, "AT+PW\r\n", 1, ""},
        {Kind::Query, "AT+NODENAME\r\n", 1, ""},
    };
    EXPECT_EQ(module.Calls(), expected);

    // A save dialog with the zgb filter and default extension, starting at "*.zgb".
    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    const nm::platform::FileDialogRequest request = dialogs.FileDialogs()[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter, "zgb Files(*.zgb)|*.zgb|All Files(*.*)|*.*|");
    EXPECT_EQ(request.defaultExt, "zgb");
    EXPECT_EQ(request.initialName, "*.zgb");
}

TEST_F(ConfigurationExportTest, RemoteModeReadsThroughTheRemoteQuery)
{
    // The file content does not change in remote mode; only the call kind changes, and each call
    // carries the long address.
    Export(true, "000D6F0000ABCDEF");

    EXPECT_EQ(folder.Read("configs/radio.zgb"), kExported);
    const std::vector<Call> expected = {
        {Kind::WakeUp, "", 0, ""},
        {Kind::QueryRemote, "AT+CH\r\n", 15, "000D6F0000ABCDEF"},
        {Kind::QueryRemote, "AT+PW\r\n", 15, "000D6F0000ABCDEF"},
        {Kind::QueryRemote, "AT+NODENAME\r\n", 15, "000D6F0000ABCDEF"},
    };
    EXPECT_EQ(module.Calls(), expected);
}

TEST_F(ConfigurationExportTest, AValueThatCannotStandOnOneLineCountsAsFailed)
{
    // A line feed hides a second command in the channel value and an ESC byte follows the power
    // value, so both fail; the empty answer for the node name is still a value and is written as
    // "AT+NODENAME=".
    module.answer = [](const std::string& command) {
        if (command == "AT+CH\r\n")
            return std::string("11\nAT&F");
        if (command == "AT+PW\r\n")
            return std::string("3\x1b");
        return std::string("");
    };
    settings[3].m_szName = "Na\tme";  // only a label: kept, its control byte blanked
    Export();

    EXPECT_EQ(folder.Read("configs/radio.zgb"),
              "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=1\r\n"
              "[0]\r\nName=Node/Na me\r\nCommand=AT+NODENAME=\r\n\r\n");
    EXPECT_EQ(folder.Read("configs/ExportErrorLog.TXT"), "###Export save error###\r\nRadio/Channel\r\nRadio/Power\r\n");
}

// Construct files come from anywhere: a read command holding a line break
// or another control byte would carry a command of its own to the module.
TEST_F(ConfigurationExportTest, AReadCommandWithAControlByteIsNeverSentAndCountsAsFailed)
{
    // Each broken command has CR, LF or ESC before its final CRLF; these are refused before
    // sending, so only the channel is queried, even though every answer would be "11".
    settings = {
        Setting("Radio", "Channel", SETTING_TYPE_10, "AT+CH\r\n"),
        Setting("Node", "Name", SETTING_TYPE_STRING, "AT+NODENAME\rAT&F\r\n"),
        Setting("Node", "Alias", SETTING_TYPE_STRING, "AT+NODENAME\nAT&F\r\n"),
        Setting("Node", "Escape", SETTING_TYPE_STRING, "AT+NODENAME\x1b\r\n"),
    };
    module.answer = [](const std::string&) { return std::string("11"); };
    Export();

    EXPECT_EQ(module.Calls(), (std::vector<Call>{{Kind::WakeUp, "", 0, ""}, {Kind::Query, "AT+CH\r\n", 1, ""}}));
    EXPECT_EQ(folder.Read("configs/radio.zgb"),
              "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=1\r\n"
              "[0]\r\nName=Radio/Channel\r\nCommand=AT+CH=11\r\n\r\n");
    EXPECT_EQ(folder.Read("configs/ExportErrorLog.TXT"),
              "###Export save error###\r\nNode/Name\r\nNode/Alias\r\nNode/Escape\r\n");
}

// Blanks at the end go inside quotes around the whole Command value, so a reader that trims values
// still gets "kitchen  " back.
TEST_F(ConfigurationExportTest, ValueWithBlanksAtItsEndIsQuotedToComeBackWhole)
{
    module.answer = [](const std::string& command) {
        return command == "AT+NODENAME\r\n" ? std::string("kitchen  ") : std::string("ERROR");
    };
    Export();
    EXPECT_NE(folder.Read("configs/radio.zgb").find("Command=\"AT+NODENAME=kitchen  \"\r\n\r\n"), std::string::npos);
}

// With nothing to read, the file still gets the header with a count of 0; no log file is created
// and nothing is opened, but the module is still woken once.
TEST_F(ConfigurationExportTest, OnlyReadOnlySettingsGiveAnEmptyExportAndNoLog)
{
    settings = {Setting("Info", "Serial", SETTING_TYPE_GET, "AT+SN\r\n")};
    Export();

    EXPECT_EQ(folder.Read("configs/radio.zgb"), "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=0\r\n");
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("configs/ExportErrorLog.TXT")));
    EXPECT_TRUE(dialogs.Opened().empty());
    EXPECT_EQ(module.Calls(), (std::vector<Call>{{Kind::WakeUp, "", 0, ""}}));
}

// std::nullopt stands for a cancelled dialog: the module is not touched and no file appears in the
// folder.
TEST_F(ConfigurationExportTest, CancelledDialogDoesNothing)
{
    dialogs.QueueFile(std::nullopt);
    ConfigurationExport(module, settings, "QM41_1.2.3.dvcon", false, "").Run();
    EXPECT_TRUE(module.Calls().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.PathOf("configs")));
}

// The file sits in a folder that does not exist, so opening it for writing fails before the module
// is woken; the message quotes the path and the system's error text.
TEST_F(ConfigurationExportTest, AFileThatCannotBeCreatedIsReportedBeforeTheModuleIsAsked)
{
    path = folder.PathOf("gone/radio.zgb");
    Export();
    EXPECT_TRUE(module.Calls().empty());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"ERROR: Could not write the file \"" + path +
                                                        "\": No such file or directory."});
}

// The first answer deletes the folder, so writing the export and writing the log both fail. Each
// failure gets its own message, the log is not opened, and the box caption is the application
// name.
TEST_F(ConfigurationExportTest, FailedWritesOfTheFileAndTheLogAreReported)
{
    // The folder goes away while the module is being read.
    module.answer = [this](const std::string& command) {
        std::filesystem::remove_all(folder.PathOf("configs"));
        return command == "AT+CH\r\n" ? std::string("11") : std::string("ERROR");
    };
    Export();

    const std::string log = folder.PathOf("configs/ExportErrorLog.TXT");
    EXPECT_EQ(dialogs.Texts(),
              (std::vector<std::string>{"ERROR: Could not write the file \"" + path + "\": No such file or directory.",
                                        "ERROR: Could not write the file \"" + log + "\": No such file or directory."}));
    EXPECT_TRUE(dialogs.Opened().empty());
    EXPECT_EQ(dialogs.Boxes()[0].caption, nm::platform::ApplicationName());
}

}  // namespace
