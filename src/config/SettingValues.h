#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "config/CSettingEntry.h"

namespace nm::config {

// The items a setting's item list offers: the list cut at every ':', so an
// empty item after a final ':' counts; a list without ':' is one item.
std::vector<std::string> SplitItemList(std::string_view comboList);

// The values standing for itemCount items, taken from the front of the value
// list one ':'-ended part at a time; a value with no ':' left is empty and
// the last value keeps whatever remains, surplus ':' included. Empty for an
// empty value list.
std::vector<std::string> SplitValueList(std::string_view valueList, size_t itemCount);

// The item position a module's answer selects: with values, the last one
// equal to the answer (0 when none is); without, the answer read as a
// decimal number (leading blanks and a sign accepted, 0 without digits).
int PositionForAnswer(const std::string& answer, const std::vector<std::string>& values);

// The value Save writes for the item text chosen in the value list: the
// position of the first item equal to it (an empty text after a final ':'
// is never an item here; 0 when none is equal), or the value list's part at
// that position (its last part when it has fewer).
std::string ValueForItem(const CSettingEntry& entry, const std::string& itemText);

// Whether a read command as stored (ending in the CR LF the reader adds)
// may go to a module: a control byte before that CR LF could end the
// command early and carry another one.
bool IsSendableCommand(std::string_view readCommand);

// The write of a setting: its read command up to the first CR, "=", the
// value and CR LF.
std::string SaveLine(const CSettingEntry& entry, const std::string& value);

// "min ~ max", or empty when the setting has no lower bound.
std::string RangeText(const CSettingEntry& entry);

}  // namespace nm::config
