/*
 * Tests DownloadFirmwareFromWeb against a fake set of modules and scripted dialog boxes. Modules
 * answers product and version queries from a map keyed by address and logs every query with its
 * timeout. The WebFirmwareLookup callbacks count index fetches, record each product and version
 * offered, and collect the paths taken. The parameterized cases check the offers, the taken paths,
 * the returned flag and the message box texts in order. The two wire tests check the exact order
 * and timeouts of the queries, and that an index that cannot be read ends the lookups.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedDialogs.h"
#include "firmware/WebFirmwareDownload.h"
#include "link/IModuleCommands.h"

using Texts = std::vector<std::string>;

namespace {

// Expected box texts are compared exactly with what the code under test shows, so their wording
// and line break must match it character for character.
constexpr const char* kNoResponse =
    "ERROR: The device does not respond. \r\nPlease make sure that the device is conncted correctly and turned on.";
constexpr const char* kNothing = "ERROR: No new firmware is available.";
constexpr const char* kInvalid = "ERROR: Invalid remote address";

// Modules by address ("" is the local one) answering their product and
// version; every exchange is logged as it goes out.
class Modules final : public nm::link::IModuleCommands {
public:
    struct Identity {
        std::string product;
        std::string version;
    };
    std::map<std::string, Identity> identities;
    Texts log;

    // A local query is logged as command, space and timeout, for example "AT+VERSION\n 2", and is
    // answered from the entry under the empty address.
    std::string QueryCommand(const std::string& command, int timeoutSeconds) override
    {
        log.push_back(command + " " + std::to_string(timeoutSeconds));
        return Lookup("", command);
    }
    // A remote query is logged with its address in front, for example "R1 at+version\n 5", so the
    // wire test can tell local from remote exchanges.
    std::string QueryRemoteCommand(const std::string& command, int timeoutSeconds,
                                   const std::string& address) override
    {
        log.push_back(address + " " + command + " " + std::to_string(timeoutSeconds));
        return Lookup(address, command);
    }
    bool SendCommand(const std::string&, int) override { return false; }
    bool SendRemoteCommand(const std::string&, int, const std::string&) override { return false; }
    std::string QueryFullReply(const std::string&, int) override { return "ERROR"; }
    // The wake-up is logged as well, so the wire test can check that it comes first and only once.
    void WakeUpSleepyDevice() override { log.push_back("wake-up"); }

private:
    // An address without an entry answers "ERROR", which the cases use for a module that does not
    // answer. Any command other than the two product-name spellings gets the version, so the
    // version command's text is checked only through the log.
    std::string Lookup(const std::string& address, const std::string& command) const
    {
        const auto found = identities.find(address);
        if (found == identities.end())
            return "ERROR";
        const bool product = command == "AT+PRODUCTNAME\n" || command == "at+productname\n";
        return product ? found->second.product : found->second.version;
    }
};

// One parameterized case. identities feeds Modules and addresses are the remote rows. offers maps
// a product to the offer the lookup callback returns; a product that is missing gets a default
// offer. offered, taken and boxes are the expected results, each in order.
struct Lookup {
    const char* what;
    bool remoteMode;
    std::map<std::string, Modules::Identity> identities;
    Texts addresses;
    std::map<std::string, nm::firmware::WebFirmwareOffer> offers;  // product -> what its offer gives
    // Product and version pairs in the order the offer callback is expected to be called.
    std::vector<std::pair<std::string, std::string>> offered;
    Texts taken;
    Texts boxes;
};

class WebFirmwareDownload : public ::testing::TestWithParam<Lookup> {};

TEST_P(WebFirmwareDownload, OffersEachProductOnceAndReportsWhatDidNotAnswer)
{
    const Lookup& c = GetParam();
    SCOPED_TRACE(c.what);
    nm::test::ScriptedDialogs boxes;
    Modules modules;
    modules.identities = c.identities;
    std::vector<std::pair<std::string, std::string>> offered;
    Texts taken;
    // fetchIndex always succeeds here, so the count shows only how often the index is fetched.
    int fetches = 0;
    nm::firmware::WebFirmwareLookup lookup;
    lookup.fetchIndex = [&] {
        ++fetches;
        return true;
    };
    // A product without an entry in c.offers gets a default-constructed offer; the "nothing
    // offered" case expects that to end in kNothing.
    lookup.offer = [&](const std::string& product, const std::string& version) {
        offered.emplace_back(product, version);
        const auto found = c.offers.find(product);
        return found == c.offers.end() ? nm::firmware::WebFirmwareOffer{} : found->second;
    };
    lookup.takePath = [&](const std::string& path) { taken.push_back(path); };

    const bool result = nm::firmware::DownloadFirmwareFromWeb(modules, c.remoteMode, c.addresses, lookup);

    EXPECT_EQ(offered, c.offered);
    // One fetch serves every lookup, and none is made without a lookup.
    EXPECT_EQ(fetches, c.offered.empty() ? 0 : 1);
    EXPECT_EQ(taken, c.taken);
    // The result is expected to be true exactly when at least one path was taken.
    EXPECT_EQ(result, !c.taken.empty());
    EXPECT_EQ(boxes.Texts(), c.boxes);
    // Every box must carry the application name as its caption.
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.caption, nm::platform::ApplicationName());
}

// Identity of the local module, used by most cases.
const Modules::Identity kLocal{"QM41", "1.2.3"};

// An offer with its flag set and a path. The case using {true, ""} shows that a set flag with an
// empty path takes nothing and adds no box.
nm::firmware::WebFirmwareOffer Whole(const char* path) { return {true, path}; }

// Example: in "rows of the local product are not looked up", R1 answers QM41 like the local
// module, so only QM41, QR62 and QV62 are offered. Both remote paths are taken, with the last one
// standing. In remote mode the expected offers begin with an empty product and version, because
// the local module is not asked. The empty address, "A,B" and "A\r\nATZ" each give kInvalid,
// followed by kNothing.
INSTANTIATE_TEST_SUITE_P(
    Modules, WebFirmwareDownload,
    ::testing::Values(
        Lookup{"the local module's image taken", false, {{"", kLocal}}, {},
               {{"QM41", Whole("/img/qm41.ebl")}}, {{"QM41", "1.2.3"}}, {"/img/qm41.ebl"}, {}},
        Lookup{"nothing offered", false, {{"", kLocal}}, {}, {}, {{"QM41", "1.2.3"}}, {}, {kNothing}},
        Lookup{"an offer taken whose download failed has shown its end already", false,
               {{"", kLocal}, {"R2", {"QR62", "2.0"}}}, {"R2"}, {{"QM41", {true, ""}}},
               {{"QM41", "1.2.3"}, {"QR62", "2.0"}}, {}, {}},
        Lookup{"rows of the local product are not looked up; the last path stands", false,
               {{"", kLocal}, {"R1", {"QM41", "1.0"}}, {"R2", {"QR62", "2.0"}}, {"R3", {"QV62", "0.9"}}},
               {"R1", "R2", "R3"},
               {{"QR62", Whole("/img/qr62.ebl")}, {"QV62", Whole("/img/qv62.ebl")}},
               {{"QM41", "1.2.3"}, {"QR62", "2.0"}, {"QV62", "0.9"}},
               {"/img/qr62.ebl", "/img/qv62.ebl"},
               {}},
        Lookup{"a local module that does not answer is reported; the rows go on", false,
               {{"R2", {"QR62", "2.0"}}}, {"R2"}, {{"QR62", Whole("/img/qr62.ebl")}},
               {{"QR62", "2.0"}}, {"/img/qr62.ebl"}, {kNoResponse}},
        Lookup{"a closed port's empty answers count as no answer", false,
               {{"", {"", ""}}, {"R1", {"", ""}}}, {"R1"}, {}, {}, {}, {kNoResponse, kNothing}},
        Lookup{"a local version that does not answer", false,
               {{"", {"QM41", "ERROR"}}}, {}, {}, {}, {}, {kNoResponse, kNothing}},
        Lookup{"a remote row that does not answer is reported once; the next row goes on", false,
               {{"", kLocal}, {"R1", {"QR62", "ERROR"}}, {"R3", {"QV62", "0.9"}}},
               {"R1", "R2", "R3"}, {{"QV62", Whole("/img/qv62.ebl")}},
               {{"QM41", "1.2.3"}, {"QV62", "0.9"}}, {"/img/qv62.ebl"}, {kNoResponse, kNoResponse}},
        Lookup{"remote mode: the local module is not asked, every row is looked up", true,
               {{"", kLocal}, {"R1", {"QM41", "1.0"}}}, {"R1"}, {{"QM41", Whole("/img/qm41.ebl")}},
               {{"", ""}, {"QM41", "1.0"}}, {"/img/qm41.ebl"}, {}},
        Lookup{"addresses that cannot be framed are reported", false,
               {{"", kLocal}}, {"", "A,B", "A\r\nATZ"}, {}, {{"QM41", "1.2.3"}}, {},
               {kInvalid, kInvalid, kInvalid, kNothing}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Expects one wake-up first, then the local upper-case queries with timeout 2, then each framed
// remote row with lower-case queries and timeout 5. "bad,address" is asked nothing. R2 has no
// identity but is still asked both questions.
TEST(WebFirmwareDownloadWire, WakesOnceThenAsksLocalAndRemoteModulesWithTheirTimeOuts)
{
    nm::test::ScriptedDialogs boxes;
    Modules modules;
    modules.identities = {{"", kLocal}, {"R1", {"QM41", "1.0"}}};
    nm::firmware::WebFirmwareLookup lookup;
    lookup.fetchIndex = [] { return true; };
    lookup.offer = [](const std::string&, const std::string&) { return nm::firmware::WebFirmwareOffer{}; };
    lookup.takePath = [](const std::string&) {};

    nm::firmware::DownloadFirmwareFromWeb(modules, false, {"R1", "bad,address", "R2"}, lookup);

    // Within each module, the product is asked before the version.
    EXPECT_EQ(modules.log, (Texts{"wake-up", "AT+PRODUCTNAME\n 2", "AT+VERSION\n 2", "R1 at+productname\n 5",
                                  "R1 at+version\n 5", "R2 at+productname\n 5", "R2 at+version\n 5"}));
}

// An index that cannot be read, at whichever lookup it is first needed, ends
// the lookups: its message once, no module asked after it.
TEST(WebFirmwareDownloadWire, AnIndexThatCannotBeReadEndsTheLookups)
{
    // Here fetchIndex shows this text itself and then fails.
    constexpr const char* kNoServer = "ERROR: Could not connect to web server!";
    struct Case {
        const char* what;
        std::map<std::string, Modules::Identity> identities;
        Texts log;
        Texts boxes;
    };
    // In the first case the failed fetch happens for the local module. In the second the local
    // module does not answer, so the fetch happens at the first remote row. Either way no module
    // is asked after the failure, and kNothing closes the boxes.
    const Case cases[] = {
        {"fetched for the local module",
         {{"", kLocal}, {"R1", {"QR62", "2.0"}}, {"R2", {"QV62", "0.9"}}},
         {"wake-up", "AT+PRODUCTNAME\n 2", "AT+VERSION\n 2"},
         {kNoServer, kNothing}},
        {"fetched for the first remote module",
         {{"R1", {"QR62", "2.0"}}, {"R2", {"QV62", "0.9"}}},
         {"wake-up", "AT+PRODUCTNAME\n 2", "AT+VERSION\n 2", "R1 at+productname\n 5", "R1 at+version\n 5"},
         {kNoResponse, kNoServer, kNothing}},
    };
    for (const Case& c : cases) {
        nm::test::ScriptedDialogs boxes;
        Modules modules;
        modules.identities = c.identities;
        int fetches = 0;
        int offers = 0;
        nm::firmware::WebFirmwareLookup lookup;
        lookup.fetchIndex = [&] {
            ++fetches;
            nm::platform::AfxMessageBox(kNoServer);
            return false;
        };
        lookup.offer = [&](const std::string&, const std::string&) {
            ++offers;
            return nm::firmware::WebFirmwareOffer{};
        };
        lookup.takePath = [](const std::string&) {};

        // With the index unreadable, the call is expected to return false after exactly one fetch
        // and no offer.
        EXPECT_FALSE(nm::firmware::DownloadFirmwareFromWeb(modules, false, {"R1", "R2"}, lookup)) << c.what;

        EXPECT_EQ(fetches, 1) << c.what;
        EXPECT_EQ(offers, 0) << c.what;
        EXPECT_EQ(modules.log, c.log) << c.what;
        EXPECT_EQ(boxes.Texts(), c.boxes) << c.what;
    }
}

}  // namespace
