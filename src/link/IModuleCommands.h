#pragma once
#include <string>

namespace nm::link {

// What pages, dialogs and their plain-C++ helpers ask of the module: the
// command exchanges with the local module, or with a remote one through it.
// The module session implements it on the real link; tests hand in fakes.
// Every call is one exchange and blocks its caller until the answer or the
// time-out; timeouts are whole seconds.
class IModuleCommands {
public:
    virtual ~IModuleCommands() = default;

    // The value line of the answer, "ERROR" (an error answer or the
    // time-out), "ENTER" or "START" (bootloader texts), or "" when the port
    // is not open.
    virtual std::string QueryCommand(const std::string& command, int timeoutSeconds) = 0;
    // "AT+RC=" address "," command: the value line or "ERROR"; "" when the
    // port is not open.
    virtual std::string QueryRemoteCommand(const std::string& command, int timeoutSeconds,
                                           const std::string& address) = 0;
    // True on "OK"; false on "ERROR" or the time-out. With the port not
    // open nothing is sent; the session's own use then shows "ERROR: Could
    // not close serial port.".
    virtual bool SendCommand(const std::string& command, int timeoutSeconds) = 0;
    virtual bool SendRemoteCommand(const std::string& command, int timeoutSeconds,
                                   const std::string& address) = 0;
    // The whole answer text once it is complete, otherwise "ERROR" (also
    // when the port is not open).
    virtual std::string QueryFullReply(const std::string& command, int timeoutSeconds) = 0;
    // A sleepy local module needs a lone LF and 200 ms before it listens;
    // does nothing for any other module.
    virtual void WakeUpSleepyDevice() = 0;
};

}  // namespace nm::link
