// First, the memory of the whole program at a full display: the main
// dialog opened on the module simulator with the Terminal tab shown, its
// resident size idle and once the module has filled the display with HEXA
// text up to its limit, and how long the GUI thread was busy when the next
// bytes passed the limit and the display cleared itself.
//
// Then the cost of a module that talks steadily: the same window, the module
// sending 1 MiB of printable text (CR LF after every 64 bytes) at a paced
// rate, 1 ms of line time at a time, in each display mode. Counted from the
// first byte to a second after the last: the CPU time of the program's
// threads (the process without the simulator's thread and the feeder), how
// often the box was drawn, the longest time the GUI thread spent on one
// event (a repaint included), and how long after its sending each byte was
// first drawn on screen. Then one quiet second: what the idle page costs.
//
// Last, it streams 1 MiB from the module simulator into the Terminal page
// through the real link, once per display mode, and reports how fast the
// page shows it and how long the GUI thread was busy at a time.
//
// Two ways of sending: "window" keeps at most 4 KiB ahead of what the page
// has taken (a module behind flow control, as fast as the page can go), and
// "line" sends 256-byte bursts at the pace of a 3 Mbaud line with no regard
// for the page (whatever the page does not take in time waits in the driver,
// and the module's writes wait behind it). A last run sends 6 MiB in HEXA through the window, so that the
// display passes its text limit and clears itself on the way.
//
// At the end, what a screen reader's questions about the box's text cost on
// a line of 4 MiB without a break (a module that ends its lines with CR
// alone, which ASCII mode drops): every kind of text query, before, at and
// after offsets spread over the line, each timed on its own.
//
// Options: --paced-only runs the paced part alone; --runs N repeats it
// (default 3) and ends with the spread of each figure; --rate B feeds at B
// bytes a second only (in both modes). --queries-only runs the text queries
// alone; --query-offsets N asks at N offsets (default 64).
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QComboBox>
#include <QRadioButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <vector>
#include <string>
#include <thread>

#include <time.h>
#include <unistd.h>

#include "LineTime.h"
#include "ModuleSimulator.h"
#include "PrintableText.h"
#include "SampleModule.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "ThreadTimes.h"
#include "app/CMainTap.h"
#include "app/CTavrixDlg.h"
#include "config/CConfigurationDlg.h"
#include "link/CSerialLink.h"
#include "link/ModuleSession.h"
#include "terminal/CEditChar.h"
#include "terminal/CTerminalDlg.h"

namespace {

using nm::test::ThreadCpuNs;
using nm::test::Threads;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kWindowChunk = 1024;
constexpr std::uint64_t kWindow = 4096;
constexpr std::size_t kLineBurst = 256;
constexpr double kLineBytesPerSecond = 3000000.0 / 10.0;

enum class Sending { Window, Line };

// Watches a paced run on the GUI thread; see PacedRun.
class PacedWatch {
public:
    virtual ~PacedWatch() = default;
    // The page took bytes from the ring.
    virtual void Took() = 0;
    virtual void Painted() = 0;
    virtual void TopLevelEvent(QEvent::Type type, qint64 ns) = 0;
};

// Times every event the GUI thread delivers while a page is watched: the
// events in which the page took bytes from the ring, and the longest event
// of any kind (a repaint included) from its start to its end.
class TimingApp : public QApplication {
public:
    using QApplication::QApplication;

    CTerminalDlg* page = nullptr;
    PacedWatch* watch = nullptr;
    QObject* paintTarget = nullptr;
    std::atomic<std::uint64_t> taken{0};
    std::uint64_t takes = 0;
    qint64 maxTakeNs = 0;
    qint64 totalTakeNs = 0;
    qint64 maxEventNs = 0;
    int maxEventType = 0;

