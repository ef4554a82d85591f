#pragma once
#include <optional>
#include <string>

namespace nm::link {
class IModuleCommands;
}

namespace nm::config {

// What a remote module says of itself when the Configuration page switches
// to it.
struct RemoteIdentity {
    std::string product;
    std::string longAddress;  // the address of every later command to the module
    std::string version;
};

// Each identity query may take this long, in seconds.
inline constexpr int kRemoteIdentitySeconds = 10;

// Asks the remote module at address, through the local one, for its product
// name, long address and firmware version, in that order, each as a local
// query framed "at+rc=" address ",". Nothing when an answer is "ERROR" or
// empty (the queries stop there), or when the long address could not frame
// a command itself: the page then stays with the local module. address must
// be one that nm::link::IsValidRemoteAddress accepts.
std::optional<RemoteIdentity> QueryRemoteIdentity(nm::link::IModuleCommands& commands, const std::string& address);

}  // namespace nm::config
