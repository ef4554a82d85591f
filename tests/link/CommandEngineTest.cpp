// The command exchange against the module simulator over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>

#include "ModuleSimulator.h"
#include "PtyPair.h"
#include "ScriptedDialogs.h"
#include "link/CSerialLink.h"
#include "link/CommandEngine.h"

using nm::link::SendVerdict;
using nm::sim::ModuleSimulator;
using nm::sim::Reply;


namespace {

// Each test gets a fresh simulator and a link opened on its slave side at 115200 baud, 8 data
// bits, no parity, no flow control. The engine reads portOpen to decide whether to send at all. It
// leaves the text of the last exchange in reply.
class CommandEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Echo is off unless a test turns it on, so replies come back without the command in front
        // of them.
        sim.SetEcho(false);
        ASSERT_TRUE(link.Open(sim.SlavePath(), 115200, 0, 8, 0, FLOW_NONE));
        // The flag is raised only once the open has succeeded; tests that lower it show that the
        // engine then sends nothing.
        portOpen = 1;
    }
    void TearDown() override { link.Close(); }

    ModuleSimulator sim;
    CSerialLink link;
    std::string reply;
    std::atomic<int> portOpen{0};
    // Declared after link, reply and portOpen because members are built in declaration order, and
    // the channel is built from those three.
    nm::link::CommandChannel channel{link, reply, portOpen};
    // Records any message boxes; the tests expect none, since the caller shows what a verdict
    // calls for.
    nm::test::ScriptedDialogs dialogs;
};

TEST_F(CommandEngineTest, LocalAndRemoteCommandsGoOutExactly)
{
    sim.SetRegister("PRODUCTNAME", "QM41");
    sim.AddRemote("0001");
    // A local query gives only the value line. The remote send goes out framed as
    // AT+RC=<address>,<command>.
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+PRODUCTNAME\r\n", 2), "QM41");
    EXPECT_EQ(nm::link::SendRemoteCommand(channel, "ATZ\r\n", 2, "0001"), SendVerdict::Ok);
    // The simulator saw exactly the two commands, back to back, with nothing added between them.
    EXPECT_EQ(sim.Received(), "AT+PRODUCTNAME\r\nAT+RC=0001,ATZ\r\n");
}

TEST_F(CommandEngineTest, EchoedCommandStillGivesTheValue)
{
    sim.SetEcho(true);
    sim.SetRegister("UF", "1");
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+UF\r\n", 2), "1");
}

TEST_F(CommandEngineTest, RemoteQueryAndRemoteError)
{
    sim.AddRemote("000D6F0000000001");
    sim.SetRemoteRegister("000D6F0000000001", "VERSION", "2.0.1");
    EXPECT_EQ(nm::link::QueryRemoteCommand(channel, "at+version\r\n", 2, "000D6F0000000001"), "2.0.1");
    // An address the simulator does not know gets an ERROR back, and the remote query returns it
    // as its value.
    EXPECT_EQ(nm::link::QueryRemoteCommand(channel, "at+version\r\n", 2, "FFFF"), "ERROR");
}

TEST_F(CommandEngineTest, ZeroSecondTimeOutWritesAndGivesUpAtOnce)
{
    sim.SetRegister("NODETYPE", "2");
    // A time-out of zero still writes the command but takes no answer, so the query gives ERROR
    // and the send gives Failed; the check below shows both commands reached the module.
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+NODETYPE\r\n", 0), "ERROR");
    EXPECT_EQ(nm::link::SendCommand(channel, "ATZ\r\n", 0), SendVerdict::Failed);
    EXPECT_TRUE(sim.WaitForReceived("AT+NODETYPE\r\nATZ\r\n", 2000));
}

