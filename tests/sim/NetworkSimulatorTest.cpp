// The simulated network behind the local module: the scan, remote modules
// with their own settings, and the ways their updates can fail, seen
// through the command engine on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>

#include "ConstructFileModule.h"
#include "ModuleSimulator.h"
#include "ScriptedDialogs.h"
#include "firmware/ScanReply.h"
#include "link/CSerialLink.h"
#include "link/CommandEngine.h"

using nm::sim::ModuleSimulator;
using RemoteModule = ModuleSimulator::RemoteModule;
using NodeKind = ModuleSimulator::NodeKind;

namespace {

constexpr const char* kRouter = "000D6F0000000001";
// Lower case on purpose: the scan table keeps the address as given, and remote lookups elsewhere
// ignore case.
constexpr const char* kSleepy = "000d6f0000000002";
constexpr const char* kEndDevice = "000D6F0000000003";

class NetworkSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetEcho(false);
        sim.SetRegister("PRODUCTNAME", "QM41");
        sim.SetRegister("LONGADDR", "000D6F0000ABCDEF");
        sim.SetRegister("VERSION", "1.2.3");
        sim.SetRegister("NODENAME", "local");
        sim.SetRegister("NODETYPE", "2");
        ASSERT_TRUE(link.Open(sim.SlavePath(), 115200, 0, 8, 0, FLOW_NONE));
        // Set only once the link is open; the channel below is given this flag.
        portOpen = 1;
    }
    void TearDown() override { link.Close(); }

    void AddThreeRemotes()
    {
        sim.AddRemote(RemoteModule{kRouter, "QM41", "1.2.3", "hall way", NodeKind::Router});
        sim.AddRemote(RemoteModule{kSleepy, "QR62", "2.0", "BOOK|shelf", NodeKind::SleepyEndDevice});
        sim.AddRemote(RemoteModule{kEndDevice, "QR41", "1.0", "desk", NodeKind::EndDevice});
    }
    std::string Scan(int seconds = 5) { return nm::link::QueryFullReply(channel, "at+ds\r\n", seconds); }
    std::string Query(const std::string& command, int seconds = 2)
    {
        return nm::link::QueryCommand(channel, command, seconds);
    }

    ModuleSimulator sim;
    CSerialLink link;
    std::string reply;
    std::atomic<int> portOpen{0};
    // Holds references to link, reply and portOpen, so it is declared after them and built once
    // they exist.
    nm::link::CommandChannel channel{link, reply, portOpen};
    nm::test::ScriptedDialogs dialogs;
};

TEST_F(NetworkSimulator, ScanListsTheLocalModuleEachRemoteAndSummaryLines)
{
    AddThreeRemotes();
    // The local module comes first, marked with '*' and short address 0000; the remotes follow in
    // the order added as 1A01, 1A02 and 1A03. A node name may hold the '|' separator.
    const std::string table = "\r\n*RTR|000D6F0000ABCDEF|0000|1.2.3|QM41|local\r\n"
                              "RTR|000D6F0000000001|1A01|1.2.3|QM41|hall way\r\n"
                              "SED|000d6f0000000002|1A02|2.0|QR62|BOOK|shelf\r\n"
                              "ED|000D6F0000000003|1A03|1.0|QR41|desk\r\n"
                              "CHD|1|\r\nCLD|2|\r\n\r\nOK\r\n";
    EXPECT_EQ(sim.ScanTable(), table);
    EXPECT_EQ(Scan(), table);
    EXPECT_EQ(nm::link::QueryFullReply(channel, "AT+DS\r\n", 5), table);
    // The parser drops the local row and the summary lines and keeps "BOOK|shelf" whole.
    EXPECT_EQ(nm::firmware::ParseScanReply(table),
              (std::vector<nm::firmware::ScanRow>{{"RTR", kRouter, "1.2.3", "QM41", "hall way"},
                                                  {"SED", kSleepy, "2.0", "QR62", "BOOK|shelf"},
                                                  {"ED", kEndDevice, "1.0", "QR41", "desk"}}));
}

TEST_F(NetworkSimulator, ScanReplyCanBeSetOrFail)
{
    AddThreeRemotes();
    const std::string own = "\r\nT|ADDR|X|1.0|M|BOOK\r\nOK\r\n";
    sim.SetScanReply(own);
    EXPECT_EQ(Scan(), own);
    // nullopt goes back to the generated table.
    sim.SetScanReply(std::nullopt);
    EXPECT_NE(Scan().find(kEndDevice), std::string::npos);

    sim.SetScanAnswer(ModuleSimulator::ScanAnswer::Error);
    // The query's result is "ERROR" while reply holds the raw text.
    EXPECT_EQ(Scan(), "ERROR");
    EXPECT_EQ(reply, "\r\nERROR\r\n");
    sim.SetScanAnswer(ModuleSimulator::ScanAnswer::Silent);
    // A silent scan only ends at the one-second timeout, with nothing received.
    EXPECT_EQ(Scan(1), "ERROR");
    EXPECT_EQ(reply, "") << "silence, not an answer";
}

