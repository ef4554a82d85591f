// What a screen reader costs the program: the main dialog on a desktop of
// its own (Xvfb), opened on the module simulator, the Terminal tab and box
// clicked as a user clicks them, and the module sending 1 MiB of printable
// text at 92 KB/s (a 921600-baud line), 1 ms of line time at a time: once as
// lines (CR LF after every 64 bytes), once without a break (a module that
// ends its lines with CR alone, which ASCII mode drops). Each with no screen
// reader (no accessibility at all) and with Orca listening.
//
// Each run is a process of its own, since a program cannot switch
// accessibility off again once a screen reader has switched it on. Counted
// from the first byte to a second after the page took the last: the CPU
// time of the program (the process without the simulator's thread and the
// feeder) per MiB, and Orca's CPU time per MiB. With Orca also: its event
// queue (largest while the module sent, at the end, and how long after the
// end it was empty again, with Orca's CPU time until then), what it said,
// and the accessibility events the program sent and the questions it was
// asked, by kind, as a monitor on the accessibility bus saw them.
//
// Options: --runs N repeats every run N times (default 1); --only
// lines|unbroken runs one of the streams; --keep-logs FOLDER keeps Orca's
// full debug log of every run there (its writing costs Orca time).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabBar>
#include <QTest>
#include <QTimer>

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "LineTime.h"
#include "ModuleSimulator.h"
#include "PrintableText.h"
#include "RunEventsUntil.h"
#include "SampleModule.h"
#include "ScreenReaderDesktop.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "ThreadTimes.h"
#include "app/CMainTap.h"
#include "app/CTavrixDlg.h"
#include "config/CConfigurationDlg.h"
#include "platform/ProgramFolder.h"
#include "terminal/CEditChar.h"
#include "terminal/CTerminalDlg.h"

namespace {

using nm::test::OrcaLog;
using nm::test::RunEventsFor;
using nm::test::RunEventsUntil;
using nm::test::ScreenReaderDesktop;
using nm::test::ThreadCpuNs;
using nm::test::Threads;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr double kRate = 92160;
constexpr int kCatchUpLimitMs = 120000;

std::string Payload(bool lines) { return nm::test::PrintableText(kMiB, lines ? 64 : 0); }


std::int64_t ClockNs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What a monitor on the accessibility bus saw between two wall-clock times:
// the events (signals of the event interfaces) by member and detail, and
// the method calls to the program that sent them, by member.
struct BusCounts {
    std::map<std::string, long> events;
    std::map<std::string, long> questions;
};

BusCounts CountBusMessages(const std::filesystem::path& monitorLog, double from, double to)
{
    BusCounts counts;
    std::ifstream in(monitorLog);
    std::string line;
    struct Message {
        bool signal = false;
        double time = 0;
        std::string sender, destination, interface, member;
    };
    std::vector<Message> messages;
    std::vector<std::string> details;
    const auto field = [](const std::string& text, const std::string& name) {
        const auto at = text.find(name + "=");
        if (at == std::string::npos)
            return std::string();
        const auto start = at + name.size() + 1;
        return text.substr(start, text.find_first_of(" ;", start) - start);
    };
    bool wantDetail = false;
    while (std::getline(in, line)) {
        const bool signal = line.rfind("signal ", 0) == 0;
        if (signal || line.rfind("method call ", 0) == 0) {
            Message m;
            m.signal = signal;
            m.time = std::atof(field(line, "time").c_str());
            m.sender = field(line, "sender");
            m.destination = field(line, "destination");
            m.interface = field(line, "interface");
            m.member = field(line, "member");
            messages.push_back(m);
            details.emplace_back();
            wantDetail = signal;
            continue;
        }
        if (wantDetail) {
            // An event's first argument is its detail, such as "insert".
            const auto quote = line.find("string \"");
            if (quote != std::string::npos)
                details.back() = line.substr(quote + 8, line.rfind('"') - quote - 8);
            wantDetail = false;
        }
    }
    std::set<std::string> program;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        if (!m.signal || m.interface.rfind("org.a11y.atspi.Event.", 0) != 0)
            continue;
        program.insert(m.sender);
        if (m.time >= from && m.time <= to) {
            const std::string kind = m.interface.substr(21) + ":" + m.member + (details[i].empty() ? "" : ":" + details[i]);
            ++counts.events[kind];
        }
    }
    for (const Message& m : messages) {
        if (!m.signal && program.count(m.destination) && m.time >= from && m.time <= to)
            ++counts.questions[m.interface.substr(m.interface.rfind('.') + 1) + "." + m.member];
    }
    return counts;
}

