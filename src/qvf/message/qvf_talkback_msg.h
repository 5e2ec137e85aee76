// Server messages of talk-backs (54301 to 54357): group calls between users outside a meeting.
// Keys and their order are the contract with the server; a reply's type is its request's + 2.
// The invitation notice (54305) is answered by the SDK itself with 54347.
//
// Every request starts with the binary-only prefix and request head; JSON never shows them.
// Records carry other users' login tokens (strFromUserTokenID...): log them only through the
// carrier's masked text.
#ifndef QVF_MESSAGE_QVF_TALKBACK_MSG_H_
#define QVF_MESSAGE_QVF_TALKBACK_MSG_H_

#include "qvf/message/qvf_common_records.h"

#include <cstdint>
#include <vector>

// One element of "listToUser": a user to call into the talk-back.
struct CToUserRef {
    QVF_RECORD(CToUserRef)
    COrxString strToUserDomainCode;
    COrxString strToUserID;
    COrxString strToUserName;

    // QvfFields is not const and passes the members themselves, so one list can serve a visitor
    // that fills the record as well as one that writes it out. A member left out of the list is
    // not visited at all.
    template <class V> void QvfFields(V &v)
    {
        v("strToUserDomainCode", strToUserDomainCode);
        v("strToUserID", strToUserID);
        v("strToUserName", strToUserName);
    }
};

// One element of "listUser" of the talk-back and meeting speaking-right requests.
struct CSpeakerRef {
    // Shared with the meeting requests, so a key added or moved here changes their form on the
    // wire too.
    QVF_RECORD(CSpeakerRef)
    COrxString strUserDomainCode;
    COrxString strUserID;
    // Held per user, so one request can carry different values for different speakers.
    uint32_t nSetSpeak = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("nSetSpeak", nSetSpeak);
    }
};

// Opens a talk-back and calls its first users in one step. The caller is named by domain code and
// token, and no talk-back ID is sent: it comes back in the reply 54303, and the later requests on
// the talk-back repeat it.
struct CStartTalkbackReq {
    QVF_MSG_RECORD(CStartTalkbackReq, 54301)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    // The talk-back has a domain code of its own, apart from that of the calling user in the next
    // member; the two are separate keys and both have to be filled.
    COrxString strTalkbackDomainCode;
    COrxString strFromUserDomainCode;
    COrxString strFromUserTokenID;
    COrxString strFromUserName;
    COrxString strTalkbackName;
    COrxString strTalkbackDesc;
    COrxString strTrunkPara;
    uint32_t nTalkbackMode = 0;
    uint32_t nRecord = 0;
    uint32_t nInviteStyle = 0;
    // Uses the same element as the later invitation 54313, so a change to CToUserRef reaches both
    // requests.
    std::vector<CToUserRef> listToUser;
    uint32_t nVoiceIntercom = 0;
    uint32_t nNoneDevice = 0;

    template <class V> void QvfFields(V &v)
    {
        // Prefix and head are visited ahead of the keys because they lead the binary form; moving
        // them would shift everything behind them.
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strTalkbackDomainCode", strTalkbackDomainCode);
        v("strFromUserDomainCode", strFromUserDomainCode);
        v("strFromUserTokenID", strFromUserTokenID);
        v("strFromUserName", strFromUserName);
        v("strTalkbackName", strTalkbackName);
        v("strTalkbackDesc", strTalkbackDesc);
        v("strTrunkPara", strTrunkPara);
        v("nTalkbackMode", nTalkbackMode);
        v("nRecord", nRecord);
        v("nInviteStyle", nInviteStyle);
        v("listToUser", listToUser);
        v("nVoiceIntercom", nVoiceIntercom);
        v("nNoneDevice", nNoneDevice);
    }
};

// Unlike a request, a reply has no prefix or head: its first key is the result code, and the
// talk-back's details follow it.
struct CStartTalkbackRsp {
    // 54301 + 2, as the numbering rule asks.
    QVF_MSG_RECORD(CStartTalkbackRsp, 54303)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strTalkbackDomainCode;
    // The number to keep: join, invite, quit, kick, observe and speak requests name the talk-back
    // by it together with a domain code.
    uint32_t nTalkbackID = 0;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strTalkbackDomainCode", strTalkbackDomainCode);
        v("nTalkbackID", nTalkbackID);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
    }
};

