/*
 * Tests ParseSimOptions, which turns command-line words into SimOptions. Global flags apply to the
 * whole run; each --remote or --end-device starts a new remote entry, and later remote options
 * change the last one. Malformed lines are refused, and --help takes precedence. The last test
 * checks that the README names every option that SimUsage prints.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "SimOptions.h"

using nm::modulesim::ParseResult;
using nm::modulesim::ParseSimOptions;
using nm::modulesim::SimOptions;
using Sim = nm::sim::ModuleSimulator;

namespace {

TEST(ModuleSimOptions, RemoteOptionsApplyToTheRemoteNamedLast)
{
    SimOptions options;
    // --remote takes address:product:version and makes a Router; --end-device makes a second
    // remote that keeps the default product QM41. --remote-answer and --clone-end land on
    // whichever remote was named last.
    ASSERT_EQ(ParseSimOptions({"--damaged", "--baud", "9600", "--remote", "000D6F0000000001:QR62:2.0",
                               "--remote-construct", "qr62.dvcon", "--remote-answer", "silent", "--end-device",
                               "000D6F0000000002", "--clone-end", "never", "--clone-ms", "500"},
                              options),
              ParseResult::Run);
    EXPECT_TRUE(options.damaged);
    EXPECT_EQ(options.baud, 9600u);
    EXPECT_EQ(options.cloneMs, 500u);
    ASSERT_EQ(options.remotes.size(), 2u);
    const auto& first = options.remotes[0];
    EXPECT_EQ(first.module.product, "QR62");
    EXPECT_EQ(first.module.version, "2.0");
    EXPECT_EQ(first.module.kind, Sim::NodeKind::Router);
    EXPECT_EQ(first.constructFile, "qr62.dvcon");
    EXPECT_EQ(first.answer, Sim::RemoteAnswer::Silent);
    // cloneEnd and answer are optional: set only on the remote whose options named them.
    EXPECT_FALSE(first.cloneEnd);
    const auto& second = options.remotes[1];
    EXPECT_EQ(second.module.product, "QM41");
    EXPECT_EQ(second.module.kind, Sim::NodeKind::EndDevice);
    EXPECT_EQ(second.cloneEnd, Sim::CloneEnd::Never);
    EXPECT_FALSE(second.answer);
}

TEST(ModuleSimOptions, MalformedCommandLinesAreRefused)
{
    // Cases: unknown option, missing value, zero baud, non-numeric rate, unknown scan word, a
    // remote option before any remote, empty address, too many fields and an unknown clone end.
    const std::vector<std::vector<std::string>> cases = {
        {"--nonsense"},      {"--baud"},           {"--baud", "0"},       {"--bootloader-baud", "96k"},
        {"--scan", "loud"},  {"--remote-answer", "error"},  // no remote named yet
        {"--remote", ":QR62"}, {"--remote", "A:QR62:1.0:x"}, {"--remote", "A", "--clone-end", "late"},
    };
    for (const auto& args : cases) {
        SimOptions options;
        EXPECT_EQ(ParseSimOptions(args, options), ParseResult::Invalid) << args.front();
    }
    SimOptions options;
    // Help wins even though an unknown option follows it.
    EXPECT_EQ(ParseSimOptions({"--sleepy", "--help", "--nonsense"}, options), ParseResult::Help);
}

// The README is where a newcomer learns the options: it names every one
// that --help lists.
TEST(ModuleSimOptions, TheReadmeNamesEveryHelpOption)
{
    std::ifstream in(NM_README);
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(readme.empty());
    const std::string usage = nm::modulesim::SimUsage();
    // Collects every --word in the usage text; the set drops repeats.
    const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> options(std::sregex_token_iterator(usage.begin(), usage.end(), option),
                                  std::sregex_token_iterator());
    // Guards against a pattern that finds nothing, which would pass the loop vacuously.
    ASSERT_TRUE(options.count("--damaged"));
    for (const std::string& name : options)
        EXPECT_TRUE(std::regex_search(readme, std::regex(name + "(?![a-z-])"))) << name << " is not in the README";
}

}  // namespace
