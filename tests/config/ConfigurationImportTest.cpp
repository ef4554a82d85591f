/*
 * Tests the import of .zgb files into a module. Each test writes the file content into a temporary
 * folder, queues its path in scripted dialogs and runs ConfigurationImport against a scripted
 * module, whose take callback decides which sent lines it accepts. The tests cover the checks on
 * the [Firmware] header, the question asked when the version differs, how each section's Command
 * is sent with CRLF added, and ImportErrorLog.TXT written beside the file. Round trips through
 * ConfigurationExport show that an exported file replays the same values under the same
 * construct-file name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedDialogs.h"
#include "ScriptedModuleCommands.h"
#include "TempFolder.h"
#include "config/ConfigurationExport.h"
#include "config/ConfigurationImport.h"
#include "platform/Dialogs.h"

using nm::config::ConfigurationImport;
using nm::platform::MsgAnswer;
using nm::test::ScriptedModuleCommands;
using Kind = ScriptedModuleCommands::Kind;
using Call = ScriptedModuleCommands::Call;

namespace {

// Message texts are compared exactly, so these must match the import's strings byte for byte.
constexpr char kInvalid[] = "ERROR: The configuration file is invalid.";
constexpr char kMismatch[] =
    "The configuration file does not match with the current firmware version. Would you like to continue?";

// Three sections in order 0, 1, 2; the node name in section 1 is the one the fixture's module
// refuses.
constexpr char kFile[] =
    "[Firmware]\r\n"
    "Version=QM41_1.2.3.dvcon\r\n"
    "Num_of_saves=3\r\n"
    "[0]\r\nName=Radio/Channel\r\nCommand=AT+CH=11\r\n\r\n"
    "[1]\r\nName=Node/Name\r\nCommand=AT+NODENAME=kitchen\r\n\r\n"
    "[2]\r\nName=Radio/Power\r\nCommand=AT+PW=3\r\n\r\n";

class ConfigurationImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.MakeFolder("configs");
        // The module refuses the node name.
        module.take = [](const std::string& line) { return line.rfind("AT+NODENAME", 0) != 0; };
    }

    // Each call rewrites the same file and queues its path. The long address is always passed, but
    // only remote mode sends it.
    void Import(const std::string& content, const std::string& constructFile = "QM41_1.2.3.dvcon",
                bool remote = false)
    {
        path = folder.Write("configs/radio.zgb", content);
        dialogs.QueueFile(path);
        ConfigurationImport(module, constructFile, remote, "000D6F0000ABCDEF").Run();
    }

    // Keeps only the lines sent as settings, dropping the wake-up and any reads, so tests can
    // compare just what the import wrote.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> lines;
        for (const Call& call : module.Calls())
            if (call.kind == Kind::Send || call.kind == Kind::SendRemote)
                lines.push_back(call.command);
        return lines;
    }

    std::string LogPath() const { return folder.PathOf("configs/ImportErrorLog.TXT"); }

    nm::test::TempFolder folder;
    nm::test::ScriptedDialogs dialogs;
    ScriptedModuleCommands module;
    std::string path;
};

TEST_F(ConfigurationImportTest, SendsEveryCommandAndLogsTheRefusedOneBesideTheFile)
{
    Import(kFile);

    // Every section is sent in file order with CRLF added, the refused one included; a refusal
    // does not stop the lines after it.
    const std::vector<Call> expected = {
        {Kind::WakeUp, "", 0, ""},
        {Kind::Send, "AT+CH=11\r\n", 2, ""},
        {Kind::Send, "AT+NODENAME=kitchen\r\n", 2, ""},
        {Kind::Send, "AT+PW=3\r\n", 2, ""},
    };
    EXPECT_EQ(module.Calls(), expected);
    // A log entry is the Name line, the command as sent without CRLF, and an empty line.
    EXPECT_EQ(folder.Read("configs/ImportErrorLog.TXT"), "Node/Name\r\nAT+NODENAME=kitchen\r\n\r\n");
    EXPECT_EQ(dialogs.Opened(), std::vector<std::string>{LogPath()});
    EXPECT_TRUE(dialogs.Texts().empty());

    ASSERT_EQ(dialogs.FileDialogs().size(), 1u);
    const nm::platform::FileDialogRequest request = dialogs.FileDialogs()[0];
    // An open dialog, with the same filter as the export but no default extension or initial name.
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.filter, "zgb Files(*.zgb)|*.zgb|All Files(*.*)|*.*|");
    EXPECT_EQ(request.defaultExt, "");
    EXPECT_EQ(request.initialName, "");
}

TEST_F(ConfigurationImportTest, RemoteModeSendsThroughTheRemoteCommand)
{
    Import(kFile, "QM41_1.2.3.dvcon", true);

    const std::vector<Call> expected = {
        {Kind::WakeUp, "", 0, ""},
        {Kind::SendRemote, "AT+CH=11\r\n", 15, "000D6F0000ABCDEF"},
        {Kind::SendRemote, "AT+NODENAME=kitchen\r\n", 15, "000D6F0000ABCDEF"},
        {Kind::SendRemote, "AT+PW=3\r\n", 15, "000D6F0000ABCDEF"},
    };
    EXPECT_EQ(module.Calls(), expected);
    EXPECT_EQ(folder.Read("configs/ImportErrorLog.TXT"), "Node/Name\r\nAT+NODENAME=kitchen\r\n\r\n");
}

TEST_F(ConfigurationImportTest, AnInvalidFileIsRefusedWithNothingSent)
{
    // In order: an empty file, a wrong section name, an empty version, a missing count, an empty
    // count, a count in words, a count with a trailing letter, a negative count, a count one above
    // the limit, and a count too large for an integer.
    const char* files[] = {
        "",
        "[Other]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=1\r\n",
        "[Firmware]\r\nVersion=\r\nNum_of_saves=1\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=two\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=2x\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=-1\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=1001\r\n",
        "[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=99999999999999999999\r\n",
        // Refused before the version question is asked.
        "[Firmware]\r\nVersion=QM41_9.9.9.dvcon\r\nNum_of_saves=x\r\n",
    };
    // Dialogs are reset on each pass so that every file is judged on its own message list; the
    // file itself is rewritten by Import.
    for (const char* content : files) {
        dialogs.Reset();
        Import(content);
        EXPECT_TRUE(module.Calls().empty()) << content;
        EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{kInvalid}) << content;
        // A refused file creates no log, and the module is not even woken.
        EXPECT_FALSE(std::filesystem::exists(LogPath())) << content;
    }
}

// SaveCount takes an optional string: leading zeros are accepted, 1000 is the largest count
// allowed, a sign is refused, and a missing key gives no count.
TEST(ConfigurationImportCount, NumOfSavesIsAPlainDecimalUpToTheSettingsTable)
{
    EXPECT_EQ(ConfigurationImport::SaveCount("0"), 0);
    EXPECT_EQ(ConfigurationImport::SaveCount("007"), 7);
    EXPECT_EQ(ConfigurationImport::SaveCount("1000"), 1000);
    EXPECT_EQ(ConfigurationImport::SaveCount("1001"), std::nullopt);
    EXPECT_EQ(ConfigurationImport::SaveCount("+5"), std::nullopt);
    EXPECT_EQ(ConfigurationImport::SaveCount(std::nullopt), std::nullopt);
}

TEST_F(ConfigurationImportTest, AnotherVersionAsksFirst)
{
    // Answering No stops the import before the module is woken.
    dialogs.QueueAnswer(MsgAnswer::No);
    Import(kFile, "QM41_2.0.0.dvcon");
    EXPECT_TRUE(module.Calls().empty());
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, kMismatch);
    EXPECT_EQ(dialogs.Boxes()[0].buttons, nm::platform::MsgButtons::YesNo);
    EXPECT_EQ(dialogs.Boxes()[0].icon, nm::platform::MsgIcon::Question);
    EXPECT_EQ(dialogs.Boxes()[0].caption, nm::platform::ApplicationName());

    dialogs.Reset();
    dialogs.QueueAnswer(MsgAnswer::Yes);
    // The version compare is case sensitive, so "qm41" differs from the file's "QM41" and the
    // question appears; answering Yes sends all three lines.
    Import(kFile, "qm41_1.2.3.dvcon");  // letter case counts
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{kMismatch});
    EXPECT_EQ(Sent(), (std::vector<std::string>{"AT+CH=11\r\n", "AT+NODENAME=kitchen\r\n", "AT+PW=3\r\n"}));
}

TEST_F(ConfigurationImportTest, NoSectionsWakesTheModuleOnlyAndSaysNothing)
{
    // A count of 0 still wakes the module, but it writes no log and shows no message.
    Import("[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=0\r\n");
    EXPECT_EQ(module.Calls(), (std::vector<Call>{{Kind::WakeUp, "", 0, ""}}));
    EXPECT_TRUE(dialogs.Texts().empty());
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(ConfigurationImportTest, CommandsGoWholeAndControlBytesNeverGoOut)
{
    // The command is "AT+NODEDESC=" (12 characters) plus 100 'd's, 112 in all, and it goes out in
    // one piece even though section 0 has no Name. Section 1 holds an ESC byte, so it is logged
    // without being sent. Section 3 loses its quotes but keeps its trailing blanks, and it is then
    // refused because it is a node name line.
    const std::string longCommand = "AT+NODEDESC=" + std::string(100, 'd');
    Import("[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=4\r\n"
           "[0]\r\nCommand=" + longCommand + "\r\n"
           "[1]\r\nName=Radio/Channel\r\nCommand=AT+CH=1\x1b" "AT&F\r\n"
           // Section 2 is missing: nothing goes out in its place.
           "[3]\r\nName=Node/Name\r\nCommand=\"AT+NODENAME=a  \"\r\n");

    // Only the long command and the unquoted node name reach the module.
    EXPECT_EQ(Sent(), (std::vector<std::string>{longCommand + "\r\n", "AT+NODENAME=a  \r\n"}));
    // A section with no Name is logged by its number, as "[2]"; the ESC byte is written into the
    // log as it stands.
    EXPECT_EQ(folder.Read("configs/ImportErrorLog.TXT"),
              "Radio/Channel\r\nAT+CH=1\x1b" "AT&F\r\n\r\n"
              "[2]\r\n\r\n\r\n"
              "Node/Name\r\nAT+NODENAME=a  \r\n\r\n");
}

// Each of them would otherwise cost the module's time-out with the window
// blocked: a file announcing the whole table with one section in it is done
// at once.
TEST_F(ConfigurationImportTest, MissingSectionsAndEmptyCommandsSendNothingAndAreListed)
{
    // The file announces 1000 sections but holds 3; section 1 has an empty Command and section 2
    // has none.
    Import("[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=1000\r\n"
           "[0]\r\nName=Radio/Channel\r\nCommand=AT+CH=11\r\n"
           "[1]\r\nName=Node/Name\r\nCommand=\r\n"
           "[2]\r\nName=Radio/Power\r\n");

    EXPECT_EQ(Sent(), std::vector<std::string>{"AT+CH=11\r\n"});
    // Sections 1 and 2 are logged under their names with empty command lines. The 997 missing
    // sections, 3 to 999, are each logged as "[e]", and none of them sends anything.
    std::string log = "Node/Name\r\n\r\n\r\nRadio/Power\r\n\r\n\r\n";
    for (int e = 3; e < 1000; ++e)
        log += "[" + std::to_string(e) + "]\r\n\r\n\r\n";
    EXPECT_EQ(folder.Read("configs/ImportErrorLog.TXT"), log);
    EXPECT_EQ(dialogs.Opened(), std::vector<std::string>{LogPath()});
    EXPECT_TRUE(dialogs.Texts().empty());
}

// Whatever the page's construct-file name holds, an export of it imports
// without the version question and with every section intact.
TEST_F(ConfigurationImportTest, AnExportReadsBackAsTheVersionItWasMadeFor)
{
    // One setting read as "11" and a module that accepts everything, so any text or extra line
    // would come from the construct-file name.
    std::vector<CSettingEntry> settings(1);
    settings[0].m_szCategory = "Radio";
    settings[0].m_szName = "Channel";
    settings[0].m_szCommand = "AT+CH\r\n";
    module.answer = [](const std::string&) { return std::string("11"); };
    module.take = [](const std::string&) { return true; };
    const std::string names[] = {
        "QM41_1.2.3.dvcon",
        " QR62_v2.10.dvcon",                  // a product answer beginning with a blank
        "QR62_v2.10 .dvcon ",                 // blanks at the end
        "\"QM41_1.0.dvcon\"",                 // quotes a reader would drop
        "'Q_1'",
        "ERROR_1.2.3.dvcon",                  // a product query that failed
        "QM41_.dvcon",                        // an empty version
        "QM41_1.2\n.dvcon",                   // a line break would end the line early
        "QM41_1\r\nNum_of_saves=0\r\n.dvcon",  // or add a key of its own
        "\tQM41_1.2.3.dvcon\x01",
    };
    // Each pass exports and then imports under the same name. No message text means neither the
    // version question nor the invalid-file error appeared.
    for (const std::string& name : names) {
        dialogs.Reset();
        // Calls add up across passes, so only the lines sent after this mark belong to this pass.
        const size_t sentBefore = Sent().size();
        const std::string exported = folder.PathOf("configs/round.zgb");
        dialogs.QueueFile(exported);
        nm::config::ConfigurationExport(module, settings, name, false, "").Run();
        dialogs.QueueFile(exported);
        ConfigurationImport(module, name, false, "").Run();
        EXPECT_TRUE(dialogs.Texts().empty()) << name;
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(sentBefore), sent.end()),
                  std::vector<std::string>{"AT+CH=11\r\n"})
            << name;
    }
}

TEST_F(ConfigurationImportTest, AFileThatCannotBeReadIsReported)
{
    // The file does not exist, so the read error quotes the path and the system's error text, and
    // the module is never woken.
    dialogs.QueueFile(folder.PathOf("configs/missing.zgb"));
    ConfigurationImport(module, "QM41_1.2.3.dvcon", false, "").Run();
    EXPECT_TRUE(module.Calls().empty());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"ERROR: Could not read the file \"" +
                                                        folder.PathOf("configs/missing.zgb") +
                                                        "\": No such file or directory."});
}

TEST_F(ConfigurationImportTest, AnExportedFileReplaysTheValuesItWasReadWith)
{
    std::vector<CSettingEntry> settings(2);
    settings[0].m_szCategory = "Radio";
    settings[0].m_szName = "Channel";
    settings[0].m_szCommand = "AT+CH\r\n";
    settings[1].m_szCategory = "Node";
    settings[1].m_szName = "Name";
    settings[1].m_szCommand = "AT+NODENAME\r\n";
    // " my node " has blanks at both ends; the import must send them back exactly as they were
    // read.
    module.answer = [](const std::string& command) {
        return command == "AT+CH\r\n" ? std::string("11") : std::string(" my node ");
    };
    module.take = [](const std::string&) { return true; };
    const std::string exported = folder.PathOf("configs/round.zgb");
    dialogs.QueueFile(exported);
    // Export and import both run in remote mode with address "0001", so the values travel both
    // ways through the remote calls.
    nm::config::ConfigurationExport(module, settings, "QM41_1.2.3.dvcon", true, "0001").Run();

    dialogs.QueueFile(exported);
    ConfigurationImport(module, "QM41_1.2.3.dvcon", true, "0001").Run();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"AT+CH=11\r\n", "AT+NODENAME= my node \r\n"}));
    EXPECT_TRUE(dialogs.Texts().empty());
}

}  // namespace
