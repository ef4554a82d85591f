#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"
#include "platform/IniFile.h"

using nm::platform::IniFile;

namespace {

TEST(IniFile, ReadsValuesAsTheProfileFunctionsDo)
{
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const std::string longValue(300, 'v');
    const std::string longText = "[A]\r\nk=" + longValue + "\r\n";
    const Case cases[] = {
        {"[Firmware]\r\nVersion=QM41_1.2.3.dvcon\r\nNum_of_saves=2\r\n", "Firmware", "Num_of_saves", "2"},
        // Names ignore ASCII letter case; blanks around names and values do not count.
        {"[FIRMWARE]\r\nVERSION=x\r\n", "firmware", "version", "x"},
        {"  [ Firmware ]  \r\n  Version  =   x y  \t\r\n", " Firmware", "Version ", "x y"},
        {"[A]\r\nmy key = v\r\n", "A", "my key", "v"},
        // Everything after the first "=" is the value.
        {"[0]\r\nCommand=AT+NODENAME=a=b\r\n", "0", "Command", "AT+NODENAME=a=b"},
        {"[A]\r\nk=\r\n", "A", "k", ""},
        // One pair of matching quotes is dropped, and only that.
        {"[A]\r\nk=\"  a b  \"\r\n", "A", "k", "  a b  "},
        {"[A]\r\nk='q'\r\n", "A", "k", "q"},
        {"[A]\r\nk=\"\"x\"\"\r\n", "A", "k", "\"x\""},
        {"[A]\r\nk=\"a'\r\n", "A", "k", "\"a'"},
        {"[A]\r\nk=\"\r\n", "A", "k", "\""},
        {"[A]\r\nk=a \"b\"\r\n", "A", "k", "a \"b\""},
        // LF, CR and mixed line ends.
        {"[A]\nk=1\n[B]\nk=2\n", "B", "k", "2"},
        {"[A]\rk=1\r[B]\rk=2", "B", "k", "2"},
        {"[A]\r\nk=1\n[B]\rk=2\r\n", "B", "k", "2"},
        // The first of duplicate sections and keys wins.
        {"[A]\nk=1\nk=2\n[a]\nk=3\n", "A", "k", "1"},
        {"[A]\nj=1\n[A]\nk=2\n", "A", "k", std::nullopt},
        // A key belongs to the section above it only.
        {"[A]\nk=1\n[B]\nj=2\n", "B", "k", std::nullopt},
        {"k=1\n[A]\n", "A", "k", std::nullopt},
        {"[A]\nk\n", "A", "k", std::nullopt},
        {"[A]\n;k=1\n", "A", ";k", std::nullopt},
        {"[A] ; note\nk=1\n", "A", "k", "1"},
        {"[A\nk=1\n", "A", "k", std::nullopt},
        {"", "A", "k", std::nullopt},
        // An empty line after a value that ended in CR LF is just a blank line.
        {"[0]\r\nName=a/b\r\nCommand=AT+X=1\r\n\r\n[1]\r\nCommand=AT+Y=2\r\n\r\n", "1", "Command", "AT+Y=2"},
        {"\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "1"},
        // Values come whole, however long.
        {longText.c_str(), "A", "k", longValue},
    };
    for (const Case& c : cases) {
        const IniFile file(c.text);
        EXPECT_EQ(file.Find(c.section, c.key), c.value) << c.text;
        EXPECT_EQ(file.GetString(c.section, c.key, "dflt  "), c.value.value_or("dflt")) << c.text;
    }
}

TEST(IniFile, WritesInPlaceAndAppendsWithoutBlankLines)
{
    using Write = std::tuple<const char*, const char*, std::string>;
    struct Case {
        const char* before;
        std::vector<Write> writes;
        const char* after;
    };
    const Case cases[] = {
        {"", {{"Firmware", "Version", "x"}}, "[Firmware]\r\nVersion=x\r\n"},
        {"[A]\r\nk=1\r\n", {{"B", "j", "2"}}, "[A]\r\nk=1\r\n[B]\r\nj=2\r\n"},
        // A last line without its line end gets one before what follows.
        {"[A]\r\nk=1", {{"B", "j", "2"}}, "[A]\r\nk=1\r\n[B]\r\nj=2\r\n"},
        {"[A]", {{"a", "k", "1"}}, "[A]\r\nk=1\r\n"},
        // A new key goes after the last non-blank line of its section.
        {"[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n", {{"a", "m", "3"}}, "[A]\r\nk=1\r\nm=3\r\n\r\n[B]\r\nj=2\r\n"},
        {"[A]\n; note\n", {{"A", "k", "1"}}, "[A]\n; note\nk=1\r\n"},
        // An existing key is rewritten where it stands, in its own spelling;
        // the other lines keep their bytes.
        {"[A]\n  KEY = old \n; c\n", {{"a", "key", "new"}}, "[A]\nKEY=new\r\n; c\n"},
        {"[A]\nk=1\n[a]\nk=2\n", {{"a", "k", "3"}}, "[A]\nk=3\r\n[a]\nk=2\n"},
        // Names are written without surrounding blanks, values as given.
        {"", {{" S ", " k ", " v "}}, "[S]\r\nk= v \r\n"},
        // A value ending in CR LF leaves an empty line after its key.
        {"",
         {{"0", "Name", "a/b"}, {"0", "Command", "AT+X=1\r\n"}, {"1", "Name", "c/d"}, {"F", "V", "x"}, {"0", "Q", "y"}},
         "[0]\r\nName=a/b\r\nCommand=AT+X=1\r\nQ=y\r\n\r\n[1]\r\nName=c/d\r\n[F]\r\nV=x\r\n"},
        {"\xEF\xBB\xBF[A]\r\n", {{"A", "k", "1"}}, "\xEF\xBB\xBF[A]\r\nk=1\r\n"},
    };
    for (const Case& c : cases) {
        IniFile file(c.before);
        for (const auto& [section, key, value] : c.writes)
            file.WriteString(section, key, value);
        EXPECT_EQ(file.Text(), c.after) << c.before;
    }
}

TEST(IniFile, WrittenValueReadsBackWithoutItsLineEnd)
{
    IniFile file;
    file.WriteString("0", "Command", "AT+X=1\r\n");
    file.WriteString("0", "Name", "n");
    EXPECT_EQ(IniFile(file.Text()).Find("0", "Command"), "AT+X=1");
    EXPECT_EQ(IniFile(file.Text()).Find("0", "Name"), "n");
}

TEST(IniFile, SaveAndLoadReportWhatFails)
{
    nm::test::TempFolder folder;
    IniFile file;
    file.WriteString("A", "k", "1");
    std::string error;

    ASSERT_TRUE(file.Save(folder.PathOf("a.zgb"), error)) << error;
    EXPECT_EQ(folder.Read("a.zgb"), "[A]\r\nk=1\r\n");
    IniFile loaded;
    ASSERT_TRUE(loaded.Load(folder.PathOf("a.zgb"), error)) << error;
    EXPECT_EQ(loaded.Find("A", "k"), "1");

    EXPECT_FALSE(file.Save(folder.PathOf("missing/a.zgb"), error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(loaded.Load(folder.PathOf("missing.zgb"), error));
    EXPECT_EQ(error, "No such file or directory");
    folder.MakeFolder("dir");
    EXPECT_FALSE(loaded.Load(folder.PathOf("dir"), error));
    EXPECT_EQ(error, "Is a directory");
    // Nothing half-written is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
}

TEST(IniFile, SaveKeepsOnlyPermissionBitsAndNeverWritesThroughALink)
{
    nm::test::TempFolder folder;
    const std::string kept = folder.Write("kept.zgb", "old");
    ::chmod(kept.c_str(), 04750);
    const std::string target = folder.Write("target.zgb", "old");
    std::filesystem::create_symlink(target, folder.PathOf("link.zgb"));

    IniFile file;
    file.WriteString("A", "k", "1");
    std::string error;
    ASSERT_TRUE(file.Save(kept, error)) << error;
    ASSERT_TRUE(file.Save(folder.PathOf("link.zgb"), error)) << error;

    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "a configuration file is never set-user-ID";
    EXPECT_FALSE(std::filesystem::is_symlink(folder.PathOf("link.zgb")));
    EXPECT_EQ(folder.Read("link.zgb"), "[A]\r\nk=1\r\n");
    EXPECT_EQ(folder.Read("target.zgb"), "old");
}

}  // namespace
