// The SDK booting its node inside a host program placed in a work root made by the test: node
// 1831/1 with the work root the parent of the program's folder, the SDK task at (15257, 1),
// the debug-flag properties from the node's keys, one object for every caller; a work root
// without a database gives no SDK, within the boot bound. Through the real gateway plug-in and
// a Kvp server on loopback: the login connects the gateway and carries the MAC text, the reply
// reaches the host's callback, a login the server drops reaches it as 45035 with -1, and the
// node's logs never hold the token.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "orx/boot_test_util.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_user_msg.h"
#include "support/orx_test_child.h"
#include "support/orx_test_paths.h"
#include "support/orx_test_workroot.h"
#include "support/qvf_test_json.h"
#include "support/qvf_test_server_peer.h"

namespace fs = std::filesystem;

namespace {

// The host's lines as key -> rest of the line, up to "end" or the host's exit.
std::map<std::string, std::string> RunHost(const orxtest::TempDir &root)
{
    fs::create_directories(root / "bin");
    fs::copy_file(std::string(ORX_BUILD_ROOT) + "/bin/kvplayer_sdk_host", root / "bin/host");
    orxtest::ChildProcess host({root / "bin/host"});
    std::map<std::string, std::string> out;
    std::string line;
    while (host.ReadLine(line, 60000) && line != "end") {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        out[key == "property" ? line.substr(0, line.find(' ', space + 1)) : key] =
            line.substr(key == "property" ? line.find(' ', space + 1) + 1 : space + 1);
    }
    return out;
}

TEST(SdkBoot, TheHostBootsNode1831InTheParentOfItsFolderOnce)
{
    orxtest::WorkRoot root("sdk_boot");
    ASSERT_TRUE(root.MakeConfigDb(std::string(orxtest::WorkRoot::HeartbeatSql()) +
                                  orxtest::WorkRoot::ListenConnectSql() +
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_CAPTURE_DEBUG_FLAG','3',0,0);"
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_DS_DEBUG_FLAG','7',1831,1);"
                                  "INSERT INTO T_ORX_PARAM_CONFIG VALUES('QVF_RS_DEBUG_FLAG','9',1831,2);"));
    auto got = RunHost(root);
    EXPECT_EQ(got["sdk"], "made");
    EXPECT_EQ(got["same"], "1");
    EXPECT_EQ(got["node"], "1831/1");
    EXPECT_EQ(got["root"], fs::canonical(root.Path()).string());
    EXPECT_EQ(got["task"], "1");
    EXPECT_EQ(got["helpers"], "1");
    // 129 always -1; the keys this node has, 0 for the rest (another node's row does not count).
    EXPECT_EQ(got["property 129"], "-1");
    EXPECT_EQ(got["property 130"], "3");
    EXPECT_EQ(got["property 131"], "0");
    EXPECT_EQ(got["property 132"], "7");
    EXPECT_EQ(got["property 133"], "0");
    EXPECT_EQ(got["seq"], "1 2");
    EXPECT_EQ(orxtest::QuerySqlite(root / "conf/orx.db",
                                   "SELECT CONFIG_VALUE, NODE_TYPE, NODE_ID FROM T_ORX_PARAM_CONFIG "
                                   "WHERE CONFIG_NAME='QVF_WEBRTC_SAMPLERATE'"),
              "48000|1831|1");
    EXPECT_TRUE(fs::exists(root / "log/1831-1"));
}

TEST(SdkBoot, AWorkRootWithoutADatabaseGivesNoSdk)
{
    orxtest::TempDir root("sdk_noboot");
    auto got = RunHost(root);
    EXPECT_EQ(got["sdk"], "null");
    EXPECT_EQ(got["again"], "null");
}

// A node whose boot outlasts the SDK's boot bound: the SDK answers as absent (-1 from the flat
// face) while the node is not up, and is found by the next call once it is.
TEST(SdkBoot, ANodeThatBootsLateIsFoundOnceItIsUp)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(boot_test::MakeConfigDb(root, "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);"
                                              "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);"
                                              "INSERT INTO T_PLUGIN VALUES ('sdk_boot_hold', 1, 1831, 1, 1);"));
    fs::create_directories(root / "lib/plugin");
    fs::copy_file(ORX_TEST_BINARY_DIR_PATH() + "/sdk_boot_hold.so", root / "lib/plugin/sdk_boot_hold.so");
    fs::create_directories(root / "bin");
    fs::copy_file(orxtest::InBuild("bin/kvplayer_sdk_host"), root / "bin/host");
    const std::string release = root / "release";
    orxtest::ChildProcess host({root / "bin/host", "late", release});
    std::string line;
    ASSERT_TRUE(host.ReadLine(line, 60000));
    EXPECT_EQ(line, "boot 1");  // still booting when the bound ran out
    ASSERT_TRUE(host.ReadLine(line, 60000));
    EXPECT_EQ(line, "early null -1");
    std::ofstream(release) << "go\n";
    ASSERT_TRUE(host.ReadLine(line, 90000));
    EXPECT_EQ(line, "late made 1 1831/1");
}

