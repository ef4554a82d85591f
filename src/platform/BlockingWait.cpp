/*
 * Calls the installed begin and end hooks around only the outermost of nested waits on the thread
 * that installed them. Waits on any other thread stay unmarked and touch no counter.
 */
#include "platform/BlockingWait.h"

#include <atomic>
#include <thread>

namespace nm::platform {
namespace {

std::atomic<std::thread::id> g_guiThread{};
std::atomic<void (*)()> g_begin{nullptr};
std::atomic<void (*)()> g_end{nullptr};
// The GUI thread's alone.
int g_depth = 0;
void (*g_pendingEnd)() = nullptr;

}  // namespace

void BlockingWait::SetHooks(Hooks hooks)
{
    g_begin.store(hooks.begin);
    g_end.store(hooks.end);
    g_guiThread.store(hooks.begin || hooks.end ? std::this_thread::get_id() : std::thread::id{});
}

BlockingWait::BlockingWait()
{
    if (g_guiThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    m_marked = true;
    // Only the step from 0 to 1 runs begin; an inner wait raises the depth to 2 and returns.
    if (g_depth++ > 0)
        return;
    // The end that matches this begin, should the hooks change meanwhile.
    g_pendingEnd = g_end.load();
    if (auto begin = g_begin.load())
        begin();
}

BlockingWait::~BlockingWait()
{
    // Only the step back to 0 runs the end saved at the matching begin.
    if (!m_marked || --g_depth > 0)
        return;
    if (auto end = g_pendingEnd)
        end();
}

}  // namespace nm::platform
