// Binary bodies and platform messages of the catalogue: the carrier's n + 17 byte body, the
// generic big-endian encoding, building and sending on the SDK task (a double here), reply
// numbering, and the masked text that carrier log lines show.
#include "orx/orx_appmanager.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/message/qvf_user_msg.h"
#include "support/orx_test_logcapture.h"
#include "support/qvf_test_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A window filter list: only 32-bit values.
struct SWindowList {
    // Gives the record its message type as well as its name; 45999 is the type the send test later
    // finds on the built message.
    QVF_MSG_RECORD(SWindowList, 45999)
    std::vector<uint32_t> m_lstWnd;

    // One member list serves sizing, encoding and decoding. The order of the calls is the order on
    // the wire, and the binary form doesn't carry the names.
    template <class V> void QvfFields(V &v) { v("m_lstWnd", m_lstWnd); }
};

// One member of every binary kind.
struct SEveryKind {
    QVF_MSG_RECORD(SEveryKind, 45998)
    int32_t m_nInt = 0;
    uint32_t m_unUInt = 0;
    bool m_bFlag = false;
    float m_fRate = 0;
    double m_dScore = 0;
    COrxString m_strText;
    COrxOptional<int32_t> m_nMaybe;
    COrxOptional<COrxString> m_strMaybe;
    CSimpleUserRef m_user;

    template <class V> void QvfFields(V &v)
    {
        v("m_nInt", m_nInt);
        v("m_unUInt", m_unUInt);
        v("m_bFlag", m_bFlag);
        v("m_fRate", m_fRate);
        v("m_dScore", m_dScore);
        v("m_strText", m_strText);
        v("m_nMaybe", m_nMaybe);
        v("m_strMaybe", m_strMaybe);
        v("m_user", m_user);
    }
};

// A window handle beside a value.
struct SWithWindow {
    // Registered without a message type, because this record is encoded and decoded here but not
    // sent as a message.
    QVF_RECORD(SWithWindow)
    int32_t m_nId = 0;
    CQvfLocalPtr m_hWnd;

    template <class V> void QvfFields(V &v)
    {
        v("m_nId", m_nId);
        // The pointer is visited without a name and goes into the binary body alone, since it has
        // a meaning only inside this process.
        v.BinaryOnly(m_hWnd);
    }
};

// Allocates exactly what BinarySize reports and checks that the encoder stops at that very byte.
// The two must agree, or a message would be built too small or with stray bytes at its end.
template <class T> std::vector<unsigned char> Body(const T &rec)
{
    std::vector<unsigned char> out(QVF_MSG::BinarySize(rec));
    char *end = QVF_MSG::EncodeBinary(rec, reinterpret_cast<char *>(out.data()));
    EXPECT_EQ(end, reinterpret_cast<char *>(out.data()) + out.size());
    return out;
}

// Takes ints so that values such as 0xFF and characters such as '{' can be mixed in one list
// without a narrowing error.
std::vector<unsigned char> Bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> out;
    for (int v : values)
        out.push_back(static_cast<unsigned char>(v));
    return out;
}

void Append(std::vector<unsigned char> &out, const std::string &text)
{
    out.insert(out.end(), text.begin(), text.end());
}

TEST(QvfCarrier, BodyIsTextLengthPlusSeventeenBigEndian)
{
    CKvCommonMsg msg;
    msg.m_strBody = "{}";
    msg.m_nMsgType = 54001;
    msg.m_nSeqNo = 0x01020304;
    msg.m_nSender = 1;
    msg.m_bNotify = true;
    // The text's count comes first, then the text, then type 54001 = 0xD2F1, the sequence number,
    // the sender and one flag byte. That is 4 + 4 + 4 + 4 + 1 = 17 bytes around the text.
    std::vector<unsigned char> want = Bytes({0, 0, 0, 2});
    Append(want, "{}");
    const std::vector<unsigned char> rest =
        Bytes({0x00, 0x00, 0xD2, 0xF1, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01});
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(Body(msg), want);
    EXPECT_EQ(QVF_MSG::BinarySize(msg), 2u + 17u);

    CKvCommonMsg empty;
    // An empty text still sends its count, so 17 is the smallest valid body.
    EXPECT_EQ(QVF_MSG::BinarySize(empty), 17u);
}

