// The demo's settings file: a new file holds the creation values (read back by python3's
// configparser: sections and keys as named, the session number and device id drawn, the password
// empty), missing keys read their defaults, the URL list is saved as its non-empty lines, the
// capture flags word follows the keys, and the OSD option list is accepted by a real ffmpeg with
// the text shown as it stands, quotes and all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/profile/profile.h"
#include "qvf/win32/view_panel_demo/demo_settings.h"

namespace {

std::string Shell(const std::string &command, int *rc = nullptr)
{
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return "<popen failed>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    if (rc)
        *rc = status;
    return out;
}

class DemoSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/demo_settings_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ini_.reset(new demo::CIniFile(root_));
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // section/key -> value of the whole file, as configparser reads it.
    std::map<std::string, std::string> Parsed()
    {
        const std::string script = root_ + "/read.py";
        std::ofstream(script) << "import configparser,sys\n"
                                 "c=configparser.ConfigParser(interpolation=None)\n"
                                 "c.optionxform=str\n"
                                 "c.read(sys.argv[1])\n"
                                 "for s in c.sections():\n"
                                 "  for k,v in c[s].items(): print(s+'/'+k+'='+v)\n";
        std::map<std::string, std::string> out;
        std::istringstream lines(Shell("python3 '" + script + "' '" + ini_->path() + "'"));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t eq = line.find('=');
            out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }

    std::string root_;
    std::unique_ptr<demo::CIniFile> ini_;
};

TEST_F(DemoSettings, ANewFileHoldsTheCreationValues)
{
    EXPECT_FALSE(ini_->exists());
    int draws = 0;
    ini_->WriteDefaultSettings([&draws](int n) { return n - 1 - draws++; });
    ASSERT_TRUE(ini_->exists());
    const auto f = Parsed();
    const std::map<std::string, std::string> expected = {
        {"Player/Layout", "4"}, {"Player/ip_port", "127.0.0.1:9012"}, {"Player/TranscodingScale", "0"},
        {"Capturer/SessionID", "9999"}, {"Saved Urls/Count", "0"}, {"Capturer/CaptureType", "tcp"},
        {"Capturer/EnableQos", "1"}, {"Capturer/EnableFaceDetection", "0"}, {"Capturer/CameraID", "0"},
        {"Capturer/MicID", "0"}, {"Capturer/Width", "1280"}, {"Capturer/Height", "720"}, {"Capturer/FPS", "15"},
        {"Capturer/AudioType", "OPUS"}, {"Capturer/AudioSample", "16000"}, {"Capturer/AudioChannel", "1"},
        {"Capturer/AudioRate", "32000"}, {"Capturer/AudioFec", "0"}, {"Publish/Enable", "1"},
        {"Publish/ServerIP", "127.0.0.1"}, {"Publish/ServerPort", "9012"}, {"Publish/NatServerIP", "127.0.0.1"},
        {"Publish/NatServerPort", "19010"}, {"Publish/Width", "640"}, {"Publish/Height", "480"},
        {"Publish/Bitrate", "1024"}, {"Publish/FPS", "25"}, {"Record/Enable", "0"}, {"Record/Width", "640"},
        {"Record/Height", "480"}, {"Record/Bitrate", "1024"}, {"Record/Path", ""}, {"Encrypt/Password", ""},
        {"Encrypt/KdcServerIP", "127.0.0.1"}, {"Encrypt/KdcServerPort", "9001"},
        {"Encrypt/DcmServerIP", "127.0.0.1"}, {"Encrypt/DcmServerPort", "3000"}, {"Encrypt/DeviceType", "2"},
        {"Encrypt/NetworkMode", "1"}, {"Encrypt/CallType", "1"}, {"Encrypt/IsCaller", "1"},
        {"Encrypt/DeviceID", "Dev#99998"},
    };
    EXPECT_EQ(f, expected);
    // The password read for use is the built-in one while the file keeps it empty.
    EXPECT_EQ(ini_->Password(), demo::kDefaultPassword);
    ASSERT_TRUE(ini_->Write("Encrypt", "Password", "other"));
    EXPECT_EQ(ini_->Password(), "other");
}

TEST_F(DemoSettings, MissingKeysReadTheirDefaults)
{
    ini_->WriteDefaultSettings([](int) { return 0; });
    const struct {
        const char *section, *key, *text;
        int number;
    } cases[] = {
        {"Exe", "AutoStart", "0", 0},           {"Publish", "Height", "480", 480},  // written
        {"Capturer", "OSDText", "Test", 0},     {"Capturer", "OSDFontSize", "30", 30},
        {"Debug", "SessionID", "-1", -1},       {"Player", "TranscodingOption", "0", 0},
        {"Capturer", "EnableDualChain", "0", 0}, {"Unknown", "Key", "", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ini_->ReadString(c.section, c.key), c.text) << c.key;
        EXPECT_EQ(ini_->ReadInt(c.section, c.key), c.number) << c.key;
    }
    // Keys missing from the file read as their own defaults, which differ from the new file's.
    demo::CIniFile empty(root_ + "/nowhere");
    EXPECT_EQ(empty.ReadInt("Publish", "Height"), 640);
    EXPECT_EQ(empty.ReadInt("Record", "Enable"), 1);
    EXPECT_EQ(empty.ReadString("Record", "Path"), root_ + "/nowhere/records.dat");
    EXPECT_EQ(empty.ReadString("Player", "ip_port"), "127.0.0.1:9012");
    EXPECT_EQ(empty.Password(), "90902424");
}

