#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

// Fixed receive ring between the serial reader thread and the takers of
// received bytes. Holds at most RX_RING_SIZE - 1 bytes and never a NUL byte.
// Every operation holds the owning link's lock. Takers that have found the
// ring empty can wait for the reader's next append instead of polling.
//
// The ring throws nothing away on its own: the reader reads no more than
// there is room for, and while the ring is full it leaves the bytes with the
// device until a take makes room.
class CReceiveRing {
public:
    static constexpr int RX_RING_SIZE = 8192;
    // A reader that found the ring full is woken once this much is free, so
    // that single-byte takes do not wake it for every byte.
    static constexpr int kReaderWakeRoom = RX_RING_SIZE / 4;
    using Clock = std::chrono::steady_clock;

    // The reader's side of the ring, set by the link that feeds it. Both are
    // called with the lock held and must not block.
    struct ReaderHooks {
        // A take has made room in a ring that the reader had found full.
        std::function<void()> roomMade;
        // Clear: what the device still holds arrived before the Clear as well.
        std::function<void()> cleared;
    };

    explicit CReceiveRing(std::recursive_mutex& lock);

    // Set before the reader starts.
    void SetReaderHooks(ReaderHooks hooks);

    // Empties the ring and zeroes its storage; what the device still holds
    // is discarded with it, so that only bytes that arrive afterwards count.
    void Clear();
    // Number of bytes held, 0..8191.
    int GetCount();
    // Takes the oldest byte: 1 and the byte, or 0 with out untouched when empty.
    int GetByte(unsigned char& out);
    // Every held byte, oldest first, with the ring emptied in the same step.
    std::string TakeAll();
    // The reader's question before it reads: how many bytes it may read
    // now. 0 counts the reader as waiting for room, and the take that makes
    // enough of it calls the roomMade hook.
    int ReaderRoom();
    // The reader's append of one received chunk, of at most ReaderRoom()
    // bytes: its non-NUL bytes are appended. A chunk whose length (NUL bytes
    // included) does not fit beside what is held is refused whole and the
    // ring left as it is; false then. Wakes every waiter when bytes were added.
    bool Append(const char* data, int count);

    // Waits until the ring holds a byte or the deadline has passed; returns
    // at once when it holds one already. True when a byte is held. The
    // link's lock is released while waiting, so the caller must not hold it.
    bool WaitForBytes(Clock::time_point deadline);

private:
    void ClearLocked();
    void RoomMadeLocked();

    int CountLocked() const { return (m_nHead - m_nTail + RX_RING_SIZE) % RX_RING_SIZE; }
    int RoomLocked() const { return RX_RING_SIZE - 1 - CountLocked(); }

    std::recursive_mutex& m_lock;
    // Signalled, on the link's own lock, after every append that added bytes.
    std::condition_variable_any m_arrival;
    char m_buffer[RX_RING_SIZE];
    int m_nHead = 0;
    int m_nTail = 0;
    ReaderHooks m_hooks;
    bool m_readerWaiting = false;  // the reader found the ring full and waits for roomMade
};
