/*
 * Simulates a network module behind a pseudo-terminal master. A single thread in Run waits with
 * ppoll on the master and an eventfd, takes in the program's bytes as fast as the input pacer
 * allows, and hands each one to ProcessByte. ProcessByte routes the byte to the AT command parser,
 * the bootloader menu or an XMODEM receive. Every answer goes through ScheduleReply and Queue into
 * m_output, a deque sorted by due time, which Flush writes out under the output pacer. Public
 * methods lock m_mutex and call Wake when the thread must recompute its deadline; Tick drives the
 * timed behaviour.
 */
#include "ModuleSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "link/Termios2.h"

namespace nm::sim {

namespace {

// Gap between "C" start requests while a receive waits for its first block.
constexpr auto kStartRequestInterval = std::chrono::milliseconds(1000);
// After an abort the receiver waits for the sender to fall silent, so that
// the rest of a packet is not taken for menu choices.
constexpr auto kQuietAfterAbort = std::chrono::milliseconds(2000);
// A receive that has begun and then hears nothing goes back to the menu.
constexpr auto kReceiveIdleLimit = std::chrono::milliseconds(10000);
constexpr const char* kEnterReply = "\r\nENTER\r\n";
constexpr const char* kRunReply = "\r\nOK\r\n";
constexpr const char* kUploadComplete = "\r\nSerial upload complete\r\n";
// A clone reports in tenths of m_cloneMs; with the default 3000 ms a step falls every 300 ms.
constexpr int kCloneSteps = 10;
// Lines of the scan leave one by one, as the module finds them in its tables.
constexpr int kScanLineGapMs = 5;

// Any value other than 1, 3 or 4, including an empty one, lists as a router.
const char* NodeTypeText(const std::string& nodeType)
{
    if (nodeType == "1")
        return "COO";
    if (nodeType == "3")
        return "ED";
    if (nodeType == "4")
        return "SED";
    return "RTR";
}

// Router leaves the switch and falls through to "2", so every NodeKind yields a number that
// NodeTypeText maps back to the same kind.
const char* NodeTypeNumber(ModuleSimulator::NodeKind kind)
{
    switch (kind) {
    case ModuleSimulator::NodeKind::EndDevice: return "3";
    case ModuleSimulator::NodeKind::SleepyEndDevice: return "4";
    case ModuleSimulator::NodeKind::Router: break;
    }
    return "2";
}

// Six '|'-separated fields ending in CR LF; a register the module lacks leaves its field empty.
std::string ScanLine(const std::string& type, const std::string& address, const std::string& shortAddress,
                     const AtModule& module)
{
    return type + "|" + address + "|" + shortAddress + "|" + module.Register("VERSION").value_or("") + "|"
           + module.Register("PRODUCTNAME").value_or("") + "|" + module.Register("NODENAME").value_or("") + "\r\n";
}

}  // namespace

const char* const ModuleSimulator::kMenu = "\r\nBL > 1. upload ebl\r\nBL > 2. run\r\nBL > 3. ebl info\r\nBL > ";

ModuleSimulator::ModuleSimulator()
{
    // The raw 9600 settings are handed to openpty, so the slave carries them before the program
    // can open it; CLOCAL ignores modem control lines and CREAD enables receiving.
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    int master = -1;
    // m_slave stays open until Vanish.
    if (::openpty(&master, &m_slave, nullptr, &raw, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    char name[128] = {};
    // A non-blocking eventfd means Wake never stalls a caller, and Run can drain it after each
    // ppoll.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Every descriptor opened so far is closed before throwing, because no destructor runs for a
    // constructor that throws.
    if (::ptsname_r(master, name, sizeof name) != 0 || m_wake < 0) {
        ::close(master);
        ::close(m_slave);
        if (m_wake >= 0)
            ::close(m_wake);
        throw std::runtime_error("pseudo-terminal setup failed");
    }
    // A non-blocking master lets Run and Flush read and write under m_mutex without stalling;
    // close-on-exec keeps the descriptors out of child processes.
    m_slavePath = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // The master is published only when setup is done, and the thread starts last, so Run sees
    // every member initialised.
    m_master = master;
    m_thread = std::thread(&ModuleSimulator::Run, this);
}

ModuleSimulator::~ModuleSimulator()
{
    // Vanish joins the thread first; the eventfd is closed afterwards because StopThread's Wake
    // still needs it.
    Vanish();
    ::close(m_wake);
}

void ModuleSimulator::StopThread()
{
    // m_stop is atomic because Run reads it without the mutex; Wake breaks a ppoll that may have
    // no timeout.
    m_stop = true;
    Wake();
    // After a first Vanish the thread is no longer joinable, so the destructor's second call skips
    // the join.
    if (m_thread.joinable())
        m_thread.join();
}

void ModuleSimulator::Vanish()
{
    StopThread();
    // exchange makes MasterFd report -1 at once and keeps the master from being closed twice; the
    // close comes after the join, so the thread never uses a closed descriptor.
    const int master = m_master.exchange(-1);
    if (master >= 0)
        ::close(master);
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
}

void ModuleSimulator::Wake()
{
    // Adds 1 to the eventfd counter; the result is ignored, because a write fails only when the
    // counter is already non-zero, and then ppoll wakes anyway.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

std::string ModuleSimulator::SlavePath() const { return m_slavePath; }

int ModuleSimulator::MasterFd() const { return m_master.load(); }

// ---- configuration -------------------------------------------------------

void ModuleSimulator::SetRegister(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_local.SetRegister(name, value);
}

std::string ModuleSimulator::Register(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    return m_local.Register(name).value_or("");
}

void ModuleSimulator::SetEcho(bool on)
{
    std::lock_guard lock(m_mutex);
    m_echo = on;
}

bool ModuleSimulator::Echo() const
{
    std::lock_guard lock(m_mutex);
    return m_echo;
}

void ModuleSimulator::Script(const std::string& commandLine, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_local.Script(commandLine, reply);
}

// The remotes themselves, with their registers and counters, are kept.
void ModuleSimulator::ClearScripts()
{
    std::lock_guard lock(m_mutex);
    m_local.ClearScripts();
    for (auto& [address, remote] : m_remotes)
        remote.module.ClearScripts();
}

void ModuleSimulator::SetUnknownAnswer(UnknownAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_unknown = answer;
}

void ModuleSimulator::DefineSetting(const std::string& name, const std::string& defaultValue, SettingRule rule)
{
    std::lock_guard lock(m_mutex);
    m_local.DefineSetting(name, defaultValue, rule);
}

// Caller holds m_mutex. Keys are upper-cased so that addresses match in any letter case; the
// spelling of the first add is kept for the scan, and the key joins m_remoteOrder only when new,
// so adding a remote again keeps its place and its state.
ModuleSimulator::Remote& ModuleSimulator::RemoteAt(const std::string& address)
{
    const std::string key = ToUpper(address);
    const auto [it, added] = m_remotes.try_emplace(key);
    if (added) {
        it->second.address = address;
        m_remoteOrder.push_back(key);
    }
    return it->second;
}

// Looks up without adding, so queries about an unknown address return defaults and create nothing.
const ModuleSimulator::Remote* ModuleSimulator::FindRemote(const std::string& address) const
{
    const auto it = m_remotes.find(ToUpper(address));
    return it == m_remotes.end() ? nullptr : &it->second;
}

void ModuleSimulator::AddRemote(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    RemoteAt(address);
}

void ModuleSimulator::AddRemote(const RemoteModule& module)
{
    std::lock_guard lock(m_mutex);
    // Sets only the identity registers; any other state of an already added remote stays as it
    // was.
    AtModule& remote = RemoteAt(module.address).module;
    remote.SetRegister("PRODUCTNAME", module.product);
    remote.SetRegister("LONGADDR", module.address);
    remote.SetRegister("VERSION", module.version);
    remote.SetRegister("NODENAME", module.nodeName);
    remote.SetRegister("NODETYPE", NodeTypeNumber(module.kind));
}

void ModuleSimulator::SetRemoteAnswer(const std::string& address, RemoteAnswer answer)
{
    std::lock_guard lock(m_mutex);
    // As with every per-remote setter and ScriptRemote, an unknown address is added here through
    // RemoteAt.
    RemoteAt(address).answer = answer;
}

int ModuleSimulator::RemoteReboots(const std::string& address) const
{
    std::lock_guard lock(m_mutex);
    const Remote* remote = FindRemote(address);
    return remote ? remote->reboots : 0;
}

void ModuleSimulator::SetRemoteRegister(const std::string& address, const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_mutex);
    RemoteAt(address).module.SetRegister(name, value);
}

void ModuleSimulator::DefineRemoteSetting(const std::string& address, const std::string& name,
                                          const std::string& defaultValue, SettingRule rule)
{
    std::lock_guard lock(m_mutex);
    RemoteAt(address).module.DefineSetting(name, defaultValue, rule);
}

void ModuleSimulator::ScriptRemote(const std::string& address, const std::string& commandLine, Reply reply)
{
    std::lock_guard lock(m_mutex);
    RemoteAt(address).module.Script(commandLine, reply);
}

std::string ModuleSimulator::RemoteRegister(const std::string& address, const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const Remote* remote = FindRemote(address);
    return remote ? remote->module.Register(name).value_or("") : std::string();
}

void ModuleSimulator::SetScanAnswer(ScanAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_scanAnswer = answer;
}

void ModuleSimulator::SetScanReply(std::optional<std::string> reply)
{
    std::lock_guard lock(m_mutex);
    m_scanReply = std::move(reply);
}

std::string ModuleSimulator::ScanTable() const
{
    std::lock_guard lock(m_mutex);
    // Falls back to the generated table, so a test can see what a scan would send now.
    return m_scanReply ? *m_scanReply : GeneratedScanTable();
}

void ModuleSimulator::SetMode(Mode mode)
{
    std::lock_guard lock(m_mutex);
    // Switching mode drops any transfer, a half-typed line and the CR state, so the first byte in
    // the new mode starts clean; Wake lets the thread drop deadlines of the ended transfer.
    m_mode = mode;
    m_transfer = Transfer::None;
    m_line.clear();
    m_lastWasCr = false;
    Wake();
}

ModuleSimulator::Mode ModuleSimulator::GetMode() const
{
    std::lock_guard lock(m_mutex);
    return m_mode;
}

void ModuleSimulator::SetApplicationBaud(uint32_t baud)
{
    std::lock_guard lock(m_mutex);
    m_applicationBaud = baud;
}

void ModuleSimulator::SetBootloaderBaud(uint32_t baud)
{
    std::lock_guard lock(m_mutex);
    m_bootloaderBaud = baud;
}

void ModuleSimulator::SetRunAnswer(RunAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_runAnswer = answer;
}

void ModuleSimulator::AddXmodemFault(XmodemFault fault)
{
    std::lock_guard lock(m_mutex);
    m_xmodem.AddFault(fault);
}

void ModuleSimulator::SetXmodemStartRequests(bool on)
{
    std::lock_guard lock(m_mutex);
    m_startRequests = on;
    // If requests are turned on in the middle of a receive, an old m_nextStartRequest already in
    // the past sends "C" on the next Tick.
    Wake();
}

std::string ModuleSimulator::ReceivedImage() const
{
    std::lock_guard lock(m_mutex);
    return m_localImage;
}

std::string ModuleSimulator::RemoteReceivedImage(const std::string& address) const
{
    std::lock_guard lock(m_mutex);
    const Remote* remote = FindRemote(address);
    return remote ? remote->image : std::string();
}

void ModuleSimulator::SetCloneDurationMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_cloneMs = ms;
}

void ModuleSimulator::SetRemoteStart(const std::string& address, RemoteStart start)
{
    std::lock_guard lock(m_mutex);
    RemoteAt(address).start = start;
}

void ModuleSimulator::AddRemoteXmodemFault(const std::string& address, XmodemFault fault)
{
    std::lock_guard lock(m_mutex);
    RemoteAt(address).faults.push_back(fault);
}

void ModuleSimulator::SetCloneEnd(const std::string& address, CloneEnd end)
{
    std::lock_guard lock(m_mutex);
    RemoteAt(address).cloneEnd = end;
}

int ModuleSimulator::ClonesCompleted(const std::string& address) const
{
    std::lock_guard lock(m_mutex);
    const Remote* remote = FindRemote(address);
    return remote ? remote->clones : 0;
}

int ModuleSimulator::UploadsCompleted() const
{
    std::lock_guard lock(m_mutex);
    return m_uploads;
}

// ---- observation ---------------------------------------------------------

std::string ModuleSimulator::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<ReceivedByte> ModuleSimulator::ReceivedLog() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void ModuleSimulator::ClearReceived()
{
    std::lock_guard lock(m_mutex);
    // WaitForReceived notices the shrink through its from > size check and searches again from the
    // start.
    m_received.clear();
    m_log.clear();
    m_commands.clear();
}

// An empty needle matches at once. Each later search covers only the bytes new since the last
// pass, plus the old tail that could begin a match.
bool ModuleSimulator::WaitForReceived(const std::string& needle, int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    size_t from = 0;
    for (;;) {
        if (from > m_received.size())
            from = 0;  // cleared meanwhile
        if (m_received.find(needle, from) != std::string::npos)
            return true;
        // Only the tail can complete a match with bytes still to come.
        from = m_received.size() >= needle.size() ? m_received.size() - needle.size() + 1 : 0;
        // Each notify_all from Run, and any spurious wake-up, reruns the search; on timeout one
        // last search catches bytes that arrived with it.
        if (m_receivedCv.wait_until(lock, deadline) == std::cv_status::timeout)
            return m_received.find(needle, std::min(from, m_received.size())) != std::string::npos;
    }
}

std::vector<std::string> ModuleSimulator::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void ModuleSimulator::Send(const std::string& bytes)
{
    std::lock_guard lock(m_mutex);
    // Due now and outside the reply chain: it goes out before any reply due later and does not
    // delay later replies.
    Queue(bytes, Clock::now());
    Wake();
}

void ModuleSimulator::SetPacing(uint32_t baud)
{
    std::lock_guard lock(m_mutex);
    // Both pacers restart idle, so the first bytes after a change begin a fresh line.
    m_outPacer.SetBaud(baud);
    m_inPacer.SetBaud(baud);
    Wake();
}

// ---- the simulator thread ------------------------------------------------

void ModuleSimulator::Run()
{
    // At most 4096 bytes are read per pass, however many bytes the pacer allows.
    std::vector<unsigned char> buffer(4096);
    bool inputHeld = false;  // bytes wait in the driver that have not yet crossed the paced line
    // Set when the last write hit EAGAIN; while set, POLLOUT is asked for and the output deadline
    // is left out.
    bool outputBlocked = false;
    // The thread's own copy of the master; Vanish closes it only after joining this thread.
    const int master = m_master.load();
    while (!m_stop.load()) {
        std::optional<Clock::time_point> deadline;
        {
            // Timed work and writing happen under the lock, while ppoll runs without it, so public
            // calls never wait on the line.
            std::lock_guard lock(m_mutex);
            const auto now = Clock::now();
            Tick(now);
            outputBlocked = !Flush(now);
            deadline = NextDeadline(Clock::now(), outputBlocked, inputHeld);
        }
        pollfd fds[2] = {{m_wake, POLLIN, 0},
                         {master, static_cast<short>((inputHeld ? 0 : POLLIN) | (outputBlocked ? POLLOUT : 0)), 0}};
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (deadline) {
            // A deadline already passed gives a zero timeout; no deadline at all lets ppoll block
            // until a descriptor or Wake.
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        // EINTR just goes round again; any other ppoll error ends the thread.
        if (::ppoll(fds, 2, timeoutPtr, nullptr) < 0 && errno != EINTR)
            break;
        // Reading resets the eventfd counter, so the next ppoll can block again.
        if (fds[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
        }
        // With nothing readable and nothing held, the loop goes back to Tick and Flush.
        if (!(fds[1].revents & POLLIN) && !inputHeld)
            continue;

        size_t allowance = 0;
        {
            std::lock_guard lock(m_mutex);
            // With pacing off, Due returns the largest size_t, so only the buffer size limits the
            // read.
            allowance = m_inPacer.Due(Clock::now());
        }
        // No whole byte has crossed yet. The bytes stay in the driver until the input pacer's
        // NextDue.
        if (allowance == 0) {
            inputHeld = true;
            continue;
        }
        inputHeld = false;
        const size_t want = std::min(allowance, buffer.size());
        const ssize_t n = ::read(master, buffer.data(), want);
        // Nothing was taken in, so the pacer goes idle and earns no credit until bytes come again.
        if (n <= 0) {
            std::lock_guard lock(m_mutex);
            m_inPacer.Idle();
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // No slave open at all cannot happen while we hold our own;
                // still, never spin on a dead line.
                ::usleep(10000);
            }
            continue;
        }
        uint32_t rate = 0;
        // Read once per batch and applied to every byte in it; when the rate cannot be had,
        // rateKnown is false and ProcessByte accepts the bytes at any rate.
        const bool rateKnown = nm::link::GetLineRate(master, rate);
        int waiting = 0;
        // A failing FIONREAD counts as drained.
        const bool drained = ::ioctl(master, FIONREAD, &waiting) != 0 || waiting == 0;
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        // Credit is spent only for the bytes actually read, which may be fewer than allowed.
        m_inPacer.Passed(static_cast<size_t>(n));
        if (drained)
            m_inPacer.Idle();  // the line falls idle and earns no credit meanwhile
        for (ssize_t i = 0; i < n; ++i)
            ProcessByte(buffer[static_cast<size_t>(i)], rate, rateKnown, now);
        // Waiters in WaitForReceived recheck after each batch.
        m_receivedCv.notify_all();
    }
}

void ModuleSimulator::Tick(Clock::time_point now)
{
    // Clones go first, so their due texts are in m_output before Flush runs in the same pass.
    TickClones(now);
    // Requests go out only until the first block is seen.
    if (m_transfer == Transfer::Receiving && !m_xmodem.BlockSeen() && m_startRequests && now >= m_nextStartRequest) {
        Emit("C", now);
        // max limits the catch-up after a late wake-up: if the last request was due at 1000 ms and
        // the thread wakes at 3500 ms, the next is due at 3500 ms rather than 2000 ms.
        m_nextStartRequest = std::max(m_nextStartRequest + kStartRequestInterval, now);
    }
    // Quiet ends after 2 s without any byte. A receive that has seen a block ends after 10 s
    // without input; one still waiting for its first block is never given up here.
    if ((m_transfer == Transfer::Quiet && now - m_lastInput >= kQuietAfterAbort)
        || (m_transfer == Transfer::Receiving && m_xmodem.BlockSeen() && now - m_lastInput >= kReceiveIdleLimit))
        m_transfer = Transfer::None;
}

std::optional<ModuleSimulator::Clock::time_point> ModuleSimulator::NextDeadline(Clock::time_point now,
                                                                              bool outputBlocked,
                                                                              bool inputHeld) const
{
    // The earliest pending timed event, or nullopt when nothing is timed and ppoll may wait on the
    // descriptors alone.
    std::optional<Clock::time_point> deadline;
    const auto consider = [&](Clock::time_point t) {
        if (!deadline || t < *deadline)
            deadline = t;
    };
    // A head item due later wakes the thread at its due time; one already due waits until the
    // output pacer lets the next byte go. Blocked output is left to POLLOUT.
    if (!m_output.empty() && !outputBlocked)
        consider(m_output.front().due > now ? m_output.front().due : m_outPacer.NextDue());
    if (inputHeld)
        consider(m_inPacer.NextDue());
    if (m_transfer == Transfer::Receiving && !m_xmodem.BlockSeen() && m_startRequests)
        consider(m_nextStartRequest);
    if (m_transfer == Transfer::Quiet)
        consider(m_lastInput + kQuietAfterAbort);
    if (m_transfer == Transfer::Receiving && m_xmodem.BlockSeen())
        consider(m_lastInput + kReceiveIdleLimit);
    // Each clone wakes at its next tenth: with 3000 ms, step 3 wakes at start + 4 * 3000 / 10 =
    // 1200 ms.
    for (const Clone& clone : m_clones)
        consider(clone.start + std::chrono::milliseconds(m_cloneMs) * (clone.step + 1) / kCloneSteps);
    return deadline;
}

bool ModuleSimulator::Flush(Clock::time_point now)
{
    const int master = m_master.load();
    bool blocked = false;
    // Writes due items in due order; the pacer caps each write at the bytes that have crossed, and
    // a short write leaves the rest of the item at the front.
    while (!m_output.empty() && m_output.front().due <= now) {
        const size_t allowance = m_outPacer.Due(now);
        // Paced, and no byte has crossed yet: the rest waits for the pacer wake-up that
        // NextDeadline sets.
        if (allowance == 0)
            break;
        Output& item = m_output.front();
        const size_t count = std::min(allowance, item.bytes.size());
        const ssize_t n = ::write(master, item.bytes.data(), count);
        if (n < 0) {
            // EINTR retries the same item.
            if (errno == EINTR)
                continue;
            // EAGAIN means the pty buffer is full, and blocked makes Run poll for POLLOUT; any
            // other error drops all queued output.
            if (errno == EAGAIN)
                blocked = true;
            else
                m_output.clear();  // the line is gone
            break;
        }
        m_outPacer.Passed(static_cast<size_t>(n));
        item.bytes.erase(0, static_cast<size_t>(n));
        if (item.bytes.empty())
            m_output.pop_front();
    }
    // With nothing due, the output line falls idle, so a later reply starts fresh instead of
    // bursting with credit saved while the line was silent.
    if (m_output.empty() || m_output.front().due > now)
        m_outPacer.Idle();
    return !blocked;
}

void ModuleSimulator::Queue(std::string bytes, Clock::time_point due)
{
    // Empty pieces are dropped, so the deque never holds a zero-length item.
    if (bytes.empty())
        return;
    // upper_bound places the item after every item with the same due time, so output due at the
    // same time keeps its queue order.
    auto at = std::upper_bound(m_output.begin(), m_output.end(), due,
                               [](Clock::time_point t, const Output& item) { return t < item.due; });
    m_output.insert(at, Output{due, std::move(bytes)});
}

void ModuleSimulator::Emit(const std::string& text, Clock::time_point now)
{
    // A single-chunk reply with no delay, which still waits behind m_replyChainEnd.
    Reply reply;
    reply.text = text;
    ScheduleReply(reply, now);
}

void ModuleSimulator::ScheduleReply(const Reply& reply, Clock::time_point now)
{
    // Silent or empty replies schedule nothing and leave the chain end unchanged.
    if (reply.silent || reply.text.empty())
        return;
    // Replies leave one after another, in the order of their commands.
    const auto start = std::max(now + std::chrono::milliseconds(std::max(0, reply.delayMs)), m_replyChainEnd);
    // Chunks split the text by size: 10 bytes in 3 chunks cut at 0, 3, 6 and 10, giving pieces of
    // 3, 3 and 4 bytes.
    const size_t size = reply.text.size();
    // At least one chunk and at most one per byte, so no chunk is empty; negative delays and gaps
    // count as 0.
    const size_t chunks = std::clamp<size_t>(static_cast<size_t>(std::max(1, reply.chunks)), 1, size);
    const auto gap = std::chrono::milliseconds(std::max(0, reply.chunkGapMs));
    for (size_t k = 0; k < chunks; ++k) {
        const size_t begin = k * size / chunks;
        const size_t end = (k + 1) * size / chunks;
        Queue(reply.text.substr(begin, end - begin), start + gap * static_cast<long>(k));
    }
    // The chain ends at the due time of the last chunk, so the next reply starts no earlier than
    // that.
    m_replyChainEnd = start + gap * static_cast<long>(chunks - 1);
}

// ---- the module's side of the dialogue -----------------------------------

void ModuleSimulator::ProcessByte(unsigned char byte, uint32_t lineRate, bool rateKnown, Clock::time_point now)
{
    // Recorded before the rate check, so the log also holds bytes the module ignores.
    m_received.push_back(static_cast<char>(byte));
    m_log.push_back(ReceivedByte{now, byte});
    // The mode is read for each byte, so a mode change partway through a batch applies to the rest
    // of that batch.
    const uint32_t expected = m_mode == Mode::Application ? m_applicationBaud : m_bootloaderBaud;
    if (expected != 0 && rateKnown && lineRate != expected)
        return;  // at the wrong rate the module hears only noise
    // A transfer takes every byte in either mode, including a relayed upload started from
    // application mode.
    if (m_transfer != Transfer::None)
        TransferByte(byte, now);
    else if (m_mode == Mode::Application)
        ApplicationByte(byte, now);
    else
        BootloaderByte(byte, now);
}

void ModuleSimulator::ApplicationByte(unsigned char byte, Clock::time_point now)
{
    // Echo comes before any parsing, so line ends and control bytes are echoed too, due now and
    // outside the reply chain.
    if (m_echo)
        Queue(std::string(1, static_cast<char>(byte)), now);
    if (byte == '\r' || byte == '\n') {
        // An LF right after a CR is skipped, and so is a line end on an empty line; m_lastWasCr is
        // updated before either return.
        const bool lineEndPair = byte == '\n' && m_lastWasCr;
        m_lastWasCr = byte == '\r';
        if (lineEndPair || m_line.empty())
            return;
        // The clear leaves m_line empty, since a moved-from string has unspecified contents.
        const std::string line = std::move(m_line);
        m_line.clear();
        HandleLine(line, now);
        return;
    }
    m_lastWasCr = false;
    // Control bytes (the bootloader probe's 0x03, a sender's trailing EOT)
    // are no part of a command.
    if (byte < 0x20 || byte == 0x7F)
        return;
    m_line.push_back(static_cast<char>(byte));
    // Handled the moment the third byte arrives; because the whole line is compared, "A+++" does
    // not match.
    if (m_line == "+++") {
        m_line.clear();
        HandleLine("+++", now);
    }
}

void ModuleSimulator::HandleLine(const std::string& line, Clock::time_point now)
{
    // Every line is logged, scripted or not.
    m_commands.push_back(line);
    // Scripts are checked before any built-in command, so a script overrides AT+BOOTLOAD, AT+DS
    // and the rest.
    if (const auto scripted = m_local.TakeScript(line)) {
        ScheduleReply(*scripted, now);
        return;
    }
    const std::string upper = ToUpper(line);
    if (upper == "ATE0" || upper == "ATE1") {
        m_echo = upper == "ATE1";
        Emit(OkReply(), now);
    } else if (upper == "AT+BOOTLOAD") {
        Emit(kEnterReply, now);
        m_mode = Mode::Bootloader;
    } else if (HandleRemoteBootload(line, now)) {
    } else if (StartsWithNoCase(line, "AT+RC=")) {
        // Reached only after HandleRemoteBootload has declined the line; substr(6) drops "AT+RC="
        // and keeps "<address>,<command>".
        HandleRemote(line.substr(6), now);
    } else if (upper == "AT+DS") {
        HandleScan(now);
    } else {
        Emit(m_local.Answer(line, m_unknown), now);
    }
}

void ModuleSimulator::HandleRemote(const std::string& frame, Clock::time_point now)
{
    const auto comma = frame.find(',');
    // A frame without a comma, or with an unknown address, answers ERROR.
    const auto found = comma == std::string::npos ? m_remotes.end() : m_remotes.find(ToUpper(frame.substr(0, comma)));
    if (found == m_remotes.end()) {
        Emit(ErrorReply(), now);
        return;
    }
    Remote& remote = found->second;
    // Silent sends nothing and Error sends ERROR; in both cases the remote module never sees the
    // command.
    if (remote.answer != RemoteAnswer::Normal) {
        if (remote.answer == RemoteAnswer::Error)
            Emit(ErrorReply(), now);
        return;
    }
    const std::string command = frame.substr(comma + 1);
    if (const auto scripted = remote.module.TakeScript(command)) {
        ScheduleReply(*scripted, now);
        return;
    }
    const std::string answer = remote.module.Answer(command, m_unknown);
    // A reboot counts only for an ATZ (any case) answered exactly OK by the module itself; a
    // scripted ATZ has already returned and never counts.
    if (EqualsNoCase(command, "ATZ") && answer == OkReply())
        ++remote.reboots;
    Emit(answer, now);
}

std::string ModuleSimulator::GeneratedScanTable() const
{
    std::string table = "\r\n";
    const std::string localAddress = m_local.Register("LONGADDR").value_or("");
    // The local row carries "*" before its type and always has short address 0000.
    table += ScanLine(std::string("*") + NodeTypeText(m_local.Register("NODETYPE").value_or("")), localAddress, "0000",
                      m_local);
    int routers = 0;
    int endDevices = 0;
    int index = 0;
    for (const std::string& key : m_remoteOrder) {
        const Remote& remote = m_remotes.at(key);
        const std::string type = NodeTypeText(remote.module.Register("NODETYPE").value_or(""));
        (type == "ED" || type == "SED" ? endDevices : routers) += 1;
        char shortAddress[16];
        // Remotes are numbered from 1A01 in the order added, so the third remote gets 1A03.
        std::snprintf(shortAddress, sizeof shortAddress, "%04X", 0x1A00 + ++index);
        // LONGADDR is used when present; otherwise the address as first added is listed.
        table += ScanLine(type, remote.module.Register("LONGADDR").value_or(remote.address), shortAddress,
                          remote.module);
    }
    table += "CHD|" + std::to_string(routers) + "|\r\nCLD|" + std::to_string(endDevices) + "|\r\n";
    return table + "\r\nOK\r\n";
}

void ModuleSimulator::HandleScan(Clock::time_point now)
{
    if (m_scanAnswer == ScanAnswer::Silent)
        return;
    if (m_scanAnswer == ScanAnswer::Error) {
        Emit(ErrorReply(), now);
        return;
    }
    const std::string table = m_scanReply ? *m_scanReply : GeneratedScanTable();
    Reply reply;
    reply.text = table;
    // The text is cut into equal byte pieces, as many as its LF count plus one, sent
    // kScanLineGapMs apart; the cuts fall by size, not at the line ends.
    reply.chunks = static_cast<int>(std::count(table.begin(), table.end(), '\n')) + 1;
    reply.chunkGapMs = kScanLineGapMs;
    ScheduleReply(reply, now);
}

void ModuleSimulator::BootloaderByte(unsigned char byte, Clock::time_point now)
{
    // The LF of the "AT+BOOTLOAD\r\n" that brought us here.
    const bool lineEndPair = byte == '\n' && m_lastWasCr;
    // Only the single LF right after the CR that ended AT+BOOTLOAD is skipped; clearing
    // m_lastWasCr makes any later LF show the menu.
    m_lastWasCr = false;
    if (lineEndPair)
        return;

    // CR and every byte not listed here are ignored.
    if (byte == 0x03 || byte == '\n') {
        Emit(kMenu, now);
    } else if (byte == '1') {
        // An empty target means the receive is for the module's own bootloader.
        StartTransfer("", now);
    } else if (byte == '2') {
        // Nothing sends no reply; MenuUntilUploaded acts as Menu until TransferByte turns it into
        // Ok.
        if (m_runAnswer == RunAnswer::Ok) {
            Emit(kRunReply, now);
            m_mode = Mode::Application;
            // The application starts with an empty command line.
            m_line.clear();
        } else if (m_runAnswer == RunAnswer::Menu || m_runAnswer == RunAnswer::MenuUntilUploaded) {
            Emit(kMenu, now);
        }
    }
}

bool ModuleSimulator::HandleRemoteBootload(const std::string& line, Clock::time_point now)
{
    const bool relay = StartsWithNoCase(line, "AT+BOOTLOAD=1,");
    const bool clone = StartsWithNoCase(line, "AT+BOOTLOAD=2,");
    if (!relay && !clone)
        return false;
    // 14 is the length of both prefixes; the rest is the address, upper-cased to match the map
    // key.
    const std::string key = ToUpper(line.substr(14));
    const auto found = m_remotes.find(key);
    if (found == m_remotes.end()) {
        Emit(ErrorReply(), now);
        return true;
    }
    const Remote& remote = found->second;
    // A remote answer of Error or Silent overrides the remote's own start setting.
    RemoteStart start = remote.start;
    if (remote.answer == RemoteAnswer::Error)
        start = RemoteStart::Error;
    else if (remote.answer == RemoteAnswer::Silent)
        start = RemoteStart::Silent;
    // Silent takes the line without any reply and starts neither a transfer nor a clone.
    if (start == RemoteStart::Error) {
        Emit(ErrorReply(), now);
    } else if (start == RemoteStart::Silent) {
    } else if (relay) {
        Emit("\r\nStart upload\r\n", now);
        StartTransfer(key, now);
    } else {
        Emit("\r\nStart clone\r\n", now);
        StartClone(key, now);
    }
    return true;
}

void ModuleSimulator::StartClone(const std::string& key, Clock::time_point now)
{
    // Moves m_replyChainEnd to 1 ms past the clone's end text, so replies to later commands queue
    // behind it. With 3000 ms, an Error clone fails at 1500 ms and later replies go from 1501 ms;
    // Never leaves the chain alone.
    const CloneEnd end = m_remotes.at(key).cloneEnd;
    m_clones.push_back(Clone{key, now, end});
    // The module answers no other command until the clone has ended; those
    // answers follow its end text.
    const auto after = std::chrono::milliseconds(1);
    if (end == CloneEnd::Complete)
        m_replyChainEnd = std::max(m_replyChainEnd, now + std::chrono::milliseconds(m_cloneMs) + after);
    else if (end == CloneEnd::Error)
        m_replyChainEnd = std::max(m_replyChainEnd, now + std::chrono::milliseconds(m_cloneMs) / 2 + after);
}

void ModuleSimulator::TickClones(Clock::time_point now)
{
    for (Clone& clone : m_clones) {
        // Error stops at step 5, where the failure text replaces 50%; Complete and Never run to
        // step 10, and Never sends nothing at that step.
        const int lastStep = clone.end == CloneEnd::Error ? kCloneSteps / 2 : kCloneSteps;
        // The loop catches up every step whose time has passed, so a late pass queues all the
        // missed reports in order.
        while (clone.step < lastStep
               && now >= clone.start + std::chrono::milliseconds(m_cloneMs) * (clone.step + 1) / kCloneSteps) {
            ++clone.step;
            // Due at the step's own time, not when this thread got round to
            // it: the answers waiting behind the clone's end are due 1 ms
            // after it, and a late wake-up must not let them overtake.
            const auto due = clone.start + std::chrono::milliseconds(m_cloneMs) * clone.step / kCloneSteps;
            if (clone.step < lastStep) {
                // Step s reports s * 10 percent, so step 3 reports 30%.
                Queue("\r\nClone " + std::to_string(clone.step * 100 / kCloneSteps) + "%\r\n", due);
            } else if (clone.end == CloneEnd::Complete) {
                Queue("\r\nClone complete\r\n", due);
                Remote& remote = m_remotes.at(clone.key);
                // The remote takes the local VERSION as it is at completion, and its clone count
                // rises.
                remote.module.SetRegister("VERSION", m_local.Register("VERSION").value_or(""));
                ++remote.clones;
            } else if (clone.end == CloneEnd::Error) {
                Queue("\r\nClone failed\r\nERROR\r\n", due);
            }
        }
    }
    // Clones that have reached their last step are removed, so they add no further deadlines.
    std::erase_if(m_clones, [](const Clone& clone) {
        return clone.step >= (clone.end == CloneEnd::Error ? kCloneSteps / 2 : kCloneSteps);
    });
}

void ModuleSimulator::StartTransfer(const std::string& target, Clock::time_point now)
{
    // A relayed upload gives the receiver that remote's own fault list; the own bootloader passes
    // nullptr.
    m_xmodem.Start(target.empty() ? nullptr : &m_remotes.at(target).faults);
    m_transfer = Transfer::Receiving;
    m_transferTarget = target;
    // The quiet and idle limits count from here.
    m_lastInput = now;
    // The first "C" goes at once and the next is due one interval later; with requests off,
    // m_nextStartRequest keeps its old value.
    if (m_startRequests) {
        Emit("C", now);
        m_nextStartRequest = now + kStartRequestInterval;
    }
}

void ModuleSimulator::TransferByte(unsigned char byte, Clock::time_point now)
{
    // Every byte, even one dropped while Quiet, restarts the timers, so Quiet lasts until 2 s pass
    // with no byte at all.
    m_lastInput = now;
    m_lastWasCr = false;
    if (m_transfer == Transfer::Quiet)
        return;
    const bool ownBootloader = m_transferTarget.empty();
    // Only the own bootloader's receive can be left with 0x03, and only before any block or packet
    // byte, so a 0x03 inside data goes to the receiver.
    if (ownBootloader && byte == 0x03 && !m_xmodem.BlockSeen() && !m_xmodem.InPacket()) {
        m_transfer = Transfer::None;
        Emit(kMenu, now);
        return;
    }
    std::string answer;
    const auto event = m_xmodem.Feed(byte, answer);
    // Emit drops an empty answer, so bytes that need no reply send nothing.
    Emit(answer, now);
    if (event == XmodemReceiver::Event::Completed) {
        m_transfer = Transfer::None;
        if (ownBootloader) {
            ++m_uploads;
            // The image is taken only on completion, so an aborted upload leaves the previous
            // image in place.
            m_localImage = m_xmodem.Image();
            if (m_runAnswer == RunAnswer::MenuUntilUploaded)
                m_runAnswer = RunAnswer::Ok;  // the new image starts
            // The end text and the menu go out as one reply.
            Emit(std::string(kUploadComplete) + kMenu, now);
        } else {
            m_remotes.at(m_transferTarget).image = m_xmodem.Image();
            // The relay returns to commands with an empty line.
            m_line.clear();
            Emit(kUploadComplete, now);
        }
    } else if (event == XmodemReceiver::Event::Aborted) {
        // Nothing is answered until Tick ends Quiet after 2 s of silence.
        m_transfer = Transfer::Quiet;
    }
}

}  // namespace nm::sim
