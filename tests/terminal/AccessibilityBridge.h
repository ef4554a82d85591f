#pragma once
#include <functional>

class QAccessibleEvent;

namespace nm::test {

// The test program plays the platform's accessibility bridge, the way a
// screen reader hears the program: every event sent towards assistive
// technology is handed to the listener, whether or not a screen reader has
// switched accessibility on (the toolkit's own update handler hears nothing
// until then, and nothing public switches it on).
void ListenToAccessibility(std::function<void(QAccessibleEvent*)> listener);

}  // namespace nm::test
