// Call sessions and the frame path of the crypto-module task, without its thread: session
// start and stop, media frames through the software device (round trips at both block sizes,
// the block cut and the output block's size), answers that come later and in any order (held
// block commands answered by hand, as the network device's pipelined answers arrive), the
// failures that fail a whole frame, instant-message texts and files, and the throughput lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "cryptosvc_test_support.h"

namespace {

using cmtest::ReplySink;

struct BlockCommand {
    unsigned seq, code, mode, kind;
    uint32_t session;
    std::string frame;
};

// Records every block command; with hold set, block commands (and key commands) are taken
// and left unanswered, to be answered by hand later.
class CSessionCryptosvc : public CCryptosvc {
public:
    int WriteAndRead(int code, unsigned char *frame, unsigned int length, unsigned int limit) override
    {
        const unsigned cmd = frame[8] << 8 | frame[9];
        if (cmd == 0xFF01 || cmd == 0xFF02) {
            const unsigned char *p = frame + 12;
            blocks.push_back({static_cast<unsigned>(frame[6] << 8 | frame[7]), cmd, p[0], p[1],
                              static_cast<uint32_t>(p[6] << 24 | p[7] << 16 | p[8] << 8 | p[9]),
                              std::string(reinterpret_cast<char *>(frame), length)});
            if (faultAtBlock == blocks.size())
                cmsim_plan_answer(fault);
        }
        if (hold && (cmd == 0xFF01 || cmd == 0xFF02 || cmd == 0xEE01 || cmd == 0xCC01 || cmd == 0xCE04)) {
            held.push_back(std::string(reinterpret_cast<char *>(frame), length));
            return 0;
        }
        return CCryptosvc::WriteAndRead(code, frame, length, limit);
    }
    // The peer carrier: what the device sends to the other end of an offline talk.
    int SendData2Peer(unsigned int, unsigned int code, unsigned char *data, int length) override
    {
        peer.push_back({code, std::string(reinterpret_cast<char *>(data), static_cast<size_t>(length))});
        return 0;
    }
    bool hold = false;
    size_t faultAtBlock = 0;  // the device fault planned for the answer of this block (1-based)
    int fault = 0;
    std::vector<std::pair<unsigned, std::string>> peer;
    std::vector<BlockCommand> blocks;
    std::vector<std::string> held;
};

int g_released = 0;
void *g_lastUser = nullptr;
void CountRelease(void *user)
{
    ++g_released;
    g_lastUser = user;
}

struct FrameReply {
    int type = 0;
    CCmMsgEncryptRsp rsp;  // 45440 has the same layout
    std::string bytes;  // the output after the head room
    uint32_t blockSize = 0;
};

class CryptoSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        cmsim_reset();
        g_released = 0;
        g_lastUser = nullptr;
        svc.SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
        svc.SetTaskID(QVF_CRYPTO_MODULE_SERVICE_ID);
        svc.AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
        state = dir / "device.state";
        ASSERT_EQ(0, cmsim_enrol_user(state.c_str(), "alice", "pass-1234"));
    }
    void TearDown() override { cmsim_reset(); }
    // An offline start of the software device (no key server).
    void StartDevice() { StartDevice(svc); }
    void StartDevice(CCryptosvc &service)
    {
        CCmMsgInitReq init;
        init.m_nDevType = 2;
        init.m_strUserId = "alice";
        init.m_strText = "pass-1234";
        init.m_strDevPath = state.c_str();
        init.m_nParam = 1;
        service.OnOrxService(init, sink.Addr());
        ASSERT_EQ(5, service.GetCmState());
        Replies();
    }
    // The wake-up answer of the software device (2304) moves the block size to 10000.
    void UseLargeBlocks()
    {
        CCmMsgCtrlReq ctrl;
        ctrl.m_nCtrlId = 4;
        svc.OnOrxService(ctrl, sink.Addr());
        ASSERT_EQ(10000u, svc.GetBlockSize());
        Replies();
    }
    CCmMsgStartSessionReq StartReq(int id, int callType, int mode, int initiator)
    {
        CCmMsgStartSessionReq req;
        req.m_nSessionId = id;
        req.m_strUserId = "alice";
        req.m_strPeerId = "bob";
        req.m_nParam1 = initiator;
        req.m_nNetworkMode = mode;
        req.m_nCallType = static_cast<uint32_t>(callType);
        req.m_strPeerAddr = "127.0.0.1:9000";
        return req;
    }
    void GroupSession(int id)
    {
        auto req = StartReq(id, 2, 2, 0);
        svc.OnOrxService(req, sink.Addr());
        ASSERT_EQ((std::vector<std::string>{"start session " + std::to_string(id) + " 0"}), Replies());
    }
    template <class Req>
    void SendFrame(const std::string &data, uint32_t session, uint32_t headroom, void *user)
    {
        Req req;
        req.m_nDataKind = 2;
        req.m_pData.m_ptr = const_cast<char *>(data.data());
        req.m_nDataLen = static_cast<uint32_t>(data.size());
        req.m_nCryptoSessionID = session;
        req.m_pUserData.m_ptr = user;
        req.m_nHeadRoom = headroom;
        req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&CountRelease);
        svc.OnOrxService(req, sink.Addr());
    }
    // The frame replies so far, their output blocks read and released.
    std::vector<FrameReply> Frames()
    {
        std::vector<FrameReply> out;
        for (const auto &r : cmtest::TakeRawReplies(svc, sink)) {
            FrameReply f;
            f.type = r.first;
            if (r.first == CCmMsgEncryptRsp::kMsgType || r.first == CCmMsgDecryptRsp::kMsgType) {
                QVF_MSG::DecodeBinary(f.rsp, r.second.data(), static_cast<uint32_t>(r.second.size()));
                auto *block = static_cast<char *>(f.rsp.m_pData.m_ptr);
                f.blockSize = RcGetSize(block);
                f.bytes.assign(block + headroomSeen, f.rsp.m_nDataLen);
                RcRelease(block);
            }
            out.push_back(f);
        }
        return out;
    }
    std::vector<std::string> Replies() { return cmtest::TakeReplies(svc, sink); }
    ReplySink sink;
    CSessionCryptosvc svc;
    orxtest::TempDir dir;
    std::string state;
    uint32_t headroomSeen = 0;
};

