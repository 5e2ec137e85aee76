/*
 * Turns messages that reach the SDK task into a type, a sequence number and JSON text for the
 * host's callback. HandleSdkTaskMessage is the entry: a carrier is unpacked and first offered to
 * the callback object, a delivery error becomes a failed reply, and a bound local message is
 * decoded from binary and rewritten as JSON. Local texts are built on a writer kept per thread,
 * borrowed with Take and handed back with Give. The list of bound types, the bit set made from it
 * and the switch in LocalCallbackText must agree. Separate helpers classify types, answer
 * invitations and read the login reply.
 */
#include "qvf/message/qvf_sdk_decode.h"

#include "orx/log/orx_log.h"

#include <bitset>
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_meeting_msg.h"
#include "qvf/message/qvf_talkback_msg.h"
#include "qvf/message/qvf_trunk_msg.h"
#include "qvf/message/qvf_user_msg.h"

IQvfSdkCallback::~IQvfSdkCallback() = default;

namespace QVF_MSG {

namespace {

// The JSON writer of the calling thread, kept between messages: a fresh writer costs two
// blocks (its text buffer is 10 KB) for every reply the SDK task turns into text. A writer
// that a large record grew past kKeepCapacity is not kept.
class CThreadJsonWriter {
public:
    enum : uint32_t { kKeepCapacity = 64 * 1024 };
    // Runs at thread exit for the thread_local instance below, which frees the writer kept at that
    // moment.
    ~CThreadJsonWriter() { json_writer_free(m_pWriter); }
    // The kept writer emptied, or a new one; null when none can be had.
    SJsonWriter *Take()
    {
        // The slot is emptied while the writer is out, so a writer has one holder at a time. If a
        // host callback leads to another message being encoded on this thread, the nested Take
        // finds null and creates a second writer instead of overwriting the text the host is still
        // reading.
        SJsonWriter *w = m_pWriter;
        m_pWriter = nullptr;
        if (!w)
            return create_json_writer();
        // Setting the length back is enough for reuse: new text overwrites the old, and the
        // capacity gained earlier stays.
        w->length = 0;
        return w;
    }
    void Give(SJsonWriter *w)
    {
        // After nested use the slot may already be filled again; the writer handed back first
        // stays and the later one is freed, since overwriting the slot would leak one. The limit
        // is inclusive: a capacity of 65536 is kept, 65537 is freed. The writer passed in must not
        // be null, because its capacity is read.
        if (m_pWriter || w->capacity > kKeepCapacity)
            json_writer_free(w);
        else
            m_pWriter = w;
    }

private:
    SJsonWriter *m_pWriter = nullptr;
};

// One instance per thread, so Take and Give need no lock. A writer must be given back on the
// thread that took it.
thread_local CThreadJsonWriter t_jsonWriter;

// The text EncodeMsgToJson makes, byte for byte, on the thread's kept writer.
template <class T> void EncodeJson(const T &rec, COrxString &json)
{
    SJsonWriter *w = t_jsonWriter.Take();
    if (!w) {
        json = "";
        return;
    }
    JsonBindAttr(rec, w);
    // Copied by length, because the writer's text need not end in a NUL. The copy also has to be
    // made before Give, which may free the writer.
    json.assign(w->text, w->length);
    t_jsonWriter.Give(w);
}

// The writer's text with a NUL behind it (not counted in its length).
const char *TerminatedText(SJsonWriter *w)
{
    // Room for one more character: the NUL goes just past the text. With length 10 and capacity 11
    // it lands at index 10 and the length stays 10.
    if (w->length < w->capacity) {
        w->text[w->length] = '\0';
    } else {
        // The buffer is full, so the NUL is appended through the writer, which makes the room, and
        // is then taken out of the count again. The text pointer is read after this step, so a
        // buffer replaced by growth is picked up.
        json_write_buffer('\0', w);
        --w->length;
    }
    return w->text;
}

// A local reply's text goes from the thread's writer straight to the callback: a copy of it
// into a string of its own would cost a block per reply.
class CReplyText {
public:
    CReplyText() : m_keeper(t_jsonWriter), m_pWriter(m_keeper.Take()) {}
    ~CReplyText()
    {
        if (m_pWriter)
            m_keeper.Give(m_pWriter);
    }
    CReplyText(const CReplyText &) = delete;
    CReplyText &operator=(const CReplyText &) = delete;
    SJsonWriter *Writer() const { return m_pWriter; }
    // The pointer belongs to the writer and is good as long as this object lives and nothing more
    // is written. The host must copy the text if it needs it after the callback returns.
    const char *Text() const { return m_pWriter ? TerminatedText(m_pWriter) : ""; }

private:
    // Must stay declared before m_pWriter: members are initialised in declaration order, and
    // m_pWriter is initialised by calling Take on this reference.
    CThreadJsonWriter &m_keeper; // the thread's, looked up once
    SJsonWriter *m_pWriter;
};

template <class T> int ToJson(const void *body, uint32_t len, SJsonWriter *w)
{
    T rec;
    // Decoding comes before the writer is looked at, so a bad body is reported as -1 even without
    // a writer, and nothing of it reaches the text.
    if (DecodeBinary(rec, body, len) != 0)
        return -1;
    if (w)
        JsonBindAttr(rec, w);
    return 0;
}

// The callback text of a local reply or notice into w (nothing written when w is null): as
// LocalCallbackJson.
int LocalCallbackText(int msgType, const void *body, uint32_t len, SJsonWriter *w)
{
    // Returns 0 on success, -1 when the body does not decode and 1 when the type has no case. The
    // cases match the types listed in SdkBoundMsgTypes one for one.
    switch (msgType) {
    case 45003: return ToJson<CGetMediaInfoRsp>(body, len, w);
    case 45005: return ToJson<CStartPlayRsp>(body, len, w);
    case 45011: return ToJson<CStopPlayRsp>(body, len, w);
    case 45013: return ToJson<CStartAVCaptureRsp>(body, len, w);
    case 45016: return ToJson<CNotifyPlayTimeMsg>(body, len, w);
    case 45017: return ToJson<CPlayBackRange>(body, len, w);
    case 45052: return ToJson<CDownloadSizeNotify>(body, len, w);
    case 45056: return ToJson<CFaceAlarmNotify>(body, len, w);
    case 45070: return ToJson<CAudioVadActivityNotify>(body, len, w);
    case 45368: return ToJson<CPlayControlRsp>(body, len, w);
    case 45374: return ToJson<CQvfCommonUDPMsg>(body, len, w);
    case 45376: return ToJson<CQvfFindCaptureDeviceRsp>(body, len, w);
    case 45381: return ToJson<CQvfCaptureDeviceNotAliveNotify>(body, len, w);
    case 45400: return ToJson<CStreamStatNotify>(body, len, w);
    case 45401: return ToJson<CCaptureQualityNotify>(body, len, w);
    case 45427: return ToJson<CCmMsgInitRsp>(body, len, w);
    case 45429: return ToJson<CCmMsgExitRsp>(body, len, w);
    case 45431: return ToJson<CCmMsgCtrlRsp>(body, len, w);
    case 45433: return ToJson<CCmMsgStartSessionRsp>(body, len, w);
    case 45442: return ToJson<CCmGetCallIdRsp>(body, len, w);
    case 45449: return ToJson<CCmChangePwdRsp>(body, len, w);
    case 45456: return ToJson<CCmMsgProcessIMRsp>(body, len, w);
    case 45458: return ToJson<CCmKeyExpiredNotfy>(body, len, w); // nothing to read
    default:
        return 1;
    }
}

// Whether type is one of SdkBoundMsgTypes, asked once a message: a bit set made from that list
// once, instead of a search of it.
bool IsBoundType(int type)
{
    constexpr int kFirst = 45000, kCount = 512;
    // Built once, on the first call; the language makes this initialisation safe against
    // concurrent first calls. Type 45070 becomes bit 70 and 45458 bit 458. The window covers 45000
    // to 45511, and std::bitset::set throws for a position outside it, so a listed type beyond
    // 45511 needs a larger kCount.
    static const std::bitset<kCount> bound = [] {
        std::bitset<kCount> set;
        for (int t : SdkBoundMsgTypes())
            set.set(static_cast<size_t>(t - kFirst));
        return set;
    }();
    // The range is tested first, because operator[] of a bitset does not check its index and a
    // type below 45000 would give a negative one.
    return type >= kFirst && type < kFirst + kCount && bound[static_cast<size_t>(type - kFirst)];
}

// R is the reply record that belongs to the failed request. Apart from the error's code and
// description it keeps its defaults, so the host gets a reply of the usual shape, and the returned
// number is the reply's type, not the request's.
template <class R> int FillFailure(const CDeliveryErrorMsg &err, COrxString &json)
{
    R rec;
    rec.nResultCode = err.m_nResultCode;
    rec.strResultDescribe = err.m_strResultDesc;
    EncodeMsgToJson(rec, json);
    return R::kMsgType;
}

void LogDecodeFailure(int msgType)
{
    ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, "decode msg error,  msg type:%d", msgType);
}

} // namespace

