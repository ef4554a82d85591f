/*
 * Sends pattern images through SendFirmwareImage over a real serial link to lrzsz's rx program,
 * which runs behind a pseudo-terminal made by socat, and then checks the file rx wrote. Each case
 * gives an image size and, when errors are wanted, how often rx fakes a CRC error. The test
 * expects Sent, a received file equal to the image padded with kFillByte to whole 128-byte blocks,
 * NAK retries reported only when errors were injected, and "Update complete." as the last event. A
 * case is skipped when rx or socat is not on the path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "LrzszPeer.h"
#include "ScriptedReceiver.h"
#include "PatternImage.h"
#include "TempFolder.h"
#include "firmware/SerialByteLink.h"
#include "firmware/XmodemSender.h"
#include "link/CSerialLink.h"

using namespace nm::firmware;
using namespace std::chrono_literals;

namespace {

struct InteropCase {
    const char* name;
    size_t size;
    // For example, 3000 on the 10000-byte case gives rx a faked error roughly every 3000 bytes.
    int errorEvery;  // 0: a clean line; N: rx fakes a CRC error every N bytes
};

void PrintTo(const InteropCase& c, std::ostream* os) { *os << c.name; }

class LrzszReceiver : public ::testing::TestWithParam<InteropCase> {
protected:
    void SetUp() override
    {
        if (!nm::test::OnPath("rx") || !nm::test::OnPath("socat"))
            GTEST_SKIP() << "lrzsz's rx and socat are needed";
    }
};

TEST_P(LrzszReceiver, GetsTheImageFollowedOnlyByFill)
{
    const auto c = GetParam();
    nm::test::TempFolder dir;
    const std::string image = nm::test::PatternImage(c.size);
    const std::string imagePath = dir.Write("image.ebl", image);

    std::string command = "rx -c -b -q";
    if (c.errorEvery > 0)
        command += " --errors " + std::to_string(c.errorEvery);
    const std::string port = (dir.Path() / "port").string();
    // The peer runs rx in the temp folder with its end of the line at port; the test waits up to
    // 10 s for that path to appear before opening it.
    nm::test::LrzszPeer peer(dir.Path(), nm::test::NewPtyAddress(port), command + " out.bin");
    ASSERT_TRUE(peer.WaitForPath(port, 10s));

    CSerialLink serial;
    ASSERT_TRUE(serial.Open(port, 115200, 0, 8, 0, FLOW_NONE));
    SerialByteLink link(serial);
    CrcTable table{};
    BuildCrcTable(table);
    nm::test::RecordingObserver observer;

    // The local answer wait is used, and no stop flag is passed.
    const SendOutcome outcome = SendFirmwareImage(OpenImageFile(imagePath), table, kLocalAnswerPolls, observer, link);
    EXPECT_EQ(outcome, SendOutcome::Sent);
    // rx has gone once it acknowledged the first EOT, so socat's status only
    // reflects whether the second EOT and the line end still found it; rx
    // deletes an unfinished file, which the check below catches.
    EXPECT_TRUE(peer.WaitExit(20s).has_value());
    serial.Close();

    std::ifstream in(dir.Path() / "out.bin", std::ios::binary);
    const std::string received{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string expected = image;
    // The expected size rounds up to whole blocks: 1000 bytes give (1000 + 127) / 128 = 8 blocks,
    // which is 1024 bytes, so bytes 1000 to 1023 are fill.
    expected.resize((image.size() + 127) / 128 * 128, char(kFillByte));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the received file differs from the image and its fill";

    // A retry is recognised by the sender's status text containing "Packets Error! [NAK-".
    const bool resent = std::any_of(observer.events.begin(), observer.events.end(), [](const std::string& e) {
        return e.find("Packets Error! [NAK-") != std::string::npos;
    });
    EXPECT_EQ(resent, c.errorEvery > 0);
    EXPECT_EQ(observer.events.back(), "Update complete.");
}

// The sizes give a block that is mostly fill, exactly one block with no fill, a partly filled last
// block, and 40000 bytes = 313 blocks, which runs the block number past 255.
INSTANTIATE_TEST_SUITE_P(Images, LrzszReceiver,
                         ::testing::Values(InteropCase{"OneByte", 1, 0}, InteropCase{"OneBlock", 128, 0},
                                           InteropCase{"Bytes1000", 1000, 0}, InteropCase{"Bytes40000", 40000, 0},
                                           InteropCase{"InjectedCrcErrors", 10000, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
