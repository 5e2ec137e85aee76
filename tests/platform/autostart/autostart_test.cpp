// The start-at-login entry: program paths round trip through the desktop-entry quoting, hand
// written entries read as a desktop session reads them, and the file is written, replaced and
// removed under the test's own XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/autostart/autostart.h"

namespace {

// Checks the quoting of a program path and its parsing as plain text, then the same path through a
// real entry file. The fixture gives each test a fresh folder and names it in XDG_CONFIG_HOME;
// this has to happen before any call that locates the entry, since the location is derived from
// that variable.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/autostart_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string Text(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string root_;
};

TEST_F(AutostartTest, ProgramPathsRoundTrip)
{
    // Two layers of escaping add up. Quoting puts a backslash before a dollar sign, backtick,
    // quote or backslash, and the entry file's string rules then double each backslash: one in the
    // path ends up as four, and a dollar sign gets two in front. A percent sign is doubled because
    // a single one starts a field code, and that alone needs no quotes.
    const struct {
        const char *program;
        const char *exec;
    } cases[] = {
        {"/usr/bin/jurisline", "/usr/bin/jurisline"},
        {"/opt/Juris Line/bin/jurisline", "\"/opt/Juris Line/bin/jurisline\""},
        {"/opt/a\"b/$x`y", "\"/opt/a\\\\\"b/\\\\$x\\\\`y\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/run", "/opt/100%%/run"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(autostart::ExecValue(c.program), c.exec) << c.program;
        EXPECT_EQ(autostart::ParseProgram("[Desktop Entry]\nExec=" + autostart::ExecValue(c.program) + "\n"),
                  c.program);
        ASSERT_TRUE(autostart::Write("Jurisline", c.program));
        EXPECT_EQ(autostart::ReadProgram("Jurisline"), c.program);
    }
}

TEST_F(AutostartTest, EntriesAsASessionReadsThem)
{
    // Arguments after the program are dropped, blanks around the equals sign are accepted, and an
    // Exec key counts in the Desktop Entry group alone. An unclosed quote gives no program.
    const struct {
        const char *text;
        const char *program;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/other --tray %u\n", "/usr/bin/other"},
        {"[Desktop Action x]\nExec=/bin/a\n[Desktop Entry]\nExec = \"/b c/d\" -x\n", "/b c/d"},
        {"[Desktop Entry]\nExec=\"/unterminated\n", ""},
        {"[Other]\nExec=/bin/a\n", ""},
        {"Exec=/before/any/group\n", ""},
        {"[Desktop Entry]\nExecutable=/bin/a\n", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(autostart::ParseProgram(c.text), c.program) << c.text;
}

TEST_F(AutostartTest, WriteReplaceAndRemove)
{
    EXPECT_EQ(autostart::EntryPath("Jurisline"), root_ + "/autostart/Jurisline.desktop");
    EXPECT_EQ(autostart::ReadProgram("Jurisline"), "");
    EXPECT_TRUE(autostart::Remove("Jurisline")); // nothing to remove
    ASSERT_TRUE(autostart::Write("Jurisline", "/usr/bin/old"));
    ASSERT_TRUE(autostart::Write("Jurisline", "/usr/bin/jurisline"));
    EXPECT_EQ(Text(root_ + "/autostart/Jurisline.desktop"),
              "[Desktop Entry]\nType=Application\nName=Jurisline\nExec=/usr/bin/jurisline\n");
    EXPECT_NE(access((root_ + "/autostart/Jurisline.desktop.new").c_str(), F_OK), 0);
    EXPECT_TRUE(autostart::Remove("Jurisline"));
    EXPECT_EQ(autostart::ReadProgram("Jurisline"), "");

    // Without a usable config folder nothing is written.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    const char *home = std::getenv("HOME");
    // Copied because the pointer from getenv may not survive the unsetenv below.
    const std::string keptHome = home ? home : "";
    unsetenv("HOME");
    // The relative folder is not accepted, and with HOME unset there is nothing to fall back on.
    EXPECT_EQ(autostart::EntryPath("Jurisline"), "");
    EXPECT_FALSE(autostart::Write("Jurisline", "/usr/bin/jurisline"));
    if (!keptHome.empty())
        setenv("HOME", keptHome.c_str(), 1);
}

} // namespace
