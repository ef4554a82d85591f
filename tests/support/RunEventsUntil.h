#pragma once
// Runs the GUI thread's event loop (so that the program goes on answering
// its window system and its screen reader) until a condition holds, looking
// every few milliseconds, or until a limit. Sleeps while nothing happens.
#include <QEventLoop>
#include <QTimer>

namespace nm::test {

template <typename Done>
bool RunEventsUntil(Done done, int limitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    bool held = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
        }
    });
    look.start(5);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return held || done();
}

// Runs the event loop for a time, as a stream's pace asks.
inline void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace nm::test