std::string Joined(const std::map<std::string, long>& counts)
{
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [kind, count] : counts)
        sorted.emplace_back(count, kind);
    std::sort(sorted.rbegin(), sorted.rend());
    std::string text;
    for (const auto& [count, kind] : sorted)
        text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return text.empty() ? "none" : text;
}

// One run, in this process: prints one line "RESULT key=value ..." and the details before it.
int RunChild(bool orca, bool lines, const std::string& keptLog)
{
    ScreenReaderDesktop desktop(orca ? ScreenReaderDesktop::Reader::Orca : ScreenReaderDesktop::Reader::None,
                                !keptLog.empty());
    pid_t monitor = 0;
    if (orca) {
        const std::string bus = desktop.AccessibilityBusAddress();
        if (!bus.empty())
            monitor = desktop.Start({"dbus-monitor", "--address", bus, "type='signal'", "type='method_call'"},
                                    "a11y-bus-monitor.log");
    }
    int argc = 1;
    char name[] = "screen-reader-bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    nm::test::TempFolder folder;
    std::filesystem::copy_file(std::filesystem::path(NM_CONSTRUCT_SAMPLE), folder.PathOf("QM41_1.2.3.dvcon"));
    nm::platform::SetProgramFolder(folder.Folder());
    nm::test::ScriptedDialogs boxes;
    const std::set<pid_t> threadsBefore = Threads();
    nm::sim::ModuleSimulator sim;
    pid_t simThread = 0;
    for (const pid_t thread : Threads()) {
        if (!threadsBefore.count(thread))
            simThread = thread;
    }
    nm::test::GiveSampleIdentity(sim);
    auto dialog = std::make_unique<CTavrixDlg>();
    dialog->m_tab->m_pConfigPage->SetConstructFolder(folder.Folder());
    dialog->show();
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog.get(), 30000)) {
        std::printf("FAILED: the window did not become active\n");
        return 1;
    }
    dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
    dialog->OnBnClickedOpen();
    if (dialog->m_session.m_bPortOpen.load() != 1) {
        std::printf("FAILED: the port did not come up\n");
        return 1;
    }
    QWindow* window = dialog->windowHandle();
    const auto click = [&](QPoint at) {
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    };
    const QTabBar* tabs = dialog->m_tab->TabBar();
    click(tabs->mapTo(dialog.get(), tabs->tabRect(2).center()));
    CTerminalDlg* page = dialog->m_tab->m_pTerminalPage;
    CEditChar* box = page->m_edit;
    RunEventsUntil([&] { return page->isVisible(); }, 30000);
    click(box->mapTo(dialog.get(), box->rect().center()));
    RunEventsUntil([&] { return box->hasFocus(); }, 30000);

    OrcaLog log(desktop.OrcaLogPath());
    if (orca) {
        // Orca has followed the focus into the box and has nothing left to do.
        const bool settled = RunEventsUntil(
            [&] {
                log.Update();
                return log.DoneWithFocusInATextBox();
            },
            60000);
        if (!settled)
            std::printf("note: Orca's focus is %s\n",
                        log.FocusChanges().empty() ? "nowhere" : log.FocusChanges().back().c_str());
    }

    const std::string data = Payload(lines);
    const std::uint64_t receivedBefore = page->ReceivedCount();
    const std::size_t spokenBefore = log.Spoken().size();
    const std::size_t notSpokenBefore = log.InsertionsNotSpoken();
    const std::size_t samplesBefore = log.QueueLengths().size();
    log.ForgetEventTimes();
    std::atomic<bool> sent{false};
    std::int64_t feederCpu = 0;
    const std::int64_t simStart = ThreadCpuNs(simThread);
    const std::int64_t processStart = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
    const double orcaStart = orca ? ScreenReaderDesktop::ProcessCpuSeconds(desktop.OrcaPid()) : 0;
    const double wallStart = static_cast<double>(ClockNs(CLOCK_REALTIME)) / 1e9;
    std::thread feeder([&] {
        const std::int64_t own = ClockNs(CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        const auto chunk = static_cast<std::size_t>(kRate / 1000);
        for (std::size_t from = 0; from < data.size(); from += chunk) {
            nm::test::SleepUntilLineTime(start, from, kRate);
            sim.Send(data.substr(from, chunk));
        }
        feederCpu = ClockNs(CLOCK_THREAD_CPUTIME_ID) - own;
        sent = true;
    });
    RunEventsUntil([&] { return sent.load(); }, 600000);
    feeder.join();
    const bool taken = RunEventsUntil([&] { return page->ReceivedCount() - receivedBefore >= data.size(); }, 600000);
    RunEventsFor(1000);
    const std::int64_t cpuNs =
        ClockNs(CLOCK_PROCESS_CPUTIME_ID) - processStart - (ThreadCpuNs(simThread) - simStart) - feederCpu;
    const double orcaCpu = orca ? ScreenReaderDesktop::ProcessCpuSeconds(desktop.OrcaPid()) - orcaStart : 0;
    const double wallEnd = static_cast<double>(ClockNs(CLOCK_REALTIME)) / 1e9;
    const double mib = static_cast<double>(data.size()) / kMiB;

    std::ostringstream result;
    result << "RESULT taken=" << (taken ? 1 : 0) << " cpu=" << static_cast<double>(cpuNs) / 1e9 / mib;
    if (orca) {
        log.Update();
        int largest = 0;
        for (std::size_t i = samplesBefore; i < log.QueueLengths().size(); ++i)
            largest = std::max(largest, log.QueueLengths()[i]);
        const int atEnd = log.LastQueueLength();
        const std::size_t samplesAtEnd = log.QueueLengths().size();
        QElapsedTimer catchUp;
        catchUp.start();
        const bool caughtUp = RunEventsUntil(
            [&] {
                log.Update();
                return log.QueueLengths().size() > samplesAtEnd && log.LastQueueLength() == 0;
            },
            kCatchUpLimitMs);
        const double catchUpSeconds = static_cast<double>(catchUp.elapsed()) / 1000;
        const double orcaUntilCaughtUp = ScreenReaderDesktop::ProcessCpuSeconds(desktop.OrcaPid()) - orcaStart;
        std::vector<std::pair<double, std::string>> spent;
        for (const auto& [type, time] : log.TimeByEvent())
            spent.emplace_back(time.seconds, type + " " + std::to_string(time.count) + " x " +
                                                 std::to_string(static_cast<int>(time.seconds / time.count * 1000 + 0.5)) + " ms");
        std::sort(spent.rbegin(), spent.rend());
        std::string top;
        for (std::size_t i = 0; i < std::min<std::size_t>(spent.size(), 5); ++i)
            top += (i ? ", " : "") + spent[i].second;
        std::printf("Orca's time by event, until caught up: %s\n", top.empty() ? "none" : top.c_str());
        result << " orca=" << orcaCpu / mib << " orca_until_caught_up=" << orcaUntilCaughtUp / mib
               << " queue_largest=" << largest << " queue_end=" << atEnd << " caught_up=" << (caughtUp ? 1 : 0)
               << " catch_up_s=" << catchUpSeconds << " left=" << log.LastQueueLength()
               << " spoken=" << log.Spoken().size() - spokenBefore
               << " not_spoken=" << log.InsertionsNotSpoken() - notSpokenBefore;
        if (monitor) {
            // The monitor writes as it reads; a moment for its last lines.
            RunEventsFor(500);
            const BusCounts counts = CountBusMessages(desktop.Folder() / "a11y-bus-monitor.log", wallStart, wallEnd);
            std::printf("events sent by the program: %s\n", Joined(counts.events).c_str());
            std::printf("questions to the program: %s\n", Joined(counts.questions).c_str());
            long events = 0;
            long questions = 0;
            for (const auto& [kind, count] : counts.events)
                events += count;
            for (const auto& [kind, count] : counts.questions)
                questions += count;
            result << " events=" << events << " questions=" << questions;
            const auto value = counts.events.find("Object:PropertyChange:accessible-value");
            result << " value_events=" << (value == counts.events.end() ? 0 : value->second);
        }
    }
    if (orca && !keptLog.empty()) {
        desktop.KeepOrcaLog(keptLog);
        std::printf("Orca's debug log: %s\n", keptLog.c_str());
    }
    dialog->m_session.CloseLink();
    dialog.reset();
    nm::platform::SetProgramFolder("");
    std::printf("%s\n", result.str().c_str());
    std::fflush(stdout);
    return taken ? 0 : 1;
}

