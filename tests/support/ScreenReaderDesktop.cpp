/*
 * Builds a private desktop for screen-reader tests and reads Orca's debug log as it grows. The
 * constructor makes a temporary folder tree, clears every variable in kReplaced and points the
 * rest at that tree, then starts Xvfb and, with Orca, a session bus and Orca, each through Spawn,
 * which puts every child into one process group led by the first child. SpawnAndReadLine learns a
 * helper's display or address from a line it writes to a pipe, and that value is exported before
 * the next helper starts, so each helper inherits the ones before it. EndAll, run when a start
 * fails and in the destructor, ends the whole group and removes the folder. OrcaLog keeps a byte
 * offset into the log and turns each complete line into utterances, queue lengths, focus changes
 * and handling times per event type.
 */
#include "ScreenReaderDesktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

// Read by Spawn at each call, so a child gets the environment with every setenv made so far.
extern char** environ;

namespace nm::test {

namespace {

using Clock = std::chrono::steady_clock;

// The variables that lead a program to a desktop, a bus, a home or a
// screen reader other than this desktop's.
const char* const kReplaced[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_DIRS", "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORM", "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
    "GSETTINGS_BACKEND", "SPEECHD_ADDRESS", "GTK_MODULES", "NO_AT_BRIDGE",
};

// A descriptor that polls readable once pid has ended (glibc's wrapper
// lacks C linkage in this version).
int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Milliseconds left until deadline, for poll().
int MsUntil(Clock::time_point deadline)
{
    // Negative once the deadline has passed; clamped to 0 so that poll returns at once rather than
    // taking -1, which would wait forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(0, left));
}

// The first line written to fd, or what came before it closed or the deadline passed.
std::string ReadLine(int fd, Clock::time_point deadline)
{
    // A poll timeout or error, end of file or a read error ends the loop with whatever was read so
    // far; bytes after the first newline are dropped.
    std::string text;
    char buffer[256];
    for (;;) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, MsUntil(deadline)) <= 0)
            break;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.find('\n') != std::string::npos)
            break;
    }
    // With no newline, find gives npos and substr returns all that was read, which may be empty.
    return text.substr(0, text.find('\n'));
}

// The processes of a process group.
std::vector<pid_t> GroupMembers(pid_t group)
{
    std::vector<pid_t> members;
    // When /proc cannot be read, the list is empty and WaitForEnd does not wait at all.
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return members;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        // Entries that are not wholly digits, such as ".", give 0 or leave end on a letter and are
        // skipped.
        const long pid = std::strtol(entry->d_name, &end, 10);
        // getpgid fails for a process that ended meanwhile, so that process is left out.
        if (pid > 0 && *end == '\0' && getpgid(static_cast<pid_t>(pid)) == group)
            members.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return members;
}