TEST_F(NetworkSimulator, RemoteModuleHoldsTheSettingsOfItsOwnConstructFile)
{
    const std::string address = kEndDevice;
    sim.AddRemote(RemoteModule{address, "QR62", "2.0", "desk", NodeKind::EndDevice});
    // Set before the construct file is applied, to show that a value the setting does not allow is
    // replaced.
    sim.SetRemoteRegister(kRouter, "NODETYPE", "9");  // not a value of the setting
    const nm::sim::ConstructFileModule module(NM_SAMPLE_CONSTRUCT_FILE);
    module.DefineOnRemote(sim, address);
    module.DefineOnRemote(sim, kRouter);

    // The identity queries, framed in lower case as a local query.
    const std::string frame = "at+rc=" + address;
    EXPECT_EQ(Query(frame + ",at+productname\r\n"), "QR62");
    EXPECT_EQ(Query(frame + ",AT+LONGADDR\r\n"), address);
    EXPECT_EQ(Query(frame + ",AT+VERSION\r\n"), "2.0");
    EXPECT_EQ(sim.RemoteRegister(address, "NODETYPE"), "3") << "a register the setting allows is kept";
    EXPECT_EQ(sim.RemoteRegister(kRouter, "NODETYPE"), "1") << "one it does not allow starts at the default";

    using nm::link::QueryRemoteCommand;
    // Reduces the verdict to true for Ok only.
    const auto SendRemoteCommand = [](auto&&... args) {
        return nm::link::SendRemoteCommand(args...) == nm::link::SendVerdict::Ok;
    };
    EXPECT_EQ(QueryRemoteCommand(channel, "AT+CH\r\n", 2, address), "11");
    EXPECT_EQ(QueryRemoteCommand(channel, "AT+NKEY\r\n", 2, address), "0123456789ABCDEF0123456789ABCDEF")
        << "a network key of 32 hexadecimal digits";
    EXPECT_TRUE(SendRemoteCommand(channel, "AT+CH=15\r\n", 2, address));
    // The construct file's rule refuses channel 27 but takes 15.
    EXPECT_FALSE(SendRemoteCommand(channel, "AT+CH=27\r\n", 2, address));
    EXPECT_FALSE(SendRemoteCommand(channel, "AT+PRODUCTNAME=QM41\r\n", 2, address)) << "read-only";
    EXPECT_EQ(sim.RemoteRegister(address, "CH"), "15");
    EXPECT_EQ(sim.RemoteRegister(kRouter, "CH"), "11");
    EXPECT_EQ(sim.Register("CH"), "") << "the local module holds none of it";

    // The factory reset puts CH back to 11 and leaves the read-only product name alone.
    EXPECT_TRUE(SendRemoteCommand(channel, "AT&f\r\n", 3, address));
    EXPECT_EQ(sim.RemoteRegister(address, "CH"), "11");
    EXPECT_EQ(sim.RemoteRegister(address, "PRODUCTNAME"), "QR62");
    // Reboots are counted per remote; the router, not addressed, has none.
    EXPECT_TRUE(SendRemoteCommand(channel, "ATZ\r\n", 15, address));
    EXPECT_EQ(sim.RemoteReboots(address), 1);
    EXPECT_EQ(sim.RemoteReboots(kRouter), 0);
    // The frame is logged as sent, in lower case and without its line end.
    EXPECT_EQ(sim.Commands().front(), frame + ",at+productname");
}

TEST_F(NetworkSimulator, UnreachableRemoteAnswersErrorOrNothing)
{
    AddThreeRemotes();
    sim.SetRemoteAnswer(kRouter, ModuleSimulator::RemoteAnswer::Error);
    sim.SetRemoteAnswer(kSleepy, ModuleSimulator::RemoteAnswer::Silent);
    const std::string error = "\r\nERROR\r\n";
    for (const std::string& command :
         {"at+rc=" + std::string(kRouter) + ",at+productname\r\n", "AT+BOOTLOAD=1," + std::string(kRouter) + "\r\n",
          "AT+BOOTLOAD=2," + std::string(kRouter) + "\r\n"}) {
        // An Error remote refuses frames and both kinds of bootload alike.
        EXPECT_EQ(Query(command), "ERROR") << command;
        EXPECT_EQ(reply, error) << command;
    }
    for (const std::string& command :
         {"AT+RC=" + std::string(kSleepy) + ",AT+VERSION\r\n", "AT+BOOTLOAD=1," + std::string(kSleepy) + "\r\n"}) {
        // A silent remote leaves the query to time out after one second with nothing received.
        EXPECT_EQ(Query(command, 1), "ERROR") << command;
        EXPECT_EQ(reply, "") << command;
    }
    EXPECT_EQ(Query("at+rc=" + std::string(kEndDevice) + ",at+productname\r\n"), "QR41");
    EXPECT_NE(Scan().find(kSleepy), std::string::npos) << "the network still lists them";
}

TEST_F(NetworkSimulator, UpdateRequestOfARemoteThatDoesNotStart)
{
    AddThreeRemotes();
    // The start setting affects only update requests; the router still answers commands below.
    sim.SetRemoteStart(kRouter, ModuleSimulator::RemoteStart::Error);
    sim.SetRemoteStart(kSleepy, ModuleSimulator::RemoteStart::Silent);
    EXPECT_EQ(Query("AT+BOOTLOAD=1," + std::string(kRouter) + "\r\n"), "ERROR");
    EXPECT_EQ(reply, "\r\nERROR\r\n");
    EXPECT_EQ(Query("AT+BOOTLOAD=2," + std::string(kSleepy) + "\r\n", 1), "ERROR");
    EXPECT_EQ(reply, "");
    EXPECT_EQ(Query("AT+RC=" + std::string(kRouter) + ",AT+VERSION\r\n"), "1.2.3") << "it still answers commands";
    sim.SetCloneDurationMs(100);
    // A remote with no start fault begins its clone, which the query reports as START.
    EXPECT_EQ(Query("AT+BOOTLOAD=2," + std::string(kEndDevice) + "\r\n"), "START");
}

}  // namespace
