/*
 * Tests AtModule's answers to command lines. It covers registers read and written in any letter
 * case, settings whose writes are checked against a SettingRule, a factory reset, answering
 * unknown commands OK or ERROR, and scripted replies. SampleModule builds one register and four
 * settings, and RunExchanges feeds lines to one module in order, comparing each reply.
 */
#include <gtest/gtest.h>

#include "AtModule.h"

using nm::sim::AtModule;
using nm::sim::ErrorReply;
using nm::sim::OkReply;
using nm::sim::Reply;
using nm::sim::SettingRule;
using nm::sim::UnknownAnswer;
using nm::sim::ValueReply;

namespace {

AtModule SampleModule()
{
    AtModule module;
    module.SetRegister("ProductName", "QM41");
    // Judging by the exchanges below, the true flag makes EUI refuse writes, the two numbers bound
    // PANID to 0..0xFFFF and POWER to -8..3, and the list limits MODE to exactly A or B.
    module.DefineSetting("PANID", "0x1A2B", SettingRule{false, 0, 0xFFFF, {}});
    module.DefineSetting("POWER", "3", SettingRule{false, -8, 3, {}});
    module.DefineSetting("EUI", "000D6F0000ABCDEF", SettingRule{true, {}, {}, {}});
    module.DefineSetting("MODE", "A", SettingRule{false, {}, {}, {"A", "B"}});
    return module;
}

struct Exchange {
    const char* line;
    std::string reply;
};

// Each table runs in order on one module, so a write shows in the next query.
void RunExchanges(AtModule& module, const std::vector<Exchange>& exchanges, UnknownAnswer unknown = UnknownAnswer::Error)
{
    for (const auto& e : exchanges)
        EXPECT_EQ(module.Answer(e.line, unknown), e.reply) << e.line;
}

TEST(AtModule, RegistersAnswerInAnyLetterCaseAndStoreWrites)
{
    AtModule module = SampleModule();
    // ATZ, atr1 and +++ answer OK without being registers; an unknown AT+ name errors for both
    // query and write, and a line without AT gets ERROR.
    RunExchanges(module, {{"AT+PRODUCTNAME", ValueReply("QM41")},
                          {"at+productname", ValueReply("QM41")},
                          {"AT+PRODUCTNAME=qm62", OkReply()},
                          {"AT+ProductName", ValueReply("qm62")},
                          {"AT+NOSUCH", ErrorReply()},
                          {"AT+NOSUCH=1", ErrorReply()},
                          {"ATZ", OkReply()},
                          {"atr1", OkReply()},
                          {"+++", OkReply()},
                          {"HELLO", ErrorReply()}});
    EXPECT_EQ(module.Register("productname"), "qm62");
}

TEST(AtModule, SettingWritesFollowTheirRulesAndFactoryResetRestoresDefaults)
{
    AtModule module = SampleModule();
    // 0x10000 is one past PANID's bound and -9 one below POWER's; "2x", an empty value and
    // lower-case "b" are refused. The queries then show that refused writes left the accepted
    // values alone, and at&f restores every default.
    RunExchanges(module, {{"AT+POWER=-8", OkReply()},
                          {"AT+POWER=4", ErrorReply()},
                          {"AT+POWER=-9", ErrorReply()},
                          {"AT+POWER=2x", ErrorReply()},
                          {"AT+POWER=", ErrorReply()},
                          {"AT+PANID=0xFFFF", OkReply()},
                          {"AT+PANID=0x10000", ErrorReply()},
                          {"AT+EUI=0000000000000001", ErrorReply()},
                          {"AT+MODE=B", OkReply()},
                          {"AT+MODE=b", ErrorReply()},
                          {"AT+POWER", ValueReply("-8")},
                          {"AT+PANID", ValueReply("0xFFFF")},
                          {"AT+MODE", ValueReply("B")},
                          {"at&f", OkReply()},
                          {"AT+POWER", ValueReply("3")},
                          {"AT+PANID", ValueReply("0x1A2B")},
                          {"AT+MODE", ValueReply("A")},
                          {"AT+EUI", ValueReply("000D6F0000ABCDEF")}});
}

TEST(AtModule, UnknownCommandsCanBeAnsweredOk)
{
    AtModule module = SampleModule();
    // Ok only changes the answer to unknown commands; a known setting with a value outside its
    // rule still errors.
    RunExchanges(module, {{"AT+NOSUCH", OkReply()}, {"AT+POWER=99", ErrorReply()}}, UnknownAnswer::Ok);
}

TEST(AtModule, ScriptsRunOutInTheirOrder)
{
    AtModule module;
    // The last field is how many times a script answers: two uses of "first", then one of
    // "second", then nothing.
    module.Script("ATR1", Reply{"first", false, 0, 1, 5, 2});
    module.Script("ATR1", Reply{"second", false, 0, 1, 5, 1});
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        const auto reply = module.TakeScript("ATR1");
        texts.push_back(reply ? reply->text : "-");
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "first", "second", "-"}));
    EXPECT_FALSE(module.TakeScript("atr1"));  // scripts match the exact line

    // With its default count "always" is never used up, so the script queued behind it is never
    // reached.
    module.Script("ATZ", Reply{"always"});
    module.Script("ATZ", Reply{"never"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(module.TakeScript("ATZ")->text, "always");
}

}  // namespace