TEST_F(DemoSettings, TheUrlListSavesItsNonEmptyLines)
{
    ini_->WriteDefaultSettings([](int) { return 0; });
    ini_->SaveUrls("rtsp://h/a\r\n\r\n  \r\nC:/clips/a b.mp4\r\n\nlan://10.0.0.2/cam");
    // A line of blanks is saved (it is not empty) but reads back as an empty value, skipped.
    EXPECT_EQ(ini_->LoadUrls(), (std::vector<std::string>{"rtsp://h/a", "C:/clips/a b.mp4", "lan://10.0.0.2/cam"}));
    const auto f = Parsed();
    EXPECT_EQ(f.at("Saved Urls/Count"), "4");
    EXPECT_EQ(f.at("Saved Urls/Url[3]"), "lan://10.0.0.2/cam");
    // A shorter list leaves no line of the longer one.
    ini_->SaveUrls("one\n");
    EXPECT_EQ(ini_->LoadUrls(), std::vector<std::string>{"one"});
    EXPECT_EQ(Parsed().count("Saved Urls/Url[1]"), 0u);
}

TEST(DemoParse, IpPort)
{
    const struct {
        const char *text, *host;
        int port;
    } cases[] = {{"10.0.0.1:9012", "10.0.0.1", 9012}, {"::10.0.0.1::9012:", "10.0.0.1", 9012}, {"10.0.0.1", "", 0},
                 {"a:b:c", "", 0}, {"", "", 0}};
    for (const auto &c : cases) {
        std::string host = "x";
        int port = -1;
        demo::ParseIpPort(c.text, host, port);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST_F(DemoSettings, TheCaptureFlagsWordFollowsTheKeys)
{
    ini_->WriteDefaultSettings([](int) { return 0; });
    const struct {
        const char *type;
        int extra; // EnableFR, EnableDualStream, CaptureFromFile, Record, Publish as bits 0..4
        int flags;
    } cases[] = {
        {"tcp", 0x10, 0x1},
        {"UDP", 0x10, 0x41},
        {"lan", 0x10, 0x81},
        {"Bbr", 0x10, 0x101},
        {"rtc", 0x00, 0x0},
        {"tcp", 0x1f, 0x1 | 0x2 | 0x1000 | 0x2000 | 0x10000},
    };
    for (const auto &c : cases) {
        ini_->Write("Capturer", "CaptureType", c.type);
        ini_->Write("Capturer", "EnableFR", (c.extra & 1) ? 1 : 0);
        ini_->Write("Capturer", "EnableDualStream", (c.extra & 2) ? 1 : 0);
        ini_->Write("Capturer", "CaptureFromFile", (c.extra & 4) ? 1 : 0);
        ini_->Write("Record", "Enable", (c.extra & 8) ? 1 : 0);
        ini_->Write("Publish", "Enable", (c.extra & 16) ? 1 : 0);
        EXPECT_EQ(demo::ReadCaptureSettings(*ini_).flags, c.flags) << c.type << " " << c.extra;
    }
    const demo::CaptureSettings s = demo::ReadCaptureSettings(*ini_);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.publishHeight, 480);
    EXPECT_EQ(s.audioType, "OPUS");
    EXPECT_TRUE(s.qos);
}

TEST_F(DemoSettings, TheOsdOptionsShowTheTextAsItStands)
{
    ini_->WriteDefaultSettings([](int) { return 0; });
    const std::string plain = demo::OsdOptions(*ini_);
    const size_t colour = plain.find(":fontcolor=green:fontsize=30:text='Test %{ localtime }':x=10:y=10");
    ASSERT_NE(colour, std::string::npos) << plain;
    EXPECT_EQ(plain.compare(0, 9, "fontfile="), 0);
    EXPECT_GT(colour, 9u);

    // Whatever the file holds stays text: one drawtext filter, the text drawn, nothing else run.
    for (const char *text : {"Court's room: 1", "100% \\ back'slash", "a'; movie=/etc/passwd"}) {
        ASSERT_TRUE(ini_->Write("Capturer", "OSDText", text));
        const std::string filter = "drawtext=" + demo::OsdOptions(*ini_);
        int rc = -1;
        // The shell sees the filter through the environment, never as command text.
        setenv("FILTER", filter.c_str(), 1);
        const std::string again = Shell("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i color=c=black:s=160x64:d=0.04 "
                                      "-vf \"$FILTER\" -frames:v 1 -f null - 2>&1",
                                      &rc);
        EXPECT_EQ(rc, 0) << text << "\n" << filter << "\n" << again;
    }
}

} // namespace
