#pragma once
#include <functional>

class QAccessibleEvent;

namespace nm::test {

// The test program plays the platform's accessibility bridge, the way a
// screen reader hears the program: while a listener is set, accessibility is
// switched on, as a screen reader switches it on, and every event sent
// towards assistive technology is handed to the listener.
void ListenToAccessibility(std::function<void(QAccessibleEvent*)> listener);

}  // namespace nm::test