    void ResetTiming()
    {
        takes = 0;
        maxTakeNs = totalTakeNs = maxEventNs = 0;
        maxEventType = 0;
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool isPaint = watch && receiver == paintTarget && event->type() == QEvent::Paint;
        const QEvent::Type type = event->type();
        const bool topLevel = m_depth == 0;
        const std::uint64_t takenBefore = page ? page->ReceivedCount() : 0;
        QElapsedTimer timer;
        timer.start();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 ns = timer.nsecsElapsed();
        if (page && page->ReceivedCount() != takenBefore) {
            ++takes;
            maxTakeNs = std::max(maxTakeNs, ns);
            totalTakeNs += ns;
            taken.store(page->ReceivedCount());
            if (watch)
                watch->Took();
        }
        if (page && topLevel && ns > maxEventNs) {
            maxEventNs = ns;
            maxEventType = type;
        }
        if (isPaint)
            watch->Painted();
        if (watch && topLevel)
            watch->TopLevelEvent(type, ns);
        return result;
    }

private:
    int m_depth = 0;
};

std::string Payload(int mode, std::size_t total)
{
    std::string data;
    data.reserve(total);
    if (mode == TERM_MODE_ASCII) {
        // Lines as a module prints them: text, CR LF.
        const std::string line = "+RX:0123456789ABCDEF,-42,The quick brown fox jumps over the lazy dog\r\n";
        while (data.size() < total)
            data += line;
        data.resize(total);
    } else {
        for (std::size_t i = 0; i < total; ++i)
            data.push_back(static_cast<char>(1 + i % 255));  // every byte but NUL
    }
    return data;
}

// Resident set of the process, in MB.
double ResidentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// Runs the GUI thread until done() or the limit.
template <typename Done>
bool RunUntil(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::string ThreadName(pid_t thread)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// CPU time of the program's threads by kind: the GUI thread, the serial
// reader, the raster engine's helpers and the rest; the given threads left out.
struct ThreadCpu {
    std::int64_t gui = 0;
    std::int64_t reader = 0;
    std::int64_t helpers = 0;
    std::int64_t other = 0;

    static ThreadCpu Now(const std::set<pid_t>& leftOut)
    {
        ThreadCpu cpu;
        for (const pid_t thread : Threads()) {
            if (leftOut.count(thread))
                continue;
            const std::int64_t ns = ThreadCpuNs(thread);
            const std::string name = ThreadName(thread);
            if (thread == ::getpid())
                cpu.gui += ns;
            else if (name == CSerialLink::kReaderThreadName)
                cpu.reader += ns;
            else if (name == "Thread (pooled)")
                cpu.helpers += ns;
            else
                cpu.other += ns;
        }
        return cpu;
    }
    ThreadCpu operator-(const ThreadCpu& start) const
    {
        return {gui - start.gui, reader - start.reader, helpers - start.helpers, other - start.other};
    }
};

std::int64_t ClockNs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The main dialog opened on the module simulator with the Terminal tab
// selected as a click selects it: the page is shown and the reader notifies it.
struct TerminalWindow {
    TerminalWindow()
    {
        std::filesystem::copy_file(std::filesystem::path(NM_CONSTRUCT_SAMPLE), folder.PathOf("QM41_1.2.3.dvcon"));
        for (const pid_t thread : Threads()) {
            if (!threadsBefore.count(thread))
                simThread = thread;
        }
        nm::test::GiveSampleIdentity(sim);
        dialog = std::make_unique<CTavrixDlg>();
        dialog->show();
        dialog->m_tab->m_pConfigPage->SetConstructFolder(folder.Folder());
        dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
        dialog->OnBnClickedOpen();
        if (dialog->m_session.m_bPortOpen.load() != 1)
            return;
        dialog->m_tab->SetCurSel(2);
        dialog->OnNMClickTab();
        page = dialog->m_tab->m_pTerminalPage;
    }
    ~TerminalWindow()
    {
        if (page)
            dialog->OnBnClickedOpen();
    }

    nm::test::ScriptedDialogs boxes;
    nm::test::TempFolder folder;
    const std::set<pid_t> threadsBefore = Threads();
    nm::sim::ModuleSimulator sim;
    pid_t simThread = 0;
    std::unique_ptr<CTavrixDlg> dialog;
    CTerminalDlg* page = nullptr;  // nullptr: the port did not come up
};

bool MemoryAtAFullDisplay(TimingApp& app)
{
    TerminalWindow window;
    CTerminalDlg* page = window.page;
    if (!page) {
        std::printf("memory: FAILED, the port did not come up\n");
        return false;
    }
    nm::sim::ModuleSimulator& sim = window.sim;
    page->OnBnClickedHexa();
    RunUntil([] { return false; }, 300);
    const double idleMb = ResidentMb();

    // 1 KiB of bytes shows as 3328 characters of HEXA text.
    const std::size_t limit = nm::terminal::TerminalScreen::kDefaultTextLimit;
    const std::string chunk = Payload(TERM_MODE_HEXA, 1024);
    constexpr std::size_t kChunkText = 1024 / 16 * 52;
    app.page = page;
    std::uint64_t sent = 0;
    while (page->Text().size() + kChunkText <= limit) {
        sim.Send(chunk);
        sent += chunk.size();
        if (!RunUntil([&] { return page->ReceivedCount() >= sent; }, 10000)) {
            std::printf("memory: FAILED, the page stopped taking bytes\n");
            return false;
        }
    }
    RunUntil([] { return false; }, 300);
    const std::size_t fullText = page->Text().size();
    const double fullMb = ResidentMb();

    app.ResetTiming();
    sim.Send(chunk);
    sent += chunk.size();
    RunUntil([&] { return page->ReceivedCount() >= sent; }, 10000);
    RunUntil([] { return false; }, 300);
    const bool cleared = page->Text().size() < fullText;
    app.page = nullptr;

    std::printf("memory: the program idle on the Terminal tab %6.1f MB; with %zu characters of HEXA text shown "
                "%6.1f MB (+%.1f MB)\n",
                idleMb, fullText, fullMb, fullMb - idleMb);
    std::printf("memory: the next bytes passed the limit and the display %s; the GUI thread took them in %.2f ms "
                "and was busy at most %.2f ms at a time (type %d), a repaint included\n",
                cleared ? "cleared itself" : "DID NOT CLEAR", app.maxTakeNs / 1e6, app.maxEventNs / 1e6,
                app.maxEventType);
    return cleared;
}

// ---- a module that talks steadily

constexpr std::size_t kPacedLine = 64;

// Printable text with CR LF after every kPacedLine bytes.
std::string PacedPayload(std::size_t total) { return nm::test::PrintableText(total, kPacedLine); }

// The display's text for data received in a mode, from an empty display
// and a column count of 0.
std::string Displayed(int mode, const std::string& data)
{
    if (mode == TERM_MODE_ASCII)
        return data;
    std::string text;
    int column = 0;
    for (const char c : data)
        nm::terminal::AppendHexByte(text, static_cast<unsigned char>(c), column);
    return text;
}

struct PacedFigures {
    double cpuSeconds = 0;  // per MiB
    double drawsPerSecond = 0;
    double takesPerSecond = 0;  // events in which the page took bytes
    double longestEventMs = 0;
    int longestEventType = 0;
    double latencyMaxMs = 0;
    double latencyMedianMs = 0;
    bool allShown = false;
    double quietCpuMs = 0;
    ThreadCpu threads;  // per MiB, ns
    std::map<int, std::int64_t> busyByType;  // GUI thread time in top-level events, ns
};

// One paced run: a feeder thread hands the simulator 1 ms of line time at a
// time; the GUI thread runs its ordinary event loop meanwhile.
class PacedRun final : public PacedWatch {
public:
    PacedRun(TimingApp& app, TerminalWindow& window, int mode, double bytesPerSecond)
        : m_app(app), m_window(window), m_page(*window.page), m_mode(mode), m_rate(bytesPerSecond)
    {
    }

    PacedFigures Run(const std::string& data)
    {
        // An empty display and a column count of 0, whatever came before.
        m_page.m_radioAscii->click();
        m_page.OnBnClickedClearScreen();
        if (m_mode == TERM_MODE_HEXA)
            m_page.m_radioHexa->click();
        Idle(300);

        const std::size_t chunk = std::max<std::size_t>(1, static_cast<std::size_t>(m_rate / 1000));
        m_sent.assign((data.size() + chunk - 1) / chunk, {});
        m_published = 0;
        const std::uint64_t receivedBefore = m_page.ReceivedCount();
        m_receivedBefore = receivedBefore;
        m_app.paintTarget = m_page.m_edit->viewport();
        m_app.page = &m_page;
        m_app.watch = this;

        QEventLoop loop;
        std::int64_t feederCpu = 0;
        std::int64_t cpu = 0;
        std::int64_t feedNs = 0;
        const std::int64_t simStart = ThreadCpuNs(m_window.simThread);
        const ThreadCpu threadsStart = ThreadCpu::Now({m_window.simThread});
        ThreadCpu threads;
        const std::int64_t processStart = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        m_clock.start();
        std::thread feeder([&] {
            const std::int64_t ownStart = ClockNs(CLOCK_THREAD_CPUTIME_ID);
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < m_sent.size(); ++i) {
                const std::size_t from = i * chunk;
                nm::test::SleepUntilLineTime(start, from, m_rate);
                const std::size_t count = std::min(chunk, data.size() - from);
                m_sent[i] = {m_receivedBefore + from + count, m_clock.nsecsElapsed()};
                m_window.sim.Send(data.substr(from, count));
                m_published.store(i + 1, std::memory_order_release);
            }
            feedNs = m_clock.nsecsElapsed();
            feederCpu = ClockNs(CLOCK_THREAD_CPUTIME_ID) - ownStart;
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    QTimer::singleShot(1000, &loop, [&] {
                        cpu = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - processStart
                            - (ThreadCpuNs(m_window.simThread) - simStart);
                        threads = ThreadCpu::Now({m_window.simThread}) - threadsStart;
                        loop.quit();
                    });
                },
                Qt::QueuedConnection);
        });
        loop.exec();
        feeder.join();
        cpu -= feederCpu;

