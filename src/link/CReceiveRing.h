#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

// Fixed receive ring between the serial reader thread and the takers of
// received bytes. Holds at most RX_RING_SIZE - 1 bytes and never a NUL byte.
// Every operation holds the owning link's lock. Takers that have found the
// ring empty can wait for the reader's next append instead of polling.
class CReceiveRing {
public:
    static constexpr int RX_RING_SIZE = 8192;
    using Clock = std::chrono::steady_clock;

    explicit CReceiveRing(std::recursive_mutex& lock);

    // Empties the ring and zeroes its storage.
    void Clear();
    // Number of bytes held, 0..8191.
    int GetCount();
    // Takes the oldest byte: 1 and the byte, or 0 with out untouched when empty.
    int GetByte(unsigned char& out);
    // Every held byte, oldest first, with the ring emptied in the same step.
    std::string TakeAll();
    // The reader's append of one received chunk. A chunk whose length (NUL
    // bytes included) does not fit beside what is held empties the ring and
    // is dropped; otherwise its non-NUL bytes are appended. Returns false
    // when the chunk was dropped.
    // Wakes every waiter when bytes were added.
    bool Append(const char* data, int count);

    // Waits until the ring holds a byte or the deadline has passed; returns
    // at once when it holds one already. True when a byte is held. The
    // link's lock is released while waiting, so the caller must not hold it.
    bool WaitForBytes(Clock::time_point deadline);

private:
    void ClearLocked();

    int CountLocked() const { return (m_nHead - m_nTail + RX_RING_SIZE) % RX_RING_SIZE; }

    std::recursive_mutex& m_lock;
    // Signalled, on the link's own lock, after every append that added bytes.
    std::condition_variable_any m_arrival;
    char m_buffer[RX_RING_SIZE];
    int m_nHead = 0;
    int m_nTail = 0;
};