TEST_F(CommandEngineTest, SilenceTimesOutAsError)
{
    // A silent script leaves the query to run out its full one-second time-out.
    sim.Script("AT+NODENAME", Reply{.text = {}, .silent = true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+NODENAME\r\n", 1), "ERROR");
    // The lower bound shows the wait lasted the whole second and did not give up early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(CommandEngineTest, TheAnswerEndsTheWaitNotTheTimeOut)
{
    sim.SetRegister("VERSION", "1.2.3");
    // The simulator answers AT+SLOW with OK after a 200 ms delay.
    sim.Script("AT+SLOW", Reply{.text = nm::sim::OkReply(), .delayMs = 200});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+VERSION\r\n", 30), "1.2.3");
    EXPECT_EQ(nm::link::SendCommand(channel, "AT+SLOW\r\n", 30), SendVerdict::Ok);
    // Both answers were taken as they came; the bound is the time-out itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(CommandEngineTest, OnASlowLineEachReplyEndsInItsOwnExchange)
{
    // The line end after "OK" trickles in after the verdict; it must not open the next reply.
    sim.SetPacing(9600);
    // At 9600 baud pacing, the bytes of each reply arrive spread out over time.
    sim.SetRegister("VERSION", "1.2.3");
    sim.SetRegister("NODENAME", "SIM-NODE");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(nm::link::QueryCommand(channel, "AT+VERSION\r\n", 2), "1.2.3") << i;
        EXPECT_EQ(nm::link::QueryCommand(channel, "AT+NODENAME\r\n", 2), "SIM-NODE") << i;
    }
    // After ten exchanges, reply holds exactly the last value reply, with nothing left over from
    // the reply before it.
    EXPECT_EQ(reply, nm::sim::ValueReply("SIM-NODE"));
}

TEST_F(CommandEngineTest, AReplySplitOverManyChunksIsJoined)
{
    // The value comes in 12 pieces 15 ms apart, about 165 ms in all, well inside the two-second
    // time-out.
    sim.Script("AT+LONGADDR", Reply{.text = nm::sim::ValueReply("000D6F0000ABCDEF"), .chunks = 12, .chunkGapMs = 15});
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+LONGADDR\r\n", 2), "000D6F0000ABCDEF");
}

TEST_F(CommandEngineTest, AnErrorSeenBeforeOkEndsTheExchange)
{
    // "ERROR" in an earlier poll than "OK" decides; in one poll "OK" wins.
    sim.Script("AT+A", Reply{.text = "\r\nERROR\r\n" + std::string(60, ' ') + "\r\nOK\r\n", .chunks = 2, .chunkGapMs = 300});
    // The first chunk, with ERROR, arrives 300 ms before the one with OK, so ERROR decides.
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+A\r\n", 2), "ERROR");
    sim.Script("AT+B", Reply{.text = "\r\nERROR\r\nOK\r\n"});
    // Here ERROR and OK arrive together, and OK gives the send its Ok.
    EXPECT_EQ(nm::link::SendCommand(channel, "AT+B\r\n", 2), SendVerdict::Ok);
}

TEST_F(CommandEngineTest, BytesBeforeTheCommandNeverCount)
{
    // A stale OK is already waiting before any command is sent.
    sim.Send("\r\nOK\r\n");
    // Waiting until all 6 stale bytes are in the ring makes sure they are there before the command
    // goes out.
    ASSERT_TRUE(nm::test::WaitUntil([&] { return link.m_rxRing.GetCount() == 6; }));
    sim.Script("ATZ", Reply{.text = {}, .silent = true});
    // ATZ gets no answer, so Failed shows that the stale OK was not taken as the reply.
    EXPECT_EQ(nm::link::SendCommand(channel, "ATZ\r\n", 1), SendVerdict::Failed);
}

TEST_F(CommandEngineTest, BytesLeftWithTheDriverBehindAFullRingNeverCount)
{
    // More than the ring holds arrived unread; the rest waits in the driver.
    std::string stale;
    // At least twice what the ring holds, so part of the stale text has to stay behind in the
    // driver.
    while (stale.size() < 2 * CReceiveRing::RX_RING_SIZE)
        stale += "\r\nERROR\r\n";
    size_t done = 0;
    ASSERT_TRUE(nm::test::WaitUntil([&] {
        // A full driver makes write return -1; clamping it to 0 keeps done from going back, and
        // WaitUntil tries again.
        const ssize_t n = ::write(sim.MasterFd(), stale.data() + done, stale.size() - done);
        done += static_cast<size_t>(std::max<ssize_t>(n, 0));
        return done == stale.size();
    })) << "the ring and the driver hold less than this test expects";
    // A count of RX_RING_SIZE - 1 is the ring when full.
    ASSERT_TRUE(nm::test::WaitUntil([&] { return link.m_rxRing.GetCount() == CReceiveRing::RX_RING_SIZE - 1; }));
    EXPECT_EQ(nm::link::SendCommand(channel, "ATZ\r\n", 2), SendVerdict::Ok);
    // The reply is exactly the OK reply: no stale ERROR from the ring or from the driver got into
    // it.
    EXPECT_TRUE(reply == nm::sim::OkReply()) << "a reply of " << reply.size() << " bytes";
}

TEST_F(CommandEngineTest, BootloaderTextsForLocalQueriesOnly)
{
    // Thirty C's in a row count as START for a local query.
    sim.Script("AT+X", Reply{.text = "\r\nCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"});
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+X\r\n", 2), "START");
    sim.Script("AT+Y", Reply{.text = "\r\nENTER bootloader\r\n"});
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+Y\r\n", 2), "ENTER");
    // Asking a second time gives ENTER again, so the first verdict leaves nothing behind that
    // changes the next.
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+Y\r\n", 2), "ENTER");
    sim.AddRemote("0002");
    sim.ScriptRemote("0002", "AT+Y", Reply{.text = "\r\nENTER\r\n"});
    // For a remote query ENTER is not a verdict, so the wait runs out after one second and gives
    // ERROR.
    EXPECT_EQ(nm::link::QueryRemoteCommand(channel, "AT+Y\r\n", 1, "0002"), "ERROR") << "waits on to its time-out";
}

TEST_F(CommandEngineTest, AFullReplyRunsToItsOwnOkLine)
{
    const std::string table = "\r\n* |000D6F0000ABCDEF|0000|1.2.3|QM41|local\r\n"
                              "R |000D6F0000000001|1A2B|1.0|QM41|BOOK shelf\r\n";
    // times = 1 limits this script to one use, so the next script can answer the same command with
    // ERROR.
    sim.Script("at+ds", Reply{.text = table + "\r\nOK\r\n", .chunks = 6, .chunkGapMs = 20, .times = 1});
    // A full reply is returned whole, its closing OK line included.
    EXPECT_EQ(nm::link::QueryFullReply(channel, "at+ds\r\n", 2), table + "\r\nOK\r\n");
    sim.Script("at+ds", Reply{.text = "\r\nERROR\r\n"});
    EXPECT_EQ(nm::link::QueryFullReply(channel, "at+ds\r\n", 2), "ERROR");
}

TEST_F(CommandEngineTest, AFullReplyArrivingByteByByteEndsOnlyWithItsOkLine)
{
    // The first line begins with OK but goes on as OKAY; sent byte by byte, the exchange must not
    // end on the early "\r\nOK".
    const std::string table = "\r\nOKAY|000D6F0000000001|1A2B|1.0|QM41|n\r\n\r\nOK\r\n";
    sim.Script("at+ds", Reply{.text = table, .chunks = static_cast<int>(table.size())});
    EXPECT_EQ(nm::link::QueryFullReply(channel, "at+ds\r\n", 5), table);
}

TEST_F(CommandEngineTest, AFullReplyWithoutTimeOrPort)
{
    // A zero time-out gives ERROR, yet the command is still written, as the next check shows.
    EXPECT_EQ(nm::link::QueryFullReply(channel, "at+ds\r\n", 0), "ERROR");
    EXPECT_TRUE(sim.WaitForReceived("at+ds\r\n", 2000));
    portOpen = 0;
    sim.ClearReceived();
    // With the port flagged closed, a full reply also gives ERROR and shows no message.
    EXPECT_EQ(nm::link::QueryFullReply(channel, "at+ds\r\n", 1), "ERROR");
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CommandEngineTest, WithThePortClosedNothingIsSentOrShown)
{
    portOpen = 0;
    // With the port closed, queries give an empty string, not ERROR, and sends give PortNotOpen.
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+VERSION\r\n", 1), "");
    EXPECT_EQ(nm::link::QueryRemoteCommand(channel, "AT+VERSION\r\n", 1, "0001"), "");
    EXPECT_EQ(nm::link::SendCommand(channel, "ATZ\r\n", 1), SendVerdict::PortNotOpen);
    EXPECT_EQ(nm::link::SendRemoteCommand(channel, "ATZ\r\n", 1, "0001"), SendVerdict::PortNotOpen);
    EXPECT_TRUE(dialogs.Boxes().empty()) << "the caller shows what the verdict calls for";
    // An exchange once the port is open again: nothing went out before it.
    portOpen = 1;
    sim.SetRegister("VERSION", "1.2.3");
    EXPECT_EQ(nm::link::QueryCommand(channel, "AT+VERSION\r\n", 2), "1.2.3");
    // Only the command sent after reopening reached the module.
    EXPECT_EQ(sim.Received(), "AT+VERSION\r\n");
}

}  // namespace