        PacedFigures figures;
        const double mib = static_cast<double>(data.size()) / kMiB;
        figures.cpuSeconds = static_cast<double>(cpu) / 1e9 / mib;
        figures.threads = threads;
        figures.busyByType = m_busyByType;
        figures.drawsPerSecond = static_cast<double>(m_draws) / (static_cast<double>(feedNs) / 1e9);
        figures.takesPerSecond = static_cast<double>(m_takes) / (static_cast<double>(feedNs) / 1e9);
        figures.longestEventMs = static_cast<double>(m_longestEventNs) / 1e6;
        figures.longestEventType = m_longestEventType;
        std::sort(m_latenciesNs.begin(), m_latenciesNs.end());
        if (!m_latenciesNs.empty()) {
            figures.latencyMaxMs = static_cast<double>(m_latenciesNs.back()) / 1e6;
            figures.latencyMedianMs = static_cast<double>(m_latenciesNs[m_latenciesNs.size() / 2]) / 1e6;
        }
        const std::uint64_t received = m_page.ReceivedCount() - receivedBefore;
        const bool textRight = m_page.Text() == Displayed(m_mode, data);
        figures.allShown = m_shownChunks == m_sent.size() && received == data.size() && textRight;
        if (!figures.allShown)
            std::printf("paced: %llu of %zu bytes taken, the text %s, %zu of %zu pieces drawn\n",
                        static_cast<unsigned long long>(received), data.size(), textRight ? "right" : "WRONG",
                        m_shownChunks, m_sent.size());

