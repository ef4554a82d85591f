#pragma once
// A desktop of its own for the tests and benchmarks in which a screen reader
// listens to the program: an X server (Xvfb), a session bus, the
// accessibility bus the session bus starts on demand, and Orca, all started
// for this process alone under a temporary home.
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nm::test {

class ScreenReaderDesktop {
public:
    enum class Reader {
        None,  // an X server only, and no desktop bus: no accessibility at all
        Orca,
    };

    // Starts the X server and, with Orca, the session bus and Orca, and
    // waits until Orca listens. Points this process at them (DISPLAY, the
    // session bus, HOME and the XDG folders, the X11 platform) so that a
    // QApplication made afterwards joins this desktop; nothing the process
    // starts afterwards reaches the user's home, display or buses either.
    // Call it before any thread is started. Throws std::runtime_error
    // saying what did not start. Orca's log keeps what OrcaLog reads, or
    // with fullOrcaLog everything Orca logs (hundreds of megabytes for a
    // flood, whose writing costs Orca time).
    explicit ScreenReaderDesktop(Reader reader, bool fullOrcaLog = false);
    // Ends every process it started.
    ~ScreenReaderDesktop();
    ScreenReaderDesktop(const ScreenReaderDesktop&) = delete;
    ScreenReaderDesktop& operator=(const ScreenReaderDesktop&) = delete;

    pid_t OrcaPid() const { return m_orca; }
    const std::filesystem::path& OrcaLogPath() const { return m_orcaLog; }
    // The accessibility bus's address (asked of the session bus), empty
    // without Orca or when it cannot be had.
    std::string AccessibilityBusAddress() const;
    // Starts a program in this desktop's environment and process group, its
    // output into a file of the desktop's folder; it ends with the desktop.
    pid_t Start(const std::vector<std::string>& command, const std::string& outputName);
    const std::filesystem::path& Folder() const { return m_folder; }
    // Copies Orca's log to a file for a person to read.
    void KeepOrcaLog(const std::filesystem::path& to) const;

    // CPU time a process has used so far (its threads included), in seconds.
    static double ProcessCpuSeconds(pid_t pid);

private:
    // Starts a program that writes one line (an address, a display) to the
    // descriptor its command line names, and returns that line (empty when
    // it wrote none within a minute).
    std::string SpawnAndReadLine(const std::function<std::vector<std::string>(int fd)>& command,
                                 const std::string& outputName);
    pid_t Spawn(const std::vector<std::string>& command, const std::string& outputName, int passFd,
                int deathSignal = SIGKILL);
    void StartXServer();
    void StartSessionBus();
    void StartOrca();
    void EndAll();

    std::filesystem::path m_folder;
    std::filesystem::path m_orcaLog;
    std::vector<std::string> m_environment;
    pid_t m_group = 0;
    std::vector<pid_t> m_children;
    pid_t m_orca = 0;
    bool m_fullOrcaLog = false;
};

// Orca's debug log, read as it grows: what Orca said and how long its event
// queue was.
class OrcaLog {
public:
    explicit OrcaLog(std::filesystem::path path) : m_path(std::move(path)) {}
    // Reads only what Orca logs from now on.
    static OrcaLog FromNowOn(std::filesystem::path path);

    // Reads the lines added since the last call.
    void Update();

    // The utterances so far, in order, as Orca gave them to speech.
    const std::vector<std::string>& Spoken() const { return m_spoken; }
    // Whether an utterance from index `from` on holds text.
    bool SpokeSince(std::size_t from, const std::string& text) const;
    // The queue lengths sampled so far, in order.
    const std::vector<int>& QueueLengths() const { return m_queue; }
    int LastQueueLength() const { return m_queue.empty() ? -1 : m_queue.back(); }
    // Times Orca decided not to speak inserted text for want of a cause.
    std::size_t InsertionsNotSpoken() const { return m_notSpoken; }
    // Where Orca's focus went, as Orca describes the objects.
    const std::vector<std::string>& FocusChanges() const { return m_focus; }
    // Whether Orca's focus went last to a text box or a terminal, and its
    // queue is empty: it is done with what the focus change told it.
    bool DoneWithFocusInATextBox() const;
    std::uint64_t BytesRead() const { return m_offset; }

    // How long Orca took over the events it handled, by type: from taking an
    // event off its queue until it was done with it, waits for the
    // program's answers included.
    struct EventTime {
        long count = 0;
        double seconds = 0;
    };
    const std::map<std::string, EventTime>& TimeByEvent() const { return m_eventTimes; }
    void ForgetEventTimes() { m_eventTimes.clear(); }

private:
    void Take(const std::string& line);

    std::filesystem::path m_path;
    std::uint64_t m_offset = 0;
    std::string m_partial;
    bool m_skipLine = false;  // the rest of a line begun before reading began
    std::vector<std::string> m_spoken;
    std::vector<int> m_queue;
    std::vector<std::string> m_focus;
    std::size_t m_notSpoken = 0;
    bool m_inUtterance = false;
    std::map<std::string, EventTime> m_eventTimes;
    std::string m_handling;  // the event Orca is handling, empty when none
    double m_handlingSince = 0;
};

}  // namespace nm::test

namespace nm::test {

// In a test program built on the screen-reader test main: its desktop, with
// Orca listening.
ScreenReaderDesktop& TheScreenReaderDesktop();

}  // namespace nm::test
