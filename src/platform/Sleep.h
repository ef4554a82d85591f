#pragma once

namespace nm::platform {

// A plain sleep of the calling thread; no events are processed meanwhile.
void SleepMs(int milliseconds);

}  // namespace nm::platform