        // A quiet line: nothing should run at all.
        const std::int64_t quietSim = ThreadCpuNs(m_window.simThread);
        const std::int64_t quietStart = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        Idle(1000);
        figures.quietCpuMs = static_cast<double>(ClockNs(CLOCK_PROCESS_CPUTIME_ID) - quietStart
                                                 - (ThreadCpuNs(m_window.simThread) - quietSim))
            / 1e6;
        m_app.watch = nullptr;
        m_app.paintTarget = nullptr;
        m_app.page = nullptr;
        return figures;
    }

    void Took() override
    {
        ++m_takes;
        const std::string& text = m_page.Text();
        if (text.size() < m_scanned) {
            m_scanned = 0;
            m_lines = 1;
        }
        m_lines += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(m_scanned), text.end(), '\n'));
        m_scanned = text.size();
        m_marks.push_back({m_lines, m_page.ReceivedCount()});
    }

    // What the box has just drawn: the bytes whose text ends on a line it shows.
    void Painted() override
    {
        ++m_draws;
        const qint64 now = m_clock.nsecsElapsed();
        const auto visibleEnd =
            static_cast<std::size_t>(m_page.m_edit->FirstVisibleLine() + m_page.m_edit->VisibleLineCount());
        while (m_markShown < m_marks.size() && m_marks[m_markShown].lines <= visibleEnd)
            ++m_markShown;
        const std::uint64_t shown = m_markShown > 0 ? m_marks[m_markShown - 1].received : 0;
        const std::size_t published = m_published.load(std::memory_order_acquire);
        while (m_shownChunks < published && m_sent[m_shownChunks].end <= shown) {
            m_latenciesNs.push_back(now - m_sent[m_shownChunks].ns);
            ++m_shownChunks;
        }
    }

    void TopLevelEvent(QEvent::Type type, qint64 ns) override
    {
        m_busyByType[type] += ns;
        if (ns > m_longestEventNs) {
            m_longestEventNs = ns;
            m_longestEventType = type;
        }
    }

