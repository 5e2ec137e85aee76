// The SDK's local requests through the sending double: each goes to its (task type, task id)
// from the SDK task with its body; SetPlayProperty's property-to-request table; refused sends.
#include "qvf/message/qvf_sdk_requests.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_hex.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using orxtest::BodyHex;
using orxtest::FakeSendTask;
using orxtest::MsgBodyHex;

// One row of a send table: the operation to run on the sending double, then what must be found in
// the message. A task type of 0 stands for an address that names no task, where the message type
// alone decides who gets it.
struct SentCase {
    const char *name;
    std::function<int(FakeSendTask &)> send;
    int type;
    short taskType;
    short taskId;
    std::string body;
};

// Runs each row and checks the return value, the address on both sides and the body bytes. The
// fatal checks leave this function only, so a failed row skips the rows after it while the calling
// test goes on.
void ExpectSent(const std::vector<SentCase> &cases)
{
    for (const SentCase &c : cases) {
        // A new double for each row, so "exactly one message" is counted per row and nothing is
        // left over from the row before.
        FakeSendTask sdk(QVF_TASK_SDK, 1);
        ASSERT_EQ(c.send(sdk), 0) << c.name;
        // Has to be fatal, because the next step takes the first accepted message without looking
        // whether there is one.
        ASSERT_EQ(sdk.Accepted().size(), 1u) << c.name;
        const COrxMsg *m = sdk.Accepted()[0];
        EXPECT_EQ(m->GetMsgType(), c.type) << c.name;
        EXPECT_EQ(m->GetSrcMsgAddr().GetTaskType(), QVF_TASK_SDK) << c.name;
        EXPECT_EQ(m->GetSrcMsgAddr().GetTaskID(), 1) << c.name;
        EXPECT_EQ(m->GetDesMsgAddr().GetTaskType(), c.taskType) << c.name;
        EXPECT_EQ(m->GetDesMsgAddr().GetTaskID(), c.taskId) << c.name;
        // An address by type must leave the node type empty as well, or it would still point
        // somewhere.
        if (c.taskType == 0) {
            EXPECT_EQ(m->GetDesMsgAddr().GetNodeType(), 0) << c.name;
        }
        EXPECT_EQ(MsgBodyHex(m), c.body) << c.name;
        EXPECT_TRUE(sdk.LastAppend()) << c.name;
    }
}

// The record is captured by value: the function object is kept in a table and runs later, when a
// temporary passed in here is gone.
template <class T> std::function<int(FakeSendTask &)> Sends(T rec, int chain = 1)
{
    return [rec, chain](FakeSendTask &t) { return SendLocalRequest(&t, rec, chain); };
}