// Waits until every one of pids has ended (a child of this process counts
// as ended once it has exited), or until deadline.
void WaitForEnd(const std::vector<pid_t>& pids, Clock::time_point deadline)
{
    std::vector<pollfd> ends;
    for (const pid_t pid : pids) {
        // pidfd_open fails for a pid that is already gone, and such a pid is not waited for.
        const int fd = PidFd(pid);
        if (fd >= 0)
            ends.push_back({fd, POLLIN, 0});
    }
    // Each round drops the descriptors that polled ready; the loop ends when none are left, on
    // timeout (poll gives 0) or on a poll error.
    while (!ends.empty() && poll(ends.data(), ends.size(), MsUntil(deadline)) > 0) {
        for (auto it = ends.begin(); it != ends.end();) {
            if (it->revents != 0) {
                close(it->fd);
                it = ends.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Descriptors of processes still running at the deadline.
    for (const pollfd& end : ends)
        close(end.fd);
}

}  // namespace

ScreenReaderDesktop::ScreenReaderDesktop(Reader reader, bool fullOrcaLog) : m_fullOrcaLog(fullOrcaLog)
{
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer of pattern.
    std::string pattern = (std::filesystem::temp_directory_path() / "nm-desktop-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    m_folder = pattern;
    for (const char* name : {"home", "run", "config", "data", "cache", "state"})
        std::filesystem::create_directory(m_folder / name);
    // Mode 0700, as the XDG base directory specification requires of XDG_RUNTIME_DIR.
    std::filesystem::permissions(m_folder / "run", std::filesystem::perms::owner_all);

    // Orphans (the accessibility bus the session bus starts) come back to
    // this process, which reaps them when it ends them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    // DBUS_SESSION_BUS_ADDRESS keeps this value with Reader::None; StartSessionBus replaces it
    // with the real bus's address.
    std::map<std::string, std::string> set = {
        {"HOME", (m_folder / "home").string()},
        {"XDG_RUNTIME_DIR", (m_folder / "run").string()},
        {"XDG_CONFIG_HOME", (m_folder / "config").string()},
        {"XDG_DATA_HOME", (m_folder / "data").string()},
        {"XDG_CACHE_HOME", (m_folder / "cache").string()},
        {"XDG_STATE_HOME", (m_folder / "state").string()},
        {"QT_QPA_PLATFORM", "xcb"},
        // No settings daemon: GLib programs keep their settings in memory.
        {"GSETTINGS_BACKEND", "memory"},
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
    };
    // Unset first and set after, so that a name in kReplaced but not in set stays unset, DISPLAY
    // until StartXServer exports it.
    for (const char* name : kReplaced)
        unsetenv(name);
    for (const auto& [name, value] : set)
        setenv(name.c_str(), value.c_str(), 1);
    // A constructor that throws gets no destructor call, so EndAll here ends whatever was already
    // started and removes the folder before rethrowing.
    try {
        StartXServer();
        if (reader == Reader::Orca) {
            StartSessionBus();
            StartOrca();
        }
    } catch (...) {
        EndAll();
        throw;
    }
}

ScreenReaderDesktop::~ScreenReaderDesktop() { EndAll(); }

pid_t ScreenReaderDesktop::Start(const std::vector<std::string>& command, const std::string& outputName)
{
    // No extra descriptor is passed, and the child gets the default death signal.
    return Spawn(command, outputName, -1);
}

pid_t ScreenReaderDesktop::Spawn(const std::vector<std::string>& command, const std::string& outputName,
                                 int passFd, int deathSignal)
{
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> environment;
    // Copied in the parent because building these vectors allocates, which the child must not do
    // after fork.
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // O_CLOEXEC on both: only the stdio copies made by dup2 survive exec. Each start truncates the
    // named file.
    const int output = open((m_folder / outputName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || null < 0)
        throw std::runtime_error("cannot open the output of " + command.front());
    // Taken before fork so the child can tell whether its parent is still the one that started it.
    const pid_t parent = getpid();
    // Zero for the first child: setpgid(0, 0) makes that child the leader of a new group, which
    // later children join.
    const pid_t group = m_group;
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, group);
        // Gone with this process, however it ends.
        prctl(PR_SET_PDEATHSIG, deathSignal);
        // The parent may have died before prctl ran, in which case no death signal will come and
        // the child was reparented, so it exits by itself.
        if (getppid() != parent)
            _exit(1);
        dup2(null, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        // FD_CLOEXEC is cleared in the child's copy only, so passFd survives exec there while the
        // parent's copy keeps the flag.
        if (passFd >= 0)
            fcntl(passFd, F_SETFD, 0);
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only when exec fails; 127 is the status shells use for a command not found.
        _exit(127);
    }
    close(output);
    close(null);
    // The descriptors are closed before this check so a failed fork does not leak them.
    if (child < 0)
        throw std::runtime_error("cannot start " + command.front());
    // Also here, so that the group exists before the next child joins it.
    setpgid(child, group);
    // The first started child's pid becomes the group id for every later Spawn and for EndAll.
    if (m_group == 0)
        m_group = child;
    m_children.push_back(child);
    return child;
}

std::string ScreenReaderDesktop::SpawnAndReadLine(const std::function<std::vector<std::string>(int fd)>& command,
                                                  const std::string& outputName)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    // The helpers get SIGTERM as their death signal, so they can end in order when this process
    // dies.
    Spawn(command(fds[1]), outputName, fds[1], SIGTERM);
    // The parent's write end must be closed so that ReadLine sees end of file when the child exits
    // without writing, rather than waiting out the minute.
    close(fds[1]);
    const std::string line = ReadLine(fds[0], Clock::now() + std::chrono::seconds(60));
    close(fds[0]);
    return line;
}

void ScreenReaderDesktop::StartXServer()
{
    // Xvfb picks a free display itself and writes its number once it accepts clients.
    const std::string number = SpawnAndReadLine(
        [](int fd) {
            return std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fd), "-screen", "0", "1024x768x24",
                                            "-nolisten", "tcp"};
        },
        "xvfb.log");
    // Empty when Xvfb wrote nothing within 60 s or ended first.
    if (number.empty())
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    // A written number such as 1 becomes DISPLAY ":1".
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

void ScreenReaderDesktop::StartSessionBus()
{
    // A socket in the desktop's folder, not the shared temporary folder the
    // session configuration would choose.
    const std::string socket = (m_folder / "run" / "bus").string();
    const std::string address = SpawnAndReadLine(
        [&socket](int fd) {
            return std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket,
                                            "--print-address=" + std::to_string(fd)};
        },
        "session-bus.log");
    if (address.empty())
        throw std::runtime_error("the session bus did not start (is the dbus-daemon package installed?)");
    // Exported so that Orca and every program started afterwards use this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

void ScreenReaderDesktop::StartOrca()
{
    m_orcaLog = m_folder / "orca.log";
    // Orca's messages in English, whatever the language of the machine.
    const std::string language = getenv("LANGUAGE") ? getenv("LANGUAGE") : "";
    const std::string all = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    setenv("LANGUAGE", "en", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<std::string> command = {"/usr/bin/python3", NM_RUN_ORCA, (m_folder / "orca").string(),
                                        m_orcaLog.string()};
    if (m_fullOrcaLog)
        command.emplace_back("full");
    // SIGKILL as death signal: Orca ends outright with this process.
    m_orca = Spawn(command, "orca.out", -1, SIGKILL);
    language.empty() ? unsetenv("LANGUAGE") : setenv("LANGUAGE", language.c_str(), 1);
    all.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", all.c_str(), 1);

    // Listening once it has said that it is on and started taking events:
    // looked for whenever its log changes, until Orca ends or the deadline.
    const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const int orcaEnd = PidFd(m_orca);
    if (changes < 0 || orcaEnd < 0 || inotify_add_watch(changes, m_folder.c_str(), IN_MODIFY | IN_CREATE) < 0) {
        close(changes);
        close(orcaEnd);
        throw std::runtime_error("cannot watch Orca's start");
    }
    OrcaLog log(m_orcaLog);
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    bool listening = false;
    bool ended = false;
    while (!listening && !ended) {
        log.Update();
        // Listening means at least one utterance and at least one queue length have been logged;
        // LastQueueLength gives -1 while no length has been seen.
        listening = !log.Spoken().empty() && log.LastQueueLength() >= 0;
        pollfd wake[2] = {{changes, POLLIN, 0}, {orcaEnd, POLLIN, 0}};
        // A poll timeout or error leaves both flags false and leads to the 90 s error below.
        if (listening || poll(wake, 2, MsUntil(deadline)) <= 0)
            break;
        char events[4096];
        // The inotify descriptor is non-blocking, so this drain stops once it is empty; without
        // the drain the next poll would return at once.
        while (read(changes, events, sizeof events) > 0) {
        }
        ended = (wake[1].revents & POLLIN) != 0;
    }
    close(changes);
    close(orcaEnd);
    if (listening)
        return;
    if (ended) {
        // Orca is reaped and m_orca cleared so that EndAll does not signal its pid again.
        waitpid(m_orca, nullptr, 0);
        m_orca = 0;
        // orca.out holds Orca's standard output and error, quoted into the error message.
        std::ifstream out(m_folder / "orca.out");
        throw std::runtime_error("Orca ended at its start (are the orca and at-spi2-core packages installed?): " +
                                 std::string(std::istreambuf_iterator<char>(out), {}));
    }
    throw std::runtime_error("Orca did not start listening within 90 s");
}

std::string ScreenReaderDesktop::AccessibilityBusAddress() const
{
    // Without Orca no session bus was started, so there is none to ask.
    if (!m_orca)
        return {};
    FILE* pipe = popen("dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
                       "org.a11y.Bus.GetAddress 2>/dev/null",
                       "r");
    if (!pipe)
        return {};
    std::string text;
    char buffer[256];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, got);
    pclose(pipe);
    // dbus-send's literal reply is the address with surrounding blanks and newlines, trimmed here;
    // empty output gives an empty address.
    const auto first = text.find_first_not_of(" \t\n");
    const auto last = text.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

void ScreenReaderDesktop::KeepOrcaLog(const std::filesystem::path& to) const
{
    // Copy errors, such as a log that does not exist yet, are ignored through ec.
    std::error_code ec;
    if (!m_orcaLog.empty())
        std::filesystem::copy_file(m_orcaLog, to, std::filesystem::copy_options::overwrite_existing, ec);
}

double ScreenReaderDesktop::ProcessCpuSeconds(pid_t pid)
{
    // proc(5) gives the process's times in fields 14 (user) and 15 (system), counted in clock
    // ticks.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The fields after the command, which may hold blanks, in parentheses.
    const auto close = text.rfind(')');
    // A process that no longer exists gives empty text and 0 seconds.
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // Counting starts at 3 because the first field after the command is the third, the state. For
    // example 250 user and 50 system ticks at 100 ticks a second give 3.0 s.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        else if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ScreenReaderDesktop::EndAll()
{
    // m_group is 0 when no child was ever started.
    if (m_group != 0) {
        // Orca first, so that it does not take the programs' ending for
        // events to present.
        if (m_orca)
            kill(m_orca, SIGKILL);
        // Listed before SIGTERM so that WaitForEnd can watch each member, orphans adopted through
        // the subreaper included.
        const std::vector<pid_t> members = GroupMembers(m_group);
        kill(-m_group, SIGTERM);
        WaitForEnd(members, Clock::now() + std::chrono::seconds(5));
        // SIGKILL for whatever outlived the 5 s; the loop then reaps every child left in the group
        // until waitpid fails.
        kill(-m_group, SIGKILL);
        while (waitpid(-m_group, nullptr, 0) > 0) {
        }
        m_group = 0;
    }
    m_children.clear();
    m_orca = 0;
    std::error_code ec;
    // Removal errors are ignored through ec.
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ec);
}

OrcaLog OrcaLog::FromNowOn(std::filesystem::path path)
{
    OrcaLog log(std::move(path));
    std::ifstream in(log.m_path, std::ios::binary | std::ios::ate);
    // A missing or empty file leaves the offset at 0, so reading starts at the beginning.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    if (size <= 0)
        return log;
    // From the start of the line being written, if any.
    in.seekg(size - 1);
    log.m_offset = static_cast<std::uint64_t>(size);
    // When the last byte is not a newline, the first line read later is the rest of a line begun
    // earlier and is dropped. For "a\nbc" the offset is 4, and appending "d\n" yields "d", which
    // is skipped.
    if (in.get() != '\n')
        log.m_skipLine = true;
    return log;
}

void OrcaLog::Update()
{
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return;
    // Reads every byte from m_offset to the current end, and the offset advances by exactly that
    // count.
    in.seekg(static_cast<std::streamoff>(m_offset));
    std::string chunk((std::istreambuf_iterator<char>(in)), {});
    m_offset += chunk.size();
    m_partial += chunk;
    std::size_t start = 0;
    // Each complete line goes to Take; the tail without a newline stays in m_partial for the next
    // Update. For "ab\ncd", Take gets "ab" and "cd" waits.
    for (std::size_t end; (end = m_partial.find('\n', start)) != std::string::npos; start = end + 1) {
        if (m_skipLine)
            m_skipLine = false;
        else
            Take(m_partial.substr(start, end - start));
    }
    m_partial.erase(0, start);
}

bool OrcaLog::DoneWithFocusInATextBox() const
{
    // False with no focus change yet, with a queue sample other than 0, or with no sample at all
    // (-1).
    if (m_focus.empty() || LastQueueLength() != 0)
        return false;
    const std::string& to = m_focus.back();
    return to.find("to [terminal |") != std::string::npos || to.find("to [text |") != std::string::npos;
}

bool OrcaLog::SpokeSince(std::size_t from, const std::string& text) const
{
    // A from at or past the end gives false.
    for (std::size_t i = from; i < m_spoken.size(); ++i) {
        if (m_spoken[i].find(text) != std::string::npos)
            return true;
    }
    return false;
}

void OrcaLog::Take(const std::string& line)
{
    // A line of its own starts with the time: "09:03:08.596504 - ".
    const bool ownLine = line.size() > 18 && line[2] == ':' && line[5] == ':' && line[8] == '.' &&
        line.compare(15, 3, " - ") == 0;
    if (!ownLine) {
        // What Orca says may run over several lines.
        if (m_inUtterance && !m_spoken.empty())
            m_spoken.back() += "\n" + line;
        return;
    }
    m_inUtterance = false;
    // For "09:03:08.596504", atoi stops at each colon: 9 × 3600 + 3 × 60 + 8.596504 gives
    // 32588.596504 s.
    const double time = std::atoi(line.c_str()) * 3600.0 + std::atoi(line.c_str() + 3) * 60.0 + std::atof(line.c_str() + 6);
    static constexpr std::string_view kDequeued = "EVENT MANAGER: Dequeued ";
    if (const auto at = line.find(kDequeued); at != std::string::npos) {
        const auto start = at + kDequeued.size();
        // The event type is the word after the prefix, up to the next space or the end of the
        // line.
        m_handling = line.substr(start, line.find(' ', start) - start);
        m_handlingSince = time;
    } else if (line.find("EVENT MANAGER: Handled") != std::string::npos && !m_handling.empty()) {
        EventTime& spent = m_eventTimes[m_handling];
        ++spent.count;
        // Past midnight the clock starts again.
        spent.seconds += time >= m_handlingSince ? time - m_handlingSince : time + 86400 - m_handlingSince;
        m_handling.clear();
    }
    static constexpr std::string_view kSpoken = "SPEECH OUTPUT: '";
    static constexpr std::string_view kQueue = "EVENT QUEUE LENGTH: ";
    static constexpr std::string_view kFocus = "ORCA: Changing locusOfFocus from ";
    // At most one of these four is taken per line, checked in this order; the utterance keeps
    // everything after the opening quote, the closing quote included.
    if (const auto at = line.find(kSpoken); at != std::string::npos) {
        m_spoken.push_back(line.substr(at + kSpoken.size()));
        m_inUtterance = true;
    } else if (const auto at = line.find(kQueue); at != std::string::npos) {
        // atoi gives 0 when no digits follow the prefix.
        m_queue.push_back(std::atoi(line.c_str() + at + kQueue.size()));
    } else if (line.find("Not speaking inserted string due to lack of cause") != std::string::npos) {
        ++m_notSpoken;
    } else if (line.find(kFocus) != std::string::npos) {
        m_focus.push_back(line.substr(line.find(kFocus) + kFocus.size()));
    }
}

}  // namespace nm::test
