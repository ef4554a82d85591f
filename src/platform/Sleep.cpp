/*
 * Sleeps the calling thread inside a BlockingWait for the whole sleep; zero or negative returns at
 * once.
 */
#include "platform/Sleep.h"

#include <chrono>
#include <thread>

#include "platform/BlockingWait.h"

namespace nm::platform {

void SleepMs(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    BlockingWait wait;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace nm::platform