// A work root whose node loads the gateway plug-in (and, for plays, the play-chain manager, the
// decoder and the drawer), with the host program in bin/.
bool MakeGatewayRoot(const boot_test::CTempWorkRoot &root, bool player = false)
{
    if (!boot_test::MakeConfigDb(root, std::string("INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_INTERVAL', '30', 0, 0);"
                                       "INSERT INTO T_ORX_PARAM_CONFIG VALUES ('HEART_BEAT_TIMEOUT_COUNT', '10', 0, 0);"
                                       "INSERT INTO T_LOG_CONFIG VALUES ('RUN', 20, 20, 4, 0, 4, 0, 0);"
                                       "INSERT INTO T_LOG_CONFIG VALUES ('INTERFACE', 20, 20, 4, 0, 4, 0, 0);"
                                       "INSERT INTO T_PLUGIN VALUES ('relaygw', 1, 1831, 1, 1);") +
                                       (player ? "INSERT INTO T_ORX_PARAM_CONFIG VALUES "
                                                 "('ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM', '2', 0, 0);"
                                                 "INSERT INTO T_ORX_PARAM_CONFIG VALUES "
                                                 "('ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM', '1', 0, 0);"
                                                 "INSERT INTO T_PLUGIN VALUES ('playchain', 1, 1831, 1, 2);"
                                                 "INSERT INTO T_PLUGIN VALUES ('ffdecd', 1, 1831, 1, 3);"
                                                 "INSERT INTO T_PLUGIN VALUES ('gdipaintd', 1, 1831, 1, 4);"
                                               : "")))
        return false;
    fs::create_directories(root / "lib/plugin");
    fs::copy_file(RELAYGW_PLUGIN_PATH, root / "lib/plugin/relaygw.so");
    if (player) {
        for (const std::string path : {PLAYCHAIN_PLUGIN_PATH, FFDECD_PLUGIN_PATH, GDIPAINTD_PLUGIN_PATH})
            fs::copy_file(path, root / ("lib/plugin/" + path.substr(path.rfind('/') + 1)));
    }
    fs::create_directories(root / "bin");
    fs::copy_file(std::string(ORX_BUILD_ROOT) + "/bin/kvplayer_sdk_host", root / "bin/host");
    return true;
}

// The host's "regist <seq> <rc>" line: true with the sequence number when rc is 0.
bool ReadRegist(orxtest::ChildProcess &host, int &seq)
{
    std::string line;
    if (!host.ReadLine(line, 60000) || line.rfind("regist ", 0) != 0)
        return false;
    seq = std::stoi(line.substr(7));
    return line == "regist " + std::to_string(seq) + " 0";
}

