#pragma once
#include <functional>

namespace nm::platform {

// The GUI thread's blocking waits with Qt (see BlockingWait). Before the
// thread blocks: the busy cursor, and the widgets' pending layout and paint
// requests delivered (nothing else runs: no timer, queued call or deferred
// delete) and handed to the window system, with our windows shown again
// where a window (a menu, a box) was taken away from over them. After the
// outermost wait: the user input that arrived meanwhile is dropped, whether
// the window system still holds it or Qt has queued it, shortcuts included;
// the release or end of a press or touch that acted before the wait passes.
// Called once on the GUI thread, after the application object exists.
void InstallQtBlockingWait();

// For tests: runs on the GUI thread at the start of every outermost wait,
// once the windows are up to date. Empty removes it.
void SetBlockingWaitObserver(std::function<void()> observer);

}  // namespace nm::platform
