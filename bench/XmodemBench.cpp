// Sends a 256 KiB image to the bootloader of the module simulator, which
// behaves as a 115200-baud line in both directions (10 bits a byte, idle
// time earning nothing), and compares the time with the line-rate floor and
// with lrzsz's sx sending the same image to the same kind of peer in the
// same run.
//
// Two times per sender: the whole send, from the bootloader's "1" to the
// sender's return (or sx's exit), and the block phase, from the first block
// byte the bootloader took in to the EOT after the last block, read from its
// receive log. The floor is the block phase of a sender that never waits:
// 2048 blocks of 133 bytes and one answer byte each. The turnaround is the
// sender's own share of each block: the time between two blocks beyond the
// line time of the answer.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LrzszPeer.h"
#include "ModuleSimulator.h"
#include "PatternImage.h"
#include "TempFolder.h"
#include "firmware/SerialByteLink.h"
#include "firmware/XmodemSender.h"
#include "link/CSerialLink.h"

using namespace std::chrono;
using nm::sim::ModuleSimulator;

namespace {

constexpr uint32_t kBaud = 115200;
constexpr size_t kImageSize = 256 * 1024;
constexpr int kBlocks = kImageSize / 128;

int OpenRawTty(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

class NullObserver final : public nm::firmware::ITransferObserver {
public:
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
};

struct Run {
    bool ok = false;
    double wholeSeconds = 0;
    double blockSeconds = 0;
    double medianTurnMs = 0;
    double p99TurnMs = 0;
};

struct Bootloader {
    ModuleSimulator sim;

    Bootloader()
    {
        sim.SetMode(ModuleSimulator::Mode::Bootloader);
        sim.SetPacing(kBaud);
    }

    // The block phase, from the first block byte taken in to the EOT after
    // the last block, walking the packets (a resent block is one packet
    // more), and the turnaround of each block.
    void Measure(Run& run) const
    {
        const auto log = sim.ReceivedLog();
        size_t i = 0;
        while (i < log.size() && log[i].byte != nm::firmware::SOH)
            ++i;
        const size_t first = i;
        std::vector<double> turns;
        // The answer and the first byte of the next block, which is logged
        // once it has crossed.
        const double lineMs = 2 * 10000.0 / kBaud;
        while (i < log.size() && log[i].byte == nm::firmware::SOH) {
            const size_t next = i + nm::firmware::kPacketSize;
            if (next < log.size() && log[next].byte == nm::firmware::SOH)
                turns.push_back(duration<double, std::milli>(log[next].when - log[next - 1].when).count() - lineMs);
            i = next;
        }
        if (first >= log.size() || i >= log.size() || log[i].byte != nm::firmware::EOT || turns.empty())
            return;
        run.blockSeconds = duration<double>(log[i].when - log[first].when).count();
        std::sort(turns.begin(), turns.end());
        run.medianTurnMs = turns[turns.size() / 2];
        run.p99TurnMs = turns[turns.size() * 99 / 100];
    }

    bool Received(const std::string& image, char fill)
    {
        const auto deadline = steady_clock::now() + seconds(10);
        while (sim.UploadsCompleted() < 1 && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
        const std::string got = sim.ReceivedImage();
        return got.size() >= image.size() && got.compare(0, image.size(), image) == 0
            && got.find_first_not_of(fill, image.size()) == std::string::npos;
    }
};

Run OurSender(const std::string& imagePath, const std::string& image)
{
    Run run;
    Bootloader boot;
    CSerialLink serial;
    if (!serial.Open(boot.sim.SlavePath(), kBaud, 0, 8, 0, FLOW_NONE))
        return run;
    nm::firmware::SerialByteLink link(serial);
    nm::firmware::CrcTable table{};
    nm::firmware::BuildCrcTable(table);
    NullObserver observer;

    const auto start = steady_clock::now();
    serial.Write("1", 1);
    const auto outcome = nm::firmware::SendFirmwareImage(nm::firmware::OpenImageFile(imagePath), table,
                                                         nm::firmware::kLocalAnswerPolls, observer, link);
    run.wholeSeconds = duration<double>(steady_clock::now() - start).count();
    run.ok = outcome == nm::firmware::SendOutcome::Sent && boot.Received(image, char(nm::firmware::kFillByte));
    boot.Measure(run);
    serial.Close();
    return run;
}

Run LrzszSender(const nm::test::TempFolder& dir, const std::string& image)
{
    Run run;
    Bootloader boot;
    const auto start = steady_clock::now();
    {
        // A plain close leaves the bootloader's "C" waiting for sx; only a
        // flush would throw it away.
        const int fd = OpenRawTty(boot.sim.SlavePath());
        if (fd < 0)
            return run;
        [[maybe_unused]] const ssize_t n = ::write(fd, "1", 1);
        const bool taken = boot.sim.WaitForReceived("1", 5000);
        ::close(fd);
        if (!taken)
            return run;
    }
    nm::test::LrzszPeer peer(dir.Path(), nm::test::ExistingTtyAddress(boot.sim.SlavePath()), "sx -b -q image.ebl");
    const auto status = peer.WaitExit(seconds(120));
    run.wholeSeconds = duration<double>(steady_clock::now() - start).count();
    // sx fills a short last block with ^Z; this image has none.
    run.ok = status.has_value() && boot.Received(image, 0x1A);
    boot.Measure(run);
    return run;
}

void Report(const char* name, const Run& run, double floor)
{
    if (!run.ok) {
        std::printf("%-9s FAILED: the image did not arrive intact\n", name);
        return;
    }
    std::printf("%-9s whole %7.3f s   blocks %7.3f s = %.3f x the floor   turnaround median %.3f ms, p99 %.3f ms\n",
                name, run.wholeSeconds, run.blockSeconds, run.blockSeconds / floor, run.medianTurnMs, run.p99TurnMs);
}

}  // namespace

int main()
{
    const bool haveSx = nm::test::OnPath("sx") && nm::test::OnPath("socat");
    if (!haveSx)
        std::fprintf(stderr, "lrzsz's sx or socat is missing: only our sender is measured\n");

    nm::test::TempFolder dir;
    const std::string image = nm::test::PatternImage(kImageSize);
    const std::string imagePath = dir.Write("image.ebl", image);
    const double floor = kBlocks * (nm::firmware::kPacketSize + 1) * 10.0 / kBaud;

    std::printf("xmodem-bench: %zu bytes, %d blocks, %u baud, 10 bits a byte\n", kImageSize, kBlocks, kBaud);
    std::printf("floor     %d x (%d + 1) bytes = %.3f s\n", kBlocks, nm::firmware::kPacketSize, floor);
    std::fflush(stdout);

    const Run ours = OurSender(imagePath, image);
    Report("ours", ours, floor);
    std::fflush(stdout);
    bool ok = ours.ok;
    if (haveSx) {
        const Run sx = LrzszSender(dir, image);
        Report("lrzsz sx", sx, floor);
        if (ours.ok && sx.ok)
            std::printf("ours / sx, block phase: %.3f\n", ours.blockSeconds / sx.blockSeconds);
        ok = ok && sx.ok;
    }
    return ok ? 0 : 1;
}
