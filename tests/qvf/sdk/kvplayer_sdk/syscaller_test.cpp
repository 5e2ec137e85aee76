// The system helpers without a display: device lists as JSON (read by python3), the MAC address
// in a network namespace of the test's own, the overlay font table, the microphone volume on
// the stored capture endpoint, folder removal beside links, the program folder and file names.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/orx_test_media.h"
#include "support/orx_test_rerun.h"
#include "support/orx_test_workroot.h"
#include "platform/camera/camera.h"
#include "platform/pcmin/pcm_in.h"
#include "platform/pcmout/pcm_out.h"
#include "qvf/sdk/kvplayer_sdk/sdk_task.h"
#include "qvf/sdk/kvplayer_sdk/syscaller_win32.h"

namespace fs = std::filesystem;

namespace {

// python3's reading of a JSON text: the expression's value printed, lines joined by '|'.
std::string Py(const std::string &json, const std::string &expr)
{
    // The JSON travels in a file, so its quotes never meet the shell. The expression does stand
    // inside a single-quoted shell word: it may use double quotes but no single ones. Python's
    // errors are sent to the output too, so a text that does not parse shows its message in the
    // failed comparison.
    orxtest::TempDir dir("syscaller_json");
    std::ofstream(dir / "in.json", std::ios::binary) << json;
    std::string out = orxtest::ShellOutput("python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
                                           "print(" + expr + ")' " + dir / "in.json" + " 2>&1");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// True when the ids are 0, 1, 2 and so on in list order; an empty list passes as well.
const char kIdsOk[] = "[e[\"nID\"] for e in d[\"deviceList\"]] == list(range(len(d[\"deviceList\"])))";
const char kNames[] = "\"|\".join(e[\"strName\"] for e in d[\"deviceList\"])";

}  // namespace

TEST(SysCallerLists, CamerasMicrophonesAndOutputsAreJsonListsOfTheLayersDevices)
{
    // The camera, microphone and sink show up in the lists because these objects exist, so they
    // have to outlive the calls below.
    orxtest::TempDir camFolder("syscaller_cam");
    std::ofstream(camFolder / "caps.txt") << "YUYV 640 480 30\n";
    orxcam::CFileCamera camera("bench camera", camFolder.Path());
    CPcmInMemorySource mic("bench-mic");
    CPcmNullSink sink("bench-speaker");
    CSysCaller sys(nullptr, false);

    const std::string cams = sys.GetCameraList();
    EXPECT_EQ(Py(cams, kIdsOk), "True") << cams;
    const std::string camNames = Py(cams, kNames);
    // Only the end is compared, since the machine may have cameras of its own ahead of this one.
    EXPECT_EQ(camNames.substr(camNames.size() - std::strlen("bench camera")), "bench camera") << cams;

    const std::string mics = sys.GetMicList();
    EXPECT_EQ(Py(mics, kIdsOk), "True") << mics;
    std::string want;
    // The expected text is built from the layer's own table, so real devices on the machine do no
    // harm. A device without a description goes by its name, and a line break inside a description
    // becomes a space.
    for (const SPcmInDeviceInfo &d : PcmInListDevices()) {
        std::string name = d.description.empty() ? d.name : d.description;
        std::replace(name.begin(), name.end(), '\n', ' ');
        want += (want.empty() ? "" : "|") + name;
    }
    EXPECT_EQ(Py(mics, kNames), want);
    EXPECT_NE(want.find("bench-mic"), std::string::npos);

    // Outputs: the default device first under an empty id, then the layer's table with its GUIDs.
    const auto outputs = sys.AudioOutputDevices();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs[0], std::make_pair(std::string(), std::string("default")));
    const std::vector<SPcmOutDeviceInfo> table = PcmOutListDevices();
    // The default entry shifts the table by one: with 3 devices there are 4 outputs, and table[2]
    // is outputs[3].
    ASSERT_EQ(outputs.size(), table.size() + 1);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(outputs[i + 1].first, table[i].guid) << table[i].name;
    EXPECT_EQ(outputs.back(), std::make_pair(sink.GuidText(), std::string("bench-speaker")));
    const std::string outs = sys.GetAudioOutputList();
    EXPECT_EQ(Py(outs, kIdsOk), "True") << outs;
    EXPECT_EQ(Py(outs, "d[\"deviceList\"][0][\"strName\"] + \"|\" + d[\"deviceList\"][-1][\"strName\"]"),
              "default|bench-speaker");
}

