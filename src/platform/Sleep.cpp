#include "platform/Sleep.h"

#include <chrono>
#include <thread>

namespace nm::platform {

void SleepMs(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace nm::platform
