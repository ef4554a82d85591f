/*
 * Tests the XMODEM receiver by feeding it whole packets one byte at a time and checking the bytes
 * it answers, the last event it reports and the image it stores. Packets are built here as a
 * header byte, the block number, its complement, 128 data bytes and a big-endian CRC-16 over the
 * data. The tests cover damaged packets, resends, block numbers past 255, cancels from either
 * side, and faults that are set up before Start() and hit one counted block.
 */
#include <gtest/gtest.h>

#include "XmodemReceiver.h"

using nm::sim::XmodemFault;
using nm::sim::XmodemReceiver;
using Event = XmodemReceiver::Event;

namespace {

// The packet is 133 bytes: byte 0 is the header, byte 1 is the number, byte 2 is its complement,
// bytes 3 to 130 are data, and bytes 131 and 132 are the CRC's high and low byte. Block 257 goes
// out as number 1 with complement 0xFE.
std::string Packet(int number, char fill)
{
    std::string data(128, fill);
    std::string packet;
    packet.push_back(0x01);
    packet.push_back(static_cast<char>(number & 0xFF));
    packet.push_back(static_cast<char>(0xFF - (number & 0xFF)));
    packet += data;
    const uint16_t crc = XmodemReceiver::Crc16(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    packet.push_back(static_cast<char>(crc >> 8));
    packet.push_back(static_cast<char>(crc & 0xFF));
    return packet;
}

struct FeedResult {
    std::string answer;
    Event event = Event::None;
};

// Answers from every byte are joined into one string, and only the last event that is not None is
// kept, so one call covers a whole packet.
FeedResult Feed(XmodemReceiver& receiver, const std::string& bytes)
{
    FeedResult result;
    for (char c : bytes) {
        const Event e = receiver.Feed(static_cast<unsigned char>(c), result.answer);
        if (e != Event::None)
            result.event = e;
    }
    return result;
}

const std::string ACK(1, 0x06), NAK(1, 0x15), CAN2(2, 0x18), EOT(1, 0x04);

TEST(XmodemReceiver, CrcIsTheXmodemOne)
{
    // The test pins Crc16 to a known check value over the nine digits, so the packets built by
    // Packet() match what a real sender would compute.
    EXPECT_EQ(XmodemReceiver::Crc16(reinterpret_cast<const unsigned char*>("123456789"), 9), 0x31C3);
}

TEST(XmodemReceiver, StoresGoodBlocksOnceAndRejectsDamagedOnes)
{
    XmodemReceiver receiver;
    receiver.Start();
    EXPECT_EQ(Feed(receiver, "\n").answer, "");  // the line end after the menu choice

    std::string badCrc = Packet(1, 'a');
    // Index 131 is the CRC's high byte, so this flips one CRC bit while the data stays correct.
    badCrc[131] ^= 0x01;
    std::string badComplement = Packet(1, 'a');
    // The complement of block 1 is 0xFE, so zero no longer matches it.
    badComplement[2] = 0x00;
    EXPECT_EQ(Feed(receiver, badCrc).answer, NAK);
    EXPECT_EQ(Feed(receiver, badComplement).answer, NAK);
    EXPECT_EQ(Feed(receiver, Packet(1, 'a')).answer, ACK);
    EXPECT_EQ(Feed(receiver, Packet(1, 'a')).answer, ACK);  // our ACK was lost: a resend
    EXPECT_EQ(Feed(receiver, Packet(2, 'b')).answer, ACK);
    const auto end = Feed(receiver, EOT);
    EXPECT_EQ(end.answer, ACK);
    EXPECT_EQ(end.event, Event::Completed);
    EXPECT_EQ(receiver.Image(), std::string(128, 'a') + std::string(128, 'b'));
}

TEST(XmodemReceiver, BlockNumbersWrapAfter255)
{
    XmodemReceiver receiver;
    receiver.Start();
    std::string answers;
    for (int block = 1; block <= 257; ++block)
        answers += Feed(receiver, Packet(block, static_cast<char>(block))).answer;
    EXPECT_EQ(answers, std::string(257, 0x06));
    // The receiver ACKs the repeat but does not store it again, so the image still holds 257
    // blocks.
    EXPECT_EQ(Feed(receiver, Packet(257, 1)).answer, ACK);  // block 257 again, number 1 on the wire
    Feed(receiver, EOT);
    ASSERT_EQ(receiver.Image().size(), 257u * 128);
    // Offset 256 * 128 is the first byte of block 257, which was filled with the char value 1.
    EXPECT_EQ(receiver.Image()[256 * 128], static_cast<char>(1));
}

TEST(XmodemReceiver, OutOfSequenceBlockCancels)
{
    XmodemReceiver receiver;
    receiver.Start();
    Feed(receiver, Packet(1, 'a'));
    const auto r = Feed(receiver, Packet(3, 'c'));
    EXPECT_EQ(r.answer, CAN2);
    EXPECT_EQ(r.event, Event::Aborted);
}

TEST(XmodemReceiver, SenderCancelsWithTwoCans)
{
    XmodemReceiver receiver;
    receiver.Start();
    Feed(receiver, Packet(1, 'a'));
    // One cancel byte alone changes nothing; only a second one in a row aborts.
    EXPECT_EQ(Feed(receiver, std::string(1, 0x18)).event, Event::None);
    EXPECT_EQ(Feed(receiver, std::string(1, 0x18)).event, Event::Aborted);
}

struct FaultCase {
    XmodemFault::Kind kind;
    std::string answer;
    Event event;
};

class XmodemFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(XmodemFaultTest, HitsTheCountedBlockForItsTimesThenAcks)
{
    const auto& c = GetParam();
    XmodemReceiver receiver;
    // Block 2 gets the fault's answer on its first two arrivals and an ACK on the third, as the
    // checks below show; a Can fault aborts at once instead.
    receiver.AddFault(XmodemFault{2, c.kind, 2});
    receiver.Start();
    EXPECT_EQ(Feed(receiver, Packet(1, 'a')).answer, ACK);
    const auto first = Feed(receiver, Packet(2, 'b'));
    EXPECT_EQ(first.answer, c.answer);
    EXPECT_EQ(first.event, c.event);
    if (c.event == Event::Aborted)
        return;
    EXPECT_EQ(Feed(receiver, Packet(2, 'b')).answer, c.answer);
    EXPECT_EQ(Feed(receiver, Packet(2, 'b')).answer, ACK);
    Feed(receiver, EOT);
    EXPECT_EQ(receiver.Image(), std::string(128, 'a') + std::string(128, 'b'));
}

INSTANTIATE_TEST_SUITE_P(Kinds, XmodemFaultTest,
                         ::testing::Values(FaultCase{XmodemFault::Kind::Nak, NAK, Event::None},
                                           FaultCase{XmodemFault::Kind::Silent, "", Event::None},
                                           FaultCase{XmodemFault::Kind::Junk, "?", Event::None},
                                           FaultCase{XmodemFault::Kind::Can, CAN2, Event::Aborted}));

TEST(XmodemReceiver, FaultCountsBlocksBeyond256)
{
    XmodemReceiver receiver;
    // Block 257 goes out as number 1, the same as block 1, yet only the 257th packet gets the NAK,
    // so the fault counts blocks, not wire numbers.
    receiver.AddFault(XmodemFault{257, XmodemFault::Kind::Nak});
    receiver.Start();
    std::string answers;
    for (int block = 1; block <= 257; ++block)
        answers += Feed(receiver, Packet(block, 'x')).answer;
    EXPECT_EQ(answers, std::string(256, 0x06) + NAK);
}

}  // namespace