// A machine without a sound card has no microphone to offer: ALSA's null device is none. A
// source a test installs is.
TEST(SysCallerLists, AMachineWithoutAMicrophoneListsNone)
{
    // arecord -L names the PCMs of real cards with a "CARD=" part, so finding none means there is
    // no hardware.
    if (orxtest::ShellOutput("arecord -L 2>/dev/null").find("CARD=") != std::string::npos)
        GTEST_SKIP() << "this machine has a sound card";
    CSysCaller sys(nullptr, false);
    EXPECT_EQ(Py(sys.GetMicList(), "len(d[\"deviceList\"])"), "0") << sys.GetMicList();
    // The same helper object is asked again after the source appears: the list must be read anew
    // on each call and not kept from the first.
    CPcmInMemorySource mic("bench-mic");
    EXPECT_EQ(Py(sys.GetMicList(), kNames), "bench-mic");
}

TEST(SysCallerLists, GbkNamesBecomeUtf8WithATaskAndPassUnchangedWithout)
{
    orxtest::TempDir camFolder("syscaller_cam");
    std::ofstream(camFolder / "caps.txt") << "YUYV 640 480 30\n";
    // These four bytes are two characters in GBK; in UTF-8 the same two take the six bytes
    // searched for below. The second camera's name is just the first of them, already in UTF-8, so
    // its three bytes alone cannot satisfy that search.
    orxcam::CFileCamera gbk("\xD7\xC0\xC3\xE6", camFolder.Path());
    orxcam::CFileCamera utf8("\xE6\xA1\x8C", camFolder.Path());
    CTTask task;
    CSysCaller withTask(&task, false), without(nullptr, false);
    EXPECT_NE(withTask.GetCameraList().find("\xE6\xA1\x8C\xE9\x9D\xA2"), std::string::npos) << withTask.GetCameraList();
    EXPECT_NE(without.GetCameraList().find("\xD7\xC0\xC3\xE6"), std::string::npos);
}

// ---------------------------------------------------------------- MAC address

namespace {

// Runs in a child: 0 pass, 1 fail, 77 no namespace. veth: two Ethernet interfaces, the first
// with the address asked; loopback only: false and the buffer untouched.
int MacInNamespace(bool withVeth)
{
    // unshare moves the calling process into an empty network namespace for good, which is why
    // this runs in a forked child. Without the privilege for it the call fails, and 77 tells the
    // parent to skip.
    if (::unshare(CLONE_NEWNET) != 0)
        return 77;
    // Both ends of the pair are Ethernet interfaces. The fixed indexes put v0 (50) before v1 (60),
    // and v1 has another address, so picking the wrong one is noticed.
    if (withVeth && std::system("ip link add v0 index 50 type veth peer name v1 index 60 && ip link set v0 address 02:aa:bb:cc:dd:ee && "
                                "ip link set v1 address 02:11:22:33:44:55") != 0)
        return 77;
    CSysCaller sys(nullptr, false);
    char buf[16];
    // The filler shows how far GetMac writes: 12 hex digits and the terminator fill bytes 0 to 12,
    // so byte 13 must still be '#'.
    std::memset(buf, '#', sizeof buf);
    const bool found = sys.GetMac(buf);
    if (!withVeth)
        return !found && buf[0] == '#' && buf[15] == '#' ? 0 : 1;
    if (!found || std::strcmp(buf, "02AABBCCDDEE") != 0 || buf[13] != '#') {
        // The precision bounds the print, as a buffer that failed the check may have no
        // terminator.
        std::fprintf(stderr, "mac %.13s\n", buf);
        return 1;
    }
    // A null buffer is allowed and only asks whether there is an address.
    return sys.GetMac(nullptr) ? 0 : 1;
}

}  // namespace

