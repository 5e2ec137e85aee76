// Private-profile files: lookups by section and key without regard to case, writes that change
// one line and keep the rest (comments, unknown keys, CR LF), section removal, the API's integer
// reading, refused names and values, the size cap, and a file written here read back by python3's
// configparser with its sections and keys exactly as named.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/profile/profile.h"

namespace {

// The fixture for the text tests: one section name twice in different case, spaces around one '=',
// a second '=' inside a value, brackets in key names, and a comment before a blank line at a
// section's end. Several tests compare whole texts built from it, so an edit here also changes
// their expected strings.
const std::string kText = "; settings\r\n"
                          "[Player]\r\n"
                          "Layout = 4\r\n"
                          "ip_port=127.0.0.1:9012\r\n"
                          "\r\n"
                          "[Saved Urls]\r\n"
                          "Count=2\r\n"
                          "Url[0]=rtsp://h/a?x=1\r\n"
                          "Url[1]=C:\\clips\\a b.mp4\r\n"
                          "; kept\r\n"
                          "\r\n"
                          "[player]\r\n"
                          "Layout=9\r\n";

TEST(ProfileText, Find)
{
    // The failing rows pin the limits of a match. Layout exists under Player but not under Saved
    // Urls, so the search must stop at the section's end, and "Saved" must not match as a prefix
    // of "Saved Urls".
    struct Case {
        const char *section, *key;
        bool found;
        const char *value;
    } cases[] = {
        {"Player", "Layout", true, "4"},
        {"PLAYER", "layout", true, "4"}, // any case; the first section of the name wins
        {" Player ", "IP_PORT", true, "127.0.0.1:9012"},
        {"Saved Urls", "Url[0]", true, "rtsp://h/a?x=1"}, // '=' after the first stays in the value
        {"saved urls", "url[1]", true, "C:\\clips\\a b.mp4"},
        {"Saved Urls", "Layout", false, ""},
        {"Saved", "Count", false, ""},
        {"Saved Urls", "; kept", false, ""},
    };
    for (const Case &c : cases) {
        std::string value;
        EXPECT_EQ(profile::Find(kText, c.section, c.key, value), c.found) << c.section << "/" << c.key;
        // The value is compared only on a hit, so the rows that fail say nothing about what Find
        // leaves in it.
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.section << "/" << c.key;
        }
    }
}

TEST(ProfileText, SetChangesOneLineAndKeepsTheRest)
{
    std::string t = kText;
    ASSERT_TRUE(profile::Set(t, "player", "LAYOUT", "6"));
    // The ten characters of "Layout = 4" become "LAYOUT=6": the line takes the caller's spelling
    // and loses the spaces around '='. Layout=9 under the later [player] must survive, since the
    // first section of the name is the one changed.
    EXPECT_EQ(t, std::string(kText).replace(kText.find("Layout = 4"), 10, "LAYOUT=6"));

    t = kText;
    ASSERT_TRUE(profile::Set(t, "Saved Urls", "Url[2]", "lan://10.0.0.2/cam"));
    // Added after the section's last line (its comment), before the blank line.
    EXPECT_NE(t.find("; kept\r\nUrl[2]=lan://10.0.0.2/cam\r\n\r\n[player]"), std::string::npos) << t;

    // A section that is not there yet goes at the end of the text, header first. The '#' in the
    // value is stored as it is and starts no comment.
    t = kText;
    ASSERT_TRUE(profile::Set(t, "Encrypt", "DeviceID", "Dev#7"));
    EXPECT_EQ(t, kText + "[Encrypt]\r\nDeviceID=Dev#7\r\n");

    // An empty text has no line ends to copy, and CR LF is used. The second call must find the
    // section made by the first, and an empty value still gives a line, "Other=".
    std::string fresh;
    ASSERT_TRUE(profile::Set(fresh, "Exe", "AutoStart", "1"));
    ASSERT_TRUE(profile::Set(fresh, "Exe", "Other", ""));
    EXPECT_EQ(fresh, "[Exe]\r\nAutoStart=1\r\nOther=\r\n");

    // A text with bare LF keeps LF. Its last line has no line end, so one must be added first, or
    // the new key would run on as "k=1j=2".
    std::string unix = "[a]\nk=1";
    ASSERT_TRUE(profile::Set(unix, "a", "j", "2"));
    EXPECT_EQ(unix, "[a]\nk=1\nj=2\n");
}

TEST(ProfileText, RefusedNamesAndValuesLeaveTheText)
{
    // Each row would change the structure when read back: a line break in a value starts a new
    // line or section, '=' ends a key early, ']' ends a header early, and a leading '[' or ';'
    // turns a key into a header or a comment. Brackets later in a key are fine, as Url[2] above
    // shows.
    const char *bad[][3] = {
        {"Player", "Layout", "4\r\n[Exe]\r\nAutoStart=1"}, {"Player", "Layout", "4\nx=1"},
        {"Player", "a=b", "1"},  {"Play]er", "k", "1"}, {"Player", "", "1"}, {"", "k", "1"},
        {"Player", "[x", "1"},   {"Player", "k\n", "1"}, {"Player", ";k", "1"},
    };
    for (const auto &b : bad) {
        std::string t = kText;
        EXPECT_FALSE(profile::Set(t, b[0], b[1], b[2])) << b[0] << "/" << b[1];
        EXPECT_EQ(t, kText);
    }
}