TEST(QvfSdkRequests, EachRequestGoesToItsTaskWithItsBody)
{
    CStopPlayReq stop;
    // Integers go out as four bytes, high byte first, so 4 is 00000004 and -1 is FFFFFFFF.
    stop.m_nServiceSessionID = 4;
    stop.m_nBxnSessionID = -1;
    CSnapShotReq shot;
    // A text goes out as its length in four bytes and then its bytes: "a.jpg" is 00000005
    // 612E6A7067. The same record is sent twice below, and the chain number decides the task: 0
    // means the play chain, 3 means capture chain 3. The body does not change.
    shot.m_strFileName = "a.jpg";
    CLocalRecordControlReq rec;
    rec.m_nType = 1;
    rec.m_strFileName = "r";
    CEnableBackGroundCaptureReq bg;
    bg.m_bEnable = true; // no preview window: background capture, zero handle
    CChangeMicIDReq mic;
    // Sent with chain 5 below and still expected at chain 1, since microphone changes have one
    // fixed address.
    mic.m_nDeviceID = 2;
    CQvfConnectServer conn;
    // The address is nine characters long, so the body starts with 00000009; the port 9000 follows
    // as 00002328.
    conn.m_strServerIP = "127.0.0.1";
    conn.m_nServerPort = 9000;
    CQvfFindCaptureDeviceReq find;
    CSetCaptureNameReq name;
    name.m_strName = "n";
    CCmMsgCtrlReq ctrl;
    ctrl.m_nCtrlId = QVF_CM_QUERY_BOUND_USER;
    // Goes out with task type and id 0, addressed by its message type, unlike the crypto control
    // request above, which names the crypto task.
    CCmMsgStopSessionReq stopCm;
    stopCm.m_nSessionId = 9;
    CEnableFaceDectectReq face;
    face.m_bEnable = true;
    // 500 is 000001F4 in the body, behind the one-byte flag. The single default entry in the list
    // shows up as the count 00000001.
    face.m_nParam = 500;
    face.m_lstBlackList.resize(1);
    CSetCaptureFilterWinsReq filter;
    // A list is its count followed by its entries, here 2 and then each window in four bytes:
    // 00000002 00000010 00000020.
    filter.m_lstWnds = {0x10, 0x20};
    CReportGpsReq gps;
    // No position is set, so the body ends with a single zero byte after the token, and no
    // coordinates follow it.
    gps.m_strUserTokenID = "t";

    ExpectSent({
        {"stop play", Sends(stop), 45010, QVF_TASK_PLAY_CHAIN, 1, "00000004FFFFFFFF"},
        {"play snapshot", Sends(shot, 0), 45020, QVF_TASK_PLAY_CHAIN, 1, "0000000000000005612E6A7067"},
        {"capture snapshot, chain 3", Sends(shot, 3), 45020, QVF_TASK_CAPTURE_CHAIN, 3, "0000000000000005612E6A7067"},
        {"record on chain 2, not 1", Sends(rec, 2), 45370, QVF_TASK_CAPTURE_CHAIN, 2, "000000010000000172"},
        {"background capture", Sends(bg, 2), 45348, QVF_TASK_CAPTURE_CHAIN, 2, "010000000000000000"},
        {"microphone, always chain 1", Sends(mic, 5), 45041, QVF_TASK_CAPTURE_CHAIN, 1, "00000002"},
        {"connect server", Sends(conn), 45356, QVF_TASK_SERVER_GATEWAY, 1, "000000093132372E302E302E3100002328"},
        {"find devices, all empty", Sends(find), 45375, QVF_TASK_LAN_CLIENT, 1, "00000000" "00000000" "00000000" "00000000" "00000000"},
        {"capture name", Sends(name), 45385, QVF_TASK_LAN_SERVER, 1, "000000016E00000000"},
        {"crypto control", Sends(ctrl), 45430, QVF_TASK_CRYPTO, 1, "00000008000000000000000000000000"},
        {"stop crypto session, by type", Sends(stopCm), 45434, 0, 0, "00000009"},
        {"face detection, chain 1", Sends(face), 45057, QVF_TASK_CAPTURE_CHAIN, 1, "01000001F4000000000000000100000000" "00000000"},
        {"filter windows", Sends(filter, 2), 45457, QVF_TASK_CAPTURE_CHAIN, 2, "000000020000001000000020"},
        {"GPS without fix", Sends(gps), 54262, QVF_TASK_SERVER_GATEWAY, 1, "00000000000000000000000174" "00"},
    });
}

// Checks the address table alone, without building records, so a type whose record is not sent in
// these tests is covered too. A new local request type needs a row here.
TEST(QvfSdkRequests, EveryLocalRequestTypeHasItsTask)
{
    struct Dest {
        int type;
        short taskType;
        short taskId;
    };
    // Must differ from 1. Types with the fixed id 1 then stand apart from those that follow the
    // given chain: 45012 must give 4, while 45041, 45057 and 45372 stay at 1 although they go to
    // the same task type.
    const short chain = 4; // the chain id the operation is given
    const std::vector<Dest> table = {
        {45002, QVF_TASK_PLAY_CHAIN, 1},    {45004, QVF_TASK_PLAY_CHAIN, 1},    {45008, QVF_TASK_PLAY_CHAIN, 1},
        {45010, QVF_TASK_PLAY_CHAIN, 1},    {45012, QVF_TASK_CAPTURE_CHAIN, chain}, {45018, QVF_TASK_PLAY_CHAIN, 1},
        {45020, QVF_TASK_CAPTURE_CHAIN, chain}, {45022, QVF_TASK_PLAY_CHAIN, 1}, {45026, QVF_TASK_CAPTURE_CHAIN, chain},
        {45041, QVF_TASK_CAPTURE_CHAIN, 1}, {45053, QVF_TASK_CAPTURE_CHAIN, chain}, {45054, QVF_TASK_SERVER_GATEWAY, 1},
        {45057, QVF_TASK_CAPTURE_CHAIN, 1}, {45067, QVF_TASK_PLAY_CHAIN, 1},    {45068, QVF_TASK_PLAY_CHAIN, 1},
        {45278, QVF_TASK_PLAY_CHAIN, 1},    {45280, QVF_TASK_PLAY_CHAIN, 1},    {45348, QVF_TASK_CAPTURE_CHAIN, chain},
        {45350, QVF_TASK_PLAY_CHAIN, 1},    {45356, QVF_TASK_SERVER_GATEWAY, 1}, {45370, QVF_TASK_CAPTURE_CHAIN, chain},
        {45372, QVF_TASK_CAPTURE_CHAIN, 1}, {45374, QVF_TASK_LAN_CLIENT, 1},    {45375, QVF_TASK_LAN_CLIENT, 1},
        {45377, QVF_TASK_LAN_CLIENT, 1},    {45385, QVF_TASK_LAN_SERVER, 1},    {45392, QVF_TASK_LAN_SERVER, 1},
        {45395, QVF_TASK_PLAY_CHAIN, 1},    {45397, 0, 0},                      {45399, QVF_TASK_SERVER_GATEWAY, 1},
        {45419, QVF_TASK_PLAY_CHAIN, 1},    {45426, 0, 0},                      {45428, 0, 0},
        {45430, QVF_TASK_CRYPTO, 1},        {45432, 0, 0},                      {45434, 0, 0},
        {45441, 0, 0},                      {45448, QVF_TASK_CRYPTO, 1},        {45453, QVF_TASK_LAN_CLIENT, 1},
        {45454, QVF_TASK_CAPTURE_CHAIN, chain}, {45455, QVF_TASK_CRYPTO, 1},    {45457, QVF_TASK_CAPTURE_CHAIN, chain},
        {45460, QVF_TASK_PLAY_CHAIN, 1},    {45462, QVF_TASK_PLAY_CHAIN, 1},    {54262, QVF_TASK_SERVER_GATEWAY, 1},
    };
    for (const Dest &d : table) {
        const COrxMsgAddr a = QVF_MSG::LocalRequestDest(d.type, chain);
        EXPECT_EQ(a.GetTaskType(), d.taskType) << d.type;
        EXPECT_EQ(a.GetTaskID(), d.taskId) << d.type;
        // With no task named, the node must be empty in both its parts.
        if (d.taskType == 0) {
            EXPECT_EQ(a.GetNodeType(), 0) << d.type;
            EXPECT_EQ(a.GetNodeID(), 0) << d.type;
        }
    }
}