TEST_F(CryptoSessions, StartAndStopRequestsAnswerByCallTypeAndNetworkMode)
{
    // No device.
    auto req = StartReq(4, 2, 2, 0);
    svc.OnOrxService(req, sink.Addr());
    EXPECT_EQ((std::vector<std::string>{"start session 4 -1"}), Replies());
    StartDevice();
    svc.hold = true;
    struct Case {
        int id, callType, mode, initiator;
        std::vector<std::string> replies;
        unsigned heldCode;  // the command left with the device, 0 for none
    } cases[] = {
        {10, 2, 2, 0, {"start session 10 0"}, 0},
        {11, 1, 2, 0, {}, 0},
        {12, 1, 2, 1, {}, 0xCC01},
        {13, 7, 2, 0, {"start session 13 -2"}, 0},
        {14, 1, 1, 0, {}, 0xEE01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        svc.held.clear();
        auto r = StartReq(c.id, c.callType, c.mode, c.initiator);
        svc.OnOrxService(r, sink.Addr());
        EXPECT_EQ(c.replies, Replies());
        ASSERT_EQ(c.heldCode ? 1u : 0u, svc.held.size());
        if (c.heldCode) {
            EXPECT_EQ(c.heldCode, static_cast<unsigned>(static_cast<unsigned char>(svc.held[0][8]) << 8 |
                                                        static_cast<unsigned char>(svc.held[0][9])));
        }
        ASSERT_NE(nullptr, svc.GetSession(c.id));
    }
    // The device's answers land in their sessions and go to the requester.
    CCmTransaction *applyKey = svc.FindTransaction(3, 14);
    ASSERT_NE(nullptr, applyKey);
    svc.OnDeviceNotify(applyKey->m_nSeq, 0xEE14, 0, 14, COrxString());
    EXPECT_EQ(3, svc.GetSession(14)->m_nState);
    svc.OnDeviceNotify(0, 0xCC12, 0, 12, COrxString());
    EXPECT_EQ(3, svc.GetSession(12)->m_nState);
    svc.OnDeviceNotify(0, 0xCC22, 5, 11, COrxString());
    EXPECT_EQ(-1, svc.GetSession(11)->m_nState);
    svc.OnDeviceNotify(0, 0xCC22, 0, 12, COrxString());  // 12 is the initiator: not its result
    EXPECT_EQ((std::vector<std::string>{"start session 14 0", "start session 12 0", "start session 11 -1"}),
              Replies());

    // A start for an existing id overwrites it.
    CCmSession *before = svc.GetSession(11);
    auto again = StartReq(11, 2, 2, 0);
    svc.OnOrxService(again, sink.Addr());
    EXPECT_EQ(before, svc.GetSession(11));
    EXPECT_EQ(2, before->m_nCallType);
    EXPECT_EQ(3, before->m_nState);
    Replies();

    // Stops: unknown id now; a known one releases its key, and the device's answer replies.
    svc.held.clear();
    CCmMsgStopSessionReq stop;
    stop.m_nSessionId = 99;
    svc.OnOrxService(stop, sink.Addr());
    stop.m_nSessionId = 14;
    svc.OnOrxService(stop, sink.Addr());
    EXPECT_EQ((std::vector<std::string>{"stop session 99 -2 stop session invalid parameter, error code<0xfffffffe>"}),
              Replies());
    ASSERT_EQ(1u, svc.held.size());
    EXPECT_EQ(nullptr, svc.GetSession(14));
    const unsigned short seq =
        static_cast<unsigned short>(static_cast<unsigned char>(svc.held[0][6]) << 8 | static_cast<unsigned char>(svc.held[0][7]));
    svc.OnDeviceNotify(seq, 0xCE14, 0, 14, COrxString());
    EXPECT_EQ((std::vector<std::string>{"stop session 14 0 release key success"}), Replies());
}

TEST_F(CryptoSessions, FramesRoundTripAtBothBlockSizesBehindTheHeadRoom)
{
    StartDevice();
    GroupSession(7);
    for (uint32_t blockSize : {4000u, 10000u}) {
        if (blockSize == 10000)
            UseLargeBlocks();
        for (size_t size : {size_t(1), size_t(3999), size_t(4000), size_t(4001), size_t(10000), size_t(200 * 1024)}) {
            SCOPED_TRACE(std::to_string(blockSize) + " " + std::to_string(size));
            std::string plain(size, '\0');
            for (size_t i = 0; i < size; ++i)
                plain[i] = static_cast<char>(i * 7 + size);
            headroomSeen = 24;
            svc.blocks.clear();
            SendFrame<CCmMsgEncryptReq>(plain, 7, 24, &plain);
            auto enc = Frames();
            ASSERT_EQ(1u, enc.size());
            ASSERT_EQ(CCmMsgEncryptRsp::kMsgType, enc[0].type);
            EXPECT_EQ(&plain, enc[0].rsp.m_pUserData.m_ptr);
            EXPECT_EQ(7u, enc[0].rsp.m_nSessionID);
            const size_t n = (size + blockSize - 1) / blockSize;
            ASSERT_EQ(n, svc.blocks.size());
            for (size_t i = 1; i < n; ++i)
                EXPECT_EQ((svc.blocks[0].seq + i) & 0xFFFF, svc.blocks[i].seq);
            EXPECT_EQ(24 + n * (blockSize + 128), enc[0].blockSize);
            EXPECT_EQ(n, static_cast<size_t>(CCryptosvc::CheckEncryptFrame(
                             reinterpret_cast<const unsigned char *>(enc[0].bytes.data()),
                             static_cast<unsigned>(enc[0].bytes.size()))));
            headroomSeen = 8;
            SendFrame<CCmMsgDecryptReq>(enc[0].bytes, 7, 8, nullptr);
            auto dec = Frames();
            ASSERT_EQ(1u, dec.size());
            ASSERT_EQ(CCmMsgDecryptRsp::kMsgType, dec[0].type);
            EXPECT_TRUE(dec[0].bytes == plain);
            EXPECT_EQ(0, g_released);
            EXPECT_EQ(0u, svc.GetTransactionCount());
        }
    }
}

TEST_F(CryptoSessions, ANineThousandByteFrameTakesThreeBlocksAndItsOutputsPlusSix)
{
    StartDevice();
    GroupSession(7);
    std::string plain(9000, 'x');
    headroomSeen = 40;
    SendFrame<CCmMsgEncryptReq>(plain, 7, 40, nullptr);
    auto enc = Frames();
    ASSERT_EQ(1u, enc.size());
    ASSERT_EQ(3u, svc.blocks.size());
    EXPECT_EQ(40u + 12384u, enc[0].blockSize);
    // Each block's output is its input and the device's 28 bytes (nonce and tag).
    EXPECT_EQ(9000u + 3 * 28 + 6, enc[0].rsp.m_nDataLen);
}

TEST_F(CryptoSessions, BadFramesAndUnknownSessionsGoBackThroughTheReleaseFunction)
{
    struct Check {
        std::string frame;
        int blocks;
    } checks[] = {{"", 0}, {std::string("\x01\x00z", 3), 1}, {std::string("\x00\x00", 2), 1},
                  {std::string("\x02\x00z", 3), -1}, {std::string("\x01", 1), -1},
                  {std::string("\x01\x00z\x01\x00", 5), -1}};
    for (const auto &c : checks)
        EXPECT_EQ(c.blocks, CCryptosvc::CheckEncryptFrame(reinterpret_cast<const unsigned char *>(c.frame.data()),
                                                          static_cast<unsigned>(c.frame.size())))
            << orxtest::ToHex(c.frame.data(), c.frame.size());

    StartDevice();
    GroupSession(7);
    int user = 0;
    SendFrame<CCmMsgEncryptReq>("abc", 8, 0, &user);  // no such session
    SendFrame<CCmMsgDecryptReq>(std::string("\x02\x00z", 3), 7, 0, &user);  // overruns by one
    SendFrame<CCmMsgDecryptReq>(std::string("\x01\x00z", 3), 7, 0, &user);  // the device refuses it
    std::string tooLong(2 + 10129, 'q');
    tooLong[0] = static_cast<char>(10129 & 0xFF);
    tooLong[1] = static_cast<char>(10129 >> 8);
    SendFrame<CCmMsgDecryptReq>(tooLong, 7, 0, &user);
    EXPECT_EQ(4, g_released);
    EXPECT_EQ(&user, g_lastUser);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(0u, svc.GetTransactionCount());
}

// A block in the middle of a frame is written to the device from where it lies in the
// sender's frame: whatever the device answers, the sender gets its bytes back as they were.
TEST_F(CryptoSessions, ADeviceFaultInAMiddleBlockLeavesTheSendersFrameAsItWas)
{
    StartDevice();
    GroupSession(7);
    struct Case {
        int fault;
        int released;   // the frame came back through the release function
        size_t waiting;  // transactions left (an unanswered block waits for its deadline)
    } cases[] = {
        {0, 0, 0},
        {CMSIM_ANSWER_EMPTY, 0, 1},
        {CMSIM_ANSWER_FAIL, 1, 0},
        {CMSIM_ANSWER_BAD_MAGIC, 1, 0},
        {CMSIM_ANSWER_ERROR_BYTE, 1, 0},
        {CMSIM_ANSWER_WRONG_SEQ, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        svc.RemoveAllTransaction();
        g_released = 0;
        std::string plain(4 * 4000 + 10, '\0');
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(i * 13 + 5);
        const std::string before = plain;
        svc.blocks.clear();
        svc.faultAtBlock = c.fault ? 2 : 0;
        svc.fault = c.fault;
        SendFrame<CCmMsgEncryptReq>(plain, 7, 0, &plain);
        EXPECT_TRUE(plain == before);
        EXPECT_EQ(c.released, g_released);
        EXPECT_EQ(c.waiting, svc.GetTransactionCount());
        auto enc = Frames();
        ASSERT_EQ(c.fault ? 0u : 1u, enc.size());
        if (c.fault)
            continue;
        // The sealed frame opens to the same bytes, and decrypting leaves its input whole.
        headroomSeen = 0;
        const std::string sealed = enc[0].bytes;
        SendFrame<CCmMsgDecryptReq>(enc[0].bytes, 7, 0, nullptr);
        EXPECT_TRUE(enc[0].bytes == sealed);
        auto dec = Frames();
        ASSERT_EQ(1u, dec.size());
        EXPECT_TRUE(dec[0].bytes == before);
    }
}

// Each frame's block commands carry the time the frame was issued at, never an earlier
// frame's.
TEST_F(CryptoSessions, BlockCommandsCarryTheTimeOfTheirFramesIssue)
{
    CManualClockSource clock;
    ITuClockSource *saved = TuSetClockSource(&clock);
    StartDevice();
    GroupSession(7);
    const std::string plain(3 * 4000, 'p');
    for (uint32_t secs : {1700000000u, 1700000005u, 1700003600u}) {
        SCOPED_TRACE(secs);
        clock.AdvanceMicros(static_cast<int64_t>(secs) * 1000000 - clock.WallMicros());
        svc.blocks.clear();
        SendFrame<CCmMsgEncryptReq>(plain, 7, 0, nullptr);
        ASSERT_EQ(1u, Frames().size());
        ASSERT_EQ(3u, svc.blocks.size());
        for (const auto &b : svc.blocks) {
            const auto *p = reinterpret_cast<const unsigned char *>(b.frame.data()) + 12;
            EXPECT_EQ(secs, static_cast<uint32_t>(p[2] << 24 | p[3] << 16 | p[4] << 8 | p[5]));
        }
    }
    TuSetClockSource(saved);
}

// The network device answers later and in any order; held block commands stand for it.
TEST_F(CryptoSessions, LateAnswersInAnyOrderCompleteTheFrameWholeAndAFailedBlockFailsIt)
{
    StartDevice();
    GroupSession(7);
    svc.hold = true;
    auto answer = [&](size_t i, const std::string &out, unsigned flags) {
        return svc.OnDeviceOutput(static_cast<unsigned short>(svc.blocks[i].seq),
                                  reinterpret_cast<unsigned char *>(const_cast<char *>(out.data())),
                                  static_cast<int>(out.size()), flags);
    };
    // Reordered: 2, 0, 1.
    int user = 0;
    SendFrame<CCmMsgEncryptReq>(std::string(9000, 'a'), 7, 0, &user);
    ASSERT_EQ(3u, svc.blocks.size());
    EXPECT_EQ(0, answer(2, "C", 1));
    EXPECT_EQ(0, answer(0, "AA", 1));
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(0, answer(1, "BBB", 1));
    auto frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(std::string("\x02\x00" "AA\x03\x00" "BBB\x01\x00" "C", 12), frames[0].bytes);
    EXPECT_EQ(-1, answer(1, "BBB", 1));  // the frame is gone

    // A block answered with an error: the release function once, no reply, later answers dropped.
    struct Fault {
        const char *name;
        std::string out;
        unsigned flags;
    } faults[] = {{"device error", "", 0x1001},
                  {"overrun", std::string(4000 + 127, 'o'), 1},
                  {"answer of the other direction", std::string(4128, 'd'), 2}};
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        g_released = 0;
        svc.blocks.clear();
        SendFrame<CCmMsgEncryptReq>(std::string(9000, 'a'), 7, 0, &user);
        ASSERT_EQ(3u, svc.blocks.size());
        EXPECT_EQ(0, answer(0, "AA", 1));
        EXPECT_EQ(-1, answer(1, f.out, f.flags));
        EXPECT_EQ(1, g_released);
        EXPECT_EQ(&user, g_lastUser);
        EXPECT_EQ(-1, answer(2, "C", 1));
        EXPECT_EQ(1, g_released);
        EXPECT_TRUE(Frames().empty());
        EXPECT_EQ(0u, svc.GetTransactionCount());
    }
    // A stop of the device gives a frame still in flight back to its sender.
    svc.blocks.clear();
    g_released = 0;
    SendFrame<CCmMsgEncryptReq>(std::string(9000, 'a'), 7, 0, &user);
    EXPECT_EQ(0, answer(0, "AA", 1));
    CCmMsgExitReq exit;
    svc.OnOrxService(exit, sink.Addr());
    EXPECT_EQ(1, g_released);
    EXPECT_EQ(0u, svc.GetTransactionCount());
    Replies();
    StartDevice();
    svc.hold = true;

    // An output that just fits its slot (4000 + 128 with its length word) is taken.
    svc.blocks.clear();
    SendFrame<CCmMsgEncryptReq>(std::string(4000, 'a'), 7, 0, &user);
    EXPECT_EQ(0, answer(0, std::string(4126, 'f'), 1));
    frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(4128u, frames[0].rsp.m_nDataLen);
}

TEST_F(CryptoSessions, MessageTextsAndFilesRoundTrip)
{
    StartDevice();
    GroupSession(7);
    auto im = [&](int direction, int session, int kind, const std::string &data, const std::string &dest = "") {
        CCmMsgProcessIMReq req;
        req.m_nCmProcCmd = direction;
        req.m_nCmSessionId = session;
        req.m_nSeqNo = 42;
        req.m_nDataType = kind;
        req.m_strData = COrxString(data.data(), static_cast<unsigned>(data.size()));
        req.m_strDestPath = dest.c_str();
        svc.OnOrxService(req, sink.Addr());
        auto raw = cmtest::TakeRawReplies(svc, sink);
        CCmMsgProcessIMRsp rsp;
        rsp.m_nResultCode = 12345;
        if (raw.size() == 1 && raw[0].first == CCmMsgProcessIMRsp::kMsgType)
            QVF_MSG::DecodeBinary(rsp, raw[0].second.data(), static_cast<uint32_t>(raw[0].second.size()));
        return rsp;
    };
    // Text: Base64 without line breaks, which the base64 tool reads back to the same frame.
    auto enc = im(1, 7, 1, "abc");
    ASSERT_EQ(0, enc.m_nResultCode);
    const std::string text(enc.m_strData.c_str(), enc.m_strData.length());
    EXPECT_EQ(std::string::npos, text.find('\n'));
    {
        std::ofstream(dir / "text.b64") << text;
        const std::string cmd = "base64 -d " + (dir / "text.b64") + " | wc -c";
        FILE *p = popen(cmd.c_str(), "r");
        char buf[32] = {};
        ASSERT_NE(nullptr, fgets(buf, sizeof buf, p));
        pclose(p);
        EXPECT_EQ(2 + 3 + 28, std::atoi(buf));
    }
    auto dec = im(2, 7, 1, text);
    EXPECT_EQ(0, dec.m_nResultCode);
    EXPECT_EQ(2, dec.m_nCmProcCmd);
    EXPECT_EQ(1, dec.m_nDataType);
    EXPECT_EQ(42, dec.m_nSeqNo);
    EXPECT_EQ("abc", std::string(dec.m_strData.c_str(), dec.m_strData.length()));
    EXPECT_EQ(2, im(7, 7, 1, text).m_nCmProcCmd);

    struct Fail {
        int direction, kind;
        std::string data, dest;
        int result;
        const char *description;
    } fails[] = {
        {1, 1, "", "", -7, "encrypt/decrypt IM failed"},
        {1, 3, "abc", "", -1, "encrypt/decrypt IM failed"},
        {7, 1, "!!!!", "", -7, "encrypt/decrypt IM failed"},  // decodes to nothing
        {7, 1, "AQB6", "", -7, "encrypt/decrypt IM failed"},  // one block the device refuses
        {7, 1, "AgB6", "", -12, "encrypt/decrypt IM failed"},  // overruns its frame
        {1, 2, dir / "missing.bin", dir / "out.bin", -1, "encrypt/decrypt IM failed"},
        {1, 2, dir / "empty.bin", dir / "out.bin", -1, "encrypt/decrypt IM failed"},
        {1, 2, dir / "in.bin", dir / "no/such/folder/out.bin", -1, "create file failed"},
    };
    std::ofstream(dir / "empty.bin").close();
    std::string content(9000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13);
    std::ofstream(dir / "in.bin", std::ios::binary) << content;
    for (const auto &f : fails) {
        SCOPED_TRACE(f.data);
        auto r = im(f.direction, 7, f.kind, f.data, f.dest);
        EXPECT_EQ(f.result, r.m_nResultCode);
        EXPECT_STREQ(f.description, r.m_strResultDescribe.c_str());
        EXPECT_EQ(f.kind, r.m_nDataType);
        EXPECT_EQ(f.direction, r.m_nCmProcCmd);
    }
    EXPECT_EQ(0u, svc.GetTransactionCount());

    // A file: three blocks, one reply, the output file owner-only and equal after the round trip.
    svc.blocks.clear();
    auto ef = im(1, 7, 2, dir / "in.bin", dir / "enc.bin");
    EXPECT_EQ(0, ef.m_nResultCode);
    EXPECT_EQ(3u, svc.blocks.size());
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir / "enc.bin").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, im(2, 7, 2, dir / "enc.bin", dir / "dec.bin").m_nResultCode);
    std::ifstream back(dir / "dec.bin", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(back), {}) == content);

    // Without session: the no-session id and network mode 2 in every block command.
    svc.blocks.clear();
    auto none = im(1, 555, 1, std::string(5000, 'z'));
    EXPECT_EQ(0, none.m_nResultCode);
    EXPECT_EQ(QVF_CRYPTO_NO_SESSION, static_cast<uint32_t>(none.m_nCmSessionId));
    ASSERT_EQ(2u, svc.blocks.size());
    for (const auto &b : svc.blocks) {
        EXPECT_EQ(QVF_CRYPTO_NO_SESSION, b.session);
        EXPECT_EQ(2u, b.mode);
        EXPECT_EQ(3u, b.kind);
    }
}

