#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/XmodemSender.h"

namespace nm::firmware {
// Outcomes by name in test failure messages.
inline void PrintTo(SendOutcome outcome, std::ostream* os)
{
    static const char* const names[] = {"Sent", "NoStart", "TransmitError", "Stopped"};
    *os << names[static_cast<int>(outcome)];
}
}  // namespace nm::firmware

namespace nm::test {

// An XMODEM receiver played from a script on a virtual clock: sleeping and
// waiting advance the clock at once, so time-outs cost no real time. A wait
// moves the clock one millisecond at a time and ends at the first one at
// which a byte is there.
//
// Bytes can be scheduled to arrive at a virtual time (At). Every block
// packet and every EOT the sender writes takes the next entry of answers
// as the bytes that come back at once ("" is silence); when the script has
// run out, the answer is ACK.
class ScriptedReceiver final : public nm::firmware::IByteLink {
public:
    std::deque<std::string> answers;
    std::vector<std::string> writes;  // one entry per Write call, in order
    int64_t now = 0;
    // The pauses asked for with SleepMs, in order; waits for bytes are not among them.
    std::vector<int> pauses;
    // Hooks for faults that strike mid-transfer; onClock runs whenever the
    // clock has moved, by a pause or by a wait.
    std::function<void(const std::string& written)> onWrite;
    std::function<void(int64_t now)> onClock;

    void At(int64_t ms, const std::string& bytes) { m_scheduled.emplace(ms, bytes); }
    void Answer(int times, const std::string& bytes)
    {
        for (int i = 0; i < times; ++i)
            answers.push_back(bytes);
    }

    bool GetByte(unsigned char& byte) override
    {
        Deliver();
        if (m_incoming.empty())
            return false;
        byte = static_cast<unsigned char>(m_incoming.front());
        m_incoming.erase(0, 1);
        return true;
    }

    bool WaitForByte(int milliseconds, const std::atomic<bool>* stop) override
    {
        const int64_t deadline = now + milliseconds;
        for (;;) {
            Deliver();
            if (!m_incoming.empty())
                return true;
            if ((stop && stop->load()) || now >= deadline)
                return false;
            Advance(1);
        }
    }

    int Write(const void* data, int count) override
    {
        const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(count));
        writes.push_back(bytes);
        if (onWrite)
            onWrite(bytes);
        const bool packet = count == nm::firmware::kPacketSize && bytes[0] == char(nm::firmware::SOH);
        const bool eot = count == 1 && bytes[0] == char(nm::firmware::EOT);
        if (packet || eot) {
            if (answers.empty()) {
                m_incoming += char(nm::firmware::ACK);
            } else {
                m_incoming += answers.front();
                answers.pop_front();
            }
        }
        return count;
    }

    void SleepMs(int milliseconds) override
    {
        pauses.push_back(milliseconds);
        Advance(milliseconds);
    }

    int64_t NowMs() override { return now; }

private:
    void Advance(int milliseconds)
    {
        now += milliseconds;
        if (onClock)
            onClock(now);
    }

    void Deliver()
    {
        while (!m_scheduled.empty() && m_scheduled.begin()->first <= now) {
            m_incoming += m_scheduled.begin()->second;
            m_scheduled.erase(m_scheduled.begin());
        }
    }

    std::multimap<int64_t, std::string> m_scheduled;
    std::string m_incoming;
};

// Records what a transfer reports: progress as "bar N", status texts as they are.
class RecordingObserver final : public nm::firmware::ITransferObserver {
public:
    std::vector<std::string> events;
    void SetStatus(const std::string& text) override { events.push_back(text); }
    void SetProgress(int percent) override { events.push_back("bar " + std::to_string(percent)); }
};

}  // namespace nm::test
