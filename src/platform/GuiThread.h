#pragma once
#include <functional>

namespace nm::platform {

// Runs fn on the GUI thread later; calls made from one thread run in the order made.
void PostToGui(std::function<void()> fn);

// True on the GUI thread.
bool IsGuiThread();

}  // namespace nm::platform