private:
    struct Sent {
        std::uint64_t end = 0;  // received count once this chunk is taken
        qint64 ns = 0;
    };
    struct Mark {
        std::size_t lines = 0;
        std::uint64_t received = 0;
    };

    // Runs the event loop for a while without looking at anything.
    static void Idle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    TimingApp& m_app;
    TerminalWindow& m_window;
    CTerminalDlg& m_page;
    const int m_mode;
    const double m_rate;
    QElapsedTimer m_clock;
    std::vector<Sent> m_sent;
    std::atomic<std::size_t> m_published{0};
    std::uint64_t m_receivedBefore = 0;
    std::vector<Mark> m_marks;
    std::size_t m_markShown = 0;
    std::size_t m_scanned = 0;
    std::size_t m_lines = 1;
    std::size_t m_shownChunks = 0;
    std::uint64_t m_draws = 0;
    std::vector<qint64> m_latenciesNs;
    qint64 m_longestEventNs = 0;
    int m_longestEventType = 0;
    std::uint64_t m_takes = 0;
    std::map<int, std::int64_t> m_busyByType;
};

const char* ModeName(int mode) { return mode == TERM_MODE_ASCII ? "ASCII" : "HEXA"; }

bool SteadyModule(TimingApp& app, int runs, double onlyRate)
{
    TerminalWindow window;
    if (!window.page) {
        std::printf("paced: FAILED, the port did not come up\n");
        return false;
    }
    const std::string data = PacedPayload(kMiB);
    struct Key {
        double rate;
        int mode;
    };
    std::vector<Key> keys = {{92160, TERM_MODE_ASCII}, {92160, TERM_MODE_HEXA},
                             {300000, TERM_MODE_ASCII}, {300000, TERM_MODE_HEXA}};
    if (onlyRate > 0)
        keys = {{onlyRate, TERM_MODE_ASCII}, {onlyRate, TERM_MODE_HEXA}};
    std::vector<std::vector<PacedFigures>> all(keys.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            PacedRun paced(app, window, keys[k].mode, keys[k].rate);
            const PacedFigures f = paced.Run(data);
            all[k].push_back(f);
            std::printf("paced %-5s %6.0f B/s: of which GUI thread %.2f s, serial reader %.2f s, raster helpers %.2f "
                        "s, other threads %.2f s\n",
                        ModeName(keys[k].mode), keys[k].rate, f.threads.gui / 1e9, f.threads.reader / 1e9,
                        f.threads.helpers / 1e9, f.threads.other / 1e9);
            std::printf("paced %-5s %6.0f B/s: the GUI thread's events by type:", ModeName(keys[k].mode), keys[k].rate);
            for (const auto& [type, ns] : f.busyByType) {
                if (ns > 10000000)
                    std::printf(" %d: %.2f s", type, ns / 1e9);
            }
            std::printf("\n");
            std::printf("paced %-5s %6.0f B/s: %5.2f s CPU per MiB; drawn %5.1f/s, took bytes %5.1f times/s; longest "
                        "GUI event %6.2f ms (type %d); drawn %5.1f ms (median %4.1f) after sending at most; every "
                        "byte shown: %s; a quiet second: %.1f ms CPU\n",
                        ModeName(keys[k].mode), keys[k].rate, f.cpuSeconds, f.drawsPerSecond,
                        f.takesPerSecond, f.longestEventMs, f.longestEventType, f.latencyMaxMs,
                        f.latencyMedianMs, f.allShown ? "yes" : "NO", f.quietCpuMs);
            std::fflush(stdout);
        }
    }
    if (runs > 1) {
        const auto spread = [](const std::vector<PacedFigures>& figures, double PacedFigures::*field) {
            double low = figures.front().*field;
            double high = low;
            for (const PacedFigures& f : figures) {
                low = std::min(low, f.*field);
                high = std::max(high, f.*field);
            }
            return std::make_pair(low, high);
        };
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto cpu = spread(all[k], &PacedFigures::cpuSeconds);
            const auto event = spread(all[k], &PacedFigures::longestEventMs);
            const auto latency = spread(all[k], &PacedFigures::latencyMaxMs);
            const auto draws = spread(all[k], &PacedFigures::drawsPerSecond);
            const auto quiet = spread(all[k], &PacedFigures::quietCpuMs);
            const auto shown = std::count_if(all[k].begin(), all[k].end(), [](const PacedFigures& f) { return f.allShown; });
            std::printf("paced %-5s %6.0f B/s over %d runs: CPU per MiB %.2f to %.2f s; longest GUI event %.1f to "
                        "%.1f ms; drawn at most %.1f to %.1f ms after sending; %.0f to %.0f draws/s; every byte "
                        "shown in %td of %d runs; a quiet second %.1f to %.1f ms CPU\n",
                        ModeName(keys[k].mode), keys[k].rate, runs, cpu.first, cpu.second, event.first,
                        event.second, latency.first, latency.second, draws.first, draws.second, shown, runs,
                        quiet.first, quiet.second);
        }
    }
    return true;
}

