/*
 * Forwards each operation of a held lease to its session and gives the session back on release. A
 * lease is a session pointer plus the id the session granted. Moving transfers both and leaves the
 * source empty, so only one object releases a given id. The command and raw operations check the
 * pointer first and give their failure value (0, false or "ERROR") on an empty lease.
 */
#include "link/LinkLease.h"

#include <utility>

#include "link/ModuleSession.h"

namespace nm::link {

LinkLease::LinkLease(LinkLease&& other) noexcept
    : m_session(std::exchange(other.m_session, nullptr)), m_id(std::exchange(other.m_id, 0))
{
}

LinkLease& LinkLease::operator=(LinkLease&& other) noexcept
{
    // A self-move is skipped: releasing first would give back the very lease about to be taken
    // over.
    if (this != &other) {
        Release();
        m_session = std::exchange(other.m_session, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

LinkLease::~LinkLease() { Release(); }

void LinkLease::Release()
{
    // Pointer and id are cleared before the session is called, so a second Release, or the
    // destructor after one, does nothing.
    if (ModuleSession* session = std::exchange(m_session, nullptr))
        session->ReleaseLease(std::exchange(m_id, 0));
}

int LinkLease::Write(const void* data, int count) { return m_session ? m_session->WriteLink(data, count) : 0; }

int LinkLease::Write(std::string_view text) { return Write(text.data(), static_cast<int>(text.size())); }

void LinkLease::ClearReply()
{
    if (m_session)
        m_session->DoClearReply();
}

bool LinkLease::TakeReplyAndFind(std::string_view needle)
{
    return m_session && m_session->DoTakeReplyAndFind(needle);
}

bool LinkLease::WaitForBootloaderMenu(int checks) { return m_session && m_session->AwaitMenu(checks); }

// Call only on a held lease: these three accessors do not check the session pointer.
CSerialLink& LinkLease::Link() const { return m_session->m_serial; }

std::string& LinkLease::Reply() const { return m_session->m_strReply; }

CommandChannel LinkLease::Channel() const { return m_session->Channel(); }

std::string LinkLease::QueryCommand(const std::string& command, int timeoutSeconds)
{
    // An empty lease answers "ERROR", while a held one on a closed port gets "" from the session.
    return m_session ? m_session->DoQuery(command, timeoutSeconds) : "ERROR";
}

std::string LinkLease::QueryRemoteCommand(const std::string& command, int timeoutSeconds, const std::string& address)
{
    return m_session ? m_session->DoRemoteQuery(command, timeoutSeconds, address) : "ERROR";
}

bool LinkLease::SendCommand(const std::string& command, int timeoutSeconds)
{
    return m_session && m_session->DoSend(command, timeoutSeconds) == SendVerdict::Ok;
}

bool LinkLease::SendRemoteCommand(const std::string& command, int timeoutSeconds, const std::string& address)
{
    return m_session && m_session->DoRemoteSend(command, timeoutSeconds, address) == SendVerdict::Ok;
}

std::string LinkLease::QueryFullReply(const std::string& command, int timeoutSeconds)
{
    return m_session ? m_session->DoFullReply(command, timeoutSeconds) : "ERROR";
}

void LinkLease::WakeUpSleepyDevice()
{
    if (m_session)
        m_session->WakeUp();
}

}  // namespace nm::link
