/*
 * Opens a pseudo-terminal pair, closes the slave end at once and keeps the master non-blocking,
 * leaving the slave's path for the code under test to open. Send and Receive act on the master and
 * retry in 1 ms steps when nothing is written or read; WaitUntil polls any condition in 2 ms steps
 * up to a timeout.
 */
#pragma once
// A bare pseudo-terminal pair for tests of the link itself.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace nm::test {

class PtyPair {
public:
    PtyPair()
    {
        int slave = -1;
        char name[256] = {};
        // On failure m_path stays empty and m_master stays -1.
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            // The slave descriptor is closed here; the code under test opens its own by this path.
            m_path = name;
            ::close(slave);
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair() { CloseMaster(); }

    const std::string& Path() const { return m_path; }
    int Master() const { return m_master; }
    void CloseMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    void Send(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // A partial write moves done forward; a zero or failed write is retried after 1 ms
            // with no limit on retries.
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Reads what the program wrote until count bytes arrived or the deadline passed.
    std::string Receive(size_t count, int timeoutMs = 5000) const
    {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        // Stops at the deadline with fewer than count bytes if fewer came; it may also return more
        // than count, as each read takes up to 4096 bytes.
        while (data.size() < count && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                data.append(buffer, static_cast<size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return data;
    }

private:
    int m_master = -1;
    std::string m_path;
};

// Polls cond until it holds or timeoutMs passes.
template <typename Cond>
bool WaitUntil(Cond cond, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // cond is checked before the deadline, so a condition already true returns true at once, and
    // one that never holds returns false after about timeoutMs.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace nm::test
