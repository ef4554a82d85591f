/*
 * Checks how a construct file is picked from a folder. ConstructFileVersion turns a name into a
 * comparable number, IsConstructFileCandidate accepts a name by its ending, and FindConstructFile
 * lists a folder and picks one candidate. Each folder case builds a fresh temporary folder from
 * plain names, so only the listed entries can affect the choice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "config/ConstructFileFinder.h"

using nm::config::ConstructFileVersion;
using nm::config::FindConstructFile;
using nm::config::IsConstructFileCandidate;

namespace {

// One name and the number ConstructFileVersion must give for it. The cases expect the digits
// before the next '.' times 1000000, plus the decimal read after that '.'. So "ABC_v1.2.3" gives 1
// × 1000000 + 2.3 = 1000002.3, and "ABC_v.5" gives 0 + 5.
struct VersionCase {
    const char* name;
    double number;
};

class ConstructFileVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ConstructFileVersionTest, ReadsTheNumberFromTheName)
{
    EXPECT_DOUBLE_EQ(ConstructFileVersion(GetParam().name), GetParam().number) << GetParam().name;
}

// "1.inf" and "1.0x1F" expect only the whole part, so neither text after the '.' adds anything.
// "12a" before the ending gives 0 for the whole name.
INSTANTIATE_TEST_SUITE_P(
    Names, ConstructFileVersionTest,
    ::testing::Values(VersionCase{"ABC_v1.2.3.dvcon", 1000002.3}, VersionCase{"ABC_v2.10.txt", 2000010},
                      VersionCase{"ABC_v1.02.dvcon", 1000002}, VersionCase{"ABC_v1.2.dvcon", 1000002},
                      VersionCase{"ABC_v3.dvcon", 3000000},  // the ending's '.' is the first '.'
                      VersionCase{"ABC_v12a.dvcon", 0}, VersionCase{"1.5.txt", 1000005},
                      VersionCase{"ABC_1.5.txt", 0},     // no 'v': the scan starts at 'A'
                      VersionCase{"ABC_V1.5.txt", 0},    // only a lower-case 'v' counts
                      VersionCase{"Dev_v1.0.dvcon", 0},  // the 'v' of the product is found first
                      VersionCase{"Dev1.5.dvcon", 1000005}, VersionCase{"ABC_v.5.dvcon", 5},
                      VersionCase{"ABC_v1.2e1.dvcon", 1000020},  // a C-library decimal takes an exponent
                      VersionCase{"ABC_v1.inf.dvcon", 1000000}, VersionCase{"ABC_v1.0x1F.dvcon", 1000000},
                      VersionCase{"ABC_v1.5.TXT", 1000005}, VersionCase{"QM41_v1.2.3.dvcon", 1000002.3}));

TEST(ConstructFileCandidate, EndingsInAnyLetterCase)
{
    // The ending alone decides. ".txt" with nothing before it passes, while a longer or shorter
    // ending, a missing '.' or a further suffix fails.
    for (const char* name : {"a.txt", "a.TXT", "a.Txt", "a.dvcon", "a.DVCON", "a.dvCon", ".txt"})
        EXPECT_TRUE(IsConstructFileCandidate(name)) << name;
    for (const char* name : {"a.text", "a.dvc", "atxt", "a.txt.bak", "dvcon", ""})
        EXPECT_FALSE(IsConstructFileCandidate(name)) << name;
}

struct ChoiceCase {
    const char* what;
    const char* product;
    std::vector<const char*> entries;  // a name ending in '/' is a folder
    const char* chosen;                // "" for none
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

class ConstructFileChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ConstructFileChoice, PicksTheBestFileOfTheFolder)
{
    const auto& c = GetParam();
    nm::test::TempFolder folder;
    for (std::string entry : c.entries) {
        // A trailing '/' makes a folder, named without that '/'. Every file gets the same
        // one-record text, so only the names steer the choice.
        if (entry.ends_with('/'))
            folder.MakeFolder(entry.substr(0, entry.size() - 1));
        else
            folder.Write(entry, "[A/a]16;<d>;= AT+A;");
    }
    const auto chosen = FindConstructFile(folder.Folder(), c.product);
    // An empty expected name means the finder must give no path at all.
    if (*c.chosen == '\0') {
        EXPECT_FALSE(chosen) << c.what << ": " << chosen.value_or("");
    } else {
        ASSERT_TRUE(chosen) << c.what;
        EXPECT_EQ(*chosen, folder.Folder() + c.chosen) << c.what;
    }
}

// In the tie case both names read as 1000002. Ignoring case, "abc_v1.02.txt" sorts before
// "abc_v1.2.dvcon" because '0' < '2'. In the next case the names match ignoring case, and 'A'
// sorts before 'a' in byte order.
INSTANTIATE_TEST_SUITE_P(
    Folders, ConstructFileChoice,
    ::testing::Values(
        ChoiceCase{"highest of the product", "ABC", {"ABC_v1.0.dvcon", "ABC_v1.2.dvcon", "XYZ_v9.0.dvcon"},
                   "ABC_v1.2.dvcon"},
        ChoiceCase{"highest of all when none has the prefix", "ABC", {"XYZ_v2.0.dvcon", "XYZ_v9.0.dvcon"},
                   "XYZ_v9.0.dvcon"},
        ChoiceCase{"a prefixed file without number wins and gives none", "ABC", {"XYZ_v9.0.dvcon", "ABC.dvcon"}, ""},
        ChoiceCase{"prefix in any letter case", "abc", {"ABC_v1.0.dvcon", "XYZ_v9.0.dvcon"}, "ABC_v1.0.dvcon"},
        ChoiceCase{"an empty product prefixes every name", "", {"ABC_v1.0.dvcon", "XYZ_v9.0.txt"}, "XYZ_v9.0.txt"},
        ChoiceCase{"endings in any case; .text is none", "ABC", {"ABC_v1.0.TXT", "ABC_v2.0.text"}, "ABC_v1.0.TXT"},
        ChoiceCase{"equal numbers: first in case-insensitive order", "ABC", {"abc_v1.2.dvcon", "ABC_v1.02.txt"},
                   "ABC_v1.02.txt"},
        ChoiceCase{"names equal ignoring case: byte order decides", "ABC", {"abc_v1.0.dvcon", "ABC_v1.0.dvcon"},
                   "ABC_v1.0.dvcon"},
        ChoiceCase{"folders are no candidates", "ABC", {"ABC_v9.0.dvcon/", "ABC_v1.0.dvcon"}, "ABC_v1.0.dvcon"},
        ChoiceCase{"no candidate", "ABC", {"readme.md", "ABC_v1.0.dvcon.bak"}, ""},
        ChoiceCase{"names in the built form carry no number", "QM41", {"QM41_1.2.3.dvcon"}, ""}));

// A folder that cannot be listed gives no choice rather than an error.
TEST(ConstructFileChoice, AFolderThatCannotBeListedGivesNone)
{
    nm::test::TempFolder folder;
    EXPECT_FALSE(FindConstructFile(folder.Folder() + "absent/", "ABC"));
}

}  // namespace
