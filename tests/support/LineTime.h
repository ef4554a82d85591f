#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace nm::test {

// Paces a peer that stands for a module on a line: sleeps until a line that
// carries rate bytes a second, and began carrying at start, has carried
// bytes of them.
inline void SleepUntilLineTime(std::chrono::steady_clock::time_point start, std::size_t bytes, double rate)
{
    std::this_thread::sleep_until(
        start + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(bytes) / rate * 1e9)));
}

}  // namespace nm::test
