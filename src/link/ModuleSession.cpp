/*
 * Shares one serial link between a single lease holder and unleased callers, and runs the command
 * exchanges on it. A gate mutex guards the holder id, the count of unleased uses in progress, the
 * lease listener and a deferred echo command. The link's own lock guards the reply accumulator and
 * the receive ring. Public methods wrap their work in an UnleasedUse, which is refused while a
 * lease is held. The Do methods do the work for both the public methods and LinkLease. A lease is
 * granted only while no unleased use runs, so the two never overlap.
 */
#include "link/ModuleSession.h"

#include <algorithm>

#include "platform/BlockingWait.h"
#include "platform/Dialogs.h"
#include "platform/Sleep.h"
#include "platform/WaitCursor.h"

namespace nm::link {

ModuleSession::UnleasedUse::UnleasedUse(ModuleSession& session) : m_session(session)
{
    std::lock_guard guard(session.m_gate);
    // The count raised here under the gate is what makes TryTakeLease refuse while this use runs.
    m_granted = session.m_holder == 0;
    if (m_granted)
        ++session.m_unleasedUses;
}

ModuleSession::UnleasedUse::~UnleasedUse()
{
    // A refused use never raised the count, so it must not lower it.
    if (!m_granted)
        return;
    std::lock_guard guard(m_session.m_gate);
    --m_session.m_unleasedUses;
}

ModuleSession::ModuleSession() = default;

ModuleSession::~ModuleSession() { m_serial.Close(); }

// ---------------------------------------------------------------- port

bool ModuleSession::OpenLink(const std::string& path, uint32_t baudRate, uint8_t parity, uint8_t dataBits,
                             uint8_t stopBits, int flowControl)
{
    UnleasedUse use(*this);
    // A refused use returns false without touching the port.
    return use && m_serial.Open(path, baudRate, parity, dataBits, stopBits, flowControl);
}

void ModuleSession::CloseLink()
{
    if (UnleasedUse use(*this); use)
        m_serial.Close();
}

// ---------------------------------------------------------------- lease

LinkLease ModuleSession::TryTakeLease()
{
    std::function<void(bool)> listener;
    uint64_t id = 0;
    {
        std::lock_guard guard(m_gate);
        // Refused while another lease is held or any unleased use is in progress; an empty lease
        // comes back.
        if (m_holder != 0 || m_unleasedUses != 0)
            return {};
        // Ids start at 1 and rise with each grant, so 0 keeps meaning "no holder" and the id of an
        // old lease does not match a later holder.
        id = m_holder = ++m_lastLeaseId;
        listener = m_leaseListener;
    }
    // The listener is copied under the gate and called after the gate is released, so it may call
    // back into the session without deadlocking on the non-recursive mutex.
    if (listener)
        listener(true);
    return LinkLease(*this, id);
}

bool ModuleSession::IsLeased() const
{
    std::lock_guard guard(m_gate);
    return m_holder != 0;
}

void ModuleSession::SetLeaseListener(std::function<void(bool held)> listener)
{
    std::lock_guard guard(m_gate);
    m_leaseListener = std::move(listener);
}

void ModuleSession::ReleaseLease(uint64_t id)
{
    std::function<void(bool)> listener;
    std::string echo;
    {
        std::lock_guard guard(m_gate);
        // A release for an id that is not the current holder does nothing, so a stale or repeated
        // release has no effect.
        if (m_holder != id)
            return;
        m_holder = 0;
        listener = m_leaseListener;
        echo.swap(m_deferredEcho);
    }
    if (listener)
        listener(false);
    // Sent only after the gate is dropped; SendEchoCommand then finds no holder and sends, unless
    // a new lease was taken meanwhile, in which case the command is stored again.
    if (!echo.empty())
        SendEchoCommand(echo);
}

// ---------------------------------------------------------------- raw use

void ModuleSession::DoClearReply()
{
    std::lock_guard guard(m_serial.m_lock);
    m_strReply.clear();
    m_serial.m_rxRing.Clear();
}

bool ModuleSession::DoTakeReplyAndFind(std::string_view needle)
{
    std::lock_guard guard(m_serial.m_lock);
    m_strReply += m_serial.m_rxRing.TakeAll();
    return m_strReply.find(needle) != std::string::npos;
}

bool ModuleSession::AwaitMenu(int checks)
{
    nm::platform::BlockingWait wait;
    // Example: checks 3 looks at once, after 100 ms and after 200 ms, with no sleep after the last
    // look; checks of 0 or less return false without looking.
    for (int check = 1; check <= checks; ++check) {
        // The accumulator is not cleared first, so a "BL" taken before the call already counts.
        if (DoTakeReplyAndFind("BL"))
            return true;
        if (check < checks)
            nm::platform::SleepMs(100);
    }
    return false;
}

void ModuleSession::WakeUp()
{
    // Only a sleepy device on an open port is woken; otherwise nothing is written and there is no
    // pause.
    if (m_bPortOpen.load() != 1 || m_bSleepyDevice.load() != 1)
        return;
    WriteLink("\n", 1);
    nm::platform::SleepMs(200);
}

int ModuleSession::Write(const void* data, int count)
{
    UnleasedUse use(*this);
    return use ? WriteLink(data, count) : 0;
}

int ModuleSession::Write(std::string_view text) { return Write(text.data(), static_cast<int>(text.size())); }

void ModuleSession::ClearReply()
{
    if (UnleasedUse use(*this); use)
        DoClearReply();
}

bool ModuleSession::TakeReplyAndFind(std::string_view needle)
{
    UnleasedUse use(*this);
    return use && DoTakeReplyAndFind(needle);
}

bool ModuleSession::ReplyHolds(std::string_view needle)
{
    UnleasedUse use(*this);
    if (!use)
        return false;
    // Looks at the accumulator only; bytes still in the ring are not taken.
    std::lock_guard guard(m_serial.m_lock);
    return m_strReply.find(needle) != std::string::npos;
}

bool ModuleSession::WaitForBootloaderMenu(int checks)
{
    UnleasedUse use(*this);
    return use && AwaitMenu(checks);
}

// ---------------------------------------------------------------- exchanges

std::string ModuleSession::DoQuery(const std::string& command, int timeoutSeconds)
{
    nm::platform::BlockingWait wait;
    return nm::link::QueryCommand(Channel(), command, timeoutSeconds);
}

std::string ModuleSession::DoRemoteQuery(const std::string& command, int timeoutSeconds, const std::string& address)
{
    nm::platform::BlockingWait wait;
    return nm::link::QueryRemoteCommand(Channel(), command, timeoutSeconds, address);
}

SendVerdict ModuleSession::DoSend(const std::string& command, int timeoutSeconds)
{
    nm::platform::BlockingWait wait;
    return nm::link::SendCommand(Channel(), command, timeoutSeconds);
}

SendVerdict ModuleSession::DoRemoteSend(const std::string& command, int timeoutSeconds, const std::string& address)
{
    nm::platform::BlockingWait wait;
    return nm::link::SendRemoteCommand(Channel(), command, timeoutSeconds, address);
}

std::string ModuleSession::DoFullReply(const std::string& command, int timeoutSeconds)
{
    nm::platform::BlockingWait wait;
    return nm::link::QueryFullReply(Channel(), command, timeoutSeconds);
}

namespace {

// The unleased user's send: the box comes before any cursor, as nothing is
// sent; the cursor shows for the exchange.
template <typename Exchange>
bool SendShown(const std::atomic<int>& portOpen, Exchange&& exchange)
{
    if (portOpen.load() != 1) {
        nm::platform::AfxMessageBox("ERROR: Could not close serial port.");
        return false;
    }
    nm::platform::CWaitCursor cursor;
    return exchange() == SendVerdict::Ok;
}

}  // namespace

// Refused exchanges give the failure value of their kind, quietly: the
// holder of the link is not to be disturbed by a box either.
std::string ModuleSession::QueryCommand(const std::string& command, int timeoutSeconds)
{
    UnleasedUse use(*this);
    if (!use)
        return "ERROR";
    nm::platform::CWaitCursor cursor;
    return DoQuery(command, timeoutSeconds);
}

std::string ModuleSession::QueryRemoteCommand(const std::string& command, int timeoutSeconds,
                                              const std::string& address)
{
    UnleasedUse use(*this);
    if (!use)
        return "ERROR";
    nm::platform::CWaitCursor cursor;
    return DoRemoteQuery(command, timeoutSeconds, address);
}

bool ModuleSession::SendCommand(const std::string& command, int timeoutSeconds)
{
    UnleasedUse use(*this);
    // A refused use returns false with no box; the box in SendShown is shown only for a granted
    // use on a closed port.
    return use && SendShown(m_bPortOpen, [&] { return DoSend(command, timeoutSeconds); });
}

bool ModuleSession::SendRemoteCommand(const std::string& command, int timeoutSeconds, const std::string& address)
{
    UnleasedUse use(*this);
    return use && SendShown(m_bPortOpen, [&] { return DoRemoteSend(command, timeoutSeconds, address); });
}

// Its callers show the cursor for the whole of their work.
std::string ModuleSession::QueryFullReply(const std::string& command, int timeoutSeconds)
{
    UnleasedUse use(*this);
    // No wait cursor here, unlike the other unleased exchanges.
    return use ? DoFullReply(command, timeoutSeconds) : "ERROR";
}

void ModuleSession::WakeUpSleepyDevice()
{
    if (UnleasedUse use(*this); use)
        WakeUp();
}

void ModuleSession::SendEchoCommand(const std::string& command)
{
    // Nothing is sent or stored for a closed port.
    if (m_bPortOpen.load() != 1)
        return;
    {
        std::lock_guard guard(m_gate);
        // While a lease is held the command is stored, replacing any stored before, and
        // ReleaseLease sends it.
        if (m_holder != 0) {
            m_deferredEcho = command;
            return;
        }
    }
    // Runs through the public SendCommand with a 1-second time-out, so it is an unleased use with
    // its wait cursor.
    SendCommand(command, 1);
}

// ---------------------------------------------------------------- terminal

int ModuleSession::TakeTerminalBytes(unsigned char* buffer, int size)
{
    UnleasedUse use(*this);
    if (!use)
        return 0;
    // Bytes arriving meanwhile wait for the next notification; another
    // reader of the ring may take the rest first.
    const int count = std::min(m_serial.m_rxRing.GetCount(), size);
    int taken = 0;
    // A failed GetByte stops the loop early, so fewer than count bytes may be returned.
    while (taken < count && m_serial.m_rxRing.GetByte(buffer[taken]))
        ++taken;
    return taken;
}

// Goes through the unleased Write, so it gives 0 while a lease is held.
int ModuleSession::WriteTerminalByte(unsigned char byte) { return Write(&byte, 1); }

}  // namespace nm::link
