/*
 * Checks the engine's reply parsing on plain strings, with no port involved. ValueLine picks the
 * value out of a query's reply. ClassifyReply gives a verdict for each kind of exchange: Query,
 * RemoteQuery, Send and FullReply. RemoteFrame builds the text of a command aimed at a remote
 * node.
 */
#include <gtest/gtest.h>

#include "link/CommandEngine.h"

using nm::link::ClassifyReply;
using nm::link::ReplyKind;
using nm::link::ReplyVerdict;
using nm::link::ValueLine;

namespace {

// A raw reply and the value expected from it; an empty value means the reply has none.
struct ValueCase {
    const char* reply;
    const char* value;
};

class ValueLineTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueLineTest, TakesTheLineAfterTheFirstLineEnd)
{
    EXPECT_EQ(ValueLine(GetParam().reply), GetParam().value);
}

// The value is the line after the first CRLF. An echoed command such as AT+UF\r\r\n counts as the
// first line, and a lone LF at the start is skipped. Replies whose value line is BOOK, or that
// lack a CRLF after the value, give an empty value.
INSTANTIATE_TEST_SUITE_P(Examples, ValueLineTest,
                         ::testing::Values(ValueCase{"\r\n9600\r\n\r\nOK\r\n", "9600"},
                                           ValueCase{"9600\r\nOK\r\n", "9600"},
                                           ValueCase{"AT+UF\r\r\n1\r\n\r\nOK\r\n", "1"},
                                           ValueCase{"\r\nA\r\nB\r\n\r\nOK\r\n", "A"},
                                           ValueCase{"OK\r\n", ""},
                                           ValueCase{"\r\nOK\r\n", ""},
                                           ValueCase{"\r\n1 OK", ""},
                                           ValueCase{"A\nOK", ""},
                                           ValueCase{"\r\nBOOK\r\n\r\nOK\r\n", ""},
                                           ValueCase{"BOOK\r\n", ""},
                                           // The echoed LF of the command before, late.
                                           ValueCase{"\nAT+VERSION\r\r\n1.2.3\r\n\r\nOK\r\n", "1.2.3"},
                                           ValueCase{"\n\r\n9600\r\n\r\nOK\r\n", "9600"}));

// One reply with the verdict expected for each of the three command kinds.
struct VerdictCase {
    const char* reply;
    ReplyVerdict query;
    ReplyVerdict remote;
    ReplyVerdict send;
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, TestsRunInTheirOrder)
{
    const auto& c = GetParam();
    EXPECT_EQ(ClassifyReply(c.reply, ReplyKind::Query), c.query) << c.reply;
    EXPECT_EQ(ClassifyReply(c.reply, ReplyKind::RemoteQuery), c.remote) << c.reply;
    EXPECT_EQ(ClassifyReply(c.reply, ReplyKind::Send), c.send) << c.reply;
}

// One-letter names keep the rows of the table below short.
constexpr auto N = ReplyVerdict::None;
constexpr auto O = ReplyVerdict::Ok;
constexpr auto E = ReplyVerdict::Error;

// Only a local query turns ENTER, a file name ending in .ebl, Start upload or thirty C's into
// Enter or Start. ERROR anywhere overrides ENTER. OK wins when it arrives in the same text as
// ERROR. Case matters: start and Ok give no verdict.
INSTANTIATE_TEST_SUITE_P(
    Order, VerdictTest,
    ::testing::Values(VerdictCase{"", N, N, N}, VerdictCase{"\r\nOK\r\n", O, O, O},
                      VerdictCase{"ERROR\r\nOK\r\n", O, O, O},  // both in one poll: OK wins
                      VerdictCase{"\r\nERROR\r\n", E, E, E},
                      VerdictCase{"ENTER", ReplyVerdict::Enter, N, N},
                      VerdictCase{"ENTER ERROR", E, E, E},
                      VerdictCase{"file.ebl", ReplyVerdict::Start, N, N},
                      VerdictCase{"Start upload", ReplyVerdict::Start, N, N},
                      VerdictCase{"CCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", ReplyVerdict::Start, N, N},
                      VerdictCase{"CCCCCCCCCCCCCCCCCCCCCCCCCCCCC", N, N, N},  // twenty-nine are not enough
                      VerdictCase{"start", N, N, N}, VerdictCase{"Ok", N, N, N}));

// A text and the verdict a full reply should get from it.
struct FullReplyCase {
    const char* reply;
    ReplyVerdict verdict;
};

class FullReplyVerdictTest : public ::testing::TestWithParam<FullReplyCase> {};

TEST_P(FullReplyVerdictTest, OnlyWholeLinesEndAFullReply)
{
    EXPECT_EQ(ClassifyReply(GetParam().reply, ReplyKind::FullReply), GetParam().verdict) << GetParam().reply;
}

// A full reply ends only on a whole line of exactly OK or ERROR followed by a line end. OK or
// ERROR inside a name, a line with no line end yet, or one ending in a bare CR gives no verdict.
INSTANTIATE_TEST_SUITE_P(
    Lines, FullReplyVerdictTest,
    ::testing::Values(FullReplyCase{"", N}, FullReplyCase{"\r\nOK\r\n", O}, FullReplyCase{"OK\n", O},
                      FullReplyCase{"R|0001|x|1.0|QM41|BOOK\r\n", N},   // a node name is no end
                      FullReplyCase{"R|0001|x|1.0|QM41|Node OK\r\n", N},
                      // A line still arriving may become "OKAY|..." or "ERRORS".
                      FullReplyCase{"OK", N}, FullReplyCase{"R|0001|x|1.0|QM41|n\r\nOK", N},
                      FullReplyCase{"\r\nOK\r", N}, FullReplyCase{"\r\nERROR", N},
                      FullReplyCase{"\r\nERROR\r\n", E}, FullReplyCase{"ERRORS\r\n", N},
                      FullReplyCase{"\r\nERROR\r\nOK\r\n", O},        // both: the whole text is kept
                      FullReplyCase{" OK\r\n", N}, FullReplyCase{"OK\r\r\n", N}));

TEST(FullReplyVerdict, BytesOneAtATimeEndOnlyWithTheOkLine)
{
    const std::string reply = "\r\nOKAY|0001|x|1.0|QM41|n\r\nERRORS|0002|x|1.0|QM41|m\r\n\r\nOK\r\n";
    // Every shorter prefix, such as the first four bytes "\r\nOK" that begin OKAY, must give None.
    for (size_t length = 0; length < reply.size(); ++length)
        ASSERT_EQ(ClassifyReply(reply.substr(0, length), ReplyKind::FullReply), N) << length;
    EXPECT_EQ(ClassifyReply(reply, ReplyKind::FullReply), O);
}

TEST(RemoteFrame, CarriesTheCommandWithItsOwnLineEnd)
{
    // The whole command, with its own CRLF, follows the address and the comma.
    EXPECT_EQ(nm::link::RemoteFrame("0001", "ATZ\r\n"), "AT+RC=0001,ATZ\r\n");
}

}  // namespace