struct Result {
    std::uint64_t shown = 0;
    double seconds = 0;
};

Result Run(TimingApp& app, int mode, Sending sending, std::size_t total)
{
    nm::sim::ModuleSimulator sim;
    nm::link::ModuleSession session;
    if (!session.OpenLink(sim.SlavePath(), 921600, 0, 8, 0, FLOW_NONE)) {
        std::fprintf(stderr, "cannot open %s\n", sim.SlavePath().c_str());
        std::exit(1);
    }
    session.SetNotifyTerminal(1);
    Result result;
    {
        CTerminalDlg page(session);
        page.show();
        if (mode == TERM_MODE_HEXA)
            page.OnBnClickedHexa();
        app.page = &page;
        app.taken = 0;
        app.ResetTiming();

        const std::string data = Payload(mode, total);
        std::atomic<bool> written{false};
        QElapsedTimer clock;
        clock.start();
        std::thread writer([&] {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t chunk = sending == Sending::Window ? kWindowChunk : kLineBurst;
            for (std::size_t sent = 0; sent < data.size(); sent += chunk) {
                if (sending == Sending::Window) {
                    while (sent - app.taken.load() > kWindow)
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                } else {
                    nm::test::SleepUntilLineTime(start, sent, kLineBytesPerSecond);
                }
                sim.Send(data.substr(sent, std::min(chunk, data.size() - sent)));
            }
            written = true;
        });

        // Done when everything is shown, or (flooding) when the page has
        // taken nothing new for a while after the last write.
        QEventLoop loop;
        QTimer poll;
        std::uint64_t lastTaken = 0;
        QElapsedTimer idle;
        idle.start();
        qint64 endNs = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const std::uint64_t now = app.taken.load();
            if (now != lastTaken) {
                lastTaken = now;
                endNs = clock.nsecsElapsed();
                idle.restart();
            }
            if (now >= data.size() || (written && idle.elapsed() > 1000))
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        writer.join();
        result.shown = app.taken.load();
        result.seconds = static_cast<double>(endNs) / 1e9;
        app.page = nullptr;
        session.CloseLink();

        std::printf("%-5s %-6s shown %8llu of %8zu bytes in %6.3f s: %9.0f bytes/s; took bytes %6llu times, "
                    "longest %6.2f ms, mean %5.3f ms; longest GUI event %6.2f ms (type %d), a repaint included; "
                    "display holds %zu chars\n",
                    mode == TERM_MODE_ASCII ? "ASCII" : "HEXA", sending == Sending::Window ? "window" : "line",
                    static_cast<unsigned long long>(result.shown), data.size(), result.seconds,
                    result.seconds > 0 ? static_cast<double>(result.shown) / result.seconds : 0.0,
                    static_cast<unsigned long long>(app.takes), app.maxTakeNs / 1e6,
                    app.takes ? static_cast<double>(app.totalTakeNs) / static_cast<double>(app.takes) / 1e6 : 0.0,
                    app.maxEventNs / 1e6, app.maxEventType, page.Text().size());
    }
    return result;
}

// ---- a screen reader's text queries on a long line