TEST(SdkBoot, LoginThroughTheGatewayReachesTheHostAndADroppedLoginIsReported)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(MakeGatewayRoot(root));
    orxtest::CServerPeer server;
    orxtest::ChildProcess host({root / "bin/host", "login", std::to_string(server.Port())});
    std::string line;
    int seq = 0;
    ASSERT_TRUE(ReadRegist(host, seq));

    // The connect step made the gateway dial this server; the login follows.
    ASSERT_TRUE(server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(server.ReadCarrier(login, 30000));
    EXPECT_EQ(login.m_nMsgType, 54001);
    EXPECT_EQ(login.m_nSeqNo, seq);
    CUserRegisterReq req;
    ASSERT_EQ(DecodeJsonToMsg(req, login.m_strBody), 0);
    EXPECT_STREQ(req.strUserID.c_str(), "u-1");
    EXPECT_EQ(req.strMacAddr.length() == 0 || req.strMacAddr.length() == 12, true) << req.strMacAddr.c_str();

    CUserRegisterRsp rsp;
    rsp.strUserTokenID = "tok-SECRET-2718";
    rsp.strUserDomainCode = "dom";
    const std::string rspJson = orxtest::Json(rsp);
    CKvCommonMsg reply;
    reply.m_strBody = COrxString(rspJson.c_str());
    reply.m_nMsgType = 54003;
    reply.m_nSeqNo = seq;
    reply.m_nSender = 1;
    ASSERT_TRUE(server.Send(reply, 35));
    bool gotReply = false;
    while (!gotReply && host.ReadLine(line, 30000))
        gotReply = line.rfind("cb 54003 " + std::to_string(seq) + " ", 0) == 0;
    ASSERT_TRUE(gotReply);
    EXPECT_NE(line.find("tok-SECRET-2718"), std::string::npos); // the host gets the reply as sent

    // The server drops the login (a keep-alive answer with an error): the host hears of it.
    CKvCommonMsg drop;
    drop.m_strBody = COrxString("{\"nResultCode\":3,\"strResultDescribe\":\"x\"}");
    drop.m_nMsgType = 54011;
    drop.m_nSeqNo = 1;
    drop.m_nSender = -1;
    ASSERT_TRUE(server.Send(drop, 35));
    bool lost = false;
    while (!lost && host.ReadLine(line, 60000))
        lost = line.rfind("cb 45035 -1 ", 0) == 0 && line.find("\"m_nConnectStatus\":-1") != std::string::npos;
    EXPECT_TRUE(lost) << line;

    for (const auto &entry : fs::recursive_directory_iterator(root / "log")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("tok-SECRET"), std::string::npos) << entry.path();
    }
}

