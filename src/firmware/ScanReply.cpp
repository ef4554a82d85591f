/*
 * Splits a scan reply into lines and each listed line into fields, taking the fields in turn from
 * the front of the line's rest with TakeField.
 */
#include "firmware/ScanReply.h"

namespace nm::firmware {
namespace {

constexpr char kSeparator = '|';

std::string CutBefore(std::string_view field, char stop) { return std::string(field.substr(0, field.find(stop))); }

// The text up to the next separator, the rest going on after it; with no
// separator left the field is empty and the rest stays whole.
std::string_view TakeField(std::string_view& rest)
{
    const auto separator = rest.find(kSeparator);
    if (separator == std::string_view::npos)
        return {};
    const std::string_view field = rest.substr(0, separator);
    rest.remove_prefix(separator + 1);
    return field;
}

bool IsListedType(std::string_view type)
{
    for (std::string_view marker : {"*", "CLD", "CHD"})
        if (type.find(marker) != std::string_view::npos)
            return false;
    return true;
}

}  // namespace

std::vector<ScanRow> ParseScanReply(std::string_view reply)
{
    std::vector<ScanRow> rows;
    while (!reply.empty()) {
        const auto lf = reply.find('\n');
        std::string_view line = reply.substr(0, lf);
        // With no LF left the whole rest is the last line, so a reply without a final LF still
        // yields its last row; empty lines hold no "|" and are passed over.
        reply.remove_prefix(lf == std::string_view::npos ? reply.size() : lf + 1);

        const auto first = line.find(kSeparator);
        if (first == std::string_view::npos)
            continue;
        const std::string_view type = line.substr(0, first);
        if (!IsListedType(type))
            continue;
        std::string_view rest = line.substr(first + 1);
        ScanRow row;
        row.type = CutBefore(type, ' ');
        row.address = CutBefore(TakeField(rest), ' ');
        TakeField(rest);
        row.version = CutBefore(TakeField(rest), ' ');
        row.modelType = CutBefore(TakeField(rest), ' ');
        // After the four fields the rest is the node name: "R|A1 x|u|2.1|QM|Hall A\r" gives type
        // "R", address "A1", version "2.1", model type "QM" and node name "Hall A".
        row.nodeName = CutBefore(rest, '\r');
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace nm::firmware
