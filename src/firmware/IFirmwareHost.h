#pragma once

namespace nm::firmware {

// What the Firmware Update page asks of the window that holds it.
class IFirmwareHost {
public:
    virtual ~IFirmwareHost() = default;
    // A new firmware runs on the local module: read its identity again,
    // show it, and reload the settings from the construct file of the new
    // product and version. GUI thread.
    virtual void LocalFirmwareUpdated() = 0;
};

}  // namespace nm::firmware