TEST_F(CryptoSessions, ThroughputLinesComeEveryThreeSecondsAndPrintZeroWhenNoTimeWasSpent)
{
    CManualClockSource clock;
    ITuClockSource *saved = TuSetClockSource(&clock);
    clock.SetTickMs(1000000);
    StartDevice();
    GroupSession(7);
    orxtest::LogCapture log(LOG_GRADE_INFO);
    SendFrame<CCmMsgEncryptReq>(std::string(1024, 'a'), 7, 0, nullptr);  // the first line
    Frames();
    log.Take();
    SendFrame<CCmMsgEncryptReq>(std::string(1024, 'a'), 7, 0, nullptr);
    clock.SetTickMs(1002999);
    SendFrame<CCmMsgEncryptReq>(std::string(1024, 'a'), 7, 0, nullptr);
    EXPECT_EQ(std::string::npos, log.Lines().find("AvgEncBW"));
    clock.SetTickMs(1003000);
    SendFrame<CCmMsgEncryptReq>(std::string(1024, 'a'), 7, 0, nullptr);
    Frames();
    const std::string lines = log.Take();
    EXPECT_NE(std::string::npos,
              lines.find("AvgEncBW:0.00 kbps, EncBytes:24.00 kbps, EncCost:0 ms, EncFrames:3, QueuedItems:0"))
        << lines;
    TuSetClockSource(saved);
}