TEST(QvfCarrier, BodyDecodeChecksEveryLength)
{
    CKvCommonMsg fresh;
    EXPECT_EQ(fresh.m_nMsgType, 0);
    // The sequence number and the sender start at -1, which keeps "not set" apart from a real 0.
    EXPECT_EQ(fresh.m_nSeqNo, -1);
    EXPECT_EQ(fresh.m_nSender, -1);
    EXPECT_FALSE(fresh.m_bNotify);

    CKvCommonMsg sent;
    sent.m_strBody = "{\"a\":1}";
    sent.m_nMsgType = 54003;
    // A negative number checks that the sign survives the trip through four unsigned bytes.
    sent.m_nSeqNo = -7;
    sent.m_nSender = 1;
    std::vector<unsigned char> body = Body(sent);
    ASSERT_EQ(body.size(), 7u + 17u);

    CKvCommonMsg back;
    ASSERT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size())), 0);
    EXPECT_STREQ(back.m_strBody.c_str(), "{\"a\":1}");
    EXPECT_EQ(back.m_nMsgType, 54003);
    EXPECT_EQ(back.m_nSeqNo, -7);
    EXPECT_EQ(back.m_nSender, 1);
    EXPECT_FALSE(back.m_bNotify);

    body.back() = 2; // any non-zero flag byte reads as set
    ASSERT_EQ(QVF_MSG::DecodeBinary(back, body.data(), static_cast<uint32_t>(body.size())), 0);
    EXPECT_TRUE(back.m_bNotify);

    // Sixteen zero bytes read as an empty text and three numbers and lack just the flag. A count
    // of 9 has two bytes behind it. The count 0xFFFFFFFF would wrap to 3 if 4 were added in 32
    // bits, so comparing such a sum with the body length would let it through.
    const struct {
        const char *name;
        std::vector<unsigned char> body;
    } shortBodies[] = {
        {"sixteen_bytes_no_flag", std::vector<unsigned char>(16, 0)},
        {"count_past_the_end", Bytes({0, 0, 0, 9, '{', '}'})},
        {"count_huge", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"empty", {}},
    };
    for (const auto &c : shortBodies) {
        CKvCommonMsg rec;
        EXPECT_EQ(QVF_MSG::DecodeBinary(rec, c.body.data(), static_cast<uint32_t>(c.body.size())), -1) << c.name;
    }
}

