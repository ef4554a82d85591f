/*
 * Unit tests for the XMODEM-CRC sender against ScriptedReceiver, a fake link on a simulated
 * millisecond clock. The fake delivers scripted bytes at set times, hands out queued answers, and
 * records every write and pause. SenderTest writes each image to a temp file and can script the
 * receiver's "C" at time 0. It then runs SendFirmwareImage with a shared CRC table, an observer
 * and a stop flag. The tests cover the CRC table, the timed single-byte read, packet layout and
 * numbering, retries and their status texts, the start wait, the end handshake, and cancelling or
 * stopping.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedReceiver.h"
#include "PatternImage.h"
#include "TempFolder.h"
#include "firmware/XmodemSender.h"

using namespace nm::firmware;
using nm::test::RecordingObserver;
using nm::test::ScriptedReceiver;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Single-byte strings used to script answers and to compare against the sender's writes.
const std::string kAck(1, char(ACK));
const std::string kNak(1, char(NAK));
const std::string kCan(1, char(CAN));
const std::string kEot(1, char(EOT));

// Bit by bit, independent of the table the sender uses.
uint16_t ReferenceCrc(const std::string& data)
{
    // CRC-16 with polynomial 0x1021, a start value of 0, most significant bit first and no final
    // XOR. On "123456789" it gives 0x31C3, the check value the CrcTable test uses.
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= static_cast<uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// Offsets used below: byte 1 is the block number, byte 2 its complement, bytes 3 to 130 the data,
// and bytes 131 and 132 the CRC, high byte first.
bool IsPacket(const std::string& w) { return w.size() == size_t(kPacketSize) && w[0] == char(SOH); }

// The image as the receiver must rebuild it: whole blocks, the last one filled.
std::string Padded(const std::string& image)
{
    // Example: 200 bytes give (200 + 127) / 128 = 2 blocks, which is 256 bytes; the last 56 are
    // fill.
    std::string padded = image;
    padded.resize((image.size() + 127) / 128 * 128, char(kFillByte));
    return padded;
}

class SenderTest : public ::testing::Test {
protected:
    nm::test::TempFolder dir;
    ScriptedReceiver rx;
    RecordingObserver observer;
    CrcTable table{};
    std::atomic<bool> stop{false};
    std::string path;

    void SetUp() override { BuildCrcTable(table); }

    // With startAtOnce the "C" is scripted at time 0, so the start wait ends at once. The
    // start-wait tests pass false and script their own arrivals.
    SendOutcome Send(const std::string& image, int answerPolls = kLocalAnswerPolls, bool startAtOnce = true)
    {
        path = dir.Write("image.ebl", image);
        if (startAtOnce)
            rx.At(0, "C");
        return SendFirmwareImage(OpenImageFile(path), table, answerPolls, observer, rx, &stop);
    }

    // Drops the progress-bar events, which begin with "bar ", and keeps only the status texts.
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> texts;
        for (const auto& e : observer.events)
            if (e.rfind("bar ", 0) != 0)
                texts.push_back(e);
        return texts;
    }
};

TEST(CrcTable, MatchesTheBitwiseCrcAndItsCheckValue)
{
    CrcTable table{};
    BuildCrcTable(table);
    const std::string digits = "123456789";
    // 0x31C3 is the published check value for this CRC. The 4096-byte pattern compares the table
    // against the bitwise version over every byte value.
    EXPECT_EQ(Crc16(table, reinterpret_cast<const unsigned char*>(digits.data()), digits.size()), 0x31C3);
    const std::string pattern = nm::test::PatternImage(4096);
    EXPECT_EQ(Crc16(table, reinterpret_cast<const unsigned char*>(pattern.data()), pattern.size()),
              ReferenceCrc(pattern));
}

struct ReadCase {
    const char* name;
    int polls;
    int byteAtMs;  // -1: nothing arrives
    int expected;
    int expectedElapsedMs;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadByte : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadByte, TakesTheByteWhenItArrivesOrGivesUpAtTheLimit)
{
    const auto c = GetParam();
    ScriptedReceiver rx;
    if (c.byteAtMs >= 0)
        rx.At(c.byteAtMs, "\xA5");
    // ByteAfter30ms ends with the clock at 30, so each poll waits one simulated millisecond. With
    // 30 polls, a byte at 31 ms is missed and the clock stops at 30. Zero or negative polls return
    // -1 without waiting. No pauses are expected from the read itself.
    EXPECT_EQ(ReadByteWithTimeout(rx, c.polls), c.expected);
    EXPECT_EQ(rx.now, c.expectedElapsedMs);
    EXPECT_TRUE(rx.pauses.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadByte,
                         ::testing::Values(ReadCase{"NoPolls", 0, 0, -1, 0},
                                           ReadCase{"NegativePolls", -3, 0, -1, 0},
                                           ReadCase{"OnePollOnEmpty", 1, -1, -1, 1},
                                           ReadCase{"WaitingByteNoWait", 5000, 0, 0xA5, 0},
                                           ReadCase{"ByteAfter30ms", 5000, 30, 0xA5, 30},
                                           ReadCase{"ByteAtTheLimit", 30, 30, 0xA5, 30},
                                           ReadCase{"ByteJustTooLate", 30, 31, -1, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadByteStop, AStopEndsTheWaitAndWinsOverAWaitingByte)
{
    ScriptedReceiver rx;
    std::atomic<bool> stop{false};
    // The stop is raised when the clock reaches 250 ms, so the wait ends there with -1.
    rx.onClock = [&](int64_t now) {
        if (now == 250)
            stop = true;
    };
    EXPECT_EQ(ReadByteWithTimeout(rx, kRemoteAnswerPolls, &stop), -1);
    EXPECT_EQ(rx.now, 250);
    // The stop is still set, so even a byte already waiting at time 0 is not taken.
    rx.At(0, "x");
    EXPECT_EQ(ReadByteWithTimeout(rx, kRemoteAnswerPolls, &stop), -1);
}

class WholeTransfer : public SenderTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WholeTransfer, BlocksCarryTheImageNumberedModulo256WithCrcAndFill)
{
    const std::string image = nm::test::PatternImage(GetParam());
    ASSERT_EQ(Send(image), SendOutcome::Sent);

    const size_t blocks = (image.size() + 127) / 128;
    // Expected writes: each block once, two EOTs, and a final "\r\n".
    ASSERT_EQ(rx.writes.size(), blocks + 3);
    std::string received;
    for (size_t i = 0; i < blocks; ++i) {
        const std::string& w = rx.writes[i];
        ASSERT_TRUE(IsPacket(w)) << "write " << i;
        // Block numbers start at 1 and wrap modulo 256, so block 256 carries 0x00 with complement
        // 0xFF.
        const auto number = static_cast<unsigned char>((i + 1) & 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(w[1]), number) << "block " << i + 1;
        EXPECT_EQ(static_cast<unsigned char>(w[2]), 0xFF - number) << "block " << i + 1;
        const std::string data = w.substr(3, 128);
        const uint16_t crc = ReferenceCrc(data);
        EXPECT_EQ(static_cast<unsigned char>(w[131]), crc >> 8) << "block " << i + 1;
        EXPECT_EQ(static_cast<unsigned char>(w[132]), crc & 0xFF) << "block " << i + 1;
        received += data;
    }
    EXPECT_EQ(received, Padded(image));
    EXPECT_THAT(std::vector<std::string>(rx.writes.end() - 3, rx.writes.end()), ElementsAre(kEot, kEot, "\r\n"));
    EXPECT_EQ(observer.events.back(), "Update complete.");
}

// 128: no empty block after a full one; 32769: block 256 goes out as 0x00/0xFF.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeTransfer, ::testing::Values(1, 127, 128, 129, 1000, 256 * 128 + 1));

TEST_F(SenderTest, ReportsBarThenPercentAfterEachAcknowledgedBlock)
{
    // 300 bytes make 3 blocks. The percentages count image bytes acknowledged, capped at the image
    // size: 128/300 = 42.67%, 256/300 = 85.33%, then 100%. The bar values 43 and 86 are those
    // percentages rounded up.
    ASSERT_EQ(Send(std::string(300, 'x')), SendOutcome::Sent);
    EXPECT_THAT(observer.events, ElementsAre("bar 43", "42.67% Completed!", "bar 86", "85.33% Completed!", "bar 100",
                                             "100.00% Completed!", "Finishing...", "Update complete."));
    // The pauses the receiver is given: after the "C", after each acknowledged block, after the end.
    EXPECT_THAT(rx.pauses, ElementsAre(100, 1, 1, 1, 100));
}

struct RejectCase {
    const char* name;
    std::string answer;
    const char* status;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class RejectedBlock : public SenderTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectedBlock, IsReportedAndSentAgainUnchanged)
{
    // The first block gets this answer; the answers after it are expected to let the transfer
    // finish.
    rx.answers = {GetParam().answer};
    ASSERT_EQ(Send(std::string(200, 'x')), SendOutcome::Sent);
    EXPECT_EQ(Statuses().front(), GetParam().status);
    ASSERT_GE(rx.writes.size(), 2u);
    EXPECT_TRUE(IsPacket(rx.writes[0]));
    // The rejected block is resent byte for byte, and the write after it is block 2.
    EXPECT_EQ(rx.writes[1], rx.writes[0]);
    EXPECT_EQ(static_cast<unsigned char>(rx.writes[2][1]), 2);
}

// A NAK status shows the block counter in three digits and the retries left, starting at 10. A CAN
// from the receiver shows the counter unpadded. Any other answer byte is shown in hex.
INSTANTIATE_TEST_SUITE_P(Cases, RejectedBlock,
                         ::testing::Values(RejectCase{"Nak", kNak, "001 Packets Error! [NAK-10]"},
                                           RejectCase{"ReceiverCan", kCan, "1 Packets Error! [CAN]"},
                                           RejectCase{"OtherByte", "A", "001 Packets Error! [0x41-10]"},
                                           RejectCase{"HighByte", "\xFE", "001 Packets Error! [0xFE-10]"},
                                           // The noise after the NAK is drained, not taken as the next answer.
                                           RejectCase{"NakWithNoise", kNak + "zz", "001 Packets Error! [NAK-10]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SenderTest, AnAckOnTheEleventhSendIsAccepted)
{
    // Ten NAKs count the retries left down from 10 to 01, and the eleventh send of block 1 is
    // expected to be accepted.
    rx.Answer(10, kNak);
    ASSERT_EQ(Send(std::string(200, 'x')), SendOutcome::Sent);
    std::vector<std::string> expected;
    for (int r = 10; r >= 1; --r)
        expected.push_back("001 Packets Error! [NAK-" + std::string(r < 10 ? "0" : "") + std::to_string(r) + "]");
    const auto statuses = Statuses();
    EXPECT_THAT(std::vector<std::string>(statuses.begin(), statuses.begin() + 10), ElementsAreArray(expected));
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(rx.writes[i], rx.writes[0]);
    EXPECT_EQ(static_cast<unsigned char>(rx.writes[11][1]), 2);
}

TEST_F(SenderTest, ElevenRejectsEndWithThreeSingleCans)
{
    // Eleven NAKs bring the count to 00. The sender then gives up with three separate CAN writes:
    // 11 packets + 3 = 14 writes.
    rx.Answer(11, kNak);
    ASSERT_EQ(Send(std::string(200, 'x')), SendOutcome::TransmitError);
    EXPECT_EQ(Statuses().back(), "001 Packets Error! [NAK-00]");
    ASSERT_EQ(rx.writes.size(), 14u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(rx.writes[i], rx.writes[0]);
    EXPECT_THAT(std::vector<std::string>(rx.writes.begin() + 11, rx.writes.end()), ElementsAre(kCan, kCan, kCan));
}

TEST_F(SenderTest, StatusTextsShowTheWholeBlockCounter)
{
    // 255 ACKs and then a NAK put the error on block 256. Its status shows 256, while the block
    // number byte has wrapped to 0.
    rx.Answer(255, kAck);
    rx.answers.push_back(kNak);
    ASSERT_EQ(Send(nm::test::PatternImage(300 * 128)), SendOutcome::Sent);
    EXPECT_EQ(Statuses()[255], "256 Packets Error! [NAK-10]");
}

TEST_F(SenderTest, SilenceAfterABlockEndsTheTransferWithoutCan)
{
    // Block 1 is acknowledged and block 2 meets silence; only two packet writes and no CAN are
    // expected.
    rx.answers = {kAck, ""};
    ASSERT_EQ(Send(std::string(1000, 'x'), kRemoteAnswerPolls), SendOutcome::TransmitError);
    ASSERT_EQ(rx.writes.size(), 2u);
    EXPECT_TRUE(IsPacket(rx.writes[1]));
    // The whole answer wait was spent before giving up.
    EXPECT_GE(rx.now, kRemoteAnswerPolls);
    EXPECT_LT(rx.now, kRemoteAnswerPolls + 1000);
}

TEST_F(SenderTest, AnyAnswerToTheFirstEotReleasesTheSecond)
{
    // A NAK to the first EOT still lets the second EOT and the line end go out.
    rx.answers = {kAck, kNak};
    ASSERT_EQ(Send(std::string(10, 'x')), SendOutcome::Sent);
    EXPECT_THAT(std::vector<std::string>(rx.writes.begin() + 1, rx.writes.end()), ElementsAre(kEot, kEot, "\r\n"));
}

TEST_F(SenderTest, SilenceAfterTheFirstEotIsATransmitError)
{
    // With no answer to the first EOT, only that EOT is written, and "Finishing..." stays the last
    // status.
    rx.answers = {kAck, ""};
    ASSERT_EQ(Send(std::string(10, 'x')), SendOutcome::TransmitError);
    EXPECT_EQ(rx.writes.back(), kEot);
    EXPECT_EQ(rx.writes.size(), 2u);
    EXPECT_EQ(Statuses().back(), "Finishing...");
}

struct StartCase {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> arrivals;
    SendOutcome expected;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartWait : public SenderTest, public ::testing::WithParamInterface<StartCase> {};

// Bytes other than "C" are skipped, and each one restarts a 5000 ms wait. CJustInTime arrives at
// 4999 and succeeds. In GapTooLong the "C" comes 5001 ms after the "a" and is too late.
TEST_P(StartWait, WaitsForTheCRestartingAtEveryOtherByte)
{
    for (const auto& [ms, bytes] : GetParam().arrivals)
        rx.At(ms, bytes);
    ASSERT_EQ(Send(std::string(10, 'x'), kLocalAnswerPolls, false), GetParam().expected);
    if (GetParam().expected == SendOutcome::NoStart)
        EXPECT_TRUE(rx.writes.empty());
    else
        EXPECT_TRUE(IsPacket(rx.writes.front()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartWait,
    ::testing::Values(StartCase{"JunkThenC", {{0, "x\x15\x06\x18" "C"}}, SendOutcome::Sent},
                      StartCase{"EachByteRestartsTheWait", {{4000, "a"}, {8000, "b"}, {12000, "C"}}, SendOutcome::Sent},
                      StartCase{"CJustInTime", {{4999, "C"}}, SendOutcome::Sent},
                      StartCase{"Silence", {}, SendOutcome::NoStart},
                      StartCase{"GapTooLong", {{4000, "a"}, {9001, "C"}}, SendOutcome::NoStart}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SenderTest, AChatteringLineDoesNotHoldTheStartForEver)
{
    // A byte every second would restart the per-byte wait for ten minutes; kStartLimitMs caps the
    // whole start wait, and the clock is expected to stop less than 2 s after that limit.
    for (int64_t t = 0; t < 600000; t += 1000)
        rx.At(t, "?");
    EXPECT_EQ(Send(std::string(10, 'x'), kLocalAnswerPolls, false), SendOutcome::NoStart);
    EXPECT_TRUE(rx.writes.empty());
    EXPECT_GE(rx.now, kStartLimitMs);
    EXPECT_LT(rx.now, kStartLimitMs + 2000);
}

TEST_F(SenderTest, AnEmptyImageIsRefusedWithCan)
{
    // An empty image ends at once with three CANs and no observer event at all, not even a bar.
    ASSERT_EQ(Send(""), SendOutcome::TransmitError);
    EXPECT_THAT(rx.writes, ElementsAre(kCan, kCan, kCan));
    EXPECT_TRUE(observer.events.empty());
}

TEST_F(SenderTest, AnImageThatShrinksMidTransferIsNotPaddedOut)
{
    // The file is opened at 1000 bytes and cut to 200 once block 1 is written. The test expects
    // three CANs after block 1 rather than a padded block 2.
    path = dir.Write("image.ebl", nm::test::PatternImage(1000));
    ImageFile file = OpenImageFile(path);
    ASSERT_TRUE(file);
    // Unbuffered, so the shrink is seen at the next read rather than hidden by the stream buffer.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    rx.onWrite = [&](const std::string& w) {
        if (IsPacket(w))
            std::filesystem::resize_file(path, 200);
    };
    rx.At(0, "C");
    EXPECT_EQ(SendFirmwareImage(std::move(file), table, kLocalAnswerPolls, observer, rx, &stop),
              SendOutcome::TransmitError);
    ASSERT_EQ(rx.writes.size(), 4u);
    EXPECT_TRUE(IsPacket(rx.writes[0]));
    EXPECT_THAT(std::vector<std::string>(rx.writes.begin() + 1, rx.writes.end()), ElementsAre(kCan, kCan, kCan));
}

TEST_F(SenderTest, StopDuringTheStartWaitSendsNothing)
{
    // The stop is raised during the start wait at 1000 ms. The expected result is Stopped, with
    // nothing written and the clock at most one tick past 1000.
    rx.onClock = [&](int64_t now) {
        if (now == 1000)
            stop = true;
    };
    EXPECT_EQ(Send(std::string(10, 'x'), kLocalAnswerPolls, false), SendOutcome::Stopped);
    EXPECT_TRUE(rx.writes.empty());
    EXPECT_LE(rx.now, 1001);
}

TEST_F(SenderTest, StopWhileAwaitingAnAnswerCancelsTheTransfer)
{
    rx.answers = {kAck, ""};
    // After block 2 is written, every clock tick sets the stop. The expected writes are block 1,
    // block 2 and three CANs, all within the first second.
    rx.onWrite = [&](const std::string& w) {
        if (IsPacket(w) && w[1] == 2)
            rx.onClock = [&](int64_t) { stop = true; };
    };
    EXPECT_EQ(Send(std::string(1000, 'x')), SendOutcome::Stopped);
    ASSERT_EQ(rx.writes.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(rx.writes.begin() + 2, rx.writes.end()), ElementsAre(kCan, kCan, kCan));
    EXPECT_LT(rx.now, 1000);
}

}  // namespace
