#pragma once

namespace nm::platform {

// Marks a stretch in which the calling thread blocks without serving its
// events: a sleep, a command exchange, a wait for the bootloader's menu.
// Handlers on the GUI thread wait so where the module protocol asks them
// to. Before the GUI thread blocks, the windows are brought up to date
// with what the handler has set so far and the busy cursor shows; once the
// outermost wait ends, the user input that arrived meanwhile is dropped, so
// that no click given during the wait acts late. Waits may nest; only the
// outermost one counts. On any other thread, and until hooks are
// installed, it does nothing.
class BlockingWait {
public:
    BlockingWait();
    ~BlockingWait();
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;

    struct Hooks {
        void (*begin)() = nullptr;  // before the outermost wait blocks
        void (*end)() = nullptr;    // after it
    };
    // Installed by the GUI layer on the GUI thread, which is then the one
    // thread whose waits are marked; empty hooks uninstall.
    static void SetHooks(Hooks hooks);

private:
    bool m_marked = false;
};

}  // namespace nm::platform
