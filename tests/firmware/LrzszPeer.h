#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace nm::test {

inline bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// socat's line address for a new pseudo-terminal at link. lrzsz flushes its
// tty after every byte it sends, which loses bytes when it sits on a pty
// itself; behind socat it does not. waitslave holds the program back until
// the port has been opened, so its first "C" is not thrown away by the
// opener's flush.
inline std::string NewPtyAddress(const std::string& link) { return "PTY,link=" + link + ",raw,echo=0,waitslave"; }

// socat's line address for a tty that exists already.
inline std::string ExistingTtyAddress(const std::string& path) { return "OPEN:" + path + ",raw,echo=0"; }

// An lrzsz program (rx or sx) run by socat between lineAddress and the
// program's standard input and output. It runs in dir, since lrzsz refuses
// absolute file names.
class LrzszPeer {
public:
    LrzszPeer(const std::filesystem::path& dir, const std::string& lineAddress, const std::string& command)
    {
        const std::string exec = "EXEC:" + command;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        char* argv[] = {const_cast<char*>("socat"), const_cast<char*>(lineAddress.c_str()),
                        const_cast<char*>(exec.c_str()), nullptr};
        if (::posix_spawnp(&m_pid, "socat", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }

    ~LrzszPeer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    LrzszPeer(const LrzszPeer&) = delete;
    LrzszPeer& operator=(const LrzszPeer&) = delete;

    // Waits for socat to make the pseudo-terminal link.
    bool WaitForPath(const std::string& path, std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && !std::filesystem::exists(path)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_pid > 0;
    }

    // socat's exit status, or nothing while it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
};

}  // namespace nm::test
