/*
 * Checks which remote addresses IsValidRemoteAddress accepts: spaces and non-ASCII bytes pass,
 * while the empty string, a comma and control characters such as CR, LF, tab, DEL or NUL are
 * rejected.
 */
#include <gtest/gtest.h>

#include "link/RemoteAddress.h"

namespace {

TEST(RemoteAddress, OnlyTextThatCannotBreakTheFrameIsValid)
{
    using namespace std::string_literals;
    for (const std::string& address : {"000D6F0000ABCDEF"s, "0001"s, " "s, "a b"s, "\xC3\xA9"s})
        EXPECT_TRUE(nm::link::IsValidRemoteAddress(address)) << address;
    // The adjacent s-suffixed literals join into one three-byte std::string with a NUL in the
    // middle, which a plain C string would cut short.
    for (const std::string& address : {""s, "0001,ATZ"s, ","s, "0001\r"s, "00\n01"s, "\t"s, "00\x7f"s, "0\x00"s "1"s})
        EXPECT_FALSE(nm::link::IsValidRemoteAddress(address)) << address;
}

}  // namespace
