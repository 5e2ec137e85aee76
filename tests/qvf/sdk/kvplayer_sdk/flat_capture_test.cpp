// Captures and plays started through the SDK's flat C face by a host placed in a work root made
// by the test: a program written in C++ (flat_capture_host.cpp) or python3's ctypes
// (flat_host.py). A capture on a file camera and ALSA's file microphone: after a login through
// the real gateway, the preset's words passed back unchanged ask the server where to publish and
// start a real capture chain that publishes to the fake media server; the capture exports without
// a capture id reach that chain; a start reply that comes while the host has no callback only
// reaches the run log. A play: the speed word 2 reaches the real play chain's decoder as 2.0, and
// from ctypes the recording's pictures show in an X window of a private Xvfb.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orx/boot_test_util.h"
#include "support/orx_test_child.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_user_msg.h"
#include "support/fake_media_server.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"
#include "support/orx_test_tasks.h"
#include "support/qvf_test_draw.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"
#include "support/qvf_test_sound.h"
#include "tests/qvf/sdk/kvplayer_sdk/flat_hosts.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// Lines of the run log (every file under log/) holding what.
std::vector<std::string> LogLinesWith(const fs::path &root, const std::string &what)
{
    std::vector<std::string> out;
    if (!fs::exists(root / "log"))
        return out;
    for (const auto &entry : fs::recursive_directory_iterator(root / "log")) {
        if (!entry.is_regular_file())
            continue;
        std::istringstream text(ReadAll(entry.path()));
        for (std::string line; std::getline(text, line);)
            if (line.find(what) != std::string::npos)
                out.push_back(line);
    }
    return out;
}

using flattest::Host;

class FlatCapture : public ::testing::TestWithParam<Host> {};