TEST(QvfBinary, KindsEncodeBigEndianAndDecodeBack)
{
    SWindowList wins;
    wins.m_lstWnd = {1, 0x0A0B0C0D, 0xFFFFFFFF};
    // The list is its count and then four bytes per entry, 16 bytes in all, with no padding or end
    // mark.
    EXPECT_EQ(Body(wins), Bytes({0, 0, 0, 3, 0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF}));

    SEveryKind rec;
    rec.m_nInt = -2;
    rec.m_unUInt = 0x80000001u;
    rec.m_bFlag = true;
    rec.m_fRate = 1.5f;
    rec.m_dScore = -2.0;
    rec.m_nMaybe = 258;
    rec.m_user.strUserID = "id";
    // -2 becomes FFFFFFFE, 1.5 is 3FC00000 and -2.0 is C0 followed by seven zero bytes. The
    // present optional is a flag byte and then 258 as 0, 0, 1, 2. The user record is written
    // inline with no count or marker of its own, so its fields simply follow.
    std::vector<unsigned char> want = Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0, 0, 1, 1, 0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, // empty string: its count only
                                             1, 0, 0, 1, 2,          // present optional
                                             0,                      // absent optional: the flag only
                                             0, 0, 0, 0, 0, 0, 0, 2});
    Append(want, "id");
    EXPECT_EQ(Body(rec), want);

    SEveryKind back;
    ASSERT_EQ(QVF_MSG::DecodeBinary(back, want.data(), static_cast<uint32_t>(want.size())), 0);
    // Encoding the decoded record again compares all members at once, including those left at
    // their defaults.
    EXPECT_EQ(Body(back), want);
    EXPECT_TRUE(back.m_nMaybe.m_bPresent);
    EXPECT_FALSE(back.m_strMaybe.m_bPresent);

    // A pointer slot: 8 bytes in host order, read back as the same pointer.
    SWithWindow withWindow;
    // The record's own address serves as a pointer value that is easy to recognise; the pointer is
    // compared and not followed.
    withWindow.m_hWnd.m_ptr = &withWindow;
    std::vector<unsigned char> slot = Body(withWindow);
    // Four bytes for the id and eight for the pointer: the body is packed, without the gap the
    // struct itself may have.
    ASSERT_EQ(slot.size(), 12u);
    void *inBody = nullptr;
    // Copied out byte by byte because offset 4 is not a suitable alignment for an eight byte
    // pointer.
    std::memcpy(&inBody, slot.data() + 4, sizeof inBody);
    EXPECT_EQ(inBody, &withWindow);
    SWithWindow windowBack;
    ASSERT_EQ(QVF_MSG::DecodeBinary(windowBack, slot.data(), static_cast<uint32_t>(slot.size())), 0);
    EXPECT_EQ(windowBack.m_hWnd.m_ptr, &withWindow);
    // With one byte missing the pointer slot has to be refused whole, not filled from part of an
    // address.
    EXPECT_EQ(QVF_MSG::DecodeBinary(windowBack, slot.data(), 11u), -1);

    // A list count beyond what the rest could hold fails before anything grows.
    std::vector<unsigned char> lying = Bytes({0x10, 0, 0, 0, 0, 0, 0, 1});
    // The count 0x10000000 would need 1 GiB of entries while four bytes remain in the body.
    EXPECT_EQ(QVF_MSG::DecodeBinary(wins, lying.data(), static_cast<uint32_t>(lying.size())), -1);
}

TEST(QvfBinary, RequestPrefixTravelsInTheBodyOnly)
{
    CUserUnRegisterReq req;
    req.m_reqPrefix.m_nValue1 = 1;
    req.m_reqPrefix.m_strText = "p";
    req.strUserTokenID = "t";
    // The prefix comes before the request's own member: its value, a second word left at 0, its
    // text "p", and then the token "t".
    std::vector<unsigned char> want = Bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'p', 0, 0, 0, 1, 't'});
    EXPECT_EQ(Body(req), want);
    CReqHead head;
    EXPECT_EQ(QVF_MSG::BinarySize(head), 9u * 4u + 3u * 4u);
}

// Sets this node to (7, 3) while alive.
class NodeIdentity {
public:
    NodeIdentity()
    {
        // The identity is complete before the manager is installed as the global instance, so no
        // address is built from a half-set node.
        m_app.SetNodeType(7);
        m_app.SetNodeID(3);
        COrxAppManager::Instance(&m_app);
    }
    // Takes the pointer out of the global before m_app is destroyed, which happens after this body
    // ends; otherwise later tests would reach a dead object.
    ~NodeIdentity() { COrxAppManager::Instance(nullptr); }

private:
    COrxAppManager m_app;
};

// Compares the parts one at a time, so a failure names the part that differs.
void ExpectAddr(const COrxMsgAddr &a, short nodeType, short nodeId, short taskType, short taskId)
{
    EXPECT_EQ(a.GetNodeType(), nodeType);
    EXPECT_EQ(a.GetNodeID(), nodeId);
    EXPECT_EQ(a.GetTaskType(), taskType);
    EXPECT_EQ(a.GetTaskID(), taskId);
}