// A run as a process of its own: its RESULT figures, empty when it failed.
std::map<std::string, double> RunProcess(bool orca, bool lines, const std::string& keptLog)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "'" + self + "' --child " + (orca ? "orca" : "none") + " " + (lines ? "lines" : "unbroken") + " '" + keptLog + "' 2>&1";
    std::map<std::string, double> figures;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return figures;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        const std::string line = buffer;
        if (line.rfind("RESULT ", 0) != 0) {
            // Qt's complaints about the bus and the like stay out of the table's way.
            if (line.rfind("events sent", 0) == 0 || line.rfind("Orca's", 0) == 0 || line.rfind("questions", 0) == 0 || line.rfind("FAILED", 0) == 0 ||
                line.rfind("note", 0) == 0)
                std::printf("  %s", line.c_str());
            continue;
        }
        std::istringstream fields(line.substr(7));
        std::string field;
        while (fields >> field) {
            const auto equals = field.find('=');
            figures[field.substr(0, equals)] = std::atof(field.c_str() + equals + 1);
        }
    }
    pclose(pipe);
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--child")
        return RunChild(std::string(argv[2]) == "orca", std::string(argv[3]) == "lines", argv[4]);
    int runs = 1;
    std::string only;
    std::string keepLogs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--keep-logs" && i + 1 < argc)
            keepLogs = std::filesystem::absolute(argv[++i]).string();
    }
    struct Row {
        const char* stream;
        bool lines;
        std::vector<std::map<std::string, double>> without, with;
    };
    std::vector<Row> rows = {{"lines (CR LF every 64 bytes)", true, {}, {}}, {"no line break", false, {}, {}}};
    for (Row& row : rows) {
        if (!only.empty() && (only == "lines") != row.lines)
            continue;
        for (int run = 0; run < runs; ++run) {
            std::printf("screen reader: 1 MiB at 92 KB/s, %s, run %d: without a screen reader\n", row.stream, run + 1);
            std::fflush(stdout);
            row.without.push_back(RunProcess(false, row.lines, ""));
            std::printf("screen reader: 1 MiB at 92 KB/s, %s, run %d: with Orca listening\n", row.stream, run + 1);
            std::fflush(stdout);
            const std::string keptLog = keepLogs.empty() ? std::string()
                : keepLogs + "/orca-" + (row.lines ? "lines" : "unbroken") + "-" + std::to_string(run + 1) + ".log";
            row.with.push_back(RunProcess(true, row.lines, keptLog));
        }
    }
    bool ok = true;
    std::printf("\nscreen reader: the Terminal page on Xvfb, 1 MiB at 92 KB/s; CPU seconds per MiB, the program "
                "without the simulator\n");
    std::printf("%-29s %4s %9s %9s %6s %9s %18s %8s %13s %8s %7s %9s\n", "stream", "run", "without", "with Orca",
                "ratio", "Orca CPU", "Orca queue max/end", "empty", "Orca to empty", "spoken", "events", "questions");
    for (const Row& row : rows) {
        for (std::size_t run = 0; run < row.with.size(); ++run) {
            const auto& without = row.without[run];
            const auto& with = row.with[run];
            if (without.empty() || with.empty() || !without.at("taken") || !with.at("taken")) {
                std::printf("%-29s %4zu FAILED (see above)\n", row.stream, run + 1);
                ok = false;
                continue;
            }
            char empty[32];
            if (with.at("caught_up"))
                std::snprintf(empty, sizeof empty, "%.1f s", with.at("catch_up_s"));
            else
                std::snprintf(empty, sizeof empty, ">%.0f s (%.0f)", kCatchUpLimitMs / 1000.0, with.at("left"));
            const auto at = [&](const char* key) { return with.count(key) ? with.at(key) : -1.0; };
            std::printf("%-29s %4zu %9.2f %9.2f %6.2f %9.2f %9.0f/%-8.0f %8s %13.2f %8.0f %7.0f %9.0f\n", row.stream,
                        run + 1, without.at("cpu"), with.at("cpu"), with.at("cpu") / without.at("cpu"), with.at("orca"),
                        with.at("queue_largest"), with.at("queue_end"), empty, with.at("orca_until_caught_up"),
                        with.at("spoken"), at("events"), at("questions"));
        }
    }
    std::printf("(ratio: with Orca / without; Orca CPU: while the module sent and a second after; Orca queue: its "
                "event queue's largest length while the module sent and at the end; empty: time after the end until "
                "it was empty, and Orca's CPU per MiB until then; spoken: utterances; events: accessibility events the "
                "program sent over the bus, questions: calls it was asked, while the module sent)\n");
    return ok ? 0 : 1;
}
