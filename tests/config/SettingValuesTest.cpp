#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/SettingValues.h"

using namespace nm::config;
using Texts = std::vector<std::string>;

namespace {

CSettingEntry Entry(std::string items, std::string values, std::string command = "AT+X\r\n")
{
    CSettingEntry e;
    e.m_szComboList = std::move(items);
    e.m_szValueList = std::move(values);
    e.m_szCommand = std::move(command);
    return e;
}

TEST(SettingValues, ItemAndValueListsAsTheReadShowsThem)
{
    struct Case {
        const char* items;
        const char* values;
        Texts expectItems;
        Texts expectValues;
    };
    const Case cases[] = {
        {"Off:On", "0:1", {"Off", "On"}, {"0", "1"}},
        {"Auto", "3", {"Auto"}, {"3"}},
        {"Low:Mid:", "", {"Low", "Mid", ""}, {}},
        // A value list shorter than the items: a value with no ':' left is empty, the last takes the rest.
        {"Low:Mid:High", "0:1", {"Low", "Mid", "High"}, {"0", "", "1"}},
        // A longer one: the last value keeps the surplus.
        {"A:B", "1:2:3", {"A", "B"}, {"1", "2:3"}},
    };
    for (const Case& c : cases) {
        const Texts items = SplitItemList(c.items);
        EXPECT_EQ(items, c.expectItems) << c.items;
        EXPECT_EQ(SplitValueList(c.values, items.size()), c.expectValues) << c.items << " / " << c.values;
    }
}

TEST(SettingValues, AnswerSelectsAPosition)
{
    struct Case {
        const char* answer;
        Texts values;
        int position;
    };
    const Case cases[] = {
        {"1", {"0", "1"}, 1},
        {"7", {"0", "1"}, 0},             // no value matches: the first item
        {"1", {"1", "x", "1"}, 2},        // the last equal value wins
        {"on", {"ON", "off"}, 0},         // case counts
        {"2", {}, 2},                     // without values: the number itself
        {"  -3x", {}, -3},                // read like atoi
        {"abc", {}, 0},
        {"99999999999999999999", {}, -1}, // out of any list, never wrapped into one
    };
    for (const Case& c : cases)
        EXPECT_EQ(PositionForAnswer(c.answer, c.values), c.position) << c.answer;
}

TEST(SettingValues, ValueSavedForTheChosenItem)
{
    struct Case {
        const char* items;
        const char* values;
        const char* chosen;
        const char* value;
    };
    const Case cases[] = {
        {"Off:On", "0:1", "On", "1"},
        {"Off:On", "", "On", "1"},
        {"Low:Mid:High", "", "High", "2"},
        {"Low:Mid:High", "0:1", "High", "1"},  // the shorter value list's last part
        {"A:B:A", "x:y:z", "A", "x"},          // the first equal item
        {"Low:Mid:", "", "", "0"},             // the empty item after a final ':' is never matched
        {"Auto", "3", "Auto", "3"},
        {"Auto", "", "Auto", "0"},
        {"Off:On", "0:1", "Maybe", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueForItem(Entry(c.items, c.values), c.chosen), c.value) << c.items << " " << c.chosen;
}

TEST(SettingValues, SaveLineCutsTheReadCommandAtItsLineEnd)
{
    EXPECT_EQ(SaveLine(Entry("", "", "AT+X\r\n"), "5"), "AT+X=5\r\n");
    EXPECT_EQ(SaveLine(Entry("", "", "AT+X\r\n"), ""), "AT+X=\r\n");
    EXPECT_EQ(SaveLine(Entry("", "", "\r\n"), "1"), "=1\r\n");
}

TEST(SettingValues, OnlyTheLineEndTheReaderAddsMayEndACommand)
{
    for (const char* command : {"AT+X\r\n", "AT+X", "\r\n", "AT+NODENAME=a b\r\n"})
        EXPECT_TRUE(IsSendableCommand(command)) << command;
    for (const char* command : {"AT+NODENAME\rAT&F\r\n", "AT+X\nAT&F\r\n", "AT+X\r\n\r\n", "AT+X\t\r\n",
                                "AT+X\x7f\r\n", "AT+X\n"})
        EXPECT_FALSE(IsSendableCommand(command)) << command;
}

TEST(SettingValues, RangeNeedsALowerBound)
{
    CSettingEntry e;
    e.m_szRangeMin = "1";
    e.m_szRangeMax = "100";
    EXPECT_EQ(RangeText(e), "1 ~ 100");
    e.m_szRangeMin.clear();
    EXPECT_EQ(RangeText(e), "");
}

}  // namespace
