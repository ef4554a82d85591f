#include <dirent.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "PtyPair.h"
#include "link/CSerialLink.h"
#include "link/LineSettings.h"
#include "link/Termios2.h"

using nm::test::PtyPair;
using nm::test::WaitUntil;

namespace {

int CountEntries(const char* folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
// A joined thread can stay listed for a moment after the join returns (the
// system reaps it a little later), so counts are awaited, not read once.
int Threads() { return CountEntries("/proc/self/task"); }

// The /proc folder of this process's thread of that name; empty when there is none.
std::string TaskFolder(const std::string& name)
{
    const std::string tasks = "/proc/self/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(task + "/comm"), comm);
        if (comm == name) {
            found = task;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Whether the link's reader is asleep. It sleeps nowhere but in its wait for
// the port, so once it has taken bytes into the ring, asleep means that it
// has also done everything it does with them.
bool ReaderWaits()
{
    const std::string task = TaskFolder(CSerialLink::kReaderThreadName);
    std::string stat;
    std::getline(std::ifstream(task + "/stat"), stat);
    const size_t name = stat.rfind(')');  // the state follows the name in parentheses
    return !task.empty() && name != std::string::npos && stat.compare(name, 3, ") S") == 0;
}

// The system call the link's reader sleeps in; -1 while it runs or when
// there is none. The only lock it takes is the link's own, so sleeping in
// futex means waiting for that lock.
long ReaderSyscall()
{
    const std::string task = TaskFolder(CSerialLink::kReaderThreadName);
    std::string number;
    if (!task.empty())
        std::ifstream(task + "/syscall") >> number;  // "running" while it runs
    return !number.empty() && std::isdigit(static_cast<unsigned char>(number[0])) ? std::stol(number) : -1;
}

bool ReaderWaitsForTheLock() { return ReaderSyscall() == SYS_futex; }
bool ReaderWaitsForThePort()
{
    const long call = ReaderSyscall();
    return call >= 0 && call != SYS_futex;
}

bool OpenDefault(CSerialLink& link, const std::string& path, uint32_t baud = 9600, int flow = FLOW_NONE)
{
    return link.Open(path, baud, 0, 8, 0, flow);
}

class CountingWindow : public ISerialDataWindow {
public:
    void PostSerialData() override { ++posts; }
    std::atomic<int> posts{0};
};

TEST(SerialLink, OpensClosesAndReopensWithoutLeakingThreadsOrDescriptors)
{
    PtyPair pty;
    CSerialLink link;
    // One round first: a sanitizer's runtime starts a helper thread with the first thread.
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    link.Close();
    const int fds = OpenDescriptors();
    const int threads = Threads();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(OpenDefault(link, pty.Path())) << i;
        EXPECT_TRUE(link.IsOpen());
        EXPECT_TRUE(WaitUntil([&] { return Threads() == threads + 1; })) << Threads() << " threads";
        link.Close();
        EXPECT_FALSE(link.IsOpen());
    }
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_TRUE(WaitUntil([&] { return Threads() == threads; })) << Threads() << " threads";
}

TEST(SerialLink, CloseEndsAReaderThatIsWaiting)
{
    PtyPair pty;
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    ASSERT_TRUE(WaitUntil(ReaderWaits));
    const auto start = std::chrono::steady_clock::now();
    link.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(SerialLink, EveryByteValuePassesUnchangedBothWays)
{
    PtyPair pty;
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));

    ASSERT_EQ(link.Write(all.data(), static_cast<int>(all.size())), 256);
    EXPECT_EQ(pty.Receive(256), all);

    pty.Send(all);
    std::string expected = all.substr(1);  // the ring drops NUL bytes
    ASSERT_TRUE(WaitUntil([&] { return link.m_rxRing.GetCount() == 255; }));
    EXPECT_EQ(link.m_rxRing.TakeAll(), expected);
    link.Close();
}

TEST(SerialLink, AcceptsEveryRateOfTheSettingsTable)
{
    PtyPair pty;
    CSerialLink link;
    for (uint32_t rate : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 28800u, 38400u, 57600u, 76800u,
                          100000u, 115200u, 230400u}) {
        ASSERT_TRUE(OpenDefault(link, pty.Path(), rate)) << rate;
        uint32_t readBack = 0;
        ASSERT_TRUE(nm::link::GetLineRate(pty.Master(), readBack));
        EXPECT_EQ(readBack, rate);
        link.Close();
    }
}

TEST(SerialLink, FailsCleanlyAndHoldsNothing)
{
    PtyPair pty;
    CSerialLink link;
    const int fds = OpenDescriptors();
    const int threads = Threads();
    EXPECT_FALSE(OpenDefault(link, "/dev/does-not-exist"));
    EXPECT_FALSE(OpenDefault(link, ""));
    EXPECT_FALSE(OpenDefault(link, pty.Path(), 0));
    EXPECT_FALSE(OpenDefault(link, "/dev/null"));  // not a terminal

    // Another program holding the port: its lock makes our open fail, even as root.
    const int holder = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(OpenDefault(link, pty.Path()));
    ::close(holder);

    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(Threads(), threads);
    EXPECT_EQ(link.Write("x", 1), 0);

    // The same port opens afterwards as the first time.
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    CSerialLink second;
    EXPECT_FALSE(OpenDefault(second, pty.Path())) << "a port is held by one link at a time";
    link.Close();
}

TEST(SerialLink, WriteWhileClosedSendsNothing)
{
    PtyPair pty;
    CSerialLink link;
    EXPECT_EQ(link.Write("AT\r\n", 4), 0);
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    link.Close();
    EXPECT_EQ(link.Write("AT\r\n", 4), 0);
    // A byte written after them on the same line comes first. The link is
    // not opened again for it: its open flushes what was not read yet.
    const int line = ::open(pty.Path().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(line, 0);
    ASSERT_EQ(::write(line, "Z", 1), 1);
    EXPECT_EQ(pty.Receive(1), "Z");
    ::close(line);
}

TEST(SerialLink, NotifiesTheTerminalOnlyWhileForwardingIsOn)
{
    PtyPair pty;
    CSerialLink link;
    CountingWindow window;
    link.SetDataWindow(&window);
    ASSERT_TRUE(OpenDefault(link, pty.Path()));

    pty.Send("abc");
    ASSERT_TRUE(WaitUntil([&] { return link.m_rxRing.GetCount() == 3; }));
    ASSERT_TRUE(WaitUntil(ReaderWaits));
    EXPECT_EQ(window.posts.load(), 0);
    EXPECT_EQ(link.m_rxRing.TakeAll(), "abc") << "the bytes stay in the ring";

    link.m_bNotifyTerminal = 1;
    pty.Send("d");
    EXPECT_TRUE(WaitUntil([&] { return window.posts.load() >= 1; }));
    link.Close();
}

TEST(SerialLink, ARefusedSecondOpenLeavesTheReaderRunning)
{
    PtyPair pty;
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    EXPECT_FALSE(OpenDefault(link, pty.Path()));
    EXPECT_FALSE(link.Open(pty.Path(), 115200, 0, 8, 0, FLOW_NONE));
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.Settings().baudRate, 9600u) << "the refusal changes nothing";

    pty.Send("abc");
    EXPECT_TRUE(WaitUntil([&] { return link.m_rxRing.GetCount() == 3; })) << "bytes still arrive after the refusal";
    EXPECT_EQ(link.m_rxRing.TakeAll(), "abc");
    link.Close();
}

// Only bytes that arrive after a Clear count after it, also when the
// reader was woken for older ones and waits for the lock that the Clear
// holds: a stale "OK" must not answer the next command.
TEST(SerialLink, NothingReceivedBeforeAClearReachesTheRingAfterIt)
{
    PtyPair pty;
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    ASSERT_TRUE(WaitUntil(ReaderWaitsForThePort));
    {
        std::lock_guard hold(link.m_lock);
        pty.Send("OK\r\n");
        ASSERT_TRUE(WaitUntil(ReaderWaitsForTheLock)) << "the reader did not wake for the bytes";
        link.m_rxRing.Clear();
    }
    ASSERT_TRUE(WaitUntil(ReaderWaitsForThePort));
    EXPECT_EQ(link.m_rxRing.TakeAll(), "");

    pty.Send("AT\r\n");
    EXPECT_TRUE(WaitUntil([&] { return link.m_rxRing.GetCount() == 4; }));
    EXPECT_EQ(link.m_rxRing.TakeAll(), "AT\r\n") << "bytes after the Clear count";
    link.Close();
}

// What Write reported as written reaches the other side even when Close
// follows at once: only unread input is discarded.
TEST(SerialLink, CloseRightAfterAWriteLosesNoneOfIt)
{
    PtyPair pty;
    CSerialLink link;
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(OpenDefault(link, pty.Path()));
        const std::string line = "2\n" + std::to_string(round) + "\r\n";
        ASSERT_EQ(link.Write(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
        link.Close();
        ASSERT_EQ(pty.Receive(line.size()), line) << "round " << round;
    }
}

// A module that talks on while nobody takes: more than the ring and the
// driver together hold, with NUL bytes here and there.
struct LateTake {
    const char* name;
    bool singleBytes;
};

class SerialLinkLateTaker : public ::testing::TestWithParam<LateTake> {};

TEST_P(SerialLinkLateTaker, LosesNothingTheLineDelivered)
{
    constexpr int kRing = CReceiveRing::RX_RING_SIZE;
    PtyPair pty;
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link, pty.Path(), 921600));
    std::string data(256 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 97 == 0 ? 0 : 1 + i % 251);
    std::string expected;
    for (const char c : data)
        if (c != '\0')
            expected.push_back(c);

