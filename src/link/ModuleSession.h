#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "link/CSerialLink.h"
#include "link/CommandEngine.h"
#include "link/IModuleCommands.h"
#include "link/LineSettings.h"
#include "link/LinkLease.h"

namespace nm::link {

// The local module as the windows and workers share it: the link, the reply
// accumulator of the command exchanges, the port state, the module's
// identity and the flags the pages consult. Pages, dialogs and workers are
// handed the session when they are built; nothing reaches the link but
// through it.
//
// The link carries one user at a time. A worker takes the link's lease
// (TryTakeLease) and uses it through the lease only; while a lease is held
// the session refuses every other use: its command exchanges fail at once
// without writing or showing anything, raw writes and reply takes do
// nothing, the Terminal page's bytes are neither taken nor sent, and the
// tab's echo command waits for the release. Without a lease the link is
// the GUI thread's (the bring-up, the pages' exchanges, the Terminal page):
// its exchanges show the busy cursor, and a send with the port not open
// says so in a box. The holder of a lease is shown nothing: it reads the
// results. An exchange or a menu wait that blocks the GUI thread, leased or
// not, is a platform BlockingWait.
//
// The state members below are the GUI thread's unless noted.
class ModuleSession final : public IModuleCommands {
public:
    ModuleSession();
    // Closes the link. Outlives its leases and its registered terminal.
    ~ModuleSession() override;
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // ---- the port (refused while a lease is held)
    bool OpenLink(const std::string& path, uint32_t baudRate, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
                  int flowControl);
    void CloseLink();
    bool IsLinkOpen() const { return m_serial.IsOpen(); }
    // The line settings of the link's last successful open.
    LineSettings LinkSettings() const { return m_serial.Settings(); }

    // ---- the lease
    // An empty lease when one is held already or another thread is in the
    // middle of an exchange.
    LinkLease TryTakeLease();
    bool IsLeased() const;
    // Told true when a lease is taken and false when it is released, on the
    // thread that does so; for the windows that disable controls meanwhile.
    void SetLeaseListener(std::function<void(bool held)> listener);

    // ---- raw use without a lease (the bring-up and its bootloader probe)
    int Write(const void* data, int count);
    int Write(std::string_view text);
    void ClearReply();
    bool TakeReplyAndFind(std::string_view needle);
    bool ReplyHolds(std::string_view needle);
    // The bootloader menu: up to checks takes of the ring into the
    // accumulator, the first at once and then one every 100 ms, until it
    // holds "BL". No pause follows the last check.
    bool WaitForBootloaderMenu(int checks);

    // ---- command exchanges without a lease (IModuleCommands)
    std::string QueryCommand(const std::string& command, int timeoutSeconds) override;
    std::string QueryRemoteCommand(const std::string& command, int timeoutSeconds,
                                   const std::string& address) override;
    bool SendCommand(const std::string& command, int timeoutSeconds) override;
    bool SendRemoteCommand(const std::string& command, int timeoutSeconds, const std::string& address) override;
    std::string QueryFullReply(const std::string& command, int timeoutSeconds) override;
    void WakeUpSleepyDevice() override;

    // The echo command of a tab change, with 1 s and its result unread:
    // nothing while the port is not open; while a lease is held it is kept
    // (the latest one) and sent when the lease is released.
    void SendEchoCommand(const std::string& command);

    // ---- the Terminal page
    // The page's notification target, for the reader thread while
    // forwarding is on. After UnregisterTerminal returns no call to window is
    // running or can come.
    void RegisterTerminal(ISerialDataWindow* window) { m_serial.SetDataWindow(window); }
    void UnregisterTerminal(ISerialDataWindow* window) { m_serial.ClearDataWindow(window); }
    // Up to size bytes from the tail of the receive ring, at most those held
    // when the call began; 0 while a lease is held.
    int TakeTerminalBytes(unsigned char* buffer, int size);
    // One typed byte to the module; dropped while a lease is held.
    int WriteTerminalByte(unsigned char byte);
    // The forwarding flag of the tab handling; any thread reads it.
    void SetNotifyTerminal(int on) { m_serial.m_bNotifyTerminal.store(on); }
    int NotifyTerminal() const { return m_serial.m_bNotifyTerminal.load(); }

    // ---- shared state
    // 1 while the port is open and brought up; any thread.
    std::atomic<int> m_bPortOpen{0};
    // The line settings the user chose at the last Open. The link may run
    // at another rate (the bootloader probe switches to 115200).
    LineSettings m_chosenSettings;
    std::string m_strProductName;
    std::string m_strLongAddress;
    std::string m_strNodeName;
    std::string m_strVersion;
    // Model code of the firmware image examined last.
    std::string m_strFirmwareModel;
    std::atomic<int> m_bRemoteMode{0};
    std::atomic<int> m_bSleepyDevice{0};

private:
    friend class LinkLease;

    // One use of the link without a lease: granted when no lease is held, and
    // no lease can be taken while it lasts.
    class UnleasedUse {
    public:
        explicit UnleasedUse(ModuleSession& session);
        ~UnleasedUse();
        UnleasedUse(const UnleasedUse&) = delete;
        UnleasedUse& operator=(const UnleasedUse&) = delete;
        explicit operator bool() const { return m_granted; }

    private:
        ModuleSession& m_session;
        bool m_granted;
    };

    void ReleaseLease(uint64_t id);
    CommandChannel Channel() { return {m_serial, m_strReply, m_bPortOpen}; }
    // The operations themselves, for the unleased user and the holder alike:
    // results only, no box or cursor of their own.
    int WriteLink(const void* data, int count) { return m_serial.Write(data, count); }
    void DoClearReply();
    bool DoTakeReplyAndFind(std::string_view needle);
    bool AwaitMenu(int checks);
    void WakeUp();
    std::string DoQuery(const std::string& command, int timeoutSeconds);
    std::string DoRemoteQuery(const std::string& command, int timeoutSeconds, const std::string& address);
    SendVerdict DoSend(const std::string& command, int timeoutSeconds);
    SendVerdict DoRemoteSend(const std::string& command, int timeoutSeconds, const std::string& address);
    std::string DoFullReply(const std::string& command, int timeoutSeconds);

    CSerialLink m_serial;
    std::string m_strReply;  // guarded by m_serial.m_lock

    mutable std::mutex m_gate;  // guards the lease bookkeeping below
    uint64_t m_holder = 0;      // id of the lease held; 0 when none
    uint64_t m_lastLeaseId = 0;
    int m_unleasedUses = 0;
    std::string m_deferredEcho;
    std::function<void(bool)> m_leaseListener;
};

}  // namespace nm::link