TEST(QvfBuild, CarrierMessageIsAddressedFromTheSdkTaskToTheGateway)
{
    // Has to exist before any address is made: the 7 and 3 in the expected addresses come from it.
    NodeIdentity node;
    orxtest::FakeSendTask sdk(QVF_TASK_SDK, 1);
    CKvCommonMsg rec;
    rec.m_strBody = R"({"strUserTokenID":"tok"})";
    // This is the type of the carried request. It travels inside the body, while the platform
    // message has its own type, 35, checked below.
    rec.m_nMsgType = 54005;
    rec.m_nSeqNo = 12;
    rec.m_nSender = 1;

    COrxMsg *msg = BuildOrxMsg(&sdk, rec, QVF_MSG::ServiceAddr(QVF_TASK_SERVER_GATEWAY));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetMsgType(), 35);
    // 24 bytes of message header, the text, and the 17 bytes the carrier adds.
    EXPECT_EQ(msg->GetTotalLen(), 24 + static_cast<int>(rec.m_strBody.length()) + 17);
    // The source is made of this node's identity and the sending task's type and id; the
    // destination is the same node with the gateway's task.
    ExpectAddr(msg->GetSrcMsgAddr(), 7, 3, 15257, 1);
    ExpectAddr(msg->GetDesMsgAddr(), 7, 3, 15275, 1);
    CKvCommonMsg back;
    ASSERT_EQ(QVF_MSG::DecodeOrxMsgBody(msg, back), 0);
    EXPECT_STREQ(back.m_strBody.c_str(), rec.m_strBody.c_str());
    EXPECT_EQ(back.m_nSeqNo, 12);
    // BuildOrxMsg leaves the message with its caller, so each built message that isn't handed on
    // has to be freed.
    ORX::FreeOrxMsg(msg);

    ExpectAddr(QVF_MSG::ServiceAddr(QVF_TASK_PLAY_CHAIN), 7, 3, 15264, 1);
    // The second argument is the task id; left out, it is 1 as in the line above.
    ExpectAddr(QVF_MSG::ServiceAddr(QVF_TASK_CAPTURE_CHAIN, 2), 7, 3, 15258, 2);
}

TEST(QvfBuild, SendHandsOnOrFreesARefusedMessage)
{
    NodeIdentity node;
    orxtest::FakeSendTask sdk(QVF_TASK_SDK, 1);
    SWindowList wins;
    wins.m_lstWnd = {5, 6, 7};

    EXPECT_EQ(SendTypedMsg(&sdk, wins, QVF_MSG::ServiceAddr(QVF_TASK_CAPTURE_CHAIN)), 0);
    ASSERT_EQ(sdk.Accepted().size(), 1u);
    // The message was appended to the queue, so messages sent in turn keep their order.
    EXPECT_TRUE(sdk.LastAppend());
    const COrxMsg *sent = sdk.Accepted()[0];
    EXPECT_EQ(sent->GetMsgType(), 45999);
    // The body is a four byte count and three entries of four bytes.
    EXPECT_EQ(sent->GetTotalLen(), 24 + 16);
    ExpectAddr(sent->GetSrcMsgAddr(), 7, 3, 15257, 1);
    ExpectAddr(sent->GetDesMsgAddr(), 7, 3, 15258, 1);

    // Refused: freed here (the leak sanitizer sees any message left behind), -1.
    sdk.Refuse(true);
    EXPECT_EQ(SendTypedMsg(&sdk, wins, QVF_MSG::ServiceAddr(QVF_TASK_CAPTURE_CHAIN)), -1);
    // The call count rises while the accepted list stays at one: the refused message did reach the
    // task and was turned down there, not dropped earlier.
    EXPECT_EQ(sdk.Calls(), 2);
    EXPECT_EQ(sdk.Accepted().size(), 1u);
}