const std::vector<int> &SdkBoundMsgTypes()
{
    // A type added here also needs a case in LocalCallbackText. Without one the message passes the
    // bound check, the switch returns 1, and HandleSdkTaskMessage logs a decode failure and
    // returns -1.
    static const std::vector<int> types = {45005, 45011, 45013, 45401, 45400, 45003, 45052, 45368,
                                           45016, 45017, 45427, 45429, 45458, 45442, 45433, 45456,
                                           45056, 45449, 45431, 45376, 45381, 45374, 45070};
    return types;
}

int LocalCallbackJson(int msgType, const void *body, uint32_t len, COrxString &json)
{
    CReplyText text;
    const int rc = LocalCallbackText(msgType, body, len, text.Writer());
    // The caller's string is assigned on success alone; after -1 or 1 it still holds what it held
    // before.
    if (rc == 0)
        json = text.Text();
    return rc;
}

int DeliveryFailureReply(const CDeliveryErrorMsg &err, COrxString &json)
{
    // Maps a request number to its reply record; for example, a failed 54401 yields a
    // CStartMeetingRsp with the error's code and text. A new request whose failure should look
    // like its normal reply needs a case here.
    switch (err.m_nReqMsgType) {
    case 383:
        return FillFailure<CGetDynamicUrlSTCRsp>(err, json);
    case 418:
        return FillFailure<CPlaybackSTCRsp>(err, json);
    case 584:
        return FillFailure<CGetMobileDeviceMediaAddrRsp>(err, json);
    case 4632:
        return FillFailure<CGetRecordDataSizeRsp>(err, json);
    case 4714:
        return FillFailure<CGetMobileDynamicUrlRsp>(err, json);
    case 54001:
        return FillFailure<CUserRegisterRsp>(err, json);
    case 54005:
        return FillFailure<CUserUnRegisterRsp>(err, json);
    case 54017:
        return FillFailure<CKickoutUserRsp>(err, json);
    case 54027:
        return FillFailure<CSetUserFriendRsp>(err, json);
    case 54031:
        return FillFailure<CSetUserUseIPCRsp>(err, json);
    case 54301:
        return FillFailure<CStartTalkbackRsp>(err, json);
    case 54307:
        return FillFailure<CJoinTalkbackRsp>(err, json);
    case 54313:
        return FillFailure<CInviteUserTalkbackRsp>(err, json);
    case 54317:
        return FillFailure<CQuitTalkbackRsp>(err, json);
    case 54329:
        return FillFailure<CGetTalkbackInfoRsp>(err, json);
    case 54333:
        return FillFailure<CDelTalkbackInfoRsp>(err, json);
    case 54339:
        return FillFailure<CKickTalkbackUserRsp>(err, json);
    case 54343:
        return FillFailure<CTalkbackStateObserverRsp>(err, json);
    case 54349:
        return FillFailure<CTalkbackSpeakSetRsp>(err, json);
    case 54355:
        return FillFailure<CGetTalkbackRecordInfoRsp>(err, json);
    case 54407:
        return FillFailure<CJoinMeetingRsp>(err, json);
    case 54413:
        return FillFailure<CInviteUserMeetingRsp>(err, json);
    case 54417:
        return FillFailure<CGetMeetingURLRsp>(err, json);
    case 54421:
        return FillFailure<CKickMeetingUserRsp>(err, json);
    case 54427:
        return FillFailure<CQuitMeetingRsp>(err, json);
    case 54431:
        return FillFailure<CStopMeetingRsp>(err, json);
    case 54453:
        return FillFailure<CGetMeetingInfoRsp>(err, json);
    case 54457:
        return FillFailure<CDelMeetingInfoRsp>(err, json);
    case 54461:
        return FillFailure<CMeetingPicZoomRsp>(err, json);
    case 54465:
        return FillFailure<CMeetingPicSwapRsp>(err, json);
    case 54469:
        return FillFailure<CMeetingSpeakSetRsp>(err, json);
    case 54473:
        return FillFailure<CMeetingStateObserverRsp>(err, json);
    case 54489:
        return FillFailure<CMeetingUserSwapRsp>(err, json);
    case 54493:
        return FillFailure<CMeetingUserRaiseRsp>(err, json);
    case 55205:
        return FillFailure<CGetMeetingLayoutInfoRsp>(err, json);
    case 55212:
        return FillFailure<CBeginMeetingRecordRsp>(err, json);
    case 55224:
        return FillFailure<CMeetingChangeLayoutTypeRsp>(err, json);
    case 55228:
        return FillFailure<CCancelInviteUserMeetingRsp>(err, json);
    case 55401:
        return FillFailure<CAddTrunkChannelUserRsp>(err, json);
    case 55405:
        return FillFailure<CModifyTrunkChannelUserRsp>(err, json);
    case 55409:
        return FillFailure<CDeleteTrunkChannelUserRsp>(err, json);
    case 55413:
        return FillFailure<CCreateTrunkChannelRsp>(err, json);
    case 55417:
        return FillFailure<CModifyTrunkChannelRsp>(err, json);
    case 55421:
        return FillFailure<CDeleteTrunkChannelRsp>(err, json);
    case 55425:
        return FillFailure<CQueryTrunkChannelListRsp>(err, json);
    case 55429:
        return FillFailure<CGetTrunkChannelInfoRsp>(err, json);
    case 55433:
        return FillFailure<CJoinTrunkChannelRsp>(err, json);
    case 55437:
        return FillFailure<CLeaveTrunkChannelRsp>(err, json);
    case 55441:
        return FillFailure<CGetSpeakRightRsp>(err, json);
    case 55445:
        return FillFailure<CStartTrunkChannelSpeakRsp>(err, json);
    case 55449:
        return FillFailure<CStopTrunkChannelSpeakRsp>(err, json);
    case 55453:
        return FillFailure<CTrunkChannelRecordControlRsp>(err, json);
    case 55461:
        return FillFailure<CKickoutTrunkChannelRsp>(err, json);
    case 55467:
        return FillFailure<CInviteUserTrunkChannelRsp>(err, json);
    case 55473:
        return FillFailure<CObserverTrunkChannelRsp>(err, json);
    case 54401:
        return FillFailure<CStartMeetingRsp>(err, json);
    case 54485:
        return FillFailure<CSetPredetermineMeetingRsp>(err, json);
    default:
        // No reply record is known for this request, so the error record itself becomes the text
        // and the request's own number is returned as the type.
        EncodeMsgToJson(err, json);
        return err.m_nReqMsgType;
    }
}

