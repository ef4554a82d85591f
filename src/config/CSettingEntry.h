#pragma once
#include <string>

// Type codes of a setting. Only SETTING_TYPE_10 carries an item list;
// SETTING_TYPE_GET is read-only (no Save, left out of an export).
inline constexpr int SETTING_TYPE_10 = 10;
inline constexpr int SETTING_TYPE_16 = 16;
inline constexpr int SETTING_TYPE_STRING = 29;
inline constexpr int SETTING_TYPE_GET = 39;

// Room of the settings table: records of a construct file beyond it are
// read but not kept.
inline constexpr int MAX_SETTINGS = 1000;

// One setting of a construct file. Texts are kept whole: a command cut to a
// fixed width would send a different command.
struct CSettingEntry {
    std::string m_szCategory;
    std::string m_szName;
    int m_nType = 0;    // one of the SETTING_TYPE_ codes, 0 when the type names none
    int m_nLength = 0;  // the number in parentheses of the type, 0 without
    std::string m_szComboList;  // item texts separated by ':'
    std::string m_szValueList;  // the values that stand for the items, separated by ':'
    std::string m_szRangeMin;
    std::string m_szRangeMax;
    std::string m_szDescription;
    std::string m_szCommand;  // the read command, ending in "\r\n"

    bool operator==(const CSettingEntry&) const = default;
};