// A record with its own wire form: takes the first byte, refuses bodies under two bytes.
struct SOwnWire {
    // The record supplies its message type by hand because it does not use the record macros and
    // has no member list.
    enum { kMsgType = 45997 };
    unsigned char m_first = 0;
    uint32_t m_nLength = 0;
    // DecodeOrxMsgAndCall prefers this member to the generic field decoding and treats its -1 like
    // any other bad body.
    int Decode(const unsigned char *body, uint32_t length)
    {
        if (length < 2)
            return -1;
        m_first = body[0];
        m_nLength = length;
        return 0;
    }
};

// Builds a message with exactly the given bytes, so a test can send a body that an encoder would
// not produce. The result is null if no message could be made, and otherwise belongs to the
// caller.
COrxMsg *RawMsg(int type, const std::string &body)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(body.size(), type, QVF_TASK_SDK, 1, QVF_MSG::ServiceAddr(QVF_TASK_PLAY_CHAIN));
    if (msg && !body.empty())
        std::memcpy(msg->GetMessageBodyPtr(), body.data(), body.size());
    return msg;
}

TEST(QvfBuild, DecodeAndCallHandsTheRecordOnOrWarnsOnceForABadBody)
{
    NodeIdentity node;
    orxtest::FakeSendTask sdk(QVF_TASK_SDK, 1);
    orxtest::LogCapture log;
    // Shared by the handlers below: it rises with each call, so a handler that runs for a bad body
    // is noticed afterwards.
    int calls = 0;

    // Large records (decoded off the stack) and small ones alike reach the handler; its answer is returned.
    static_assert(sizeof(CStartPlayReq) > QVF_MSG::kStackRecordBytes, "the heap path is covered");
    CStartPlayReq start;
    start.m_strUrl = "rtsp://127.0.0.1/a";
    start.m_nServiceSessionID = 9;
    COrxMsg *msg = BuildOrxMsg(&sdk, start, QVF_MSG::ServiceAddr(QVF_TASK_PLAY_CHAIN));
    ASSERT_NE(msg, nullptr);
    // The handler answers 7, a value the decoding code has no reason to return itself, so the
    // match proves that the answer is passed through.
    EXPECT_EQ(QVF_MSG::DecodeOrxMsgAndCall<CStartPlayReq>(msg,
                                                          [&](CStartPlayReq &req) {
                                                              ++calls;
                                                              EXPECT_STREQ(req.m_strUrl.c_str(), "rtsp://127.0.0.1/a");
                                                              EXPECT_EQ(req.m_nServiceSessionID, 9);
                                                              return 7;
                                                          }),
              7);
    ORX::FreeOrxMsg(msg);
    SWindowList wins;
    wins.m_lstWnd = {5, 6};
    msg = BuildOrxMsg(&sdk, wins, QVF_MSG::ServiceAddr(QVF_TASK_PLAY_CHAIN));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(QVF_MSG::DecodeOrxMsgAndCall<SWindowList>(msg,
                                                        [&](SWindowList &rec) {
                                                            ++calls;
                                                            EXPECT_EQ(rec.m_lstWnd, wins.m_lstWnd);
                                                            return 0;
                                                        }),
              0);
    ORX::FreeOrxMsg(msg);
    EXPECT_EQ(calls, 2);
    // Reads the log before the bad bodies are tried, to show that the good ones left no warning.
    EXPECT_EQ(log.Take().find("decode msg error"), std::string::npos);

    // A short body: -1, no call, one warning naming the type; the message stays with the caller.
    msg = RawMsg(45004, std::string("\0\0", 2));
    ASSERT_NE(msg, nullptr);
    // Two bytes don't fill the first field. If the handler ran all the same, it would raise the
    // count and return 3 instead of -1.
    EXPECT_EQ(QVF_MSG::DecodeOrxMsgAndCall<CStartPlayReq>(msg, [&](CStartPlayReq &) { return ++calls; }), -1);
    ORX::FreeOrxMsg(msg);
    EXPECT_EQ(calls, 2);
    std::string lines = log.Take();
    const size_t at = lines.find("decode msg error,  msg type:45004");
    EXPECT_NE(at, std::string::npos) << lines;
    // Searching on from just behind the first hit proves that the warning was written once and not
    // repeated by another layer.
    EXPECT_EQ(lines.find("decode msg error", at + 1), std::string::npos) << lines;

    // A record with its own Decode reads the whole body with it, and its refusal is a bad body.
    msg = RawMsg(SOwnWire::kMsgType, "xyz");
    ASSERT_NE(msg, nullptr);
    // The length of 3 shows that the record's own Decode gets the whole body, although it reads
    // just the first byte.
    EXPECT_EQ(QVF_MSG::DecodeOrxMsgAndCall<SOwnWire>(msg,
                                                     [&](SOwnWire &rec) {
                                                         EXPECT_EQ(rec.m_first, 'x');
                                                         EXPECT_EQ(rec.m_nLength, 3u);
                                                         return 0;
                                                     }),
              0);
    ORX::FreeOrxMsg(msg);
    // One byte is below the two that SOwnWire::Decode asks for.
    msg = RawMsg(SOwnWire::kMsgType, "x");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(QVF_MSG::DecodeOrxMsgAndCall<SOwnWire>(msg, [&](SOwnWire &) { return ++calls; }), -1);
    ORX::FreeOrxMsg(msg);
    EXPECT_EQ(calls, 2);
    lines = log.Take();
    EXPECT_NE(lines.find("decode msg error,  msg type:45997"), std::string::npos) << lines;

    // A type the service does not handle: the warning names it and where it came from.
    msg = RawMsg(45996, "");
    ASSERT_NE(msg, nullptr);
    QVF_MSG::LogUnknownOrxMsg(msg);
    ORX::FreeOrxMsg(msg);
    lines = log.Take();
    // The source is printed as node type, node id, task type and task id, which RawMsg filled from
    // the node identity and the SDK task.
    EXPECT_NE(lines.find("unknow msg type:45996, src[7:3:15257:1]"), std::string::npos) << lines;
}