TEST(SysCallerMac, FirstEthernetInterfaceOfAFreshNamespace)
{
    // A child for each case, since a namespace once left is not returned to. The verdict comes
    // back as the exit status because a gtest failure recorded in the child would be lost to the
    // parent. _exit keeps the child from running the rest of the test program.
    for (bool withVeth : {true, false}) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(MacInNamespace(withVeth));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The skip returns from the whole test, so the other case is not tried either.
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "network namespaces are not allowed here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << (withVeth ? "veth" : "loopback only");
    }
}

// ---------------------------------------------------------------- overlay fonts

TEST(SysCallerOsd, FontIsFoundAndEscapedAndTheRestKept)
{
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(dejavu)) << "fonts-dejavu-core";
    CSysCaller sys(nullptr, false);
    // An empty description stays empty, without the "drawtext=" prefix. Otherwise the value of
    // fontfile, up to the next colon, is replaced where it stands, and the option is added at the
    // end when it is missing. Each result names DejaVu Sans, even for x.ttf, so the test needs a
    // machine where that is the font chosen.
    struct Case {
        std::string osd, want;
    } cases[] = {
        {"", ""},
        {"text='hearing 1':x=10:y=20", "drawtext=text='hearing 1':x=10:y=20:fontfile=" + dejavu},
        {"fontfile=x.ttf:y=1", "drawtext=fontfile=" + dejavu + ":y=1"},
        {"text=a:fontfile=x.ttf", "drawtext=text=a:fontfile=" + dejavu},
        {"text=b:fontfile=dejavusans.TTF:fontsize=20", "drawtext=text=b:fontfile=" + dejavu + ":fontsize=20"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sys.GetOsdFilter(c.osd), c.want) << c.osd;

    // FFmpeg takes the description as it stands.
    if (!orxtest::HaveProgram("ffmpeg"))
        return;
    // The text holds a backslash before the colon, so that FFmpeg does not take the colon for the
    // end of an option. The backslash survives the shell's double quotes below. One frame is drawn
    // and thrown away; exit code 0 means the filter was parsed and its font opened.
    const std::string filter = sys.GetOsdFilter("text='12\\:30':x=5:y=5:fontsize=24:fontcolor=white");
    EXPECT_EQ(orxtest::RunCommand("ffmpeg -v error -f lavfi -i color=c=black:s=160x120 -frames:v 1 -vf \"" + filter +
                                  "\" -f null - 2>&1"),
              0)
        << filter;
}

// A font view with no font at all (an empty configuration): the filter falls back to the
// DejaVu file, and FFmpeg opens it.
TEST(SysCallerOsd, WithNoFontFoundTheFilterFallsBackToDejaVu)
{
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(dejavu)) << "fonts-dejavu-core";
    const char kChild[] = "ORX_OSD_NO_FONT_CHILD";
    // The first run goes in here: it writes the configuration, runs this same test again in a
    // child process and judges it by its exit code. In the child InRerun is true, and the checks
    // below are made there.
    if (!orxtest::InRerun(kChild)) {
        // Fontconfig reads its configuration once a process: the view is the child's.
        orxtest::TempDir dir("syscaller_nofont");
        // No font folder is named, so fontconfig finds nothing; the cache goes into the temporary
        // folder.
        std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << dir.Path()
                                          << "/cache</cachedir></fontconfig>\n";
        EXPECT_EQ(orxtest::RunThisTestAgain(kChild, 60, "FONTCONFIG_FILE=" + dir / "fonts.conf"), 0);
        return;
    }
    // fc-list inherits the same configuration. If it still printed fonts, the fallback would not
    // be what is tested, so the test stops.
    ASSERT_EQ(orxtest::ShellOutput("fc-list 2>/dev/null"), "") << "the view still has fonts";
    CSysCaller sys(nullptr, false);
    const std::string filter = sys.GetOsdFilter("text=a:fontfile=msyh.ttf:fontsize=20");
    EXPECT_EQ(filter, "drawtext=text=a:fontfile=" + dejavu + ":fontsize=20");
    if (orxtest::HaveProgram("ffmpeg")) {
        EXPECT_EQ(orxtest::RunCommand("ffmpeg -v error -f lavfi -i color=c=black:s=160x120 -frames:v 1 -vf \"" +
                                      filter + "\" -f null - 2>&1"),
                  0)
            << filter;
    }
}

