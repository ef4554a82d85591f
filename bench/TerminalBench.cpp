// Streams 1 MiB from the module simulator into the Terminal page through the
// real link, once per display mode, and reports how fast the page shows
// it and how long the GUI thread was busy at a time.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ModuleSimulator.h"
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
    for (const Sending sending : {Sending::Window, Sending::Line}) {
        Run(app, TERM_MODE_ASCII, sending, kMiB);
        Run(app, TERM_MODE_HEXA, sending, kMiB);
    }
    Run(app, TERM_MODE_HEXA, Sending::Window, 6 * kMiB);
    return 0;
}