TEST(QvfBuild, ReplyNumbering)
{
    // No single step fits the whole table: 54001 goes up by 2, 383 by 1, and 45008 jumps to 45368.
    // A reply of 0 means that the request has no reply type, as with 35 or the unlisted 60000, so
    // callers must check for it before using the number.
    const struct {
        int request;
        int reply;
    } cases[] = {
        {54001, 54003}, {54031, 54033}, {54301, 54303}, {54401, 54403}, {55205, 55207}, {55711, 55713},
        {55401, 55403}, {54519, 0},     {383, 384},     {418, 419},     {584, 585},     {4714, 4715},
        {4632, 4634},   {422, 0},       {45004, 45005}, {45008, 45368}, {45426, 45427}, {35, 0},
        {31, 0},        {60000, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QVF_MSG::ReplyMsgType(c.request), c.reply) << c.request;
}

TEST(QvfCarrierLog, SecretsNeverReachTheLogText)
{
    // A value is masked because of its key's name, and the text around it keeps its form. A number
    // becomes *** without quotes, and a secret with no closing quote gets one. Raw control bytes
    // turn into ?, so a body can't start a new log line. JSON carried inside a string is masked at
    // its own escape level. In addresses the user part and the piece after records/ or court/ are
    // hidden, while a bare path without a scheme stays.
    const struct {
        const char *name;
        std::string text;
        const char *shown;
    } cases[] = {
        {"login_reply", R"({"nResultCode":0,"strUserTokenID":"T0K3N","strUserDomainCode":"dc"})",
         R"({"nResultCode":0,"strUserTokenID":"***","strUserDomainCode":"dc"})"},
        {"nested_and_blanks", R"({"lst":[{"tokenID" : "abc","x":1}],"strKickUserTokenID":"def"})",
         R"({"lst":[{"tokenID" : "***","x":1}],"strKickUserTokenID":"***"})"},
        {"escaped_quote_in_secret", R"({"strPassword":"a\"b","n":2})", R"({"strPassword":"***","n":2})"},
        {"number_secret", R"({"nAuthCode":123456,"n":2})", R"({"nAuthCode":***,"n":2})"},
        {"key_suffix_only", R"({"m_strSecretKey":"k","strKeynote":"kept"})",
         R"({"m_strSecretKey":"***","strKeynote":"kept"})"},
        {"control_bytes", "{\"s\":\"a\nb\"}\r\n", "{\"s\":\"a?b\"}??"},
        {"unterminated_secret", R"({"strUserTokenID":"T0K3N)", R"({"strUserTokenID":"***")"},
        {"not_json", "token=abc", "token=abc"},
        // Names are read with their escapes decoded, and matched by pattern.
        {"escaped_names", R"({"str\u0050assword":"p","strUserToken\u0049D":"t","str\u0055ser\u0050wd":1})",
         R"({"str\u0050assword":"***","strUserToken\u0049D":"***","str\u0055ser\u0050wd":***})"},
        {"escaped_quote_in_name", R"({"a\"password":"p"})", R"({"a\"password":"***"})"},
        {"patterns", R"({"password":"p","PWD":"d","client_secret":"s","key_id":"k","strKeyID":"k2","Cookie":"c","Authorization":"a","sessionId":"i"})",
         R"({"password":"***","PWD":"***","client_secret":"***","key_id":"***","strKeyID":"***","Cookie":"***","Authorization":"***","sessionId":"***"})"},
        {"carried_json", R"({"msg":"{\"str\\u0050assword\":\"p\",\"n\":[{\"tokenId\":7}]}","s":"a\"b"})",
         R"({"msg":"{\"str\\u0050assword\":\"***\",\"n\":[{\"tokenId\":***}]}","s":"a\"b"})"},
        {"broken_escapes", R"({"str\u00":"kept","x\":"y"})", R"({"str\u00":"kept","x\":"y"})"},
        // Addresses show their kind, never a play key or a user part, their slashes escaped or not.
        {"address", R"({"strPlaybackUrl":"rtsp://127.0.0.1:8554/records/0123abcd/","n":1})",
         R"({"strPlaybackUrl":"rtsp://127.0.0.1:8554/records/***","n":1})"},
        {"escaped_address", R"({"url":"rtsp:\/\/u:p@h\/records\/0123abcd","t":"a \"rtc://h/court/k\""})",
         R"({"url":"rtsp://***@h/records/***","t":"a \"rtc://h/court/***\""})"},
        {"unicode_escaped_address", R"({"url":"rtsp:\u002F\u002Fh/records/0123abcd"})", R"({"url":"rtsp://h/records/***"})"},
        {"carried_address", R"({"msg":"{\"url\":\"rtsp://h/records/0123abcd\"}"})",
         R"({"msg":"{\"url\":\"rtsp://h/records/***\"}"})"},
        {"address_kind_only", R"({"page":"http://h:80/web","path":"/records/5001.mp4"})",
         R"({"page":"http://h:80/web","path":"/records/5001.mp4"})"},
    };
    for (const auto &c : cases) {
        // The text goes in with its length, so the function doesn't depend on a closing zero.
        COrxString shown = QVF_MSG::RedactJsonText(c.text.data(), static_cast<unsigned>(c.text.size()));
        EXPECT_STREQ(shown.c_str(), c.shown) << c.name;
    }

    std::string longText = R"({"strUserTokenID":"t","s":")" + std::string(2000, 'x') + "\"}";
    // The cap counts the shown characters without the dots: 40 of them and three dots make 43.
    COrxString capped = QVF_MSG::RedactJsonText(longText.data(), static_cast<unsigned>(longText.size()), 40);
    EXPECT_EQ(capped.length(), 43u);
    EXPECT_EQ(std::string(capped.c_str()).substr(40), "...");
    // The body ends inside, or right after, one long string: the cap holds all the same.
    for (const std::string &tail : {std::string(2000, 'x') + "\"", std::string(2000, 'x'),
                                    std::string(1000, 'x') + "\"   "}) {
        // The three tails are a closed string, one that never closes, and a closed one followed by
        // blanks, so the cut can't depend on finding more JSON after the long value.
        const std::string body = R"({"a":1,"s":")" + tail;
        COrxString cut = QVF_MSG::RedactJsonText(body.data(), static_cast<unsigned>(body.size()));
        EXPECT_EQ(cut.length(), QVF_MSG::kLogTextCap + 3) << tail.size();
        EXPECT_EQ(std::string(cut.c_str()).substr(QVF_MSG::kLogTextCap), "...");
    }

    CKvCommonMsg msg;
    msg.m_strBody = R"({"strUserTokenID":"T0K3N"})";
    msg.m_nMsgType = 54003;
    msg.m_nSeqNo = 4;
    // The length in the line is that of the body as sent, 26 bytes, not of the masked text, which
    // is two characters shorter. It therefore still matches the message on the wire.
    COrxString line = QVF_MSG::CommonMsgLogText(msg);
    EXPECT_STREQ(line.c_str(), R"(type:54003 seq:4 len:26 text:{"strUserTokenID":"***"})");
}

