#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "link/CommandEngine.h"
#include "link/IModuleCommands.h"

class CSerialLink;

namespace nm::link {

class ModuleSession;

// The sole use of the link, held by one worker (or by the GUI thread while
// it prepares one) for as long as it exists: while it is held the session
// refuses everyone else. Taken from the session, it moves like a
// std::unique_lock, so a bootloader entry on the GUI thread can hand it to
// the worker it starts. Releasing sends the tab's echo command that waited
// for the link, so a lease is released on the GUI thread.
//
// A default-constructed or moved-from lease holds nothing; the operations
// below are meant for a held lease only (on an empty one they do nothing
// and fail). The session must outlive its leases.
class LinkLease final : public IModuleCommands {
public:
    LinkLease() = default;
    LinkLease(LinkLease&& other) noexcept;
    LinkLease& operator=(LinkLease&& other) noexcept;
    LinkLease(const LinkLease&) = delete;
    LinkLease& operator=(const LinkLease&) = delete;
    ~LinkLease() override;

    bool IsHeld() const { return m_session != nullptr; }
    explicit operator bool() const { return IsHeld(); }
    void Release();

    ModuleSession& Session() const { return *m_session; }

    // Raw bytes to the module, e.g. bootloader menu input; the count written.
    int Write(const void* data, int count);
    int Write(std::string_view text);
    // Empties the reply accumulator and the receive ring in one step.
    void ClearReply();
    // Appends the ring's text to the accumulator; whether it now holds needle.
    bool TakeReplyAndFind(std::string_view needle);
    // Waits for the bootloader menu (see ModuleSession::WaitForBootloaderMenu).
    bool WaitForBootloaderMenu(int checks);

    // The link and the accumulator themselves, for the protocol code that
    // works on them directly (the XMODEM sender, the transfer's text waits,
    // the free command functions).
    CSerialLink& Link() const;
    std::string& Reply() const;
    CommandChannel Channel() const;

    // Command exchanges as the holder. Nothing is shown, not even with the
    // port not open: the holder reads the result.
    std::string QueryCommand(const std::string& command, int timeoutSeconds) override;
    std::string QueryRemoteCommand(const std::string& command, int timeoutSeconds,
                                   const std::string& address) override;
    bool SendCommand(const std::string& command, int timeoutSeconds) override;
    bool SendRemoteCommand(const std::string& command, int timeoutSeconds, const std::string& address) override;
    std::string QueryFullReply(const std::string& command, int timeoutSeconds) override;
    void WakeUpSleepyDevice() override;

private:
    friend class ModuleSession;
    LinkLease(ModuleSession& session, uint64_t id) : m_session(&session), m_id(id) {}

    ModuleSession* m_session = nullptr;
    uint64_t m_id = 0;
};

}  // namespace nm::link