TEST(ProfileText, RemoveSectionDropsEveryOneOfThatName)
{
    std::string t = kText;
    profile::RemoveSection(t, "PLAYER");
    // Both [Player] and [player] go, along with the blank line that ended the first. The comment
    // ahead of the first header belongs to no section and stays, while "; kept" stays because it
    // lies within Saved Urls.
    EXPECT_EQ(t, "; settings\r\n[Saved Urls]\r\nCount=2\r\nUrl[0]=rtsp://h/a?x=1\r\nUrl[1]=C:\\clips\\a b.mp4\r\n"
                 "; kept\r\n\r\n");
    profile::RemoveSection(t, "nothing");
    profile::RemoveSection(t, "saved urls");
    EXPECT_EQ(t, "; settings\r\n");
}

TEST(ProfileText, ToIntAsTheApiReads)
{
    // Reading takes leading blanks, one sign and then digits up to the first other character, so
    // "0x10" stops at the x and gives 0. Values out of range stop at the int limits instead of
    // wrapping.
    const std::pair<const char *, int> cases[] = {
        {"12", 12}, {"  -7", -7}, {"+3", 3}, {"42abc", 42}, {"abc", 0}, {"", 0}, {"0x10", 0},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"-2147483648", INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(profile::ToInt(c.first), c.second) << c.first;
}

// Gives each test its own directory and a path in it. The file itself is not created, so a test
// starts with it missing.
class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/profile_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        file_ = root_ + "/view_panel_demo.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string Read()
    {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string root_, file_;
};

TEST_F(ProfileFile, ReadsWithDefaultsAndTheBufferCut)
{
    EXPECT_EQ(profile::GetString(file_, "Player", "ip_port", "d"), "d");
    EXPECT_EQ(profile::GetInt(file_, "Player", "Layout", 4), 4);
    EXPECT_TRUE(profile::DeleteSection(file_, "Saved Urls")); // nothing to delete
    { std::ofstream(file_, std::ios::binary) << kText; }
    EXPECT_EQ(profile::GetInt(file_, "Player", "Layout", 1), 4);
    EXPECT_EQ(profile::GetInt(file_, "Player", "Missing", -3), -3);
    // The size counts the terminator, so a buffer of 6 returns five characters.
    EXPECT_EQ(profile::GetString(file_, "Saved Urls", "Url[0]", "", 6), "rtsp:");
    EXPECT_EQ(profile::GetString(file_, "Saved Urls", "Url[0]", ""), "rtsp://h/a?x=1");
    // Longer than the default buffer, to show that the cut happens on reading: the file holds all
    // 400 characters, and a larger buffer returns them.
    const std::string longValue(400, 'x');
    ASSERT_TRUE(profile::WriteString(file_, "Capturer", "OSDText", longValue));
    EXPECT_EQ(profile::GetString(file_, "Capturer", "OSDText", "").size(), profile::kDefaultBuffer - 1);
    EXPECT_EQ(profile::GetString(file_, "Capturer", "OSDText", "", 1000), longValue);
}

TEST_F(ProfileFile, AnOversizedFileReadsAsEmptyAndIsNotWritten)
{
    {
        std::ofstream out(file_, std::ios::binary);
        out << "[Player]\r\nLayout=9\r\n" << std::string(profile::kMaxFile, ';');
    }
    // The file says 9, so getting the default 4 shows that the content was not used.
    EXPECT_EQ(profile::GetInt(file_, "Player", "Layout", 4), 4);
    EXPECT_FALSE(profile::WriteString(file_, "Player", "Layout", "1"));
    EXPECT_FALSE(profile::DeleteSection(file_, "Player"));
    // The two lines before the padding are 10 bytes each, hence 20. An unchanged size shows that
    // the refused calls did not truncate the file.
    EXPECT_EQ(Read().size(), 20 + profile::kMaxFile);
}

// What this layer writes is the plain ini that other readers expect: python3's configparser
// finds "Saved Urls" and "Url[0]" as named and the values unquoted.
TEST_F(ProfileFile, ConfigparserReadsWhatIsWritten)
{
    ASSERT_TRUE(profile::WriteString(file_, "Player", "ip_port", "127.0.0.1:9012"));
    ASSERT_TRUE(profile::WriteString(file_, "Saved Urls", "Count", "1"));
    ASSERT_TRUE(profile::WriteString(file_, "Saved Urls", "Url[0]", "C:/clips/a b.mp4"));
    ASSERT_TRUE(profile::WriteString(file_, "Encrypt", "Password", ""));
    // Deleting Player and writing it again moves it behind Encrypt and drops ip_port, which gives
    // the section order and the final False in the expected output.
    ASSERT_TRUE(profile::DeleteSection(file_, "Player"));
    ASSERT_TRUE(profile::WriteString(file_, "Player", "Layout", "4"));
    // By default configparser expands '%' in values and lowercases keys. Both are turned off so
    // that the script sees the text as written.
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "print('|'.join([','.join(c.sections()),c['Saved Urls']['Url[0]'],c['Saved Urls']['Count'],"
        "repr(c['Encrypt']['Password']),c['Player']['Layout'],str(c.has_option('Player','ip_port'))]))\n";
    const std::string scriptFile = root_ + "/read.py";
    { std::ofstream(scriptFile) << script; }
    FILE *p = popen(("python3 '" + scriptFile + "' '" + file_ + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, p);
    // pclose gives the exit status of the command, so a missing python3 or an exception in the
    // script fails here, before the output is compared.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(std::string(buf, n), "Saved Urls,Encrypt,Player|C:/clips/a b.mp4|1|''|4|False\n");
}

} // namespace