TEST(QvfSdkRequests, OperationsFillTheirRecordsByTheirRules)
{
    // Lends its address as a window handle that is not null; the value stored in it plays no part.
    int marker = 0;
    // The bit rate is given in units of 1024: 500 becomes 512000, in hex 0007D000. A window handle
    // goes out in the byte order of the machine, so its expected bytes are copied from a real
    // pointer at run time. The first word of the crypto requests is one less than the mode passed
    // in, 2 giving 1 and 1 giving 0, and the fourth word is 1 for a text and 2 for a file. The
    // start play row compares with the record's own encoding and so checks the address alone; the
    // bytes have a test below.
    ExpectSent({
        {"capture parameters in bit/s", Sends(QVF_MSG::MakeSetCaptureParametersReq(640, 360, 15, 500), 2), 45053,
         QVF_TASK_CAPTURE_CHAIN, 2, "00000280" "00000168" "0000000F" "0007D000"},
        {"preview window given", Sends(QVF_MSG::MakeBackgroundCaptureReq(&marker), 2), 45348, QVF_TASK_CAPTURE_CHAIN, 2,
         "00" + orxtest::ToHex([&] { void *p = &marker; return std::string(reinterpret_cast<char *>(&p), 8); }().data(), 8)},
        {"no window: background", Sends(QVF_MSG::MakeBackgroundCaptureReq(nullptr), 2), 45348, QVF_TASK_CAPTURE_CHAIN,
         2, "01" "0000000000000000"},
        {"record start", Sends(QVF_MSG::MakeLocalRecordControlReq(true, "a.mp4"), 3), 45370, QVF_TASK_CAPTURE_CHAIN, 3,
         "00000001" "00000005612E6D7034"},
        {"record stop, name dropped", Sends(QVF_MSG::MakeLocalRecordControlReq(false, "a.mp4"), 3), 45370,
         QVF_TASK_CAPTURE_CHAIN, 3, "00000000" "00000000"},
        {"decrypt a text", Sends(QVF_MSG::MakeProcessTextReq(2, 9, "hi")), 45455, QVF_TASK_CRYPTO, 1,
         "00000001" "00000000" "00000009" "00000001" "000000026869" "00000000"},
        {"encrypt a file", Sends(QVF_MSG::MakeProcessFileReq(1, 10, "s", "d")), 45455, QVF_TASK_CRYPTO, 1,
         "00000000" "00000000" "0000000A" "00000002" "0000000173" "0000000164"},
        {"start play", Sends(QVF_MSG::MakeStartPlayReq(CPlayParams(), "u", "", false, {})), 45004,
         QVF_TASK_PLAY_CHAIN, 1, BodyHex(QVF_MSG::MakeStartPlayReq(CPlayParams(), "u", "", false, {}))},
    });
}