bool TextQueries(int offsetCount)
{
    nm::terminal::TerminalScreen screen;
    CEditChar box;
    box.resize(640, 480);
    box.SetScreen(&screen);
    // The module's lines without their CR: one line as long as the display holds.
    const std::string line = "+RX:0123456789ABCDEF,-42,The quick brown fox jumps over the lazy dog";
    std::string data;
    data.reserve(screen.TextLimit());
    while (data.size() + line.size() <= screen.TextLimit())
        data += line;
    data.append(screen.TextLimit() - data.size(), 'x');
    screen.ShowReceived(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&box);
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    if (!text || screen.LineCount() != 1) {
        std::printf("queries: FAILED, no text interface or not one line\n");
        return false;
    }
    const int count = text->characterCount();
    std::vector<int> offsets;
    for (int i = 0; i < offsetCount; ++i)
        offsets.push_back(offsetCount > 1 ? static_cast<int>(static_cast<std::int64_t>(count) * i / (offsetCount - 1))
                                          : count / 2);

    struct Kind {
        QAccessible::TextBoundaryType type;
        const char* name;
    };
    const Kind kinds[] = {{QAccessible::CharBoundary, "character"}, {QAccessible::WordBoundary, "word"},
                          {QAccessible::SentenceBoundary, "sentence"}, {QAccessible::LineBoundary, "line"},
                          {QAccessible::ParagraphBoundary, "paragraph"}, {QAccessible::NoBoundary, "none"}};
    const char* const sides[] = {"before", "at", "after"};
    std::printf("queries on one line of %d characters, at %zu offsets from 0 to the end, before/at/after each:\n",
                count, offsets.size());
    double slowestMs = 0;
    for (const Kind& kind : kinds) {
        std::vector<double> ms;
        std::vector<double> answeredMs;
        double kindSlowest = 0;
        std::string slowestQuery;
        std::size_t longestAnswer = 0;
        for (const int offset : offsets) {
            for (int side = 0; side < 3; ++side) {
                int start = -1;
                int end = -1;
                const std::int64_t before = ClockNs(CLOCK_THREAD_CPUTIME_ID);
                const QString answer =
                    side == 0   ? text->textBeforeOffset(offset, kind.type, &start, &end)
                    : side == 1 ? text->textAtOffset(offset, kind.type, &start, &end)
                                : text->textAfterOffset(offset, kind.type, &start, &end);
                const double took = static_cast<double>(ClockNs(CLOCK_THREAD_CPUTIME_ID) - before) / 1e6;
                ms.push_back(took);
                if (start >= 0)
                    answeredMs.push_back(took);
                longestAnswer = std::max(longestAnswer, static_cast<std::size_t>(answer.size()));
                if (took > kindSlowest) {
                    kindSlowest = took;
                    slowestQuery = std::string(sides[side]) + " " + std::to_string(offset);
                }
            }
        }
        std::sort(ms.begin(), ms.end());
        std::sort(answeredMs.begin(), answeredMs.end());
        slowestMs = std::max(slowestMs, kindSlowest);
        std::printf("queries %-9s: median %8.3f ms (of those answered %8.3f ms), slowest %8.3f ms (%s), longest "
                    "answer %zu characters\n",
                    kind.name, ms[ms.size() / 2], answeredMs.empty() ? 0.0 : answeredMs[answeredMs.size() / 2],
                    kindSlowest, slowestQuery.c_str(), longestAnswer);
        std::fflush(stdout);
    }
    std::printf("queries: the slowest of all %.3f ms of CPU\n", slowestMs);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool pacedOnly = false;
    bool queriesOnly = false;
    int queryOffsets = 64;
    int runs = 3;
    double onlyRate = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--paced-only")
            pacedOnly = true;
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rate" && i + 1 < argc)
            onlyRate = std::atof(argv[++i]);
        else if (arg == "--queries-only")
            queriesOnly = true;
        else if (arg == "--query-offsets" && i + 1 < argc)
            queryOffsets = std::max(1, std::atoi(argv[++i]));
    }
    TimingApp app(argc, argv);
    if (queriesOnly)
        return TextQueries(queryOffsets) ? 0 : 1;
    // Memory first, while the process has run nothing else.
    const bool memoryOk = pacedOnly || MemoryAtAFullDisplay(app);
    const bool pacedOk = SteadyModule(app, runs, onlyRate);
    if (!pacedOnly) {
        for (const Sending sending : {Sending::Window, Sending::Line}) {
            Run(app, TERM_MODE_ASCII, sending, kMiB);
            Run(app, TERM_MODE_HEXA, sending, kMiB);
        }
        Run(app, TERM_MODE_HEXA, Sending::Window, 6 * kMiB);
    }
    const bool queriesOk = pacedOnly || TextQueries(queryOffsets);
    return memoryOk && pacedOk && queriesOk ? 0 : 1;
}