// ---------------------------------------------------------------- microphone volume

TEST(SysCallerVolume, WrittenVolumesReadBackThroughTheStoredControl)
{
    PcmInUseStoredEndpoint(true);
    PcmInSetStoredEndpoint(true, 1.0, false);
    CSysCaller sys(nullptr, false);
    sys.GetMicList();
    // 29 catches a read that truncates: 0.29 * 100 is 28.999999999999996 in a double and would
    // come back as 28. 0 and 100 are the ends of the range.
    for (int volume : {100, 0, 1, 29, 50, 99, 100}) {
        EXPECT_TRUE(sys.SetMicVolume(0, volume));
        EXPECT_EQ(sys.GetMicVolume(0), volume);
        EXPECT_EQ(sys.GetMicVolume(9999), volume) << "a number past the list reaches the same control";
    }
    // A volume above the range is accepted and held at 100, which is level 1.0 in the layer.
    EXPECT_TRUE(sys.SetMicVolume(0, 250));
    EXPECT_EQ(sys.GetMicVolume(0), 100);
    double scalar = 0;
    ASSERT_TRUE(PcmInGetCaptureLevel(&scalar));
    EXPECT_DOUBLE_EQ(scalar, 1.0);

    // Without a control, reading gives 0 and writing reports failure.
    PcmInSetStoredEndpoint(false, 1.0, false);  // no control
    EXPECT_EQ(sys.GetMicVolume(0), 0);
    EXPECT_FALSE(sys.SetMicVolume(0, 40));
    // The stored endpoint is set through free functions and outlives sys, so the control is put
    // back for tests that run later in this process.
    PcmInSetStoredEndpoint(true, 1.0, false);
}

// ---------------------------------------------------------------- files

TEST(SysCallerFiles, RemovalNeverFollowsALinkOutOfTheFolder)
{
    // Links to a folder at two depths and a link to a file: removal has to delete the links
    // themselves and leave what they point to.
    orxtest::TempDir dir("syscaller_rm");
    const std::string outside = dir / "outside", target = dir / "doomed";
    fs::create_directories(outside + "/inner");
    std::ofstream(outside + "/keep.txt") << "keep";
    std::ofstream(outside + "/inner/keep2.txt") << "keep";
    fs::create_directories(target + "/sub/deeper");
    std::ofstream(target + "/a.txt") << "a";
    std::ofstream(target + "/sub/deeper/b.txt") << "b";
    fs::create_directory_symlink(outside, target + "/link-to-folder");
    fs::create_directory_symlink(outside, target + "/sub/link-too");
    fs::create_symlink(outside + "/keep.txt", target + "/link-to-file");

    // The trailing slash is deliberate: a path with one must work like a path without.
    CSysCaller::RemoveFolder(target + "/");
    // symlink_status looks at the entry itself, so even a leftover dangling link would count as
    // still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_TRUE(fs::exists(outside + "/inner/keep2.txt"));

    CSysCaller::RemoveFolder(dir / "never-there");  // nothing to do, nothing reported
}

TEST(SysCallerFiles, ProgramFolderAndFileNames)
{
    const std::string dir = CSysCaller::GetProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // /proc/self/exe is the kernel's link to the running program, so the folder does not depend on
    // the current directory. The closing slash lets a file name be appended directly.
    EXPECT_EQ(dir, fs::canonical("/proc/self/exe").parent_path().string() + "/");

    // Both kinds of slash separate, and a path without one comes back whole. The length bounds the
    // search: given as 0, the backslash in the last path is not found and the text is returned
    // from its start.
    struct Case {
        const char *path;
        unsigned length;
        const char *want;
    } cases[] = {
        {"C:\\app\\bin\\node.log", 19, "node.log"},
        {"/work/log/1831-1/run.log", 24, "run.log"},
        {"plain.txt", 9, "plain.txt"},
        {"a\\b", 0, "a\\b"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(CSysCaller::GetNoPathFileName(c.path, c.length), c.want) << c.path;
}
