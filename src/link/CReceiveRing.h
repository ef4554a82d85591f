#pragma once
#include <mutex>
#include <string>

// Fixed receive ring between the serial reader thread and the takers of
// received bytes. Holds at most RX_RING_SIZE - 1 bytes and never a NUL byte.
// Every operation holds the owning link's lock.
class CReceiveRing {
public:
    static constexpr int RX_RING_SIZE = 8192;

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
    bool Append(const char* data, int count);

private:
    void ClearLocked();

    std::recursive_mutex& m_lock;
    char m_buffer[RX_RING_SIZE];
    int m_nHead = 0;
    int m_nTail = 0;
};