// Through the real gateway: a live service play asks the server twice (the second without the
// stream code) and a failed main URL ends it with a made-up 45005; a mobile terminal asks for its
// media address with its session id (the gateway's own number on the wire, the id again on the
// way back), and a failed answer gives 45005 and then the 585 itself.
TEST(SdkBoot, PlayRequestsGoThroughTheGatewayAndFailedAnswersEndTheirSessions)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(MakeGatewayRoot(root));
    orxtest::CServerPeer server;
    orxtest::ChildProcess host({root / "bin/host", "play", std::to_string(server.Port())});
    int seq = 0;
    ASSERT_TRUE(ReadRegist(host, seq));
    ASSERT_TRUE(server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(server.ReadCarrier(login, 30000));
    auto reply = [&server](int type, int seq, const std::string &json) {
        return server.SendCarrier(type, seq, json);
    };
    CUserRegisterRsp rsp;
    rsp.strUserTokenID = "tok-7";
    ASSERT_TRUE(reply(54003, seq, orxtest::Json(rsp)));

    CKvCommonMsg main, sub, addr;
    ASSERT_TRUE(server.ReadCarrier(main, 30000));
    ASSERT_TRUE(server.ReadCarrier(sub, 30000));
    ASSERT_TRUE(server.ReadCarrier(addr, 30000));
    ASSERT_EQ(main.m_nMsgType, 383);
    ASSERT_EQ(sub.m_nMsgType, 383);
    EXPECT_NE(main.m_nSeqNo, sub.m_nSeqNo);
    CGetDynamicUrlCTSReq a, b;
    ASSERT_EQ(DecodeJsonToMsg(a, main.m_strBody), 0);
    ASSERT_EQ(DecodeJsonToMsg(b, sub.m_strBody), 0);
    EXPECT_STREQ(a.serviceUrl.strStreamCode.c_str(), "st");
    EXPECT_EQ(b.serviceUrl.strStreamCode.length(), 0u);
    EXPECT_STREQ(a.tokenID.c_str(), "tok-7");
    EXPECT_EQ(addr.m_nMsgType, 584); // the gateway numbers the server's requests itself

    // The sub URL first (stored only), then the main URL fails.
    ASSERT_TRUE(reply(384, sub.m_nSeqNo, "{\"nResultCode\":0,\"strResultDescribe\":\"\",\"strDynamicUrl\":\"rtsp://127.0.0.1/s\",\"m_DevProtocolType\":0}"));
    ASSERT_TRUE(reply(384, main.m_nSeqNo, "{\"nResultCode\":7,\"strResultDescribe\":\"gone\",\"strDynamicUrl\":\"\",\"m_DevProtocolType\":0}"));
    ASSERT_TRUE(reply(585, addr.m_nSeqNo, "{\"nResultCode\":4,\"strResultDescribe\":\"offline\",\"strIP\":\"\",\"nPort\":0,\"streamUrl\":\"\",\"strPassServerIP\":\"\",\"nPassServerPort\":0}"));
    std::vector<std::string> seen;
    std::string line;
    while (seen.size() < 3 && host.ReadLine(line, 30000)) {
        if (line.rfind("cb 45005 ", 0) == 0 || line.rfind("cb 585 ", 0) == 0 || line.rfind("cb 384 ", 0) == 0)
            seen.push_back(line);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("cb 45005 ", 0), 0u) << seen[0];
    EXPECT_NE(seen[0].find("\"m_nServiceSessionID\":1"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("1780900051"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1].rfind("cb 45005 2 ", 0), 0u) << seen[1];
    EXPECT_NE(seen[1].find("1780900005"), std::string::npos) << seen[1];
    EXPECT_EQ(seen[2].rfind("cb 585 2 ", 0), 0u) << seen[2];
}

// A host whose node loads the play-chain manager, the decoder and the drawer as a real node does:
// a live service play asks the server twice through the gateway and, once both replies came,
// plays the main reply's RTSP URL into the host's memory window; the host's callback gets the
// start with code 0, never the URL replies, and the stop reply.
TEST(SdkBoot, AHostWhoseNodeLoadsThePlayerPlaysTheUrlTheServerNames)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(MakeGatewayRoot(root, true));
    const std::string clip = root.Path() + "/orange.mp4";
    ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i color=c=0xF08020:s=160x120:r=25:d=60 -c:v libx264 "
                              "-g 25 -bf 0 -pix_fmt yuv420p '" + clip + "' </dev/null").c_str()));
    // The GStreamer test server runs until its stdin ends: a FIFO it holds open itself never does.
    orxtest::ChildProcess rtsp({"/bin/sh", "-c", "mkfifo \"$1\" && exec /usr/bin/python3 \"$2\" \"$3\" <>\"$1\"", "sh",
                                root.Path() + "/rtsp.in", std::string(ORX_TEST_SUPPORT_DIR) + "/rtsp_test_server.py",
                                "( filesrc location=" + clip + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
                                "rtph264pay config-interval=-1 name=pay0 pt=96 )"});
    std::string portLine;
    if (!rtsp.ReadLine(portLine, 20000) || portLine.rfind("PORT ", 0) != 0)
        GTEST_SKIP() << "the GStreamer RTSP server cannot start here (bash scripts/deps.sh)";
    const std::string rtspUrl = "rtsp://127.0.0.1:" + portLine.substr(5) + "/test";
    orxtest::CServerPeer server;
    orxtest::ChildProcess host({root / "bin/host", "window", std::to_string(server.Port())});
    int seq = 0;
    ASSERT_TRUE(ReadRegist(host, seq));
    ASSERT_TRUE(server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(server.ReadCarrier(login, 30000));
    auto reply = [&server](int type, int seq, const std::string &json) {
        return server.SendCarrier(type, seq, json);
    };
    CUserRegisterRsp rsp;
    rsp.strUserTokenID = "tok-7";
    ASSERT_TRUE(reply(54003, seq, orxtest::Json(rsp)));
    CKvCommonMsg main, sub;
    ASSERT_TRUE(server.ReadCarrier(main, 30000));
    ASSERT_TRUE(server.ReadCarrier(sub, 30000));
    ASSERT_EQ(383, static_cast<int>(main.m_nMsgType));
    ASSERT_EQ(383, static_cast<int>(sub.m_nMsgType));
    CGetDynamicUrlSTCRsp url;
    url.strDynamicUrl = rtspUrl.c_str();
    ASSERT_TRUE(reply(384, sub.m_nSeqNo, orxtest::Json(url)));
    ASSERT_TRUE(reply(384, main.m_nSeqNo, orxtest::Json(url)));

    std::vector<std::string> lines;
    std::string line, pixel;
    while (host.ReadLine(line, 30000) && line.rfind("stop ", 0) != 0) {
        lines.push_back(line);
        if (line.rfind("pixel ", 0) == 0)
            pixel = line.substr(6);
    }
    std::string seen;
    for (const std::string &l : lines)
        seen += l.substr(0, 120) + "\n";
    ASSERT_EQ("stop 0", line) << seen;
    std::string started;
    for (const std::string &l : lines) {
        EXPECT_NE(0u, l.rfind("cb 384 ", 0)) << l; // the URL replies are the SDK's
        if (l.rfind("cb 45005 ", 0) == 0)
            started = l;
    }
    EXPECT_NE(std::string::npos, started.find("\"m_nCode\":0")) << started;
    ASSERT_FALSE(pixel.empty());
    const unsigned long rgb = std::stoul(pixel, nullptr, 16);
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(static_cast<int>((rgb >> shift) & 0xFF), (0xF08020 >> shift) & 0xFF, 24) << pixel;
    // The stop reply comes on the SDK's thread: it may reach the host's output before "stop".
    auto isStopReply = [](const std::string &l) {
        return l.rfind("cb 45011 ", 0) == 0 && l.find("\"m_nServiceSessionID\":1") != std::string::npos;
    };
    bool stopped = std::any_of(lines.begin(), lines.end(), isStopReply);
    std::string after;
    while (!stopped && host.ReadLine(line, 30000)) {
        after += line.substr(0, 120) + "\n";
        stopped = isStopReply(line);
    }
    EXPECT_TRUE(stopped) << seen << "stop\n" << after;
}

} // namespace