TEST(QvfCarrierLog, RequestsNamingTheirSenderByTokenHideItsOutermostUserId)
{
    // For 54027 and 54017 the outermost strUserID holds a token and is masked, even if a nested
    // one comes before it. Ids inside lists, inner objects or carried JSON text stay readable. For
    // the other types in the table the same key is shown as it is.
    const struct {
        int type;
        const char *text;
        const char *shown;
    } cases[] = {
        // The friend list: the token twice; the friends' ids stay.
        {54027, R"({"strUserTokenID":"T1","strUserDomainCode":"d","strUserID":"T1","listUser":[{"strUserID":"f1"}]})",
         R"({"strUserTokenID":"***","strUserDomainCode":"d","strUserID":"***","listUser":[{"strUserID":"f1"}]})"},
        {54017, R"({"strUserID" : "T2","strUserName":"n","strKickUserTokenID":"T3","strUserInfo":"{\"strUserID\":1}"})",
         R"({"strUserID" : "***","strUserName":"n","strKickUserTokenID":"***","strUserInfo":"{\"strUserID\":1}"})"},
        {54017, R"({"x":{"strUserID":"inner"},"strUserID":"T4"})", R"({"x":{"strUserID":"inner"},"strUserID":"***"})"},
        // Elsewhere the name holds a plain user id.
        {54001, R"({"strUserID":"u-1","strPassword":"p"})", R"({"strUserID":"u-1","strPassword":"***"})"},
        {54021, R"({"strUserID":"u-2"})", R"({"strUserID":"u-2"})"},
    };
    for (const auto &c : cases) {
        CKvCommonMsg msg;
        msg.m_strBody = c.text;
        msg.m_nMsgType = c.type;
        const std::string line = QVF_MSG::CommonMsgLogText(msg).c_str();
        // Skips the five characters of "text:" and compares the rest, since the numbers in front
        // of it vary from row to row.
        EXPECT_EQ(line.substr(line.find("text:") + 5), c.shown) << c.type;
        // Calling the redactor directly with the type must give the same text as the log line, so
        // both ways of logging hide the same ids.
        COrxString direct = QVF_MSG::RedactCarriedText(c.type, c.text, static_cast<unsigned>(std::strlen(c.text)));
        EXPECT_STREQ(direct.c_str(), c.shown) << c.type;
    }
    // The plain redactor keeps every user id: the host's play texts and kick reasons go through it.
    const char *text = R"({"strUserID":"u-3"})";
    // This function isn't told a message type, so it can't know when an id is really a token and
    // leaves the text unchanged.
    EXPECT_STREQ(QVF_MSG::RedactJsonText(text, static_cast<unsigned>(std::strlen(text))).c_str(), text);
}

} // namespace
