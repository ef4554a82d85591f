/*
 * Tests reading a construct file from disk and choosing which one to read. ReadConstructFileText
 * gives the raw text, and ReadConstructFile adds a status, the path and the parsed content.
 * BuildConstructFileName and IsSafeConstructFileName form and screen the name built from a
 * module's product and version answers. ResolveConstructFilePath finds such a name in a folder.
 * LoadConstructFile chains these with an offer callback and then falls back to the folder's best
 * file for the request's product.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "config/ConstructFileName.h"
#include "config/ConstructFileReader.h"

using nm::config::BuildConstructFileName;
using nm::config::ConstructFileRequest;
using nm::config::ConstructFileStatus;
using nm::config::IsSafeConstructFileName;
using nm::config::LoadConstructFile;
using nm::config::ReadConstructFile;
using nm::config::ReadConstructFileText;
using nm::config::ResolveConstructFilePath;
using nm::test::TempFolder;

namespace {

constexpr const char* kSample = NM_CONSTRUCT_DATA "/QM41_1.2.3.dvcon";
// The smallest text that parses to one record, used wherever only a file's presence matters.
constexpr const char* kOneRecord = "[A/a]16;<d>;= AT+A;";

TEST(ConstructFileRead, TheSampleFile)
{
    // The sample has thirteen records, two of them in Security Settings, so local mode keeps 13
    // and remote mode keeps 11.
    const auto local = ReadConstructFile(kSample, false);
    EXPECT_EQ(local.status, ConstructFileStatus::Read);
    EXPECT_EQ(local.path, kSample);
    EXPECT_EQ(local.content.settings.size(), 13u);
    EXPECT_EQ(ReadConstructFile(kSample, true).content.settings.size(), 11u);
}

TEST(ConstructFileRead, MissingEmptyAndUnreadable)
{
    TempFolder folder;
    folder.Write("empty.dvcon", "");
    folder.Write("notes.dvcon", "no record here; = 1 <2>;");
    folder.MakeFolder("dir.dvcon");

    // A path that names a folder is reported as Missing, the same as an absent file.
    EXPECT_EQ(ReadConstructFile(folder.PathOf("absent.dvcon"), false).status, ConstructFileStatus::Missing);
    EXPECT_EQ(ReadConstructFile(folder.PathOf("dir.dvcon"), false).status, ConstructFileStatus::Missing);
    // Readable files without any record still count as Read, with no settings and a count of zero.
    for (const char* name : {"empty.dvcon", "notes.dvcon"}) {
        const auto result = ReadConstructFile(folder.PathOf(name), false);
        EXPECT_EQ(result.status, ConstructFileStatus::Read) << name;
        EXPECT_TRUE(result.content.settings.empty()) << name;
        EXPECT_EQ(result.content.nCategoryCount, 0) << name;
    }
}

TEST(ConstructFileRead, TheTextEndsAtTheFirstNul)
{
    TempFolder folder;
    // The explicit length writes the bytes after the embedded NUL too. The parse must still stop
    // before them.
    folder.Write("nul.dvcon", std::string("[A/a]16;<d>;= AT+A;\0[B/b]16;<d>;= AT+B;", 38));
    const auto result = ReadConstructFile(folder.PathOf("nul.dvcon"), false);
    ASSERT_EQ(result.content.settings.size(), 1u);
    EXPECT_EQ(result.content.settings[0].m_szName, "a");
}

TEST(ConstructFileRead, OnlyTheFirst64KiBAreRead)
{
    const std::string head = "[A/a]16;<d>;= AT+A;[B/b]16;<de";
    // Pads with spaces so that head ends exactly at CONSTRUCT_FILE_MAX bytes. This cuts record b
    // inside its description and leaves record c wholly beyond the limit.
    std::string text = std::string(CONSTRUCT_FILE_MAX - head.size(), ' ') + head + "scription>;= AT+B;[C/c]16;<d>;= X;";
    TempFolder folder;
    folder.Write("big.dvcon", text);

    const auto raw = ReadConstructFileText(folder.PathOf("big.dvcon"));
    ASSERT_TRUE(raw);
    // The raw text stops at the limit even though the file on disk is longer.
    EXPECT_EQ(raw->size(), static_cast<size_t>(CONSTRUCT_FILE_MAX));

    // The record cut at the limit is read as far as it goes: its description
    // element lost its ';', so it has neither description nor command.
    const auto settings = ReadConstructFile(folder.PathOf("big.dvcon"), false).content.settings;
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].m_szCommand, "AT+A\r\n");
    EXPECT_EQ(settings[1].m_szName, "b");
    EXPECT_EQ(settings[1].m_nType, SETTING_TYPE_16);
    EXPECT_EQ(settings[1].m_szDescription, "");
    EXPECT_EQ(settings[1].m_szCommand, "\r\n");
}

// The page remembers and exports the name of the module's answers as they
// came; the rule alone decides whether a file of that name is opened.
TEST(ConstructFileName, BuiltFromTheAnswersAsTheyCame)
{
    struct Case {
        const char* product;
        const char* version;
        const char* name;
        bool opened;
    };
    // A leading space in the product or a 'v' in the version is kept and allowed. ERROR, an empty
    // version, a path part or a line break makes the name refused.
    const Case cases[] = {
        {"QM41", "1.2.3", "QM41_1.2.3.dvcon", true},
        {"My_Module", "1.0", "My_Module_1.0.dvcon", true},
        {" QR62", "v2.10", " QR62_v2.10.dvcon", true},
        {"ERROR", "1.2.3", "ERROR_1.2.3.dvcon", false},
        {"QM41", "", "QM41_.dvcon", false},
        {"../QM41", "1.2.3", "../QM41_1.2.3.dvcon", false},
        {"QM41", "1.2\n", "QM41_1.2\n.dvcon", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildConstructFileName(c.product, c.version), c.name);
        EXPECT_EQ(IsSafeConstructFileName(c.name), c.opened) << c.name;
    }
}

// A name the rule lets be opened never comes from a part that is unfit
// alone, however the parts meet ("1.2." and ".dvcon" give "..").
TEST(ConstructFileName, TheRuleRefusesEveryNameWithAnUnfitPart)
{
    // A part is unfit when empty, equal to ERROR, holding '/', '\\' or byte 0x7F, or holding "..".
    // The loop requires every accepted name to come from two fit parts.
    const auto fit = [](std::string_view part) {
        return !part.empty() && part != "ERROR" && part.find_first_of("/\\\x7f") == std::string_view::npos &&
               part.find("..") == std::string_view::npos;
    };
    const char* parts[] = {"QM41", "1.2.3", ".", "_", "..", "a.", ".a", "a_", "_a", "ERROR", "ERROR_", "_ERROR",
                           "a b", "x\x7f", "\xc3\xa9", "E", "RROR", "dvcon", ".dvcon", "a.dvcon", "", "a/b"};
    for (const char* product : parts) {
        for (const char* version : parts) {
            const std::string name = BuildConstructFileName(product, version);
            // The name is always product, '_', version and ".dvcon", with nothing changed or
            // removed.
            EXPECT_EQ(name, std::string(product) + "_" + version + ".dvcon");
            if (IsSafeConstructFileName(name)) {
                EXPECT_TRUE(fit(product) && fit(version)) << product << " + " << version;
            }
        }
    }
}

TEST(ConstructFileName, BuiltNamesThatMayBeOpened)
{
    // "notes.txt" shows that neither a '_' nor the .dvcon ending is needed. The refused names add
    // a lone "." or "..", a colon, a carriage return and ".dvcon" without a stem.
    for (const char* name : {"QM41_1.2.3.dvcon", "My_Module_1.0.dvcon", "notes.txt", "QM41_1.2.3.DVCON"})
        EXPECT_TRUE(IsSafeConstructFileName(name)) << name;
    for (const char* name : {"", ".", "..", "_1.2.3.dvcon", "QM41_.dvcon", "ERROR_1.2.3.dvcon", "QM41_ERROR.dvcon",
                             "ERROR_ERROR.dvcon", "../QM41_1.0.dvcon", "a/b_1.dvcon", "a\\b_1.dvcon",
                             "QM41_1.2\r.dvcon", "QM:41_1.0.dvcon", ".dvcon"})
        EXPECT_FALSE(IsSafeConstructFileName(name)) << name;
}

TEST(ConstructFilePath, ExactNameFirstThenAnyLetterCase)
{
    TempFolder folder;
    folder.Write("QM41_1.2.3.dvcon", kOneRecord);
    folder.Write("qm41_1.2.3.DVCON", kOneRecord);
    EXPECT_EQ(ResolveConstructFilePath(folder.Folder(), "QM41_1.2.3.dvcon"), folder.PathOf("QM41_1.2.3.dvcon"));
    // An exact match is taken even though a variant differing only in case exists.
    EXPECT_EQ(ResolveConstructFilePath(folder.Folder(), "qm41_1.2.3.DVCON"), folder.PathOf("qm41_1.2.3.DVCON"));
    // Two variants and no exact match: byte order decides.
    EXPECT_EQ(ResolveConstructFilePath(folder.Folder(), "Qm41_1.2.3.dvcon"), folder.PathOf("QM41_1.2.3.dvcon"));
    // No entry equal to the name ignoring case gives no path.
    EXPECT_FALSE(ResolveConstructFilePath(folder.Folder(), "QM41_1.2.4.dvcon"));
}

TEST(ConstructFilePath, FoldersAndUnsafeNamesAreNotTaken)
{
    TempFolder folder;
    folder.MakeFolder("app");
    folder.MakeFolder("app/QM41_1.2.3.dvcon");
    folder.Write("app/qm41_1.2.3.dvcon", kOneRecord);
    folder.Write("QM41_1.0.dvcon", kOneRecord);
    const std::string app = folder.Folder() + "app/";

    // app/QM41_1.2.3.dvcon is a folder, so it is passed over for the regular file that differs
    // only in case.
    EXPECT_EQ(ResolveConstructFilePath(app, "QM41_1.2.3.dvcon"), folder.PathOf("app/qm41_1.2.3.dvcon"));
    // A name that leads out of the folder is refused even though that file exists one level up.
    EXPECT_FALSE(ResolveConstructFilePath(app, "../QM41_1.0.dvcon"));
    EXPECT_FALSE(ResolveConstructFilePath(folder.Folder() + "absent/", "QM41_1.0.dvcon"));
}

// The page's lookup: named file, the offer, the retry, the finder's choice.
class ConstructFileLoad : public ::testing::Test {
protected:
    // A request for the temporary folder, with product QM41 unless another is given. The last
    // field is false throughout these tests.
    ConstructFileRequest Request(std::string name, std::string product = "QM41") const
    {
        return ConstructFileRequest{folder.Folder(), std::move(name), std::move(product), false};
    }
    // The callback counts each call, runs fetch when given, and returns answer. Tests read offers
    // to see whether the offer was made.
    std::function<bool()> Offer(bool answer, std::function<void()> fetch = {})
    {
        return [this, answer, fetch] {
            ++offers;
            if (fetch)
                fetch();
            return answer;
        };
    }

    TempFolder folder;
    int offers = 0;
};

TEST_F(ConstructFileLoad, TheNamedFileInAnyLetterCaseWithoutOffer)
{
    folder.Write("qm41_1.2.3.DVCON", kOneRecord);
    folder.Write("QM41_v9.0.dvcon", kOneRecord);
    // The case-insensitive match finds the named file, so the offer is never called and QM41_v9.0
    // plays no part.
    const auto result = LoadConstructFile(Request("QM41_1.2.3.dvcon"), Offer(false));
    EXPECT_EQ(result.status, ConstructFileStatus::Read);
    EXPECT_EQ(result.path, folder.PathOf("qm41_1.2.3.DVCON"));
    EXPECT_FALSE(result.fromFallback);
    EXPECT_EQ(offers, 0);
}

TEST_F(ConstructFileLoad, AFetchedFileIsTriedAgain)
{
    folder.Write("QM41_v9.0.dvcon", kOneRecord);
    // The offer writes the named file before saying yes, so the second lookup reads it instead of
    // falling back.
    const auto result = LoadConstructFile(Request("QM41_1.2.3.dvcon"), Offer(true, [this] {
                                              folder.Write("QM41_1.2.3.dvcon", "[N/n]16;<d>;= AT+N;");
                                          }));
    EXPECT_EQ(result.path, folder.PathOf("QM41_1.2.3.dvcon"));
    EXPECT_FALSE(result.fromFallback);
    ASSERT_EQ(result.content.settings.size(), 1u);
    EXPECT_EQ(result.content.settings[0].m_szName, "n");
    EXPECT_EQ(offers, 1);
}

TEST_F(ConstructFileLoad, DeclinedOrFruitlessOfferFallsBackOnTheLocalProduct)
{
    folder.Write("QM41_v1.0.dvcon", kOneRecord);
    folder.Write("QR62_v3.0.dvcon", kOneRecord);
    for (const bool answer : {false, true}) {
        offers = 0;
        // A remote module's file is asked for; the fallback still prefers
        // the local module's product.
        const auto result = LoadConstructFile(Request("QR62_2.0.dvcon"), Offer(answer));
        EXPECT_EQ(result.status, ConstructFileStatus::Read);
        // QM41_v1.0 beats the higher QR62_v3.0 because the request's product QM41 is the prefix.
        EXPECT_EQ(result.path, folder.PathOf("QM41_v1.0.dvcon"));
        EXPECT_TRUE(result.fromFallback);
        EXPECT_EQ(offers, 1);
    }
    // A null offer still leads to the fallback.
    EXPECT_TRUE(LoadConstructFile(Request("QR62_2.0.dvcon"), nullptr).fromFallback);
}

TEST_F(ConstructFileLoad, NothingToReadIsMissing)
{
    folder.Write("QM41.dvcon", kOneRecord);  // prefixed, but no number
    folder.Write("QR62_v3.0.dvcon", kOneRecord);
    // The numberless QM41.dvcon wins the fallback and yields no path, so QR62_v3.0 is not used and
    // the status is Missing.
    const auto result = LoadConstructFile(Request("QM41_1.2.3.dvcon"), Offer(false));
    EXPECT_EQ(result.status, ConstructFileStatus::Missing);
    EXPECT_EQ(result.path, "");
    EXPECT_TRUE(result.content.settings.empty());
    EXPECT_EQ(offers, 1);
}

// A module answering "ERROR" (or anything path-like) must not pick the file.
TEST_F(ConstructFileLoad, AnUnsafeNameCountsAsMissing)
{
    folder.Write("QM41_ERROR.dvcon", "[E/e]16;<d>;= AT+E;");
    folder.Write("QM41_v1.0.dvcon", kOneRecord);
    folder.MakeFolder("sub");
    folder.Write("sub/QM41_1.2.3.dvcon", "[E/e]16;<d>;= AT+E;");
    // Each name counts as missing, so neither the ERROR file nor the one in sub is read, and the
    // fallback picks QM41_v1.0.
    for (const char* name : {"QM41_ERROR.dvcon", "sub/QM41_1.2.3.dvcon", "../QM41_v1.0.dvcon"}) {
        const auto result = LoadConstructFile(Request(name), Offer(false));
        EXPECT_EQ(result.path, folder.PathOf("QM41_v1.0.dvcon")) << name;
        EXPECT_TRUE(result.fromFallback) << name;
    }
}

}  // namespace
