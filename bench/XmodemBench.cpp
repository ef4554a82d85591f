// Sends a 256 KiB image to the bootloader of the module simulator across a
// 115200-baud line and compares the time with the line-rate floor and with
// lrzsz's sx sending the same image the same way in the same run.
//
// The line is a relay of our own between two pseudo-terminals that holds
// every chunk, in both directions, until its last byte would have crossed a
// real line at 10 bits a byte; time the line stands idle is lost, as on a
// wire.
//
// Two times per sender: the whole send, from the bootloader's "1" to the
// sender's return (or sx's exit), and the block phase, from the first block
// byte the bootloader took in to the EOT after the last block, read from its
// receive log. The floor is the block phase of a sender that never waits:
// 2048 blocks of 133 bytes and one answer byte each.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LrzszPeer.h"
#include "ModuleSimulator.h"
#include "TempDir.h"
#include "firmware/SerialByteLink.h"
#include "firmware/XmodemSender.h"
#include "link/CSerialLink.h"

using namespace std::chrono;
using nm::sim::ModuleSimulator;

namespace {

constexpr uint32_t kBaud = 115200;
constexpr size_t kImageSize = 256 * 1024;
constexpr int kBlocks = kImageSize / 128;

// Two file descriptors joined by a line of a fixed rate, one pump thread a
// direction.
class PacedRelay {
public:
    PacedRelay(int a, int b, uint32_t baud) : m_byteTime(nanoseconds(10'000'000'000LL / baud))
    {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_pumps[0] = std::thread([=, this] { Pump(a, b); });
        m_pumps[1] = std::thread([=, this] { Pump(b, a); });
    }
    ~PacedRelay()
    {
        m_stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        for (auto& pump : m_pumps)
            pump.join();
        ::close(m_wake);
    }
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

private:
    void Pump(int from, int to)
    {
        char chunk[256];
        steady_clock::time_point lineFree{};
        while (!m_stop) {
            pollfd fds[2] = {{m_wake, POLLIN, 0}, {from, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (!(fds[1].revents & POLLIN)) {
                if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
                    std::this_thread::sleep_for(milliseconds(5));  // a side not (or no longer) open
                continue;
            }
            const ssize_t n = ::read(from, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            // An idle line starts carrying now; a busy one after what it carries.
            lineFree = std::max(steady_clock::now(), lineFree) + m_byteTime * n;
            std::this_thread::sleep_until(lineFree);
            for (ssize_t done = 0; done < n && !m_stop;) {
                const ssize_t w = ::write(to, chunk + done, static_cast<size_t>(n - done));
                if (w > 0) {
                    done += w;
                } else if (w < 0 && errno == EAGAIN) {
                    pollfd out{to, POLLOUT, 0};
                    ::poll(&out, 1, 100);
                } else if (w < 0 && errno != EINTR) {
                    break;  // the far side has gone; drop the rest
                }
            }
        }
    }

    const nanoseconds m_byteTime;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_pumps[2];
};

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
    // The sender's own share of each block: from the bootloader taking in a
    // block to it taking in the next, less the line time of the block and
    // its answer.
    double medianTurnMs = 0;
    double p99TurnMs = 0;
};

// The bootloader, reached through the relay from line.
struct Bootloader {
    ModuleSimulator sim;
    int simSide = -1;
    std::unique_ptr<PacedRelay> relay;

    explicit Bootloader(int line)
    {
        sim.SetMode(ModuleSimulator::Mode::Bootloader);
        simSide = OpenRawTty(sim.SlavePath());
        relay = std::make_unique<PacedRelay>(line, simSide, kBaud);
    }
    ~Bootloader()
    {
        relay.reset();
        ::close(simSide);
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
        const double lineMs = (nm::firmware::kPacketSize + 1) * 10000.0 / kBaud;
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
    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return run;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    {
        CSerialLink serial;
        if (serial.Open(name, kBaud, 0, 8, 0, FLOW_NONE)) {
            Bootloader boot(master);
            nm::firmware::SerialByteLink link(serial);
            nm::firmware::CrcTable table{};
            nm::firmware::BuildCrcTable(table);
            NullObserver observer;

            const auto start = steady_clock::now();
            serial.Write("1", 1);
            const auto outcome = nm::firmware::SendFirmwareImage(nm::firmware::OpenImageFile(imagePath), table,
                                                                 nm::firmware::kLocalAnswerPolls, observer, link);
            run.wholeSeconds = duration<double>(steady_clock::now() - start).count();
            run.ok = outcome == nm::firmware::SendOutcome::Sent
                  && boot.Received(image, char(nm::firmware::kFillByte));
            boot.Measure(run);
            serial.Close();
        }
    }
    ::close(slave);
    ::close(master);
    return run;
}

Run LrzszSender(const nm::test::TempDir& dir, const std::string& image)
{
    Run run;
    const std::string port = (dir.Path() / "sx-port").string();
    nm::test::LrzszPeer peer(dir.Path(), nm::test::NewPtyAddress(port), "sx -b -q image.ebl");
    if (!peer.WaitForPath(port, seconds(10)))
        return run;
    const int line = OpenRawTty(port);  // socat starts sx now
    if (line < 0)
        return run;
    {
        Bootloader boot(line);
        const auto start = steady_clock::now();
        [[maybe_unused]] const ssize_t n = ::write(boot.simSide, "1", 1);
        const auto status = peer.WaitExit(seconds(120));
        run.wholeSeconds = duration<double>(steady_clock::now() - start).count();
        run.ok = status.has_value() && boot.Received(image, 0x1A);
        boot.Measure(run);
    }
    ::close(line);
    return run;
}

void Report(const char* name, const Run& run, double floor)
{
    if (!run.ok) {
        std::printf("%-9s FAILED: the image did not arrive intact\n", name);
        return;
    }
    std::printf("%-9s whole %7.3f s   blocks %7.3f s   %+6.2f%% over the floor   turnaround median %.3f ms, p99 %.3f ms\n",
                name, run.wholeSeconds, run.blockSeconds, (run.blockSeconds / floor - 1.0) * 100.0, run.medianTurnMs,
                run.p99TurnMs);
}

}  // namespace

int main()
{
    const bool haveSx = nm::test::OnPath("sx") && nm::test::OnPath("socat");
    if (!haveSx)
        std::fprintf(stderr, "lrzsz's sx or socat is missing: only our sender is measured\n");

    nm::test::TempDir dir;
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