int HandleSdkTaskMessage(COrxMsg *msg, short taskId, IQvfSdkCallback *sdk)
{
    if (!msg)
        return -1;
    const int type = msg->GetMsgType();
    const char *body = msg->GetMessageBodyPtr();
    const uint32_t len = msg->GetBodyLen();
    // The check comes before the message is changed or decoded. An unknown type is logged with its
    // source address and counts as handled (0), unlike a known type with a bad body (-1).
    const bool known = type == QVF_MSG_KV_COMMON || type == QVF_MSG_DELIVERY_ERROR || IsBoundType(type);
    if (!known) {
        const COrxMsgAddr &src = msg->GetSrcMsgAddr();
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, "unknow msg type:%d, src[%d:%d:%d:%d]", type,
                static_cast<int>(src.GetNodeType()), static_cast<int>(src.GetNodeID()),
                static_cast<int>(src.GetTaskType()), static_cast<int>(src.GetTaskID()));
        return 0;
    }
    // Changes the caller's message: its destination now names this task, also when decoding fails
    // further down.
    msg->GetDesMsgAddr().SetTaskID(taskId);

    if (type == QVF_MSG_KV_COMMON) {
        CKvCommonMsg carrier;
        if (DecodeBinary(carrier, body, len) != 0) {
            LogDecodeFailure(type);
            return -1;
        }
        ORX_LOG(ORX_LOG_RUN, LOG_GRADE_FINE, "Common Msg:%s", CommonMsgLogText(carrier).c_str());
        // True from ConsumeCarrier means the message has been dealt with and the host does not see
        // it. Otherwise the host gets the type and sequence number from inside the carrier, and
        // the carried body goes out unchanged, without being encoded again.
        if (sdk && !sdk->ConsumeCarrier(carrier))
            sdk->OnMsgCallBack(carrier.m_nMsgType, carrier.m_nSeqNo, carrier.m_strBody.c_str());
        return 0;
    }
    if (type == QVF_MSG_DELIVERY_ERROR) {
        CDeliveryErrorMsg err;
        if (DecodeBinary(err, body, len) != 0) {
            LogDecodeFailure(type);
            return -1;
        }
        COrxString json;
        const int replyType = DeliveryFailureReply(err, json);
        if (sdk)
            sdk->OnMsgCallBack(replyType, err.m_nReqMsgSeqNo, json.c_str());
        return 0;
    }
    // Handled apart from the other local types because ConsumeStopPlay needs the decoded record
    // and may keep the reply from the host. The JSON is made only if it declines.
    if (type == 45011) {
        CStopPlayRsp rsp;
        if (DecodeBinary(rsp, body, len) != 0) {
            LogDecodeFailure(type);
            return -1;
        }
        if (sdk && !sdk->ConsumeStopPlay(rsp)) {
            COrxString json;
            EncodeJson(rsp, json);
            sdk->OnMsgCallBack(type, -1, json.c_str());
        }
        return 0;
    }
    // Holds the thread's writer until the function returns, which keeps the text valid throughout
    // the callback below.
    CReplyText json;
    if (LocalCallbackText(type, body, len, json.Writer()) != 0) {
        LogDecodeFailure(type);
        return -1;
    }
    if (sdk)
        sdk->OnMsgCallBack(type, -1, json.Text());
    return 0;
}