// The server's invitation of this user into a talk-back; every key is required.
struct CNotifyUserJoinTalkback {
    // The members are plain values with no COrxOptional among them, in keeping with the rule that
    // the keys are all required. A key the server may leave out would need a different member
    // type.
    QVF_MSG_RECORD(CNotifyUserJoinTalkback, 54305)
    COrxString strFromUserDomainCode;
    COrxString strFromUserTokenID;
    COrxString strFromUserID;
    COrxString strFromUserName;
    COrxString strTalkbackName;
    COrxString strTalkbackDesc;
    COrxString strTrunkPara;
    COrxString strTalkbackDomainCode;
    uint32_t nTalkbackID = 0;
    COrxString strTalkbackStartTime;
    uint32_t nInviteStyle = 0;
    // Not the talk-back's ID but the number of this notice. The answer 54347 has this key and no
    // other, so nothing else ties it to its invitation.
    uint32_t nMsgSessionID = 0;
    uint32_t nVoiceIntercom = 0;
    uint32_t nNoneDevice = 0;
    // The mode comes after the intercom and device values here, while the start request puts it
    // before nRecord. The two key lists look alike but cannot be swapped or shared.
    uint32_t nTalkbackMode = 0;
    COrxString strFromUserInfo;
    uint32_t nFromUserDevType = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strFromUserDomainCode", strFromUserDomainCode);
        v("strFromUserTokenID", strFromUserTokenID);
        v("strFromUserID", strFromUserID);
        v("strFromUserName", strFromUserName);
        v("strTalkbackName", strTalkbackName);
        v("strTalkbackDesc", strTalkbackDesc);
        v("strTrunkPara", strTrunkPara);
        v("strTalkbackDomainCode", strTalkbackDomainCode);
        v("nTalkbackID", nTalkbackID);
        v("strTalkbackStartTime", strTalkbackStartTime);
        v("nInviteStyle", nInviteStyle);
        v("nMsgSessionID", nMsgSessionID);
        v("nVoiceIntercom", nVoiceIntercom);
        v("nNoneDevice", nNoneDevice);
        v("nTalkbackMode", nTalkbackMode);
        v("strFromUserInfo", strFromUserInfo);
        v("nFromUserDevType", nFromUserDevType);
    }
};

// The SDK's answer to an invitation: sent with sequence number 0 and no reply expected.
struct CNotifyUserJoinTalkbackRsp {
    // The answer does not follow the + 2 rule: 54307, which that would give, is the join request.
    QVF_MSG_RECORD(CNotifyUserJoinTalkbackRsp, 54347)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    // Starts at 0, so the number from the notice has to be copied in before sending. It is
    // separate from the sequence number, which is 0 for this message.
    uint32_t nMsgSessionID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("nMsgSessionID", nMsgSessionID);
    }
};

// Joining, accepting or refusing (nIsAgree).
struct CJoinTalkbackReq {
    // Separate from the answer to the notice: 54347 names just the notice, while this request
    // carries the user's decision and names the talk-back.
    QVF_MSG_RECORD(CJoinTalkbackReq, 54307)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    // The decision leads the keys. The user and talk-back keys follow whichever way it goes, so a
    // refusal is filled in as completely as an acceptance.
    uint32_t nIsAgree = 0;
    // The acting user's keys have no "From" here, unlike those of the start, invite and kick
    // requests; the server's contract has both spellings, so they must not be evened out.
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strTalkbackDomainCode;
    uint32_t nTalkbackID = 0;
    uint32_t nVoiceIntercom = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("nIsAgree", nIsAgree);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strTalkbackDomainCode", strTalkbackDomainCode);
        v("nTalkbackID", nTalkbackID);
        v("nVoiceIntercom", nVoiceIntercom);
    }
};

// No talk-back ID is declared for this reply, so the sender has to remember which request it
// belongs to.
QVF_RESULT_ONLY_REPLY(CJoinTalkbackRsp, 54309);

// nTalkbackID comes after the inviting user's strings.
struct CInviteUserTalkbackReq {
    // Calls further users into a talk-back that already exists, which is why it needs nTalkbackID
    // where the start request has none.
    QVF_MSG_RECORD(CInviteUserTalkbackReq, 54313)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strTalkbackDomainCode;
    COrxString strFromUserDomainCode;
    COrxString strFromUserTokenID;
    COrxString strFromUserName;
    uint32_t nTalkbackID = 0;
    std::vector<CToUserRef> listToUser;
    // The one optional member among the talk-back records: unset is a different state from an
    // empty text, so assign it only when there is something to send.
    COrxOptional<COrxString> strUserInfo;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strTalkbackDomainCode", strTalkbackDomainCode);
        v("strFromUserDomainCode", strFromUserDomainCode);
        v("strFromUserTokenID", strFromUserTokenID);
        v("strFromUserName", strFromUserName);
        v("nTalkbackID", nTalkbackID);
        v("listToUser", listToUser);
        v("strUserInfo", strUserInfo);
    }
};

