// First, the memory of the whole program at a full display: the main
// dialog opened on the module simulator with the Terminal tab shown, its
// resident size idle and once the module has filled the display with HEXA
// text up to its limit, and how long the GUI thread was busy when the next
// bytes passed the limit and the display cleared itself.
//
// Then it streams 1 MiB from the module simulator into the Terminal page
// through the real link, once per display mode, and reports how fast the
// page shows it and how long the GUI thread was busy at a time.
//
// Two ways of sending: "window" keeps at most 4 KiB ahead of what the page
// has taken (a module behind flow control, as fast as the page can go), and
// "line" sends 256-byte bursts at the pace of a 3 Mbaud line with no regard
// for the page (whatever the page does not take in time, the receive ring
// drops). A last run sends 6 MiB in HEXA through the window, so that the
// display passes its text limit and clears itself on the way.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QComboBox>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ModuleSimulator.h"
#include "SampleModule.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "app/CMainTap.h"
#include "app/CTavrixDlg.h"
#include "config/CConfigurationDlg.h"
#include "link/ModuleSession.h"
#include "terminal/CTerminalDlg.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kWindowChunk = 1024;
constexpr std::uint64_t kWindow = 4096;
constexpr std::size_t kLineBurst = 256;
constexpr double kLineBytesPerSecond = 3000000.0 / 10.0;

enum class Sending { Window, Line };

// Times every event the GUI thread delivers: the page's notifications on
// their own, everything else (painting above all) apart.
class TimingApp : public QApplication {
public:
    using QApplication::QApplication;

    CTerminalDlg* page = nullptr;
    std::atomic<std::uint64_t> taken{0};
    qint64 maxNotifyNs = 0;
    qint64 totalNotifyNs = 0;
    std::uint64_t notifications = 0;
    qint64 maxOtherNs = 0;
    int maxOtherType = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool isNotification = page && receiver == page && event->type() == QEvent::MetaCall;
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        if (isNotification) {
            maxNotifyNs = std::max(maxNotifyNs, ns);
            totalNotifyNs += ns;
            ++notifications;
            taken.store(page->ReceivedCount());
        } else if (page && ns > maxOtherNs) {
            maxOtherNs = ns;
            maxOtherType = event->type();
        }
        return result;
    }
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

void ResetTiming(TimingApp& app)
{
    app.maxNotifyNs = app.totalNotifyNs = 0;
    app.notifications = 0;
    app.maxOtherNs = 0;
    app.maxOtherType = 0;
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

bool MemoryAtAFullDisplay(TimingApp& app)
{
    nm::test::ScriptedDialogs boxes;
    nm::test::TempFolder folder;
    std::filesystem::copy_file(std::filesystem::path(NM_CONSTRUCT_SAMPLE), folder.PathOf("QM41_1.2.3.dvcon"));
    nm::sim::ModuleSimulator sim;
    nm::test::GiveSampleIdentity(sim);

    auto dialog = std::make_unique<CTavrixDlg>();
    dialog->show();
    dialog->m_tab->m_pConfigPage->SetConstructFolder(folder.Folder());
    dialog->m_comboSerialLine->setEditText(QString::fromStdString(sim.SlavePath()));
    dialog->OnBnClickedOpen();
    if (dialog->m_session.m_bPortOpen.load() != 1) {
        std::printf("memory: FAILED, the port did not come up\n");
        return false;
    }
    // The Terminal tab as a click selects it: the page is shown and the reader notifies it.
    dialog->m_tab->SetCurSel(2);
    dialog->OnNMClickTab();
    CTerminalDlg* page = dialog->m_tab->m_pTerminalPage;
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

    ResetTiming(app);
    sim.Send(chunk);
    sent += chunk.size();
    RunUntil([&] { return page->ReceivedCount() >= sent; }, 10000);
    RunUntil([] { return false; }, 300);
    const bool cleared = page->Text().size() < fullText;
    app.page = nullptr;

    std::printf("memory: the program idle on the Terminal tab %6.1f MB; with %zu characters of HEXA text shown "
                "%6.1f MB (+%.1f MB)\n",
                idleMb, fullText, fullMb, fullMb - idleMb);
    std::printf("memory: the next bytes passed the limit and the display %s; the GUI thread was busy at most "
                "%.2f ms in that notification, %.2f ms in any other event (type %d)\n",
                cleared ? "cleared itself" : "DID NOT CLEAR", app.maxNotifyNs / 1e6, app.maxOtherNs / 1e6,
                app.maxOtherType);
    dialog->OnBnClickedOpen();
    dialog.reset();
    return cleared;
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
        app.maxNotifyNs = app.totalNotifyNs = 0;
        app.notifications = 0;
        app.maxOtherNs = 0;
        app.maxOtherType = 0;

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
                    std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                                              static_cast<double>(sent) / kLineBytesPerSecond * 1e9)));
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

        std::printf("%-5s %-6s shown %8llu of %8zu bytes in %6.3f s: %9.0f bytes/s; %6llu notifications, "
                    "longest %6.2f ms, mean %5.3f ms; longest other GUI event %6.2f ms (type %d); "
                    "display holds %zu chars\n",
                    mode == TERM_MODE_ASCII ? "ASCII" : "HEXA", sending == Sending::Window ? "window" : "line",
                    static_cast<unsigned long long>(result.shown), data.size(), result.seconds,
                    result.seconds > 0 ? static_cast<double>(result.shown) / result.seconds : 0.0,
                    static_cast<unsigned long long>(app.notifications), app.maxNotifyNs / 1e6,
                    app.notifications ? static_cast<double>(app.totalNotifyNs) / app.notifications / 1e6 : 0.0,
                    app.maxOtherNs / 1e6, app.maxOtherType, page.Text().size());
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApp app(argc, argv);
    // Memory first, while the process has run nothing else.
    const bool memoryOk = MemoryAtAFullDisplay(app);
    for (const Sending sending : {Sending::Window, Sending::Line}) {
        Run(app, TERM_MODE_ASCII, sending, kMiB);
        Run(app, TERM_MODE_HEXA, sending, kMiB);
    }
    Run(app, TERM_MODE_HEXA, Sending::Window, 6 * kMiB);
    return memoryOk ? 0 : 1;
}
