/*
 * Asks the local module and then each remote module for product and version, and hands the local
 * product and each remote product that differs from it to the lookup callbacks. The index is
 * fetched lazily by the offer lambda and remembered in index, while offerTaken and pathTaken
 * gather what all the offers gave.
 */
#include "firmware/WebFirmwareDownload.h"

#include "link/RemoteAddress.h"
#include "platform/Dialogs.h"

using nm::platform::AfxMessageBox;

namespace nm::firmware {
namespace {

constexpr const char* kNoResponse =
    "ERROR: The device does not respond. \r\nPlease make sure that the device is conncted correctly and turned on.";
constexpr const char* kNothingAvailable = "ERROR: No new firmware is available.";

// A closed port answers with an empty text: as much an unanswered query as "ERROR".
std::string Answer(std::string text) { return text.empty() ? std::string("ERROR") : text; }

}  // namespace

bool DownloadFirmwareFromWeb(nm::link::IModuleCommands& module, bool remoteMode,
                             const std::vector<std::string>& remoteAddresses, const WebFirmwareLookup& lookup)
{
    bool offerTaken = false;
    bool pathTaken = false;
    // NotFetched until the first offer, then Read or Unreadable for good, so fetchIndex runs at
    // most once per call.
    enum class Index { NotFetched, Read, Unreadable } index = Index::NotFetched;
    const auto offer = [&](const std::string& product, const std::string& version) {
        if (index == Index::NotFetched)
            index = lookup.fetchIndex() ? Index::Read : Index::Unreadable;
        if (index == Index::Unreadable)
            return;
        const WebFirmwareOffer result = lookup.offer(product, version);
        // Once any offer was taken it stays taken, so the closing message depends on all offers
        // together.
        offerTaken = offerTaken || result.taken;
        if (result.path.empty())
            return;
        pathTaken = true;
        lookup.takePath(result.path);
    };

    module.WakeUpSleepyDevice();
    std::string product;
    std::string version;
    if (!remoteMode) {
        product = Answer(module.QueryCommand("AT+PRODUCTNAME\n", 2));
        version = Answer(module.QueryCommand("AT+VERSION\n", 2));
    }
    // In remote mode both strings stay empty, which is neither "ERROR" nor a reply, so the offer
    // goes out for an empty product and version.
    if (product == "ERROR" || version == "ERROR")
        AfxMessageBox(kNoResponse);
    else
        offer(product, version);

    for (const std::string& address : remoteAddresses) {
        // Without the index nothing can be offered to the modules left.
        if (index == Index::Unreadable)
            break;
        if (!nm::link::IsValidRemoteAddress(address)) {
            AfxMessageBox(nm::link::kInvalidRemoteAddressText);
            continue;
        }
        const std::string remoteProduct = Answer(module.QueryRemoteCommand("at+productname\n", 5, address));
        const std::string remoteVersion = Answer(module.QueryRemoteCommand("at+version\n", 5, address));
        // The local lookup stands for its product; when the local module did
        // not answer either, its failure has been reported already.
        if (remoteProduct == product)
            continue;
        if (remoteProduct == "ERROR" || remoteVersion == "ERROR") {
            AfxMessageBox(kNoResponse);
            continue;
        }
        offer(remoteProduct, remoteVersion);
    }

    if (!offerTaken && !pathTaken)
        AfxMessageBox(kNothingAvailable);
    return pathTaken;
}

}  // namespace nm::firmware