QVF_RESULT_ONLY_REPLY(CInviteUserTalkbackRsp, 54315);

// A user leaves by their own token. Removing somebody else is the kick request 54339, which names
// a second user.
struct CQuitTalkbackReq {
    QVF_MSG_RECORD(CQuitTalkbackReq, 54317)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strUserName;
    COrxString strTalkbackDomainCode;
    uint32_t nTalkbackID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("strTalkbackDomainCode", strTalkbackDomainCode);
        v("nTalkbackID", nTalkbackID);
    }
};

QVF_RESULT_ONLY_REPLY(CQuitTalkbackRsp, 54319);

// The key list of the requests that name only a talk-back.
#define QVF_TALKBACK_REF_REQ(Name, msgType)                \
    struct Name {                                          \
        QVF_MSG_RECORD(Name, msgType)                      \
        CReqPrefix m_reqPrefix;                            \
        CReqHead m_reqHead;                                \
        COrxString strDomainCode;                          \
        uint32_t nTalkbackID = 0;                          \
                                                           \
        template <class V> void QvfFields(V &v)            \
        {                                                  \
            v.BinaryOnly(m_reqPrefix);                     \
            v.BinaryOnly(m_reqHead);                       \
            v("strDomainCode", strDomainCode);             \
            v("nTalkbackID", nTalkbackID);                 \
        }                                                  \
    }

// The three requests below share their keys and differ only in name and type. The keys are
// strDomainCode and nTalkbackID, with no user among them. The macro stops at the closing brace, so
// each use needs its semicolon.
QVF_TALKBACK_REF_REQ(CGetTalkbackInfoReq, 54329);
QVF_TALKBACK_REF_REQ(CDelTalkbackInfoReq, 54333);
// Asks for the recordings in detail; the reply 54357 lists them with user and duration, which the
// general information 54331 does not have.
QVF_TALKBACK_REF_REQ(CGetTalkbackRecordInfoReq, 54355);

// Of the three requests above, deletion alone gets a bare result; the two queries have reply
// records of their own further down.
QVF_RESULT_ONLY_REPLY(CDelTalkbackInfoRsp, 54335);

// Carries two identities: the user who asks, by domain code and token, and the user to remove, by
// domain code and user ID.
struct CKickTalkbackUserReq {
    QVF_MSG_RECORD(CKickTalkbackUserReq, 54339)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strTalkbackDomainCode;
    COrxString strFromUserDomainCode;
    COrxString strFromUserTokenID;
    COrxString strFromUserName;
    uint32_t nTalkbackID = 0;
    // A single pair and not a list, so removing three users takes three requests. Member entries
    // of the information reply 54331 hold a domain code and a user ID that fit here.
    COrxString strKickUserDomainCode;
    COrxString strKickUserID;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strTalkbackDomainCode", strTalkbackDomainCode);
        v("strFromUserDomainCode", strFromUserDomainCode);
        v("strFromUserTokenID", strFromUserTokenID);
        v("strFromUserName", strFromUserName);
        v("nTalkbackID", nTalkbackID);
        v("strKickUserDomainCode", strKickUserDomainCode);
        v("strKickUserID", strKickUserID);
    }
};

QVF_RESULT_ONLY_REPLY(CKickTalkbackUserRsp, 54341);

// Observing is tied to one talk-back and one user. Switching it on and off is the same message,
// told apart by nEnable alone.
struct CTalkbackStateObserverReq {
    QVF_MSG_RECORD(CTalkbackStateObserverReq, 54343)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strDomainCode;
    uint32_t nTalkbackID = 0;
    // Starts at 0 and is sent whatever it holds, so set it on purpose for both directions.
    uint32_t nEnable = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strDomainCode", strDomainCode);
        v("nTalkbackID", nTalkbackID);
        v("nEnable", nEnable);
    }
};

QVF_RESULT_ONLY_REPLY(CTalkbackStateObserverRsp, 54345);

// The user keys name the one who asks; the users whose right to speak changes are in listUser.
struct CTalkbackSpeakSetReq {
    QVF_MSG_RECORD(CTalkbackSpeakSetReq, 54349)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strUserName;
    COrxString strDomainCode;
    uint32_t nTalkbackID = 0;
    // Targets go by user ID, while the requester above goes by token; the list is the last key.
    std::vector<CSpeakerRef> listUser;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("strDomainCode", strDomainCode);
        v("nTalkbackID", nTalkbackID);
        v("listUser", listUser);
    }
};

