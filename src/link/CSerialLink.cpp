#include "link/CSerialLink.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "link/Termios2.h"

namespace {

// The driver may drop what it cannot do (a pseudo-terminal has neither
// parity nor 7-bit frames); the settings count as applied when everything
// else we asked for is in place.
bool SameApartFromFrame(const termios& wanted, const termios& actual)
{
    const tcflag_t frame = CSIZE | PARENB | PARODD;
    return (wanted.c_cflag & ~frame & ~CBAUD) == (actual.c_cflag & ~frame & ~CBAUD)
        && wanted.c_iflag == actual.c_iflag && wanted.c_oflag == actual.c_oflag && wanted.c_lflag == actual.c_lflag;
}

// The longest Close waits for written bytes to leave: a line that flow
// control holds must not hold the window with it.
constexpr int kCloseDrainLimitMs = 2000;

// Lets what the driver still has to send leave before the port closes, then
// discards what is left. Flushing the output at once would drop bytes that a
// Write already reported as written (on a pseudo-terminal, even bytes the
// driver had passed on but the other side had not read yet).
void DrainOutput(int fd, uint32_t baudRate)
{
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
        return;
    const int64_t perByte = std::max(1, nm::link::WriteTimeoutPerByteMs(baudRate));
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(std::min<int64_t>(queued * perByte, kCloseDrainLimitMs));
    while (queued > 0 && std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 1);
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
            break;
    }
    if (queued > 0)
        ::tcflush(fd, TCOFLUSH);
}

}  // namespace

CSerialLink::CSerialLink() : m_rxRing(m_lock)
{
    CReceiveRing::ReaderHooks hooks;
    // Both run with m_lock held, under which Close takes the descriptors away.
    hooks.roomMade = [this] {
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        }
    };
    hooks.cleared = [this] {
        if (const int fd = m_fd.load(); fd >= 0)
            ::tcflush(fd, TCIFLUSH);
    };
    m_rxRing.SetReaderHooks(std::move(hooks));
}

CSerialLink::~CSerialLink() { Close(); }

std::string CSerialLink::PortPath() const { return m_strPortPath; }

nm::link::LineSettings CSerialLink::Settings() const { return m_settings; }

void CSerialLink::SetDataWindow(ISerialDataWindow* window)
{
    std::lock_guard guard(m_windowLock);
    m_dataWindow = window;
}

void CSerialLink::ClearDataWindow(ISerialDataWindow* window)
{
    std::lock_guard guard(m_windowLock);
    if (m_dataWindow == window)
        m_dataWindow = nullptr;
}

bool CSerialLink::ApplySettings(int fd, const nm::link::LineSettings& settings)
{
    termios current {};
    if (::tcgetattr(fd, &current) != 0)
        return false;
    termios wanted = nm::link::BuildTermios(current, settings);
    const speed_t constant = nm::link::StandardRateConstant(settings.baudRate);
    if (constant != B0) {
        ::cfsetispeed(&wanted, constant);
        ::cfsetospeed(&wanted, constant);
    }
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
        termios actual {};
        if (errno != EINVAL || ::tcgetattr(fd, &actual) != 0 || !SameApartFromFrame(wanted, actual))
            return false;
    }
    if (constant == B0 && !nm::link::SetArbitraryLineRate(fd, settings.baudRate))
        return false;
    return true;
}

bool CSerialLink::Open(const std::string& path, uint32_t baudRate, uint8_t parity, uint8_t dataBits,
                       uint8_t stopBits, int flowControl)
{
    // A refused Open changes nothing: an open link keeps its reader running.
    if (IsOpen() || path.empty() || baudRate == 0)
        return false;
    m_bRunning = 0;

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Another program holding the port (or our own earlier open) has its
    // lock; root passes TIOCEXCL, but not the lock.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);

    const nm::link::LineSettings settings{baudRate, parity, dataBits, stopBits, flowControl};
    if (!ApplySettings(fd, settings)) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    // Raise DTR and RTS where the device has modem lines; a pseudo-terminal has none.
    int lines = TIOCM_DTR | (flowControl == FLOW_HARDWARE ? 0 : TIOCM_RTS);
    ::ioctl(fd, TIOCMBIS, &lines);

    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }

    m_strPortPath = path;
    m_settings = settings;
    {
        std::lock_guard guard(m_lock);
        m_wakeFd = wake;
        m_fd = fd;
    }
    m_bRunning = 1;
    try {
        m_readerThread = std::thread(&CSerialLink::ReaderThreadProc, this);
    } catch (const std::system_error&) {
        Close();
        return false;
    }
    return true;
}