    std::atomic<size_t> written{0};
    std::atomic<bool> refused{false};
    std::jthread module([&](std::stop_token stop) {
        while (written < data.size() && !stop.stop_requested()) {
            const ssize_t n = ::write(pty.Master(), data.data() + written, std::min<size_t>(4096, data.size() - written));
            refused = n < 0;
            if (n > 0)
                written += static_cast<size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the driver is full
        }
    });
    // Nobody takes until the ring is full and the module is held up behind
    // the driver, which holds more than a reader chunk.
    ASSERT_TRUE(WaitUntil(
        [&] { return link.m_rxRing.GetCount() == kRing - 1 && refused.load() && written.load() > kRing + 4096; },
        20000));

    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a hang guard
    while (got.size() < expected.size() && link.m_rxRing.WaitForBytes(deadline)) {
        if (GetParam().singleBytes) {
            unsigned char byte;
            while (link.m_rxRing.GetByte(byte))
                got.push_back(static_cast<char>(byte));
        } else {
            got += link.m_rxRing.TakeAll();
        }
    }
    ASSERT_EQ(got.size(), expected.size());
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(differ.first, got.end()) << "first difference at byte " << differ.first - got.begin();
    link.Close();
}

INSTANTIATE_TEST_SUITE_P(Takes, SerialLinkLateTaker,
                         ::testing::Values(LateTake{"AllAtOnce", false}, LateTake{"ByteByByte", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes to the module's side until the driver refuses more, with the ring
// full and the reader asleep behind it.
bool FillRingAndDriver(const PtyPair& pty, CSerialLink& link)
{
    const std::string block(4096, 'x');
    return WaitUntil([&] {
        bool refused = false;
        for (int i = 0; i < 64 && !refused; ++i)
            refused = ::write(pty.Master(), block.data(), block.size()) < 0 && errno == EAGAIN;
        return refused && link.m_rxRing.GetCount() == CReceiveRing::RX_RING_SIZE - 1 && ReaderWaits();
    });
}

TEST(SerialLink, CloseEndsAReaderThatWaitsForRoom)
{
    PtyPair pty;
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link, pty.Path()));
    ASSERT_TRUE(FillRingAndDriver(pty, link));

    std::promise<void> closed;
    std::thread closer([&] {
        link.Close();
        closed.set_value();
    });
    const bool returned = closed.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned)
        link.m_rxRing.TakeAll();  // a hang guard: room lets a reader that only waits for it go
    closer.join();
    EXPECT_TRUE(returned) << "Close waited for a take";
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(WaitUntil([] { return TaskFolder(CSerialLink::kReaderThreadName).empty(); }));
    EXPECT_EQ(link.m_rxRing.GetCount(), CReceiveRing::RX_RING_SIZE - 1) << "the ring survives Close";
}

