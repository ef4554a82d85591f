#pragma once
#include <string_view>
#include <vector>

#include "config/CSettingEntry.h"

namespace nm::config {

struct ConstructFileContent {
    // The records kept, in file order; at most MAX_SETTINGS.
    std::vector<CSettingEntry> settings;
    // How many records carry a category other than the record read before
    // them (the first compares with ""), over every record read, kept or not.
    int nCategoryCount = 0;
};

// Parses the text of a construct file (the caller ends it at its first NUL
// byte). Each record is "[" category "/" name "]" followed by ';'-ended
// elements: type, optional item and value lists, optional "Range" with the
// upper bound after it, description, command. Malformed records are never
// refused: the rules always yield a record from whatever stands there.
// In remote mode the records of the category "Security Settings" are read
// but not kept.
ConstructFileContent ParseConstructText(std::string_view text, bool remoteMode);

}  // namespace nm::config