// Through the real gateway: a meeting start goes at once and its reply reaches the host; a
// declined invitation is answered at once; the speak right of a trunk channel without capture is
// followed by the speech itself as soon as it is granted, the host never seeing the grant, and the
// speech's reply comes back under the speak right's number.
TEST(SdkBoot, MeetingAndTrunkRequestsGoThroughTheGatewayUnderTheHostsNumbers)
{
    boot_test::CTempWorkRoot root;
    ASSERT_TRUE(MakeGatewayRoot(root));
    orxtest::CServerPeer server;
    orxtest::ChildProcess host({root / "bin/host", "ops", std::to_string(server.Port())});
    int seq = 0;
    ASSERT_TRUE(ReadRegist(host, seq));
    ASSERT_TRUE(server.Accept(30000));
    CKvCommonMsg login;
    ASSERT_TRUE(server.ReadCarrier(login, 30000));
    auto reply = [&server](int type, int seq, const std::string &json) {
        return server.SendCarrier(type, seq, json);
    };
    CUserRegisterRsp rsp;
    rsp.strUserTokenID = "tok-9";
    rsp.strUserDomainCode = "dom";
    ASSERT_TRUE(reply(54003, seq, orxtest::Json(rsp)));

    CKvCommonMsg start, declined, right;
    ASSERT_TRUE(server.ReadCarrier(start, 30000));
    ASSERT_TRUE(server.ReadCarrier(declined, 30000));
    ASSERT_TRUE(server.ReadCarrier(right, 30000));
    // The gateway numbers the requests on the wire itself; the replies come back under the
    // host's numbers.
    EXPECT_EQ(start.m_nMsgType, 54401);
    EXPECT_NE(std::string(start.m_strBody.c_str()).find("\"strInitiaterUserTokenID\":\"tok-9\""), std::string::npos);
    EXPECT_EQ(declined.m_nMsgType, 54407);
    EXPECT_NE(std::string(declined.m_strBody.c_str()).find("\"nIsAgree\":0"), std::string::npos);
    EXPECT_EQ(right.m_nMsgType, 55441);

    ASSERT_TRUE(reply(54403, start.m_nSeqNo,
                      "{\"nResultCode\":0,\"strResultDescribe\":\"\",\"strMeetingDomainCode\":\"md\",\"nMeetingID\":77}"));
    ASSERT_TRUE(reply(55443, right.m_nSeqNo, "{\"nResultCode\":0,\"strResultDescribe\":\"\"}"));
    CKvCommonMsg speech;
    ASSERT_TRUE(server.ReadCarrier(speech, 30000));
    EXPECT_EQ(speech.m_nMsgType, 55445);
    EXPECT_STREQ(speech.m_strBody.c_str(), "{\"strUserDomainCode\":\"dom\",\"strUserTokenID\":\"tok-9\","
                                           "\"strTrunkChannelDomainCode\":\"tc\",\"nTrunkChannelID\":42}");
    // The speech's reply reaches the host after anything of the grant would have.
    ASSERT_TRUE(reply(55447, speech.m_nSeqNo, "{\"nResultCode\":0,\"strResultDescribe\":\"\"}"));
    std::vector<std::string> lines;
    std::string line;
    bool spoke = false;
    while (!spoke && host.ReadLine(line, 30000)) {
        lines.push_back(line);
        spoke = line.rfind("cb 55447 103 ", 0) == 0;
    }
    ASSERT_TRUE(spoke);
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    for (const char *expected : {"op 101 0", "op 102 0", "op 103 0", "cb 54403 101 "})
        EXPECT_NE(all.find(expected), std::string::npos) << all;
    EXPECT_EQ(all.find("cb 55443"), std::string::npos) << all;
}

