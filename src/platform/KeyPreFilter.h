#pragma once
class QKeyEvent;
class QWidget;

namespace nm::platform {

// A window that looks at key presses before the focused control gets them.
// The hook walks from the focused widget up to its window and asks each
// widget that implements this; the first that returns true swallows the key.
class IPreTranslateKeys {
public:
    virtual ~IPreTranslateKeys() = default;
    virtual bool PreTranslateKey(QKeyEvent* event) = 0;
};

// Installs the application-wide hook once; called by every window that
// implements IPreTranslateKeys.
void InstallKeyPreFilter();

// While a PreTranslateKey call runs: the widget the key was sent to.
QWidget* KeyReceiver();

// The key filter of the main dialog, the Configuration and Firmware Update
// pages and the Firmware Upload dialog: Enter and Escape are swallowed, so
// neither closes a window.
bool SwallowEnterAndEscape(QKeyEvent* event);

}  // namespace nm::platform