TEST_P(FlatCapture, PresetWordsStartChainOneAndTheCaptureExportsReachIt)
{
    orxtest::TempDir dir("flatcap");
    // Half a second of silence at 16 kHz mono for ALSA's default capture (the child inherits it).
    ASSERT_TRUE(WriteBytes(dir / "in.raw", std::string(16000, '\0')));
    qvftest::UseAlsaCaptureConfig(dir.Path(), "in.raw", "in.raw");
    // A file camera: one testsrc2 picture as the YUYV sample of its one size.
    const std::string cam = dir / "cam";
    ASSERT_TRUE(orxtest::MakeDirs(cam));
    ASSERT_TRUE(WriteBytes(cam + "/caps.txt", "YUYV 640 360 25\n"));
    ASSERT_EQ(0, std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=1 -frames:v 1 "
                              "-pix_fmt yuyv422 -f rawvideo " + cam + "/YUYV-640x360").c_str()));

    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(boot_test::MakeConfigDb(
        root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);"
              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);"
              "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 4, 0, 4, 0, 0);"
              "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);"));
    fs::create_directories(root / "lib/plugin");
    fs::copy_file(RELAYGW_PLUGIN_PATH, root / "lib/plugin/relaygw.so");
    orxtest::CServerPeer server;
    rtc_test::CFakeMediaServer media;
    std::vector<std::string> command;
    if (GetParam() == Host::C) {
        fs::create_directories(root / "bin");
        fs::copy_file(FLAT_CAPTURE_HOST_PATH, root / "bin/flat_capture_host");
        command = {root / "bin/flat_capture_host", cam, std::to_string(server.Port())};
    } else {
        // ctypes cannot make the camera layer's file camera: a test library's C entry does.
        flattest::PlacePythonHost(root.Path());
        command = flattest::PythonHostCommand(root.Path(), {"capture", FLAT_TEST_CAMERA_PATH, cam,
                                                            std::to_string(server.Port())});
    }
    orxtest::ChildProcess host(command);
    auto reply = [&](int type, int seq, const std::string &json) {
        return server.SendCarrier(type, seq, json);
    };
    // The server's side: the login, then the capture's question where to publish (584), answered
    // with the fake media server's addresses; every stream set-up that server sees is answered.
    int answered = 0;
    auto serve = [&](const std::string &key) {
        if (key == "regist") {
            ASSERT_TRUE(server.Accept(30000));
            CKvCommonMsg login;
            ASSERT_TRUE(server.ReadCarrier(login, 30000));
            ASSERT_EQ(login.m_nMsgType, 54001);
            CUserRegisterRsp rsp;
            rsp.strUserTokenID = "tok-CAP-5";
            rsp.strUserDomainCode = "dom";
            ASSERT_TRUE(reply(54003, login.m_nSeqNo, orxtest::Json(rsp)));
        } else if (key == "preset") {
            CKvCommonMsg ask;
            do
                ASSERT_TRUE(server.ReadCarrier(ask, 30000));
            while (ask.m_nMsgType != 584);
            CGetMobileDeviceMediaAddrRsp where;
            where.strIP = "127.0.0.1";
            where.nPort = media.TcpPort();
            where.strPassServerIP = "127.0.0.1";
            where.nPassServerPort = media.NatPort();
            ASSERT_TRUE(reply(585, ask.m_nSeqNo, orxtest::Json(where)));
        }
    };
    std::atomic<bool> hostDone{false};
    std::thread answerer([&] {
        while (!hostDone.load()) {
            while (media.CountSignals(CRtcStreamInitReq::kMsgType) > answered) {
                ++answered;
                media.AnswerInit(static_cast<uint32_t>(-1), 0x5150 + static_cast<uint32_t>(answered));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::map<std::string, std::string> lines;
    std::vector<std::string> replies;
    std::string line;
    while (host.ReadLine(line, 60000) && line != "end") {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "cb")
            replies.push_back(rest);
        else
            lines[key] = rest;
        if (key == "start" && rest != "0")
            break;
        serve(key);
        if (::testing::Test::HasFatalFailure())
            break;
        if (key == "switched") {
            // The switch's reply shows in the run log as an adapter line without the host's pointer.
            auto heardWithoutHost = [&] {
                for (const std::string &l : LogLinesWith(root.Path(), "CALLBACK:msgtype=45013"))
                    if (l.find("puser=(nil)") != std::string::npos)
                        return true;
                return false;
            };
            for (int tries = 0; tries < 400 && !heardWithoutHost(); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(WriteBytes(cam + "/go", ""));
        }
    }
    hostDone = true;
    answerer.join();
    ASSERT_EQ(line, "end");

    EXPECT_EQ(lines["loggedin"], "1");
    EXPECT_NE(lines["cameras"].find("flat cam"), std::string::npos) << lines["cameras"];
    EXPECT_EQ(lines["preset"].substr(0, 2), "0 ");
    EXPECT_EQ(lines["start"], "0");
    ASSERT_EQ(lines["started"], "1");
    // The one start reply the host heard: the chain's start with code 0, under the host's user
    // pointer.
    std::vector<std::string> starts;
    for (const std::string &r : replies)
        if (r.rfind("45013 ", 0) == 0)
            starts.push_back(r);
    ASSERT_EQ(starts.size(), 1u) << ::testing::PrintToString(replies);
    EXPECT_NE(starts[0].find(" mine "), std::string::npos) << starts[0];
    EXPECT_NE(starts[0].find("\"m_nResultCode\":0"), std::string::npos) << starts[0];

    // Sound and pictures of the preset (media 3), then each bit turned on chain 1.
    EXPECT_EQ(lines["state"], "1 1 3");
    EXPECT_EQ(lines["sound_off"], "1 2");
    EXPECT_EQ(lines["pictures_off"], "1 0");
    EXPECT_EQ(lines["both_on"], "1 1 3");
    EXPECT_EQ(lines["sizes"], "1");
    EXPECT_EQ(lines["osd"], "1");
    EXPECT_EQ(lines["switch"], "0");
    EXPECT_EQ(lines["stop"], "1 0");

    // Every start reply reached the adapter: the one under the host's pointer, and those after
    // the host took its callback away, which went nowhere else (the host printed one). The
    // adapter's lines carry no JSON text.
    const std::vector<std::string> logged = LogLinesWith(root.Path(), "CALLBACK:msgtype=45013");
    size_t withHost = 0, without = 0;
    for (const std::string &l : logged) {
        withHost += l.find("puser=0x") != std::string::npos ? 1 : 0;
        without += l.find("puser=(nil)") != std::string::npos ? 1 : 0;
        EXPECT_EQ(l.find("m_nResultCode"), std::string::npos) << l;
    }
    EXPECT_EQ(withHost, 1u) << ::testing::PrintToString(logged);
    EXPECT_GE(without, 1u) << ::testing::PrintToString(logged);
}

INSTANTIATE_TEST_SUITE_P(FlatLayer, FlatCapture, ::testing::Values(Host::C, Host::Python), flattest::HostName);


// Plays of a recording from the GStreamer RTSP test server through a node of the host's own with
// the play-chain manager, decoder and drawer as plug-ins.
class FlatPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boot_test::MakeConfigDb(
            m_root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);"
                    "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 4, 0, 4, 0, 0);"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);"
                    "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);"
                    "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 2);"
                    "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 3);"
                    "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 4);"));
        fs::create_directories(m_root / "lib/plugin");
        for (const std::string path : {PLAYCHAIN_PLUGIN_PATH, FFDECD_PLUGIN_PATH, GDIPAINTD_PLUGIN_PATH})
            fs::copy_file(path, m_root / ("lib/plugin/" + path.substr(path.rfind('/') + 1)));

        const std::string clip = m_root.Path() + "/orange.mp4";
        ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i color=c=0xF08020:s=160x120:r=25:d=20 -c:v libx264 "
                                  "-g 25 -bf 0 -pix_fmt yuv420p '" + clip + "' </dev/null").c_str()));
        // The GStreamer test server runs until its stdin ends: a FIFO it holds open itself never does.
        m_rtsp.reset(new orxtest::ChildProcess(
            {"/bin/sh", "-c", "mkfifo \"$1\" && exec /usr/bin/python3 \"$2\" \"$3\" <>\"$1\"", "sh",
             m_root.Path() + "/rtsp.in", std::string(ORX_TEST_SUPPORT_DIR) + "/rtsp_test_server.py",
             "( filesrc location=" + clip + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
             "rtph264pay config-interval=-1 name=pay0 pt=96 )"}));
        std::string portLine;
        if (!m_rtsp->ReadLine(portLine, 20000) || portLine.rfind("PORT ", 0) != 0)
            GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
        m_url = "rtsp://127.0.0.1:" + portLine.substr(5) + "/test";
    }

    // The decoder was told the speed 2.0 (and no other).
    void ExpectToldSpeedTwo()
    {
        std::vector<std::string> told;
        for (int tries = 0; tries < 100 && told.empty(); ++tries) {
            told = LogLinesWith(m_root.Path(), "CSetPlaybackSpeedReq SessionID[");
            if (told.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(told.empty());
        for (const std::string &l : told)
            EXPECT_NE(l.find("speed 2.0"), std::string::npos) << l;
    }

    boot_test::CTempWorkRoot m_root;
    std::unique_ptr<orxtest::ChildProcess> m_rtsp;
    std::string m_url;
};

// The speed word 2 of a flat play reaches the real chain as 2.0: the recording plays from a host
// written in C into a memory window, and the decoder is told the speed 2.0.
TEST_F(FlatPlay, TheSpeedWordTwoPlaysAtTwo)
{
    fs::create_directories(m_root / "bin");
    fs::copy_file(FLAT_CAPTURE_HOST_PATH, m_root / "bin/flat_capture_host");
    orxtest::ChildProcess host({m_root / "bin/flat_capture_host", "play", m_url});
    std::map<std::string, std::string> lines;
    std::string line;
    while (host.ReadLine(line, 60000) && line != "end") {
        const size_t space = line.find(' ');
        lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    ASSERT_EQ(line, "end");
    EXPECT_EQ(lines["play"], "1");
    EXPECT_NE(lines["started"].find("\"m_nCode\":0"), std::string::npos) << lines["started"];
    EXPECT_EQ(lines["stop"], "0");
    ExpectToldSpeedTwo();
}

// From python3's ctypes: the host makes an X window of a private Xvfb through libX11 and plays the
// recording into it with the speed word 2 and the Xlib drawer; the window shows the clip's colour.
TEST_F(FlatPlay, FromPythonCtypesARecordingPlaysIntoAnXWindow)
{
    static qvftest::Xvfb server(320, 240);  // DISPLAY names it, for the host as well
    if (!server.display())
        GTEST_SKIP() << "no Xvfb";
    flattest::PlacePythonHost(m_root.Path());
    orxtest::ChildProcess host(flattest::PythonHostCommand(m_root.Path(), {"play", m_url, m_root.Path()}));
    std::map<std::string, std::string> lines;
    std::string line;
    while (host.ReadLine(line, 60000)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        if (key == "cb")
            continue;
        lines[key] = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "started")
            break;
    }
    ASSERT_EQ(lines["play"], "1");
    ASSERT_NE(lines["started"].find("\"m_nCode\":0"), std::string::npos) << lines["started"];
    const OrxHwnd window = static_cast<OrxHwnd>(std::stoull(lines["window"]));
    ASSERT_NE(window, 0u);

    const int W = 160, H = 120;
    std::vector<uint32_t> shot;
    EXPECT_TRUE(orx_test::WaitFor([&] {
        shot = server.Pixels(window, W, H);
        return shot.size() == static_cast<size_t>(W * H) && qvftest::ColourNear(shot[60 * W + 80], 0xF08020, 24);
    }, 20000)) << std::hex << (shot.empty() ? 0u : shot[60 * W + 80]);
    EXPECT_FALSE(qvftest::SaveScreenshot("sdk_flat_python_play", shot, W, H).empty());
    ASSERT_TRUE(WriteBytes(m_root.Path() + "/go", ""));

    while (host.ReadLine(line, 60000) && line != "end") {
        const size_t space = line.find(' ');
        lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    ASSERT_EQ(line, "end");
    EXPECT_EQ(lines["stop"], "0");
    ExpectToldSpeedTwo();
}

} // namespace
