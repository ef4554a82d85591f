#pragma once

namespace nm::platform {

// A plain sleep of the calling thread; no events are processed meanwhile.
// On the GUI thread it is a blocking wait (see BlockingWait).
void SleepMs(int milliseconds);

}  // namespace nm::platform
