#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace nm::firmware {

// One remote module as the network scan lists it.
struct ScanRow {
    std::string type;
    std::string address;  // the IEEE address, as remote frames carry it
    std::string version;
    std::string modelType;
    std::string nodeName;

    bool operator==(const ScanRow&) const = default;
};

// The modules of a scan reply ("at+ds"), in reply order. The reply is cut
// into lines at LF; a line lists a module when it holds a "|" and its first
// field holds neither "*" (the local module) nor "CLD" nor "CHD". Its fields
// are type | address | (unused) | version | model type | node name: the
// first five are cut before their first blank, a field whose "|" is missing
// is empty and leaves the rest to the next one, and the node name is the
// rest of the line up to its first CR, blanks and "|" included.
// A row is listed whatever its address holds, so the list shows what the
// module reported; whoever frames a command for it checks the address
// first (nm::link::IsValidRemoteAddress).
std::vector<ScanRow> ParseScanReply(std::string_view reply);

}  // namespace nm::firmware