// One result for the whole request, however many users it listed.
QVF_RESULT_ONLY_REPLY(CTalkbackSpeakSetRsp, 54351);

// A member of "listUserInfo" of the talk-back information.
struct CTalkbackMemberInfo {
    QVF_RECORD(CTalkbackMemberInfo)
    COrxString strUserDomainCode;
    COrxString strUserID;
    // One information reply can hold the tokens of many users at once, so the rule on masked
    // logging matters here above all.
    COrxString strUserTokenID;
    COrxString strUserName;
    uint32_t nDevType = 0;
    uint32_t nUserRole = 0;
    uint32_t nVoiceIntercom = 0;
    uint32_t nMuteStatus = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("nDevType", nDevType);
        v("nUserRole", nUserRole);
        v("nVoiceIntercom", nVoiceIntercom);
        v("nMuteStatus", nMuteStatus);
    }
};

// A recording's start in "listRecordInfo" of the talk-back information.
struct CTalkbackRecordStart {
    // Just the ID and the start: duration and user are in CTalkbackRecordInfo, and nRecordID is
    // the key the two have in common.
    QVF_RECORD(CTalkbackRecordStart)
    uint32_t nRecordID = 0;
    COrxString strRecordStartTime;

    template <class V> void QvfFields(V &v)
    {
        v("nRecordID", nRecordID);
        v("strRecordStartTime", strRecordStartTime);
    }
};

// The state of one talk-back: its description, its members and the starts of its recordings. Both
// lists begin empty, so a failed reply without them reads like a talk-back with no members; look
// at nResultCode first.
struct CGetTalkbackInfoRsp {
    QVF_MSG_RECORD(CGetTalkbackInfoRsp, 54331)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strDomainCode;
    uint32_t nTalkbackID = 0;
    COrxString strTalkbackName;
    COrxString strTalkbackDesc;
    COrxString strTrunkPara;
    // The key is nMode here, but nTalkbackMode in the start request and in the notice.
    uint32_t nMode = 0;
    uint32_t nStatus = 0;
    uint32_t nVoiceIntercom = 0;
    std::vector<CTalkbackMemberInfo> listUserInfo;
    // The record query's reply uses the same key, "listRecordInfo", with a fuller element; the
    // message type decides which one applies.
    std::vector<CTalkbackRecordStart> listRecordInfo;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strDomainCode", strDomainCode);
        v("nTalkbackID", nTalkbackID);
        v("strTalkbackName", strTalkbackName);
        v("strTalkbackDesc", strTalkbackDesc);
        v("strTrunkPara", strTrunkPara);
        v("nMode", nMode);
        v("nStatus", nStatus);
        v("nVoiceIntercom", nVoiceIntercom);
        v("listUserInfo", listUserInfo);
        v("listRecordInfo", listRecordInfo);
    }
};

// One recording of "listRecordInfo" of the talk-back record query.
struct CTalkbackRecordInfo {
    // Each recording names its own user, token included, so one reply can mix recordings of
    // several users.
    QVF_RECORD(CTalkbackRecordInfo)
    COrxString strUserDomainCode;
    COrxString strUserID;
    COrxString strUserTokenID;
    COrxString strUserName;
    // Sent as a bare number, without a unit in the key or the record.
    uint32_t nTimeDuration = 0;
    uint32_t nRecordID = 0;
    COrxString strRecordStartTime;

    template <class V> void QvfFields(V &v)
    {
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("nTimeDuration", nTimeDuration);
        v("nRecordID", nRecordID);
        v("strRecordStartTime", strRecordStartTime);
    }
};

// Narrower than the information reply: it repeats the talk-back's ID and name, but leaves out
// description, mode, status and members. Code that needs those as well has to send 54329 too.
struct CGetTalkbackRecordInfoRsp {
    QVF_MSG_RECORD(CGetTalkbackRecordInfoRsp, 54357)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strDomainCode;
    uint32_t nTalkbackID = 0;
    COrxString strTalkbackName;
    std::vector<CTalkbackRecordInfo> listRecordInfo;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strDomainCode", strDomainCode);
        v("nTalkbackID", nTalkbackID);
        v("strTalkbackName", strTalkbackName);
        v("listRecordInfo", listRecordInfo);
    }
};

#endif // QVF_MESSAGE_QVF_TALKBACK_MSG_H_