void CSerialLink::Close()
{
    m_bRunning = 0;
    if (m_readerThread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        m_readerThread.join();
    }
    int fd = -1;
    int wake = -1;
    {
        // Waits for a Write or a take under way; later ones find the link closed.
        std::lock_guard guard(m_lock);
        fd = m_fd.exchange(-1);
        wake = std::exchange(m_wakeFd, -1);
    }
    if (fd >= 0) {
        DrainOutput(fd, m_settings.baudRate);
        ::tcflush(fd, TCIFLUSH);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    if (wake >= 0)
        ::close(wake);
}

int CSerialLink::Write(const void* data, int count)
{
    if (!IsOpen() || count <= 0)
        return 0;
    std::lock_guard guard(m_lock);
    const int fd = m_fd.load();
    if (fd < 0)
        return 0;
    // No constant part: the allowance grows with the bytes to write.
    const int perByte = nm::link::WriteTimeoutPerByteMs(m_settings.baudRate);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(count) * (perByte > 0 ? perByte : 1));
    const auto* bytes = static_cast<const char*>(data);
    int written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd, bytes + written, static_cast<size_t>(count - written));
        if (n > 0) {
            if (m_writeTap)
                m_writeTap(bytes + written, static_cast<int>(n));
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return 0;
        if (out.revents & (POLLERR | POLLHUP | POLLNVAL))
            return 0;
    }
    return written;
}

int CSerialLink::Read(void* buffer, int size)
{
    const int fd = m_fd.load();
    if (fd < 0 || size <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

void CSerialLink::SetWriteTap(std::function<void(const char* bytes, int count)> tap)
{
    std::lock_guard guard(m_lock);
    m_writeTap = std::move(tap);
}

void CSerialLink::ReaderThreadProc()
{
    // Named, so that the thread can be told apart in a debugger, top or a test.
    ::pthread_setname_np(::pthread_self(), kReaderThreadName);
    char chunk[kChunkSize];
    bool deviceGone = false;
    // Set before the thread starts and taken away only after it has ended.
    const int wakeFd = m_wakeFd;
    while (m_bRunning.load()) {
        // A full ring leaves what arrives with the device, which holds more
        // (and a pseudo-terminal's writer waits), until a take makes room
        // and wakes us. Hang-up and error are reported all the same.
        int room = m_rxRing.ReaderRoom();
        pollfd fds[2] = {{wakeFd, POLLIN, 0},
                         {deviceGone ? -1 : m_fd.load(), static_cast<short>(room > 0 ? POLLIN : 0), 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            // Close or room made: the loop's test tells which.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
            continue;
        }
        const short events = fds[1].revents;
        if (!events)
            continue;

        // Drain everything waiting, one chunk at a time, as far as the ring has room.
        bool gotData = false;
        for (;;) {
            int n = 0;
            int readError = 0;
            {
                // Read and appended under the lock that Clear takes: a chunk
                // read before a Clear is in the ring it empties, and one read
                // after it holds only what the device took in since its flush.
                // The descriptor does not block, so the lock is held briefly.
                std::lock_guard guard(m_lock);
                room = m_rxRing.ReaderRoom();
                if (room <= 0)
                    break;
                n = Read(chunk, std::min(room, kChunkSize));
                readError = errno;
                if (n > 0)
                    m_rxRing.Append(chunk, n);
            }
            if (n > 0) {
                gotData = true;
                continue;
            }
            // Drained: 0 (or EAGAIN). A hung-up line also reads 0, but poll
            // then reports the hang-up; EIO means the device is gone.
            if (n < 0 && readError != EAGAIN)
                deviceGone = true;
            break;
        }
        if (events & (POLLHUP | POLLERR | POLLNVAL))
            deviceGone = true;
        // A device that vanished stays "open" until Close; the reader only waits
        // for the wake-up from then on instead of spinning on a dead descriptor.

        if (gotData || (events & POLLIN)) {
            if (m_bNotifyTerminal.load()) {
                // Held across the call, so that a receiver going away waits
                // for it; the call only queues work and never blocks.
                std::lock_guard guard(m_windowLock);
                if (m_dataWindow)
                    m_dataWindow->PostSerialData();
            }
        }
    }
}
