/*
 * Pins down what ParseConstructText gives for the sample data file and for short texts that probe
 * its rules. Whole record lists are compared, so every field is checked at once. A record is a
 * bracketed "category/name" header followed by ';'-ended elements: a type marker, optional item
 * and value lists, a range, a description in angle brackets and a command. The command comes back
 * with "\r\n" appended. The second argument selects remote mode. Several cases fix how irregular
 * text is read, so any change to the parser's reading shows up here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConstructFileParser.h"

using nm::config::ParseConstructText;

// Readable failures: every field of a record.
void PrintTo(const CSettingEntry& e, std::ostream* os)
{
    *os << "{[" << e.m_szCategory << "/" << e.m_szName << "] type " << e.m_nType << " len " << e.m_nLength
        << " combo '" << e.m_szComboList << "' values '" << e.m_szValueList << "' range '" << e.m_szRangeMin
        << "'~'" << e.m_szRangeMax << "' desc '" << e.m_szDescription << "' cmd '" << e.m_szCommand << "'}";
}

namespace {

// Builds a record in the aggregate order of CSettingEntry's fields, so the argument order here
// must follow that struct.
CSettingEntry Rec(std::string category, std::string name, int type, int length, std::string combo,
                  std::string values, std::string min, std::string max, std::string description,
                  std::string command)
{
    return CSettingEntry{std::move(category), std::move(name), type,  length, std::move(combo),
                         std::move(values),   std::move(min),  std::move(max), std::move(description),
                         std::move(command)};
}

std::string ReadSample()
{
    // Binary mode hands the sample's line breaks to the parser unchanged.
    std::ifstream in(NM_CONSTRUCT_DATA "/QM41_1.2.3.dvcon", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The thirteen records the sample holds, in file order. The vector is built once and shared by the
// tests.
const std::vector<CSettingEntry>& SampleRecords()
{
    static const std::vector<CSettingEntry> records = {
        Rec("Network Settings", "Node Name", SETTING_TYPE_STRING, 20, "", "", "", "",
            "Name of the module in the network, at most 20 characters", "AT+NODENAME\r\n"),
        Rec("Network Settings", "Node Type", SETTING_TYPE_10, 0, "Coordinator:Router:End Device:Sleepy End Device",
            "1:2:3:4", "", "", "Role of the module in the network", "AT+NODETYPE\r\n"),
        Rec("Network Settings", "Channel", SETTING_TYPE_10, 2, "", "", "11", "26", "Radio channel of the network",
            "AT+CH\r\n"),
        Rec("Network Settings", "PAN ID", SETTING_TYPE_16, 4, "", "", "0000", "FFFE",
            "Identifier of the personal area network, in hexadecimal", "AT+PANID\r\n"),
        Rec("Network Settings", "Poll Interval", SETTING_TYPE_10, 5, "", "", "100", "60000",
            "Time in milliseconds between two polls of a sleepy end device", "AT+POLL\r\n"),
        Rec("Radio", "Transmit Power", SETTING_TYPE_10, 0, "-8 dBm:-4 dBm:0 dBm:+3 dBm", "-8:-4:0:3", "", "",
            "Output power of the radio", "AT+TXPWR\r\n"),
        Rec("Serial Port", "Baud Rate", SETTING_TYPE_10, 0, "1200:2400:4800:9600:19200:38400:57600:115200", "", "",
            "", "Baud rate of the serial port after the next reboot", "AT+BR\r\n"),
        Rec("Serial Port", "Flow Control", SETTING_TYPE_10, 0, "None:RTS/CTS", "0:1", "", "",
            "Flow control of the serial port", "AT+UF\r\n"),
        Rec("Security Settings", "Encryption", SETTING_TYPE_10, 0, "Off:On", "0:1", "", "",
            "Encryption of the network traffic", "AT+ENC\r\n"),
        Rec("Security Settings", "Network Key", SETTING_TYPE_16, 32, "", "", "", "",
            "Network key, 32 hexadecimal digits", "AT+NKEY\r\n"),
        Rec("Device Information", "Product Name", SETTING_TYPE_GET, 0, "", "", "", "", "Product name of the module",
            "AT+PRODUCTNAME\r\n"),
        Rec("Device Information", "Long Address", SETTING_TYPE_GET, 0, "", "", "", "", "EUI address of the module",
            "AT+LONGADDR\r\n"),
        Rec("Device Information", "Firmware Version", SETTING_TYPE_GET, 0, "", "", "", "",
            "Firmware version of the module", "AT+VERSION\r\n"),
    };
    return records;
}

TEST(ConstructSample, LocalModeKeepsEveryRecordInFileOrder)
{
    const auto content = ParseConstructText(ReadSample(), false);
    EXPECT_EQ(content.settings, SampleRecords());
    // Five runs of categories: Network Settings, Radio, Serial Port, Security Settings and Device
    // Information.
    EXPECT_EQ(content.nCategoryCount, 5);
}

TEST(ConstructSample, RemoteModeDropsSecuritySettingsButStillCountsTheCategory)
{
    std::vector<CSettingEntry> expected;
    // Remote mode is expected to remove exactly the two Security Settings records and keep the
    // rest in order.
    for (const auto& record : SampleRecords())
        if (record.m_szCategory != "Security Settings")
            expected.push_back(record);

    const auto content = ParseConstructText(ReadSample(), true);
    EXPECT_EQ(content.settings, expected);
    EXPECT_EQ(content.nCategoryCount, 5);
}

// Line breaks and notes between records carry no meaning.
TEST(ConstructSample, WhatStandsBetweenRecordsIsIgnored)
{
    const std::string sample = ReadSample();
    std::vector<std::string> records;
    // Cuts the sample at each '[' and drops whatever follows a record's last ';', leaving bare
    // records to rejoin with chosen separators. This works only if no '[' stands inside a record,
    // which the size check below confirms.
    for (size_t at = sample.find('['); at != std::string::npos;) {
        const size_t next = sample.find('[', at + 1);
        std::string record = sample.substr(at, next == std::string::npos ? std::string::npos : next - at);
        record.erase(record.find_last_of(';') + 1);
        records.push_back(record);
        at = next;
    }
    ASSERT_EQ(records.size(), SampleRecords().size());

    // The last separator holds a note with ';', '=' and '<' after the record's final ';'. It must
    // change nothing, just like the note before the first '['.
    for (const std::string separator : {"", "\n", "\r\n", "\r\n\r\nnote: next one; = x <y>\r\n"}) {
        std::string text = "leading note; = 1 <2>\n";
        for (const auto& record : records)
            text += record + separator;
        EXPECT_EQ(ParseConstructText(text, false).settings, SampleRecords()) << "separator '" << separator << "'";
    }
}

TEST(ConstructRecord, WorkedExampleStoresEveryField)
{
    // Traces one full record. "10" selects type 10 with length 0, and the lists keep their
    // colon-separated text. "Range = 11;= 13" gives minimum 11 and maximum 13. "= AT+EXAMPLE"
    // loses the '=' and the space after it before "\r\n" is appended.
    const auto content = ParseConstructText("[Radio/Channel]10;Combo_list = 11:12:13;Value_list = 0B:0C:0D;"
                                            "Range = 11;= 13;<Radio channel of the module>;= AT+EXAMPLE;",
                                            false);
    const std::vector<CSettingEntry> expected = {Rec("Radio", "Channel", 10, 0, "11:12:13", "0B:0C:0D", "11", "13",
                                                     "Radio channel of the module", "AT+EXAMPLE\r\n")};
    EXPECT_EQ(content.settings, expected);
    // One category run for the single record.
    EXPECT_EQ(content.nCategoryCount, 1);
}

struct ParseCase {
    const char* what;
    const char* text;
    std::vector<CSettingEntry> records;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ConstructRecordRules : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConstructRecordRules, StoreWhatTheRulesGive)
{
    // Only local mode and the settings are compared; category counts have their own tests.
    EXPECT_EQ(ParseConstructText(GetParam().text, false).settings, GetParam().records) << GetParam().what;
}

// The expected values trace the rules. "String(16)" holds "16" and "String(100)" holds "10", so
// the marker tested first wins, and the number in parentheses is still the length. "Hex" matches
// no marker and gives type 0. A value starts two characters after '=', so "=AT+A" gives "T+A" and
// "Range=15" gives "5". An element without '=' loses one character, so "<d>" read as a command
// gives "d>". A record cut short keeps the fields it reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstructRecordRules,
    ::testing::Values(
        ParseCase{"markers are tested in the order 10, 16, String, Get",
                  "[A/a]String(16);<d>;= AT+A;[A/b]String(100);<d>;= AT+B;[A/c]String;<d>;= AT+C;"
                  "[A/d]Get;<d>;= AT+D;[A/e]Hex;<d>;= AT+E;",
                  {Rec("A", "a", 16, 16, "", "", "", "", "d", "AT+A\r\n"),
                   Rec("A", "b", 10, 100, "", "", "", "", "d", "AT+B\r\n"),
                   Rec("A", "c", 29, 0, "", "", "", "", "d", "AT+C\r\n"),
                   Rec("A", "d", 39, 0, "", "", "", "", "d", "AT+D\r\n"),
                   Rec("A", "e", 0, 0, "", "", "", "", "d", "AT+E\r\n")}},
        ParseCase{"a length in the type turns a following item list into the description",
                  "[A/a]10(4);Combo_list = x:y;<d>;= AT+A;",
                  {Rec("A", "a", 10, 4, "", "", "", "", "", "d>\r\n")}},
        ParseCase{"the length is read up to the first ')' and needs one",
                  "[A/a]16( 7x);<d>;= AT+A;[A/b]16(7;<d>;= AT+B;[A/c]16)(7);<d>;= AT+C;",
                  {Rec("A", "a", 16, 7, "", "", "", "", "d", "AT+A\r\n"),
                   Rec("A", "b", 16, 0, "", "", "", "", "d", "AT+B\r\n"),
                   Rec("A", "c", 16, 0, "", "", "", "", "d", "AT+C\r\n")}},
        ParseCase{"a value list without an item list is no list", "[A/a]10;Value_list = 0:1;<d>;= AT+A;",
                  {Rec("A", "a", 10, 0, "", "", "", "", "", "d>\r\n")}},
        ParseCase{"an item list without a value list", "[A/a]10;Combo_list = Off:On;Range = 0;= 1;<d>;= AT+A;",
                  {Rec("A", "a", 10, 0, "Off:On", "", "0", "1", "d", "AT+A\r\n")}},
        ParseCase{"item lists belong to type 10 only", "[A/a]16;Combo_list = Off:On;<d>;= AT+A;",
                  {Rec("A", "a", 16, 0, "", "", "", "", "", "d>\r\n")}},
        ParseCase{"the character after '=' is always skipped",
                  "[A/a]10;Combo_list =Off:On;Value_list=0:1;Range=15;=26;<d>;=AT+A;",
                  {Rec("A", "a", 10, 0, "ff:On", ":1", "5", "6", "d", "T+A\r\n")}},
        ParseCase{"nothing after the skipped character gives an empty value", "[A/a]16;Range =5;= 9;<d>;= AT+A;",
                  {Rec("A", "a", 16, 0, "", "", "", "9", "d", "AT+A\r\n")}},
        ParseCase{"an element without '=' loses its first character", "[A/a]16;Range 1;x9;<d>;AT+A;",
                  {Rec("A", "a", 16, 0, "", "", "ange 1", "9", "d", "T+A\r\n")}},
        ParseCase{"'Range' in a description swallows the next record",
                  "[A/a]16;<Range of x>;= AT+A;\r\n[A/b]16;<e>;= AT+B;",
                  {Rec("A", "a", 16, 0, "", "", "Range of x>", "AT+A", "", "e>\r\n")}},
        ParseCase{"a description needs its '>' but not its '<'", "[A/a]16;<open;= AT+A;[A/b]16;plain>rest;= AT+B;",
                  {Rec("A", "a", 16, 0, "", "", "", "", "", "AT+A\r\n"),
                   Rec("A", "b", 16, 0, "", "", "", "", "plain", "AT+B\r\n")}},
        ParseCase{"a command without its ';' is empty", "[A/a]16;<d>;= AT+A",
                  {Rec("A", "a", 16, 0, "", "", "", "", "d", "\r\n")}},
        ParseCase{"a header without '/' takes its category up to a later record's '/'",
                  "[AB]16;<d>;= AT+A;[X/b]16;<e>;= AT+B;",
                  {Rec("AB]16;<d>;= AT+A;[X", "b", 16, 0, "", "", "", "", "e", "AT+B\r\n")}},
        ParseCase{"a header with no '/' after it has an empty category", "[AB]16;<d>;= AT+A;",
                  {Rec("", "AB", 16, 0, "", "", "", "", "d", "AT+A\r\n")}},
        ParseCase{"a record cut short is read as far as it goes", "x[A/a]10;Combo_li",
                  {Rec("A", "a", 10, 0, "", "", "", "", "", "\r\n")}},
        ParseCase{"no '[' gives no record", "16;<d>;= AT+A;", {}}, ParseCase{"empty text", "", {}}));

TEST(ConstructCategories, CountsRunsOfRecordsReadIncludingSkippedOnes)
{
    // The six headers form five runs: A, B, A, Security Settings and security settings. Returning
    // to a category or changing only letter case starts a new run.
    const char* text = "[A/1]16;<d>;= X;[A/2]16;<d>;= X;[B/3]16;<d>;= X;[A/4]16;<d>;= X;"
                       "[Security Settings/5]16;<d>;= X;[security settings/6]16;<d>;= X;";
    const auto local = ParseConstructText(text, false);
    EXPECT_EQ(local.settings.size(), 6u);
    EXPECT_EQ(local.nCategoryCount, 5);

    // The match is exact: other letter case is kept in remote mode.
    const auto remote = ParseConstructText(text, true);
    // Only the exact "Security Settings" record goes, so five records remain and the fifth is the
    // lower-case one. The count is the same as in local mode.
    ASSERT_EQ(remote.settings.size(), 5u);
    EXPECT_EQ(remote.settings[4].m_szCategory, "security settings");
    EXPECT_EQ(remote.nCategoryCount, 5);
}

TEST(ConstructCategories, AnEmptyFirstCategoryIsNoChange)
{
    // A header without '/' gives an empty category, and a first empty category is not counted as a
    // run.
    EXPECT_EQ(ParseConstructText("[a]16;<d>;= X;", false).nCategoryCount, 0);
}

TEST(ConstructTable, RecordsBeyondTheTableAreReadButNotKept)
{
    std::string text;
    // Each record has its own category, so every record read adds one to the count, including
    // those past the table.
    for (int i = 0; i < MAX_SETTINGS + 5; ++i)
        text += "[C" + std::to_string(i) + "/S" + std::to_string(i) + "]16;<d>;= AT+S" + std::to_string(i) + ";";
    const auto content = ParseConstructText(text, false);
    ASSERT_EQ(content.settings.size(), static_cast<size_t>(MAX_SETTINGS));
    // The last kept name is S999 only when MAX_SETTINGS is 1000. Records after it are parsed and
    // counted but not stored.
    EXPECT_EQ(content.settings.back().m_szName, "S999");
    EXPECT_EQ(content.nCategoryCount, MAX_SETTINGS + 5);
}

TEST(ConstructTable, LongTextsAreKeptWhole)
{
    // A 3000-character description and a 303-character command must come back unshortened, with
    // only "\r\n" added to the command.
    const std::string command = "AT+" + std::string(300, 'X');
    const std::string description(3000, 'd');
    const auto content = ParseConstructText("[A/a]16;<" + description + ">;= " + command + ";", false);
    ASSERT_EQ(content.settings.size(), 1u);
    EXPECT_EQ(content.settings[0].m_szDescription, description);
    EXPECT_EQ(content.settings[0].m_szCommand, command + "\r\n");
}

}  // namespace