TEST(QvfSdkRequests, PlayPropertiesChooseTheirRequest)
{
    const std::vector<std::string> devices = {"dev-a", "dev-b"};
    // The inner function copies the property, the value, the parameter and the device list,
    // because it runs after this helper has returned. The session is 6 in each row.
    auto prop = [&](int property, int value, intptr_t param) {
        return [=](FakeSendTask &t) { return SendPlayProperty(&t, property, 6, value, param, devices); };
    };
    // Speed 2 is sent as a float, so its bytes are 40000000. Properties 2, 3 and 8 share one
    // request and differ in its control number 1, 2 or 3; their parameter 9 is not sent. Property
    // 11 takes the value as an index into the device list: 1 finds "dev-b", while 2 and -1 fall
    // outside and send an empty name, not an error. Window handles, as in 7 and 12, have their low
    // byte first: 0x1234 starts with 34 12.
    ExpectSent({
        {"0 play time", prop(0, 100, 0), 45022, QVF_TASK_PLAY_CHAIN, 1, "0000000600000064"},
        {"1 speed as float", prop(1, 2, 0), 45018, QVF_TASK_PLAY_CHAIN, 1, "0000000640000000"},
        {"2 audio control 1", prop(2, 5, 9), 45419, QVF_TASK_PLAY_CHAIN, 1, "00000006000000010000000500000000"},
        {"3 audio control 2", prop(3, 5, 9), 45419, QVF_TASK_PLAY_CHAIN, 1, "00000006000000020000000500000000"},
        {"4 stretch", prop(4, 1, 0), 45278, QVF_TASK_PLAY_CHAIN, 1, "0000000600000001"},
        {"5 brightness", prop(5, -1, 0), 45280, QVF_TASK_PLAY_CHAIN, 1, "00000006FFFFFFFF"},
        {"6 play control", prop(6, 3, 7), 45008, QVF_TASK_PLAY_CHAIN, 1, "000000060000000300000007"},
        {"7 background play", prop(7, 1, 0x1234), 45350, QVF_TASK_PLAY_CHAIN, 1, "00000006000000000101" "3412000000000000"},
        {"8 audio control 3", prop(8, 5, 9), 45419, QVF_TASK_PLAY_CHAIN, 1, "00000006000000030000000500000000"},
        {"9 blur", prop(9, 4, 0), 45067, QVF_TASK_PLAY_CHAIN, 1, "0000000600000004"},
        {"10 transcoding", prop(10, 4, 5), 45068, QVF_TASK_PLAY_CHAIN, 1, "00000006000000000000000400000005"},
        {"11 audio device 1", prop(11, 1, 0), 45462, QVF_TASK_PLAY_CHAIN, 1, "0000000600000005" "6465762D62"},
        {"11 past the list: empty", prop(11, 2, 0), 45462, QVF_TASK_PLAY_CHAIN, 1, "0000000600000000"},
        {"11 negative: empty", prop(11, -1, 0), 45462, QVF_TASK_PLAY_CHAIN, 1, "0000000600000000"},
        {"12 preview window", prop(12, 2, 0x55), 45460, QVF_TASK_PLAY_CHAIN, 1, "0000000600000002" "5500000000000000"},
    });
    // The properties run from 0 to 12 without a gap. A type of 0 means "no such property", so none
    // of them may give it.
    for (int p = 0; p <= 12; ++p)
        EXPECT_NE(QVF_MSG::PlayPropertyMsgType(p), 0) << p;
    EXPECT_EQ(QVF_MSG::PlayPropertyMsgType(13), 0);
    FakeSendTask sdk(QVF_TASK_SDK, 1);
    // An unknown property is refused before the sender is touched: the result is -1 and the double
    // has seen no call, not even a refused one.
    EXPECT_EQ(SendPlayProperty(&sdk, 13, 6, 0, 0, devices), -1);
    EXPECT_EQ(sdk.Calls(), 0);
}

