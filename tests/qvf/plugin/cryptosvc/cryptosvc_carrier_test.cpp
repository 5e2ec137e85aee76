// The key-server and peer carriers of the crypto-module task, without its thread: what the
// device hands out reaches a test task bound as the gateway (15275, 1) or the LAN client
// (15280, 1) in a block of its own; what comes back is written to the device with the right
// command and sequence number, or refused. The key-server stand-in of vdcs_intf answers
// in-process, so an online start and an online session key run the whole exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vdcs_intf/vdcs_intf.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"
#include "support/orx_test_logcapture.h"
#include "support/orx_test_workroot.h"
#include "cryptosvc_test_support.h"

namespace {

using cmtest::ReplySink;

struct Written {
    unsigned seq, code;
    std::string payload;
};

// Records every frame written to the device, then writes it.
class CCarrierCryptosvc : public CCryptosvc {
public:
    int WriteAndRead(int code, unsigned char *frame, unsigned int length, unsigned int limit) override
    {
        const unsigned payload = frame[10] << 8 | frame[11];
        written.push_back({static_cast<unsigned>(frame[6] << 8 | frame[7]), static_cast<unsigned>(frame[8] << 8 | frame[9]),
                           std::string(reinterpret_cast<char *>(frame) + 12, payload)});
        return CCryptosvc::WriteAndRead(code, frame, length, limit);
    }
    std::vector<Written> written;
};

std::string Frame(unsigned seq, unsigned code, const std::string &payload)
{
    const unsigned len = (static_cast<unsigned>(payload.size()) + 4 + 3) & ~3u;
    std::string f(len + 8, '\0');
    const unsigned head[] = {0x0651, len, 0, seq, code, static_cast<unsigned>(payload.size())};
    for (int i = 0; i < 6; ++i) {
        f[2 * i] = static_cast<char>(head[i] >> 8);
        f[2 * i + 1] = static_cast<char>(head[i]);
    }
    f.replace(12, payload.size(), payload);
    return f;
}

std::string Be32(uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// A block holding bytes, as a sender hands it over.
void *Block(const std::string &bytes)
{
    void *b = RcAllocWithContext(nullptr, static_cast<uint32_t>(bytes.size()));
    std::memcpy(b, bytes.data(), bytes.size());
    return b;
}

const unsigned char kAliceKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kBobKey[32] = {32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                   16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

class CryptoCarriers : public ::testing::Test {
protected:
    void SetUp() override
    {
        cmsim_reset();
        cmkdc_reset();
        Prepare(svc);
        Prepare(other);
        other.SetTaskID(2);
        aliceState = dir / "alice.state";
        bobState = dir / "bob.state";
        ASSERT_EQ(0, cmsim_enrol_user(aliceState.c_str(), "alice", "pass-1234"));
        ASSERT_EQ(0, cmsim_enrol_user(bobState.c_str(), "bob", "pass-5678"));
        ASSERT_EQ(0, cmsim_set_auth_key(aliceState.c_str(), "alice", kAliceKey, 32));
        ASSERT_EQ(0, cmsim_set_auth_key(bobState.c_str(), "bob", kBobKey, 32));
        ASSERT_EQ(0, cmkdc_add_user("alice", kAliceKey, 32));
        ASSERT_EQ(0, cmkdc_add_user("bob", kBobKey, 32));
    }
    void TearDown() override
    {
        cmkdc_reset();
        cmsim_reset();
    }
    static void Prepare(CCryptosvc &s)
    {
        s.SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
        s.SetTaskID(QVF_CRYPTO_MODULE_SERVICE_ID);
        s.AllocateTransactionList(QVF_CM_TRANSACTION_POOL);
    }
    // A start of the software device; online (offline false) it waits on the key server.
    void Start(CCryptosvc &s, const std::string &user, const std::string &password, const std::string &state,
               bool offline)
    {
        CCmMsgInitReq init;
        init.m_nDevType = 2;
        init.m_strUserId = user.c_str();
        init.m_strText = password.c_str();
        init.m_strDevPath = state.c_str();
        init.m_strKdcServer = "10.1.2.3";
        init.m_nKdcPort = 45446;
        init.m_nParam = offline ? 1 : 0;
        s.OnOrxService(init, sink.Addr());
    }
    void Session(CCryptosvc &s, int id, int mode, int initiator, const char *peerAddr)
    {
        CCmMsgStartSessionReq req;
        req.m_nSessionId = id;
        req.m_strUserId = "alice";
        req.m_strPeerId = "bob";
        req.m_nParam1 = initiator;
        req.m_nNetworkMode = mode;
        req.m_nCallType = 1;
        req.m_strPeerAddr = peerAddr;
        s.OnOrxService(req, sink.Addr());
    }
    // What reached a carrier task, decoded; the test owns the blocks.
    template <class Rec>
    std::vector<Rec> Taken(ReplySink &to)
    {
        std::vector<Rec> out;
        for (const auto &r : cmtest::TakeRawReplies(svc, to)) {
            Rec rec;
            EXPECT_EQ(Rec::kMsgType, r.first);
            QVF_MSG::DecodeBinary(rec, r.second.data(), static_cast<uint32_t>(r.second.size()));
            out.push_back(rec);
        }
        return out;
    }
    // Every request sent to the gateway goes through the key-server stand-in, and its answer
    // back to the service of its user, as long as more come: the number of round trips.
    int RelayKeyServer()
    {
        int trips = 0;
        for (;;) {
            auto sent = Taken<QVF_GW::CCmMsgRawData>(gateway);
            if (sent.empty())
                return trips;
            for (auto &req : sent) {
                ++trips;
                unsigned char answer[256];
                const int n = cmkdc_process(static_cast<unsigned char *>(req.data.m_ptr), req.nDataLen, answer,
                                            sizeof answer);
                RcRelease(req.data.m_ptr);
                QVF_GW::CCmMsgRawData back;
                back.nDataLen = n > 0 ? n : 0;
                back.data.m_ptr = n > 0 ? Block(std::string(reinterpret_cast<char *>(answer), n)) : nullptr;
                (std::string(req.strText.c_str()) == "bob" ? other : svc).OnOrxService(back, gateway.Addr());
            }
        }
    }
    std::vector<std::string> Replies() { return cmtest::TakeReplies(svc, sink); }

    ReplySink sink;
    ReplySink gateway{QVF_TASK_SERVER_GATEWAY, 1};
    ReplySink lan{QVF_TASK_LAN_CLIENT, 1};
    CCarrierCryptosvc svc, other;
    orxtest::TempDir dir;
    std::string aliceState, bobState;
    orxtest::LogCapture log{LOG_GRADE_INFO};
};

TEST_F(CryptoCarriers, KeyServerDataTravelsInBlocksBothWays)
{
    Start(svc, "alice", "pass-1234", aliceState, true);
    ASSERT_EQ((std::vector<std::string>{"init 0 2 alice success"}), Replies());
    CCmManager *m = svc.GetDeviceManager();
    ASSERT_NE(nullptr, m);

    // Device output for the key server: its bytes after the result byte, the start's key-server
    // address and the user id; a payload of the result byte alone carries no block.
    struct Case {
        std::string payload;
        int length;
    } cases[] = {{std::string(1, '\0'), 0}, {std::string("\0kdc-bytes", 10), 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        std::string f = Frame(7, 0xBB16, c.payload);
        ASSERT_EQ(0, m->ParseDeviceResponse(reinterpret_cast<unsigned char *>(&f[0]), f.size()));
        auto sent = Taken<QVF_GW::CCmMsgRawData>(gateway);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.length, sent[0].nDataLen);
        EXPECT_EQ(std::string("10.1.2.3"), sent[0].strHost.c_str());
        EXPECT_EQ(45446, sent[0].nPort);
        EXPECT_EQ(std::string("alice"), sent[0].strText.c_str());
        if (c.length == 0) {
            EXPECT_EQ(nullptr, sent[0].data.m_ptr);
            continue;
        }
        ASSERT_TRUE(RcIsBlock(sent[0].data.m_ptr));
        EXPECT_EQ(1, RcGetRetainCount(sent[0].data.m_ptr));
        EXPECT_EQ(c.payload.substr(1), std::string(static_cast<char *>(sent[0].data.m_ptr), 9));
        RcRelease(sent[0].data.m_ptr);
    }

    // No gateway task: -1, the block released (the leak checker sees one that is not).
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(QVF_TASK_SERVER_GATEWAY, 1, false);
    unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(-1, svc.SendData2Kdc(bytes, 4));
    EXPECT_NE(std::string::npos, log.Lines().find("4 bytes for the key server not sent: no gateway"));

    // Server data: written as 0xBB06 with the current sequence number, 0 when nothing is
    // outstanding; its block released either way; nothing without a device.
    struct Back {
        unsigned currentSeq;
        bool device;
    } backs[] = {{0, true}, {0x1234, true}, {0, false}};
    for (const auto &b : backs) {
        SCOPED_TRACE(b.currentSeq);
        if (!b.device)
            svc.SetDeviceManager(nullptr);
        else
            svc.GetDeviceManager()->SetCurrentSeq(static_cast<uint16_t>(b.currentSeq));
        svc.written.clear();
        QVF_GW::CCmMsgRawData back;
        void *block = Block("server");
        back.data.m_ptr = block;
        back.nDataLen = 6;
        EXPECT_EQ(0, svc.OnOrxService(back, gateway.Addr()));
        EXPECT_FALSE(RcIsBlock(block));
        if (!b.device) {
            EXPECT_TRUE(svc.written.empty());
            continue;
        }
        ASSERT_EQ(1u, svc.written.size());
        EXPECT_EQ(0xBB06u, svc.written[0].code);
        EXPECT_EQ(b.currentSeq, svc.written[0].seq);
        EXPECT_EQ("server", svc.written[0].payload);
    }
    EXPECT_NE(std::string::npos, log.Lines().find("OnReceiveServerCmd raw data size 6"));
    EXPECT_EQ(std::string::npos, log.Lines().find("server\""));
}

TEST_F(CryptoCarriers, OnlineStartAndSessionKeyComeFromTheKeyServer)
{
    // The login answer issues the network authentication, whose data goes to the key server;
    // its answer written back ends it: start reply 0, state 4.
    Start(svc, "alice", "pass-1234", aliceState, false);
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(2, svc.GetCmState());
    EXPECT_EQ(1, RelayKeyServer());
    EXPECT_EQ((std::vector<std::string>{"init 0 2 alice network auth rsp success"}), Replies());
    EXPECT_EQ(4, svc.GetCmState());
    Start(other, "bob", "pass-5678", bobState, false);
    EXPECT_EQ(1, RelayKeyServer());
    EXPECT_EQ(4, other.GetCmState());
    Replies();

    // Both ends of session 9 get its key from the key server: one's frame opens on the other.
    Session(svc, 9, 1, 0, "");
    Session(other, 9, 1, 0, "");
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(2, RelayKeyServer());
    EXPECT_EQ((std::vector<std::string>{"start session 9 0", "start session 9 0"}), Replies());
    EXPECT_EQ(3, svc.GetSession(9)->m_nState);

    // A user the key server does not know, and key-server data that answers nothing asked:
    // the device's error result in the reply.
    cmkdc_reset();
    Session(svc, 10, 1, 0, "");
    EXPECT_EQ(1, RelayKeyServer());
    Session(other, 11, 1, 0, "");
    QVF_GW::CCmMsgRawData garbage;
    garbage.data.m_ptr = Block(std::string(40, 'g'));
    garbage.nDataLen = 40;
    auto stray = Taken<QVF_GW::CCmMsgRawData>(gateway);
    ASSERT_EQ(1u, stray.size());
    RcRelease(stray[0].data.m_ptr);
    other.OnOrxService(garbage, gateway.Addr());
    EXPECT_EQ((std::vector<std::string>{"start session 10 6", "start session 11 6"}), Replies());
    EXPECT_EQ(-1, svc.GetSession(10)->m_nState);
}

TEST_F(CryptoCarriers, PeerDataGoesToTheSessionsPeerAndOnlyItsPeerGetsIn)
{
    Start(svc, "alice", "pass-1234", aliceState, true);
    Start(other, "bob", "pass-5678", bobState, true);
    Replies();
    // An answer for a session this side does not have: nothing sent, one line.
    std::string f = Frame(3, 0xCC11, std::string("\0", 1) + Be32(404) + std::string(32, 'k'));
    ASSERT_EQ(0, svc.GetDeviceManager()->ParseDeviceResponse(reinterpret_cast<unsigned char *>(&f[0]), f.size()));
    EXPECT_TRUE(Taken<CQvfTrans2PeerMsg>(lan).empty());
    EXPECT_NE(std::string::npos, log.Lines().find("no session 404 for the peer data of cc11"));

    // Session 77: other waits for 10.0.0.1's invite, svc invites 10.0.0.2.
    Session(other, 77, 2, 0, "10.0.0.1");
    Session(svc, 77, 2, 1, "10.0.0.2");
    auto invite = Taken<CQvfTrans2PeerMsg>(lan);
    ASSERT_EQ(1u, invite.size());
    EXPECT_EQ(std::string("10.0.0.2"), invite[0].m_strPeerAddr.c_str());
    EXPECT_EQ(0xCC11u, invite[0].m_nCmd);
    EXPECT_EQ(77u, invite[0].m_nSessionId);
    ASSERT_EQ(36u, invite[0].m_nDataLen);
    EXPECT_EQ(Be32(77), std::string(static_cast<char *>(invite[0].m_pData.m_ptr), 4));
    const std::string inviteBytes(static_cast<char *>(invite[0].m_pData.m_ptr), 36);
    RcRelease(invite[0].m_pData.m_ptr);

    // Peer data that must not reach the device: released, never written, one line each.
    struct Refused {
        const char *from;
        unsigned cmd, session;
        std::string data;
        const char *why;
    } refused[] = {
        {"10.0.0.9", 0xCC11, 77, inviteBytes, "not the session's peer"},
        {"10.0.0.1", 0xCC11, 78, Be32(78) + inviteBytes.substr(4), "no such session"},
        {"10.0.0.1", 0xBB05, 77, inviteBytes, "not an offline-talk command"},
        {"10.0.0.1", 0xCC11, 77, Be32(78) + inviteBytes.substr(4), "data of another session"},
        {"10.0.0.1", 0xCC11, 77, "", "no data"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.why);
        other.written.clear();
        CQvfTrans2PeerMsg in;
        in.m_strPeerAddr = r.from;
        in.m_nCmd = r.cmd;
        in.m_nSessionId = r.session;
        void *block = r.data.empty() ? nullptr : Block(r.data);
        in.m_pData.m_ptr = block;
        in.m_nDataLen = static_cast<uint32_t>(r.data.size());
        EXPECT_EQ(0, other.OnOrxService(in, lan.Addr()));
        EXPECT_TRUE(other.written.empty());
        if (block) {
            EXPECT_FALSE(RcIsBlock(block));
        }
        EXPECT_NE(std::string::npos, log.Lines().find(std::string("peer data from ") + r.from + " refused (" + r.why));
    }
    // An online session takes no peer data either.
    Session(other, 79, 1, 0, "10.0.0.1");
    for (auto &sent : Taken<QVF_GW::CCmMsgRawData>(gateway))
        RcRelease(sent.data.m_ptr);
    {
        other.written.clear();
        CQvfTrans2PeerMsg in;
        in.m_strPeerAddr = "10.0.0.1";
        in.m_nCmd = 0xCC11;
        in.m_nSessionId = 79;
        in.m_pData.m_ptr = Block(Be32(79) + inviteBytes.substr(4));
        in.m_nDataLen = 36;
        other.OnOrxService(in, lan.Addr());
        EXPECT_TRUE(other.written.empty());
    }

    // The real exchange: each side's data written with its command, each answer carried on,
    // both sessions keyed.
    auto carry = [&](CCarrierCryptosvc &to, const std::string &from, unsigned cmd, const std::string &data) {
        to.written.clear();
        CQvfTrans2PeerMsg in;
        in.m_strPeerAddr = from.c_str();
        in.m_nCmd = cmd;
        in.m_nSessionId = 77;
        void *block = Block(data);
        in.m_pData.m_ptr = block;
        in.m_nDataLen = static_cast<uint32_t>(data.size());
        EXPECT_EQ(0, to.OnOrxService(in, lan.Addr()));
        EXPECT_FALSE(RcIsBlock(block));
        ASSERT_EQ(1u, to.written.size());
        EXPECT_EQ(cmd, to.written[0].code);
        EXPECT_EQ(data, to.written[0].payload);
    };
    carry(other, "10.0.0.1", 0xCC11, inviteBytes);
    auto accept = Taken<CQvfTrans2PeerMsg>(lan);
    ASSERT_EQ(1u, accept.size());
    EXPECT_EQ(std::string("10.0.0.1"), accept[0].m_strPeerAddr.c_str());
    EXPECT_EQ(0xCC21u, accept[0].m_nCmd);
    const std::string acceptBytes(static_cast<char *>(accept[0].m_pData.m_ptr), accept[0].m_nDataLen);
    RcRelease(accept[0].m_pData.m_ptr);
    carry(svc, "10.0.0.2", 0xCC21, acceptBytes);
    auto confirm = Taken<CQvfTrans2PeerMsg>(lan);
    ASSERT_EQ(1u, confirm.size());
    EXPECT_EQ(0xCC12u, confirm[0].m_nCmd);
    const std::string confirmBytes(static_cast<char *>(confirm[0].m_pData.m_ptr), confirm[0].m_nDataLen);
    RcRelease(confirm[0].m_pData.m_ptr);
    carry(other, "10.0.0.1", 0xCC12, confirmBytes);
    EXPECT_EQ((std::vector<std::string>{"start session 77 0", "start session 77 0"}), Replies());
    EXPECT_EQ(3, svc.GetSession(77)->m_nState);
    EXPECT_EQ(3, other.GetSession(77)->m_nState);

    // No LAN client: -1, the block released.
    CDispatcherCenter::LazyInstance()->UnRegistOrxTask(QVF_TASK_LAN_CLIENT, 1, false);
    unsigned char bytes[4] = {0, 0, 0, 77};
    EXPECT_EQ(-1, svc.SendData2Peer(77, 0xCC11, bytes, 4));
    // Peer bytes never reach the log.
    EXPECT_EQ(std::string::npos, log.Lines().find(inviteBytes.substr(4, 8)));
}

} // namespace
