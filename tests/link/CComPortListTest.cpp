/*
 * Checks that device paths sort naturally, so the digit run in ttyS2 places it before ttyS10. It
 * also checks that Refresh fills its count, entries and path list consistently and rebuilds them
 * rather than appending. The Refresh test runs against whatever ports the machine has, so it
 * checks only properties that hold for any list, including an empty one.
 */
#include <gtest/gtest.h>

#include "link/CComPortList.h"

namespace {

TEST(ComPortList, SortsDevicePathsNaturally)
{
    std::vector<std::string> paths = {"/dev/ttyUSB0", "/dev/ttyS10", "/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS1",
                                      "/dev/ttyUSB10", "/dev/ttyUSB2"};
    nm::link::SortNaturally(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0",
                                               "/dev/ttyUSB2", "/dev/ttyUSB10"}));
    // With leading zeros, neither "02" nor "2" orders before the other.
    EXPECT_FALSE(nm::link::NaturalLess("/dev/ttyS02", "/dev/ttyS2"));
    EXPECT_FALSE(nm::link::NaturalLess("/dev/ttyS2", "/dev/ttyS02"));
}

TEST(ComPortList, RefreshListsEachPortOnceWithItsPathAsNameAndDescription)
{
    CComPortList list;
    EXPECT_EQ(list.Refresh(), 1);  // 1 also when the machine has no port
    const auto first = list.m_portPaths;
    // The count, the entries and the paths must have the same length; each entry uses its path as
    // both name and description, and the paths are in natural order.
    ASSERT_EQ(list.m_nCount, static_cast<int>(list.m_entries.size()));
    ASSERT_EQ(list.m_nCount, static_cast<int>(list.m_portPaths.size()));
    for (int i = 0; i < list.m_nCount; ++i) {
        EXPECT_EQ(list.m_entries[static_cast<size_t>(i)].m_strPortName, list.m_portPaths[static_cast<size_t>(i)]);
        EXPECT_EQ(list.m_entries[static_cast<size_t>(i)].m_strPortDescription, list.m_portPaths[static_cast<size_t>(i)]);
        if (i > 0)
            EXPECT_TRUE(nm::link::NaturalLess(list.m_portPaths[static_cast<size_t>(i - 1)], list.m_portPaths[static_cast<size_t>(i)]));
    }
    EXPECT_EQ(list.Refresh(), 1);
    EXPECT_EQ(list.m_portPaths, first) << "a second refresh does not double the list";
}

}  // namespace
