#pragma once
#include <functional>
#include <string>
#include <vector>

#include "link/IModuleCommands.h"

namespace nm::firmware {

// What came of one offer.
struct WebFirmwareOffer {
    bool taken = false;  // accepted and saved to a chosen path, whatever the download gave
    std::string path;    // the image, when it arrived whole; otherwise empty
};

// Looks up newer firmware for an image path, module by module.
struct WebFirmwareLookup {
    // Fetches the update server's firmware index for the lookups that
    // follow; false when it could not be read, after its message.
    std::function<bool()> fetchIndex;
    // Offers the image that the fetched index lists for (product, version)
    // and downloads it.
    std::function<WebFirmwareOffer(const std::string& product, const std::string& version)> offer;
    // A path that offer gave; called for each, in order, so the last one stands.
    std::function<void(const std::string& path)> takePath;
};

// The Firmware Update page's "Download from web server": wakes a sleepy
// local module once, asks the local module for its product and version
// (not in remote mode, where the lookup is made for an empty product), then
// each remote module by address, and offers an image for each product. A
// remote module of the local module's product is asked but not looked up
// again. The index is fetched once, before the first lookup, and serves
// them all, so a server that does not answer holds the page for one
// deadline; when it cannot be read the lookups end there and no further
// module is asked. A module that answers "ERROR" or nothing is reported and
// passed over; an address that cannot be framed is reported and not asked.
// When no offer was taken: "ERROR: No new firmware is available." (an offer
// taken whose download failed or was cancelled has shown its end already).
// True when a path was taken.
bool DownloadFirmwareFromWeb(nm::link::IModuleCommands& module, bool remoteMode,
                             const std::vector<std::string>& remoteAddresses, const WebFirmwareLookup& lookup);

}  // namespace nm::firmware
