/*
 * Keeps received bytes in a fixed array between a head and a tail, leaving one slot unused so that
 * head == tail means empty. Count is (head - tail + 8192) % 8192: head 5 and tail 8190 hold 7
 * bytes. Takes go through RoomMadeLocked, which wakes a reader that found the ring full, and
 * Append signals m_arrival for WaitForBytes.
 */
#include "link/CReceiveRing.h"

#include <cstring>

CReceiveRing::CReceiveRing(std::recursive_mutex& lock) : m_lock(lock) { ClearLocked(); }

void CReceiveRing::ClearLocked()
{
    m_nHead = 0;
    m_nTail = 0;
    std::memset(m_buffer, 0, sizeof m_buffer);
}

void CReceiveRing::SetReaderHooks(ReaderHooks hooks)
{
    std::lock_guard guard(m_lock);
    m_hooks = std::move(hooks);
}

void CReceiveRing::RoomMadeLocked()
{
    // With the ring full, single-byte takes raise the room through 1..2047 without a call; the
    // take that reaches 2048 calls roomMade.
    if (!m_readerWaiting || RoomLocked() < kReaderWakeRoom)
        return;
    // Cleared before the call, so each wait for room gets one roomMade.
    m_readerWaiting = false;
    if (m_hooks.roomMade)
        m_hooks.roomMade();
}

void CReceiveRing::Clear()
{
    std::lock_guard guard(m_lock);
    // The device's part first: a reader woken by the room must find it gone.
    if (m_hooks.cleared)
        m_hooks.cleared();
    ClearLocked();
    RoomMadeLocked();
}

int CReceiveRing::GetCount()
{
    std::lock_guard guard(m_lock);
    return CountLocked();
}

int CReceiveRing::GetByte(unsigned char& out)
{
    std::lock_guard guard(m_lock);
    if (m_nHead == m_nTail)
        return 0;
    out = static_cast<unsigned char>(m_buffer[m_nTail]);
    m_nTail = (m_nTail + 1) % RX_RING_SIZE;
    RoomMadeLocked();
    return 1;
}

std::string CReceiveRing::TakeAll()
{
    std::lock_guard guard(m_lock);
    std::string text;
    text.reserve(static_cast<size_t>(CountLocked()));
    for (int i = m_nTail; i != m_nHead; i = (i + 1) % RX_RING_SIZE)
        text.push_back(m_buffer[i]);
    ClearLocked();
    RoomMadeLocked();
    return text;
}

int CReceiveRing::ReaderRoom()
{
    std::lock_guard guard(m_lock);
    const int room = RoomLocked();
    // Any later call with room above 0 ends the reader's waiting state again.
    m_readerWaiting = room == 0;
    return room;
}

bool CReceiveRing::Append(const char* data, int count)
{
    bool added = false;
    {
        std::lock_guard guard(m_lock);
        // Counts NUL bytes too, so a refused chunk leaves the ring untouched.
        if (count > RoomLocked())
            return false;
        for (int i = 0; i < count; ++i) {
            if (data[i] == '\0')
                continue;
            m_buffer[m_nHead] = data[i];
            m_nHead = (m_nHead + 1) % RX_RING_SIZE;
            added = true;
        }
    }
    // Outside the lock, so that a woken taker finds it free.
    if (added)
        m_arrival.notify_all();
    return true;
}

bool CReceiveRing::WaitForBytes(Clock::time_point deadline)
{
    std::unique_lock lock(m_lock);
    // The predicate is checked first and after every wake-up, so a byte already held returns at
    // once and a spurious wake-up waits on.
    return m_arrival.wait_until(lock, deadline, [this] { return CountLocked() > 0; });
}
