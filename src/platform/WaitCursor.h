#pragma once

namespace nm::platform {

// Shows the busy cursor for its lifetime while a blocking exchange runs.
// Only the GUI thread shows it; on other threads it does nothing.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

    struct Hooks {
        void (*begin)() = nullptr;
        void (*end)() = nullptr;
    };
    // Installed by the GUI layer; the hooks decide whether the calling thread may show it.
    static void SetHooks(Hooks hooks);

private:
    bool m_shown = false;
};

}  // namespace nm::platform
