/*
 * Tests ModuleSimulator end to end through a CSerialLink opened on the simulator's pseudo-terminal
 * at 9600, reading its answers from the link's receive ring. Covered: echo, split lines, remote
 * frames, held and chunked scripted answers, the bootloader menu and run choice, rate mismatch,
 * XMODEM uploads with faults, remote update and clone, vanishing and pacing. ReadUntil gathers
 * bytes into pending until a needle or deadline and hands all of them back. ExchangeThenMarker
 * follows the bytes with ATR1 so that a missing or extra answer shows. ReadByte takes single bytes
 * and leaves the rest in the ring.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ModuleSimulator.h"
#include "link/CSerialLink.h"

using nm::sim::ErrorReply;
using nm::sim::ModuleSimulator;
using nm::sim::OkReply;
using nm::sim::Reply;
using nm::sim::ValueReply;
using Clock = std::chrono::steady_clock;

namespace {

// Upper bound for every wait; only a failing test waits this long.
constexpr int kWaitMs = 5000;

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.SetRegister("PRODUCTNAME", "QM41");
        sim.SetRegister("NODETYPE", "2");
        sim.SetRegister("NODENAME", "SIM-NODE");
        ASSERT_TRUE(Open(9600));
    }

    bool Open(uint32_t baud) { return link.Open(sim.SlavePath(), baud, 0, 8, 0, FLOW_NONE); }

    void Write(const std::string& bytes) { ASSERT_EQ(link.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size())); }

    // Everything received until it holds needle (or the deadline passes).
    std::string ReadUntil(const std::string& needle, int timeoutMs = kWaitMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // Stops as soon as the needle is anywhere in pending, so bytes that came in the same batch
        // after it are returned too.
        while (pending.find(needle) == std::string::npos && Clock::now() < deadline) {
            pending += link.m_rxRing.TakeAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string text;
        // Swapping empties pending, so nothing carries over to the next call.
        text.swap(pending);
        return text;
    }

    // What bytes bring, with the answer to a following "ATR1" as the end
    // marker, so that an answer that should not come cannot hide.
    std::string ExchangeThenMarker(const std::string& bytes)
    {
        Write(bytes);
        Write("ATR1\r");
        // With echo on, the simulator sends the ATR1 line back before its OK.
        const std::string marker = (sim.Echo() ? "ATR1\r" : "") + OkReply();
        std::string text = ReadUntil(marker);
        EXPECT_GE(text.size(), marker.size());
        // min keeps a short, timed-out read from underflowing; EXPECT_GE above reports that case.
        return text.substr(0, text.size() - std::min(text.size(), marker.size()));
    }

    // Reads one whole menu.
    std::string ReadMenu() { return ReadUntil(kMenuEnd); }
    // The menu's last line and its prompt: ReadMenu stops there.
    static constexpr const char* kMenuEnd = "BL > 3. ebl info\r\nBL > ";

    // Returns the byte as 0..255 or -1 on timeout, taking only one byte so that the next stays in
    // the ring.
    int ReadByte(int timeoutMs = kWaitMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned char byte = 0;
        while (Clock::now() < deadline) {
            if (link.m_rxRing.GetByte(byte))
                return byte;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    ModuleSimulator sim;
    CSerialLink link;
    std::string pending;
};

TEST_F(SimulatorTest, QueryIsEchoedUntilEchoIsSwitchedOff)
{
    EXPECT_TRUE(sim.Echo());
    // A plain AT, the first thing a user types into a terminal, answers OK.
    Write("AT\r\n");
    // With echo on, the LF after the CR is echoed only after the OK.
    EXPECT_EQ(ReadUntil("OK\r\n\n"), "AT\r" + OkReply() + "\n");
    Write("AT+PRODUCTNAME\r\n");
    // The line end's LF arrives after the CR has already started the answer.
    EXPECT_EQ(ReadUntil("OK\r\n\n"), "AT+PRODUCTNAME\r" + ValueReply("QM41") + "\n");

    Write("ATE0\r\n");
    EXPECT_EQ(ReadUntil("OK\r\n"), "ATE0\r" + OkReply());
    EXPECT_FALSE(sim.Echo());
    Write("at+productname\r\n");
    EXPECT_EQ(ReadUntil("OK\r\n"), ValueReply("QM41"));
    Write("AT+NODENAME=SIM-1\r\n");
    EXPECT_EQ(ReadUntil("OK\r\n"), OkReply());
    EXPECT_EQ(sim.Register("NodeName"), "SIM-1");
    // Commands keeps each line as typed, letter case included, without its line end.
    EXPECT_EQ(sim.Commands(),
              (std::vector<std::string>{"AT", "AT+PRODUCTNAME", "ATE0", "at+productname", "AT+NODENAME=SIM-1"}));
}

TEST_F(SimulatorTest, LinesMayBeSplitAndEmptyLinesGetNoAnswer)
{
    sim.SetEcho(false);
    Write("AT+NODE");
    // Waiting until the simulator has taken in the first part makes the rest a separate arrival.
    ASSERT_TRUE(sim.WaitForReceived("AT+NODE", kWaitMs));
    Write("TYPE\r");
    EXPECT_EQ(ReadUntil("OK\r\n"), ValueReply("2"));
    // The empty lines bring nothing before the marker, and the list below shows that they are not
    // recorded as commands.
    EXPECT_EQ(ExchangeThenMarker("\n\r\n\r"), "");
    Write("+++");
    EXPECT_EQ(ReadUntil("OK\r\n"), OkReply());
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"AT+NODETYPE", "ATR1", "+++"}));
}

TEST_F(SimulatorTest, RemoteFramesReachTheirModule)
{
    sim.SetEcho(false);
    sim.AddRemote("000D6F0000000001");
    sim.SetRemoteRegister("000D6F0000000001", "PRODUCTNAME", "QR62");
    // A scripted ERROR tells this remote's answer apart from the default OK.
    sim.ScriptRemote("000D6F0000000001", "ATZ", Reply{ErrorReply()});
    // Cases: upper and lower case frames, the scripted reply, an unknown command, an address with
    // no module, a frame without a command and a write.
    const struct {
        const char* frame;
        std::string reply;
    } cases[] = {
        {"AT+RC=000D6F0000000001,AT+PRODUCTNAME\r\n", ValueReply("QR62")},
        {"at+rc=000d6f0000000001,at+productname\r\n", ValueReply("QR62")},
        {"AT+RC=000D6F0000000001,ATZ\r\n", ErrorReply()},
        {"AT+RC=000D6F0000000001,AT+NOSUCH\r\n", ErrorReply()},
        {"AT+RC=000D6F0000000002,ATZ\r\n", ErrorReply()},
        {"AT+RC=000D6F0000000001\r\n", ErrorReply()},
        {"AT+RC=000D6F0000000001,AT+PRODUCTNAME=QV62\r\n", OkReply()},
    };
    for (const auto& c : cases) {
        Write(c.frame);
        // Comparing the whole read to the reply proves that nothing came before it.
        EXPECT_EQ(ReadUntil(c.reply), c.reply) << c.frame;
    }
    EXPECT_EQ(sim.RemoteRegister("000d6f0000000001", "productname"), "QV62");
    EXPECT_EQ(sim.Register("PRODUCTNAME"), "QM41");  // the local module is untouched
}

// A held answer neither stops the module from taking the next command nor
// lets that command's answer overtake it. The hold is far longer than any
// wait here, so that no timing of a busy machine can end it early.
TEST_F(SimulatorTest, KeepsReceivingWhileAnAnswerIsHeld)
{
    sim.SetEcho(false);
    // A hold of 600000 ms, ten minutes, that the test never outlasts.
    sim.Script("AT+NODETYPE", Reply{ValueReply("4"), false, 600000, 1, 5, 1});
    Write("AT+NODETYPE\r\n");
    Write("ATR1\r\n");
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (sim.Commands().size() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"AT+NODETYPE", "ATR1"}));
    // An empty ring proves that no byte of either answer has come.
    EXPECT_EQ(link.m_rxRing.GetCount(), 0) << "ATR1's OK waits behind the held answer";
}

TEST_F(SimulatorTest, DelayedChunkedScriptKeepsItsTimesAndRunsOut)
{
    sim.SetEcho(false);
    // 500 ms delay, three chunks 60 ms apart, one use.
    sim.Script("AT+NODETYPE", Reply{ValueReply("4"), false, 500, 3, 60, 1});
    Write("AT+NODETYPE\r\n");
    // Waiting before ATR1 makes the receive log's order fixed.
    ASSERT_TRUE(sim.WaitForReceived("AT+NODETYPE\r\n", kWaitMs));
    Write("ATR1\r\n");
    ASSERT_TRUE(sim.WaitForReceived("ATR1\r\n", kWaitMs));

    std::string text;
    Clock::time_point firstByte{};
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    // Reads only as far as the held answer and notes when its first byte came.
    while (text.size() < ValueReply("4").size() && Clock::now() < deadline) {
        const std::string got = link.m_rxRing.TakeAll();
        if (!got.empty() && text.empty())
            firstByte = Clock::now();
        text += got;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto wholeReply = Clock::now();
    // The answers keep the order of their commands.
    EXPECT_EQ(text + ReadUntil(OkReply()), ValueReply("4") + OkReply());

    const auto log = sim.ReceivedLog();
    // 13 bytes of "AT+NODETYPE\r\n" and 6 of "ATR1\r\n"; index 11 is the first command's CR.
    ASSERT_EQ(log.size(), 19u);
    ASSERT_EQ(log[11].byte, '\r');
    const auto commandEnd = log[11].when;
    // Only lower bounds: a busy machine can make the answer later, never earlier.
    EXPECT_GE(firstByte - commandEnd, std::chrono::milliseconds(500));
    // 620 = 500 ms delay + 2 × 60 ms gaps.
    EXPECT_GE(wholeReply - commandEnd, std::chrono::milliseconds(620));  // and two gaps between three chunks

    Write("AT+NODETYPE\r\n");  // the script has run out
    // With the script used up, the register set in SetUp answers.
    EXPECT_EQ(ReadUntil("OK\r\n"), ValueReply("2"));
}

// The run answer to set, the bytes expected after choosing 2, and the mode afterwards.
struct RunCase {
    ModuleSimulator::RunAnswer answer;
    std::string reply;
    ModuleSimulator::Mode modeAfter;
};

class BootloaderRunTest : public SimulatorTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(BootloaderRunTest, ProbeThenRun)
{
    const auto& c = GetParam();
    sim.SetRunAnswer(c.answer);
    Write("AT+BOOTLOAD\n");
    // The command is echoed before ENTER because echo is on.
    EXPECT_EQ(ReadUntil("ENTER\r\n"), "AT+BOOTLOAD\n\r\nENTER\r\n");
    EXPECT_EQ(sim.GetMode(), ModuleSimulator::Mode::Bootloader);

    // Ctrl-C and a lone LF each show the menu.
    Write("\x03");
    EXPECT_EQ(ReadMenu(), ModuleSimulator::kMenu);
    Write("\n");
    EXPECT_EQ(ReadMenu(), ModuleSimulator::kMenu);
    Write("2");
    // Waiting makes "2" arrive alone, before the LF.
    ASSERT_TRUE(sim.WaitForReceived("2", kWaitMs));
    // A lone LF shows the menu in the bootloader and is ignored by the application.
    Write("\n");
    if (c.modeAfter == ModuleSimulator::Mode::Application)
        EXPECT_EQ(ExchangeThenMarker(""), c.reply);
    else
        EXPECT_EQ(ReadUntil(std::string(ModuleSimulator::kMenu) + c.reply), c.reply + ModuleSimulator::kMenu);
    EXPECT_EQ(sim.GetMode(), c.modeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BootloaderRunTest,
    // The application echoes the LF.
    ::testing::Values(RunCase{ModuleSimulator::RunAnswer::Ok, "\r\nOK\r\n\n", ModuleSimulator::Mode::Application},
                      RunCase{ModuleSimulator::RunAnswer::Menu, ModuleSimulator::kMenu, ModuleSimulator::Mode::Bootloader},
                      RunCase{ModuleSimulator::RunAnswer::Nothing, "", ModuleSimulator::Mode::Bootloader}));

TEST_F(SimulatorTest, BytesAtTheWrongRateAreIgnored)
{
    // The link stays at 9600: the bytes arrive but nothing is taken as a command.
    sim.SetApplicationBaud(115200);
    sim.SetBootloaderBaud(115200);
    Write("ATR1\r\n");
    ASSERT_TRUE(sim.WaitForReceived("ATR1\r\n", kWaitMs));
    EXPECT_TRUE(sim.Commands().empty());
    sim.SetMode(ModuleSimulator::Mode::Bootloader);
    Write("\n1");
    ASSERT_TRUE(sim.WaitForReceived("\n1", kWaitMs));

    // Reopening at the simulator's rate makes the same bytes work.
    link.Close();
    ASSERT_TRUE(Open(115200));
    Write("\n");
    EXPECT_EQ(ReadMenu(), ModuleSimulator::kMenu);  // no "1" took effect
    sim.SetMode(ModuleSimulator::Mode::Application);
    Write("ATR1\r");
    EXPECT_EQ(ReadUntil("OK\r\n"), "ATR1\r" + OkReply());
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"ATR1"});
}

std::string Block(int number, const std::string& data)
{
    // An XMODEM-CRC block: SOH, the block number, its complement, the data, then the CRC high byte
    // first. The number wraps at 256.
    std::string packet{'\x01', static_cast<char>(number & 0xFF), static_cast<char>(0xFF - (number & 0xFF))};
    packet += data;
    const uint16_t crc = nm::sim::XmodemReceiver::Crc16(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    packet.push_back(static_cast<char>(crc >> 8));
    packet.push_back(static_cast<char>(crc & 0xFF));
    return packet;
}

TEST_F(SimulatorTest, XmodemUploadWithOneNakFault)
{
    std::string image;
    // 300 bytes padded to 384, three 128-byte blocks; the simulator keeps the padding.
    for (int i = 0; i < 300; ++i)
        image.push_back(static_cast<char>(i * 7));
    std::string padded = image + std::string(384 - image.size(), '&');
    // Block 2's first arrival is answered NAK.
    sim.AddXmodemFault({2, ModuleSimulator::XmodemFault::Kind::Nak});
    sim.SetMode(ModuleSimulator::Mode::Bootloader);

    Write("1\n");
    // 'C' asks for CRC blocks and is sent again when no block arrives.
    ASSERT_EQ(ReadByte(), 'C');
    ASSERT_EQ(ReadByte(3000), 'C');  // asked again while nothing comes
    std::string answers;
    for (int block = 1; block <= 3; ++block) {
        // Up to three tries per block, stopping at ACK (0x06).
        for (int attempt = 0; attempt < 3; ++attempt) {
            Write(Block(block, padded.substr(static_cast<size_t>(block - 1) * 128, 128)));
            int answer = ReadByte();
            while (answer == 'C')  // a start request sent just before the block arrived
                answer = ReadByte();
            answers.push_back(static_cast<char>(answer));
            if (answer == 0x06)
                break;
        }
    }
    Write(Block(3, padded.substr(256, 128)));  // a resend after a lost ACK is not stored again
    answers.push_back(static_cast<char>(ReadByte()));
    Write("\x04");
    answers.push_back(static_cast<char>(ReadByte()));
    // ACK 1, NAK then ACK for 2, ACK 3, ACK for the repeated 3, ACK for EOT.
    EXPECT_EQ(answers, std::string("\x06\x15\x06\x06\x06\x06"));
    EXPECT_EQ(ReadMenu(), "\r\nSerial upload complete\r\n" + std::string(ModuleSimulator::kMenu));
    EXPECT_EQ(sim.ReceivedImage(), padded);
    // Only local uploads are counted here.
    EXPECT_EQ(sim.UploadsCompleted(), 1);

    Write("2");
    // The default run answer gives OK and returns to the application.
    EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(sim.GetMode(), ModuleSimulator::Mode::Application);
}

TEST_F(SimulatorTest, StrayMenuChoiceIsLeftWithControlC)
{
    sim.SetMode(ModuleSimulator::Mode::Bootloader);
    Write("ATR1\r\n");  // the bring-up's commands reach a bootloader at the same rate
    // The '1' in ATR1 is taken as the upload choice, so the bootloader starts asking for blocks.
    EXPECT_EQ(ReadByte(), 'C');
    Write("\x03");
    EXPECT_EQ(ReadMenu(), ModuleSimulator::kMenu);
    Write("\n");
    EXPECT_EQ(ReadMenu(), ModuleSimulator::kMenu);
}

TEST_F(SimulatorTest, RemoteUpdateAndCloneThroughTheLocalModule)
{
    const std::string address = "000D6F0000000001";
    sim.AddRemote(address);
    sim.SetEcho(false);
    sim.SetCloneDurationMs(200);

    // The address may be in lower case; the reply ends with the first CRC request.
    Write("AT+BOOTLOAD=1,000d6f0000000001\r\n");
    ASSERT_EQ(ReadUntil("Start upload\r\nC"), "\r\nStart upload\r\nC");
    Write(Block(1, std::string(128, 'r')));
    EXPECT_EQ(ReadByte(), 0x06);
    Write("\x04");
    EXPECT_EQ(ReadByte(), 0x06);
    EXPECT_EQ(ReadUntil("complete\r\n"), "\r\nSerial upload complete\r\n");
    EXPECT_EQ(sim.RemoteReceivedImage(address), std::string(128, 'r'));
    // A remote's upload is not counted as a local one.
    EXPECT_EQ(sim.UploadsCompleted(), 0);

    Write("\x04\r\n");  // the sender's second EOT and line end are not taken for a command
    std::string clone = "\r\nStart clone\r\n";
    // Progress lines for 10% to 90% in steps of 10.
    for (int percent = 10; percent < 100; percent += 10)
        clone += "\r\nClone " + std::to_string(percent) + "%\r\n";
    // Set before the clone so that the remote's version afterwards shows where it came from.
    sim.SetRegister("VERSION", "9.9");
    EXPECT_EQ(ExchangeThenMarker("AT+BOOTLOAD=2," + address + "\r\n"), clone + "\r\nClone complete\r\n");
    EXPECT_EQ(sim.ClonesCompleted(address), 1);
    EXPECT_EQ(sim.RemoteRegister(address, "VERSION"), "9.9") << "the remote now runs the local firmware";
    EXPECT_EQ(ExchangeThenMarker("AT+BOOTLOAD=1,000D6F0000000009\r\n"), ErrorReply());
    // Both bootload lines and each marker are recorded; the stray EOT and line end are not.
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{"AT+BOOTLOAD=1,000d6f0000000001",
                                                       "AT+BOOTLOAD=2," + address, "ATR1",
                                                       "AT+BOOTLOAD=1,000D6F0000000009", "ATR1"}));
}

// Each search starts one past the last match, so overlapping matches count too.
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST_F(SimulatorTest, ClonesThatFailOrNeverEndAndFaultsOfOneRemote)
{
    const std::string a = "000D6F000000000A", b = "000D6F000000000B";
    sim.AddRemote(a);
    sim.AddRemote(b);
    sim.SetEcho(false);
    sim.SetCloneDurationMs(200);
    sim.SetRegister("VERSION", "9.9");

    sim.SetCloneEnd(a, ModuleSimulator::CloneEnd::Error);
    // An Error clone stops after 40% with "Clone failed" and ERROR.
    EXPECT_EQ(ExchangeThenMarker("AT+BOOTLOAD=2," + a + "\r\n"),
              "\r\nStart clone\r\n\r\nClone 10%\r\n\r\nClone 20%\r\n\r\nClone 30%\r\n\r\nClone 40%\r\n"
              "\r\nClone failed\r\nERROR\r\n");

    // A clone that never ends holds nothing up; a later one to another
    // module ends after the first would have.
    sim.SetCloneEnd(a, ModuleSimulator::CloneEnd::Never);
    Write("AT+BOOTLOAD=2," + a + "\r\n");
    // Its first steps may come with it when this thread reads late.
    std::string both = ReadUntil("Start clone\r\n");
    EXPECT_EQ(both.rfind("\r\nStart clone\r\n", 0), 0u) << both;
    Write("AT+BOOTLOAD=2," + b + "\r\n");
    both += ReadUntil("Clone complete\r\n");
    // The 90% lines of both clones show up, but only b's ends.
    EXPECT_EQ(Count(both, "Clone 90%"), 2u) << both;
    EXPECT_EQ(Count(both, "Clone complete"), 1u) << both;
    EXPECT_EQ(both.find("ERROR"), std::string::npos) << both;
    EXPECT_EQ(sim.ClonesCompleted(a), 0);
    // Neither the failed nor the unending clone gave a the local version.
    EXPECT_EQ(sim.RemoteRegister(a, "VERSION"), "");
    EXPECT_EQ(sim.ClonesCompleted(b), 1);

    // A fault of one module's uploads leaves the others alone.
    sim.AddRemoteXmodemFault(b, {1, ModuleSimulator::XmodemFault::Kind::Can});
    for (const std::string& target : {a, b}) {
        Write("AT+BOOTLOAD=1," + target + "\r\n");
        ASSERT_EQ(ReadUntil("Start upload\r\nC"), "\r\nStart upload\r\nC") << target;
        Write(Block(1, std::string(128, 'r')));
        if (target == a) {
            EXPECT_EQ(ReadByte(), 0x06);
            Write("\x04");
            EXPECT_EQ(ReadByte(), 0x06);
            EXPECT_EQ(ReadUntil("complete\r\n"), "\r\nSerial upload complete\r\n");
        } else {
            EXPECT_EQ(ReadUntil("\x18\x18"), "\x18\x18");
        }
    }
    EXPECT_EQ(sim.RemoteReceivedImage(a), std::string(128, 'r'));
    EXPECT_EQ(sim.RemoteReceivedImage(b), "");
}

TEST_F(SimulatorTest, PortMayBeReopenedButVanishRemovesTheDevice)
{
    link.Close();
    ASSERT_TRUE(Open(9600));
    sim.SetEcho(false);
    Write("ATZ\r\n");
    EXPECT_EQ(ReadUntil("OK\r\n"), OkReply());

    const std::string path = sim.SlavePath();
    sim.Vanish();
    // After Vanish the master side is closed, the slave path is gone, writes return 0 and
    // reopening fails.
    EXPECT_EQ(sim.MasterFd(), -1);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(link.Write("ATZ\r\n", 5), 0);
    link.Close();
    EXPECT_FALSE(Open(9600));
}

TEST_F(SimulatorTest, PacingHoldsRepliesToTheLineRate)
{
    sim.SetPacing(9600);  // 960 bytes a second
    const auto start = Clock::now();
    sim.Send(std::string(96, 'x'));
    EXPECT_EQ(ReadUntil(std::string(96, 'x')), std::string(96, 'x'));
    // 96 bytes at 960 a second take 100 ms; 95 allows for timer rounding.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));
}

}  // namespace