// Two devices of one test: online, both apply the key of one session (devices over one state
// file answering for the key server); offline, the X25519 talk carried by hand between them.
// Either way a frame encrypted on one decrypts on the other, and not under another session.
TEST_F(CryptoSessions, TwoDevicesAgreeOnASessionKeyOnlineAndOffline)
{
    ASSERT_EQ(0, cmsim_answer_net_auth(state.c_str(), 1));
    CSessionCryptosvc other;
    other.SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
    other.SetTaskID(2);
    other.AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
    StartDevice(svc);
    StartDevice(other);
    auto start = [&](CCryptosvc &s, int id, int mode, int callType, int initiator) {
        auto req = StartReq(id, callType, mode, initiator);
        s.OnOrxService(req, sink.Addr());
    };
    start(svc, 21, 1, 1, 0);
    start(other, 21, 1, 1, 0);
    EXPECT_EQ((std::vector<std::string>{"start session 21 0", "start session 21 0"}), Replies());

    // Offline: the invite's data goes to the waiting peer, its accept back, the confirmation
    // to the peer again; each side replies once its key is in place.
    start(other, 31, 2, 1, 0);
    start(svc, 31, 2, 1, 1);
    ASSERT_EQ(1u, svc.peer.size());
    EXPECT_EQ(0xCC11u, svc.peer[0].first);
    ASSERT_EQ(4u + 32u, svc.peer[0].second.size());
    EXPECT_EQ(std::string("\0\0\0\x1f", 4), svc.peer[0].second.substr(0, 4));
    auto carry = [](CCryptosvc &to, const std::pair<unsigned, std::string> &data) {
        to.GetDeviceManager()->SetCurrentSeq(0);
        return to.GetDeviceManager()->SendPeerData(static_cast<int>(data.first),
                                                   reinterpret_cast<const unsigned char *>(data.second.data()),
                                                   static_cast<int>(data.second.size()));
    };
    EXPECT_EQ(0, carry(other, svc.peer[0]));
    ASSERT_EQ(1u, other.peer.size());
    EXPECT_EQ(0xCC21u, other.peer[0].first);
    EXPECT_EQ(0, carry(svc, other.peer[0]));
    ASSERT_EQ(2u, svc.peer.size());
    EXPECT_EQ(0xCC12u, svc.peer[1].first);
    EXPECT_EQ(0, carry(other, svc.peer[1]));
    EXPECT_EQ((std::vector<std::string>{"start session 31 0", "start session 31 0"}), Replies());
    EXPECT_EQ(3, svc.GetSession(31)->m_nState);
    EXPECT_EQ(3, other.GetSession(31)->m_nState);

    for (int id : {21, 31}) {
        SCOPED_TRACE(id);
        const std::string plain(9000, static_cast<char>(id));
        svc.blocks.clear();
        SendFrame<CCmMsgEncryptReq>(plain, static_cast<uint32_t>(id), 0, nullptr);
        auto enc = Frames();
        ASSERT_EQ(1u, enc.size());
        ASSERT_EQ(3u, svc.blocks.size());
        EXPECT_EQ(id == 21 ? 1u : 2u, svc.blocks[0].mode);
        CCmMsgDecryptReq req;
        req.m_nDataKind = 2;
        req.m_pData.m_ptr = const_cast<char *>(enc[0].bytes.data());
        req.m_nDataLen = static_cast<uint32_t>(enc[0].bytes.size());
        req.m_nCryptoSessionID = static_cast<uint32_t>(id);
        req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&CountRelease);
        other.OnOrxService(req, sink.Addr());
        auto dec = Frames();
        ASSERT_EQ(1u, dec.size());
        EXPECT_TRUE(dec[0].bytes == plain);
        // The same bytes under the other session's key do not open.
        req.m_nCryptoSessionID = id == 21 ? 31u : 21u;
        g_released = 0;
        other.OnOrxService(req, sink.Addr());
        EXPECT_TRUE(Frames().empty());
        EXPECT_EQ(1, g_released);
    }

    // The release key's answer replies (its number is 0, as the device's answer carries none).
    CCmMsgStopSessionReq stop;
    stop.m_nSessionId = 21;
    other.OnOrxService(stop, sink.Addr());
    EXPECT_EQ((std::vector<std::string>{"stop session 0 0 release key success"}), Replies());
}

} // namespace