// CPU time of this process's thread of that name, in nanoseconds; -1 when there is none.
int64_t ThreadCpuNs(const std::string& name)
{
    const std::string task = TaskFolder(name);
    int64_t runNs = -1;
    if (!task.empty())
        std::ifstream(task + "/schedstat") >> runNs;
    return runNs;
}

// A device that vanishes while the ring has room, or while it is full and
// the reader waits for room.
class SerialLinkVanished : public ::testing::TestWithParam<bool> {};

TEST_P(SerialLinkVanished, NeitherSpinsNorBlocksClose)
{
    auto pty = std::make_unique<PtyPair>();
    CSerialLink link;
    ASSERT_TRUE(OpenDefault(link, pty->Path()));
    if (GetParam()) {
        ASSERT_TRUE(FillRingAndDriver(*pty, link));
    } else {
        pty->Send("x");
        ASSERT_TRUE(WaitUntil([&] { return link.m_rxRing.GetCount() == 1; }));
    }
    pty->CloseMaster();

    // The reader's own CPU time, so that other threads of the process and a
    // busy machine cannot count for or against it. A spinning reader uses
    // all the CPU it gets; a waiting one next to none.
    const int64_t before = ThreadCpuNs(CSerialLink::kReaderThreadName);
    ASSERT_GE(before, 0) << "the reader thread carries its name";
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t used = ThreadCpuNs(CSerialLink::kReaderThreadName) - before;
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(used, elapsed / 10) << "the reader must not spin on a dead descriptor";

    EXPECT_TRUE(link.IsOpen()) << "the link stays open until Close";
    EXPECT_EQ(link.Write("AT\r\n", 4), 0);
    link.Close();
    EXPECT_FALSE(link.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Ring, SerialLinkVanished, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Full" : "WithRoom"; });

// The settings the link builds, checked on the structure: a pseudo-terminal
// drops parity and 7-bit frames, so they cannot be read back from one.
struct FrameCase {
    uint8_t parity;
    uint8_t dataBits;
    uint8_t stopBits;
    int flow;
    tcflag_t cflagSet;
    tcflag_t cflagClear;
    tcflag_t iflagSet;
    tcflag_t iflagClear;
};

class BuildTermiosTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BuildTermiosTest, MapsFrameAndFlowControl)
{
    const auto& c = GetParam();
    termios current {};
    current.c_iflag = ICRNL | IXON | IXANY;
    current.c_oflag = OPOST | ONLCR;
    current.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    current.c_cflag = CS8 | CRTSCTS;
    const termios t = nm::link::BuildTermios(current, {9600, c.parity, c.dataBits, c.stopBits, c.flow});
    EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet);
    EXPECT_EQ(t.c_cflag & c.cflagClear, 0u);
    EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet);
    EXPECT_EQ(t.c_iflag & c.iflagClear, 0u);
    // Raw in every case: no echo, no line editing, no translation of CR or output.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuildTermiosTest,
    ::testing::Values(
        FrameCase{0, 8, 0, FLOW_NONE, CS8, PARENB | CSTOPB | CRTSCTS, 0, IXON | IXOFF},
        FrameCase{1, 8, 0, FLOW_NONE, CS8 | PARENB | PARODD, CSTOPB, 0, 0},             // odd
        FrameCase{2, 8, 0, FLOW_NONE, CS8 | PARENB, PARODD, 0, 0},                      // even
        FrameCase{0, 7, 0, FLOW_NONE, CS7, PARENB, 0, 0},
        FrameCase{0, 8, 2, FLOW_NONE, CS8 | CSTOPB, 0, 0, 0},
        FrameCase{0, 8, 0, FLOW_SOFTWARE, CS8, CRTSCTS, IXON | IXOFF, 0},
        FrameCase{0, 8, 0, FLOW_HARDWARE, CS8 | CRTSCTS, 0, 0, IXON | IXOFF},
        FrameCase{0, 8, 0, 13, CS8 | CRTSCTS, 0, IXON | IXANY, IXOFF}));  // unknown code: flow as read

TEST(LineSettings, WriteTimeoutPerByte)
{
    EXPECT_EQ(nm::link::WriteTimeoutPerByteMs(9600), 24);
    EXPECT_EQ(nm::link::WriteTimeoutPerByteMs(115200), 2);
    EXPECT_EQ(nm::link::WriteTimeoutPerByteMs(230400), 1);
    EXPECT_EQ(nm::link::WriteTimeoutPerByteMs(300), 768);
}

TEST(SerialLink, OpensWithAnUnknownFlowCode)
{
    PtyPair pty;
    CSerialLink link;
    EXPECT_TRUE(OpenDefault(link, pty.Path(), 9600, 13));
    link.Close();
}

}  // namespace