TEST(QvfSdkRequests, StartPlayFromThePlayParameters)
{
    struct KindCase {
        int kind, ts, type;
    };
    // Kind 1 is the one that depends on the second number: 1 keeps it at type 1, while 2 and 3
    // make it type 8. Kinds 3, 4, 5 and 7 map to themselves, and 0, 2 and 6 fall back to type 1,
    // also where the second number is 2 or 3.
    for (const KindCase &k : std::vector<KindCase>{{1, 1, 1}, {1, 2, 8}, {1, 3, 8}, {3, 1, 3}, {4, 2, 4}, {5, 1, 5},
                                                  {7, 1, 7}, {2, 1, 1}, {6, 2, 1}, {0, 3, 1}})
        EXPECT_EQ(QVF_MSG::PlayTypeOfKind(k.kind, k.ts), k.type) << k.kind << "/" << k.ts;

    // Mostly different small numbers, so that a field written to the wrong place shows in the
    // body: the times 11 and 12 are 0000000B and 0000000C, the transcoding values 21 and 22 are
    // 00000015 and 00000016.
    CPlayParams p;
    p.m_nSessionID = 3;
    p.m_nPlayMode = 4;
    p.m_strOptionText = "o";
    p.m_hWnd = 0x77;
    p.m_bEnableAudio = 1;
    p.m_nStartTime = 11;
    p.m_nEndTime = 12;
    p.m_fScale = 1.0f;
    p.m_nTranscodingParam1 = 21;
    p.m_nTranscodingParam2 = 22;
    p.m_nRtcMix = 5;
    p.m_nAudioOutputDevice = 0;
    p.m_pOption1 = 0x1;
    p.m_pOption2 = 0x2;
    // The address comes from the second argument, not from the parameters, whose own address is
    // left unset here. Audio device 0 is looked up in the list and sent as the name "spk". The two
    // handle-sized options are written with option 2 ahead of option 1, low byte first.
    const CStartPlayReq r = QVF_MSG::MakeStartPlayReq(p, "file.mp4", "uuid", true, {"spk"});
    EXPECT_EQ(BodyHex(r), "00000003" "00000004" "00000001" "0000000866696C652E6D7034" "00000000" "000000016F"
                          "7700000000000000" "00000001" "00000000" "00000000" "0000000B" "0000000C" "3F800000"
                          "00000000" "00000000" "00000000" "00000000" "00000000" "00" "01" "0000000475756964"
                          "00000015" "00000016" "00000000" "00000000" "00000000" "00000000" "0000000373706B"
                          "0200000000000000" "0100000000000000");
}

TEST(QvfSdkRequests, RefusedSendsFreeTheMessageAndLogNoSecret)
{
    // Built before the first send, so that nothing logged by any of the sends below is missed.
    orxtest::LogCapture log;
    FakeSendTask sdk(QVF_TASK_SDK, 1);
    sdk.Refuse(true);
    CCmChangePwdReq pwd;
    // The three private texts share the word "Secret", so a single search at the end covers them
    // all.
    pwd.m_strOldPwd = "old-Secret-1";
    pwd.m_strNewPwd = "new-Secret-2";
    EXPECT_EQ(SendLocalRequest(&sdk, pwd), -1);
    CCmMsgInitReq init;
    init.m_strUserId = "user-Secret-3";
    EXPECT_EQ(SendLocalRequest(&sdk, init), -1);
    // Both refused tries reached the sender, and it kept neither of them.
    EXPECT_EQ(sdk.Calls(), 2);
    EXPECT_TRUE(sdk.Accepted().empty());

    // The capture notice carries a pointer in a full slot and logs a refused send.
    FakeSendTask chain(QVF_TASK_CAPTURE_CHAIN, 2);
    chain.Refuse(true);
    CCaptureNotifyReq qos;
    qos.m_nFlag = 1;
    // Eight different bytes, so a pointer cut to 32 bits or with its halves swapped could not pass
    // the body check further down.
    qos.m_nParam.m_ptr = reinterpret_cast<void *>(uintptr_t(0x0102030405060708ULL));
    EXPECT_EQ(SendTypedMsgAsService(&chain, qos, QVF_MSG::ByTypeAddr()), -1);
    const std::string lines = log.Lines();
    // The line names the sending task, the capture chain with id 2, and not a receiver, since this
    // message is addressed by type and has none to name.
    EXPECT_NE(lines.find("send orx message failed, task type:15258, task id:2, msg type:45397"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("Secret"), std::string::npos) << lines;

    // The same record again with a sender that accepts. The flag is written high byte first, but
    // the pointer low byte first, as it lies in memory on the machines this expects.
    chain.Refuse(false);
    ASSERT_EQ(SendTypedMsgAsService(&chain, qos, QVF_MSG::ByTypeAddr()), 0);
    EXPECT_EQ(MsgBodyHex(chain.Accepted()[0]), "00000001" "0807060504030201" "00000000");
    // The source must be the sending chain's own id 2; the SDK task used elsewhere in these tests
    // has id 1.
    EXPECT_EQ(chain.Accepted()[0]->GetSrcMsgAddr().GetTaskID(), 2);
}

} // namespace
