/*
 * Keeps the busy-cursor hooks in atomics that any thread can read; an instance calls the end hook
 * only if its constructor found and called a begin hook.
 */
#include "platform/WaitCursor.h"

#include <atomic>

namespace nm::platform {
namespace {
std::atomic<void (*)()> g_begin{nullptr};
std::atomic<void (*)()> g_end{nullptr};
}  // namespace

void CWaitCursor::SetHooks(Hooks hooks)
{
    g_begin.store(hooks.begin);
    g_end.store(hooks.end);
}

CWaitCursor::CWaitCursor()
{
    if (auto begin = g_begin.load()) {
        begin();
        m_shown = true;
    }
}

CWaitCursor::~CWaitCursor()
{
    if (!m_shown)
        return;
    if (auto end = g_end.load())
        end();
}

}  // namespace nm::platform