bool CallbackHandlerDecodes(int msgType)
{
    switch (msgType) {
    case 384: case 419: case 585: case 4715:
    case 45005: case 45011: case 45013: case 45427: case 45431: case 45433: case 45442:
    case 54003: case 54303: case 54305: case 54309: case 54403: case 54405: case 54409: case 54419:
    case 55270: case 55443: case 55447:
        return true;
    default:
        return false;
    }
}

// The two types held back here, 45433 and 45442, are also among those CallbackHandlerDecodes
// accepts, so the two tests are independent: a type can be decoded by the handler and still not
// reach the host.
bool ReachesHost(int msgType) { return msgType != 45433 && msgType != 45442; }

// Builds the answer to an invitation notice. Any other notice type, or a notice that does not
// decode, gives -1 with both outputs untouched.
int InvitationAnswer(int noticeType, const COrxString &notice, int &answerType, COrxString &answer)
{
    if (noticeType == CNotifyUserJoinTalkback::kMsgType) {
        CNotifyUserJoinTalkback n;
        if (DecodeJsonToMsg(n, notice) != 0)
            return -1;
        CNotifyUserJoinTalkbackRsp a;
        // The session id ties the answer to its notice; the other members keep their defaults.
        a.nMsgSessionID = n.nMsgSessionID;
        answerType = CNotifyUserJoinTalkbackRsp::kMsgType;
        return EncodeMsgToJson(a, answer);
    }
    if (noticeType == CNotifyInviteUserJoinMeeting::kMsgType) {
        CNotifyInviteUserJoinMeeting n;
        if (DecodeJsonToMsg(n, notice) != 0)
            return -1;
        CNotifyInviteUserJoinMeetingRsp a;
        a.nMsgSessionID = n.nMsgSessionID;
        answerType = CNotifyInviteUserJoinMeetingRsp::kMsgType;
        // The answer type is already set here, so a caller must look at the return value before
        // using either output.
        return EncodeMsgToJson(a, answer);
    }
    return -1;
}

int LoginConnectionControl(const COrxString &loginReply, CQvfConnectionControl &control)
{
    CUserRegisterRsp rsp;
    // A reply that decodes but carries a non-zero result code is refused as well, and in both
    // cases the caller's control stays as it was.
    if (DecodeJsonToMsg(rsp, loginReply) != 0 || rsp.nResultCode != 0)
        return -1;
    // Reset first, so nothing from an earlier login survives next to the new token.
    control = CQvfConnectionControl();
    control.strParam = rsp.strUserTokenID;
    return 0;
}

} // namespace QVF_MSG
