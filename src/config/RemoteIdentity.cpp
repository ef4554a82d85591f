#include "config/RemoteIdentity.h"

#include "link/IModuleCommands.h"
#include "link/RemoteAddress.h"

namespace nm::config {

std::optional<RemoteIdentity> QueryRemoteIdentity(nm::link::IModuleCommands& commands, const std::string& address)
{
    // Framed here, in lower case, and sent as a local query: the command
    // engine's remote framing is for the commands that follow.
    const std::string frame = "at+rc=" + address + ",";
    const auto ask = [&](const char* command, std::string& answer) {
        answer = commands.QueryCommand(frame + command, kRemoteIdentitySeconds);
        return !answer.empty() && answer != "ERROR";
    };
    RemoteIdentity identity;
    if (!ask("at+productname\r\n", identity.product) || !ask("AT+LONGADDR\r\n", identity.longAddress)
        || !nm::link::IsValidRemoteAddress(identity.longAddress) || !ask("AT+VERSION\r\n", identity.version))
        return std::nullopt;
    return identity;
}

}  // namespace nm::config
