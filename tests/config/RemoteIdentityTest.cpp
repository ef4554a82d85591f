/*
 * Checks QueryRemoteIdentity against a scripted module that records every call and answers each
 * query line through a callback. The function asks one remote address for its product name, long
 * address and version, in that order. Each question is a single Query call whose line is framed as
 * "at+rc=<address>,<command>\r\n". When all three answers are usable, it returns an identity
 * holding the three texts as given. An answer of ERROR, an empty answer, or a long address holding
 * a comma or a control byte gives no identity, and no later query is sent.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ScriptedModuleCommands.h"
#include "config/RemoteIdentity.h"

using nm::config::QueryRemoteIdentity;
using nm::test::ScriptedModuleCommands;
using Call = ScriptedModuleCommands::Call;
using Kind = ScriptedModuleCommands::Kind;

namespace {

constexpr char kAddress[] = "000d6f0000000002";
// The "at+rc=" frame is lower case in all three lines, but only the product command is lower case.
// Calls() is compared by equality, so these exact bytes are required.
const std::string kProduct = std::string("at+rc=") + kAddress + ",at+productname\r\n";
const std::string kLongAddress = std::string("at+rc=") + kAddress + ",AT+LONGADDR\r\n";
const std::string kVersion = std::string("at+rc=") + kAddress + ",AT+VERSION\r\n";

// Builds the expected call list in the given order. Each line becomes a Query call with 10 and an
// empty last field, so a test can compare the whole sequence, count included, with one ==.
std::vector<Call> Queries(std::initializer_list<std::string> lines)
{
    std::vector<Call> calls;
    for (const std::string& line : lines)
        calls.push_back({Kind::Query, line, 10, {}});
    return calls;
}

TEST(RemoteIdentity, ThreeLowerCaseFramedLocalQueries)
{
    ScriptedModuleCommands module;
    const std::map<std::string, std::string> answers = {
        {kProduct, "QR62"}, {kLongAddress, "000D6F0000000002"}, {kVersion, "2.0"}};
    // map::at throws for a line that is not in the map, so any unexpected query fails the test
    // instead of receiving an answer.
    module.answer = [&](const std::string& line) { return answers.at(line); };
    const auto identity = QueryRemoteIdentity(module, kAddress);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->product, "QR62");
    EXPECT_EQ(identity->longAddress, "000D6F0000000002");
    EXPECT_EQ(identity->version, "2.0");
    // One comparison checks order and count together: exactly the three framed queries, with
    // nothing sent before or between them.
    EXPECT_EQ(module.Calls(), Queries({kProduct, kLongAddress, kVersion})) << "no wake-up, no remote framing";
}

// Any answer that cannot stand in the identity ends the switch at once.
TEST(RemoteIdentity, AnUnusableAnswerGivesNothingAndStopsTheQueries)
{
    // Each case names the query whose answer fails, and every other query is answered with the
    // usable "A1". The expected calls therefore end at the failing query, which shows that nothing
    // follows it.
    const struct {
        const char* why;
        std::string line;  // the query whose answer fails
        std::string answer;
        std::vector<Call> calls;
    } cases[] = {
        {"product ERROR", kProduct, "ERROR", Queries({kProduct})},
        {"product empty", kProduct, "", Queries({kProduct})},
        {"long address ERROR", kLongAddress, "ERROR", Queries({kProduct, kLongAddress})},
        {"long address empty", kLongAddress, "", Queries({kProduct, kLongAddress})},
        {"long address with a comma", kLongAddress, "000D,6F", Queries({kProduct, kLongAddress})},
        {"long address with a control byte", kLongAddress, "000D\x01" "6F", Queries({kProduct, kLongAddress})},
        {"version ERROR", kVersion, "ERROR", Queries({kProduct, kLongAddress, kVersion})},
        {"version empty", kVersion, "", Queries({kProduct, kLongAddress, kVersion})},
    };
    for (const auto& c : cases) {
        ScriptedModuleCommands module;
        // A fresh module for each case keeps the recorded calls of earlier cases out of the
        // comparison.
        module.answer = [&](const std::string& line) { return line == c.line ? c.answer : std::string("A1"); };
        EXPECT_FALSE(QueryRemoteIdentity(module, kAddress)) << c.why;
        EXPECT_EQ(module.Calls(), c.calls) << c.why;
    }
}

}  // namespace
