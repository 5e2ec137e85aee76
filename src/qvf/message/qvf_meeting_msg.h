// Server messages of meetings (54401 to 54495, 55205 to 55270 and 55711). Keys and their
// order are the contract with the server; a reply's type is its request's + 2. The invitation
// notice (54405) is answered by the SDK itself with 54483. The meeting-URL request (54417) is
// in qvf_media_msg.h with the other address requests.
//
// Every request starts with the binary-only prefix and request head; JSON never shows them.
// Records carry other users' login tokens (strInviteUserTokenID, strKeynoteSpeakerTokenID...):
// log them only through the carrier's masked text.
#ifndef QVF_MESSAGE_QVF_MEETING_MSG_H_
#define QVF_MESSAGE_QVF_MEETING_MSG_H_

#include "qvf/message/qvf_talkback_msg.h"

#include <cstdint>
#include <vector>

// One element of "lstMeetingUserInfo" of the start, booking and invitation requests.
struct CMeetingUserRef {
    // Sets up the type as a plain record with no message number, unlike QVF_MSG_RECORD: it is not
    // sent by itself but travels as a list element inside the start, booking and invitation
    // requests.
    QVF_RECORD(CMeetingUserRef)
    COrxString strUserDomainCode;
    COrxString strUserID;
    COrxString strUserName;
    uint32_t nDevType = 0;

    // The visitor type V is a template parameter, so one list of fields serves whatever visitor is
    // passed in, and adding a member without a line here leaves it out of all of them. The key is
    // a separate string from the member name: renaming the member is harmless, changing the string
    // changes the contract with the server. The order of the calls is the order of the keys.
    template <class V> void QvfFields(V &v)
    {
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("strUserName", strUserName);
        v("nDevType", nDevType);
    }
};

// One element of "lstMeetingFixUser": a user at a fixed position of a meeting recording.
struct CMeetingFixUserRef {
    // Used only as the element type of the optional list in the begin-recording request 55212,
    // where the order is carried by nSequence and not just by the place in the vector.
    QVF_RECORD(CMeetingFixUserRef)
    COrxString strUserDomainCode;
    COrxString strUserID;
    COrxString strReName;
    uint32_t nSequence = 0;

    // The third key is strReName, not the strUserName of CMeetingUserRef, and the last is
    // nSequence instead of nDevType, so the two element types cannot stand in for each other
    // although both begin with domain code and user ID.
    template <class V> void QvfFields(V &v)
    {
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("strReName", strReName);
        v("nSequence", nSequence);
    }
};

// The keys that starting and booking a meeting share, up to the invited users.
#define QVF_MEETING_PLAN_MEMBERS                 \
    CReqPrefix m_reqPrefix;                      \
    CReqHead m_reqHead;                          \
    COrxString strInitiaterUserDomainCode;       \
    COrxString strInitiaterUserTokenID;          \
    COrxString strInitiaterUserName;             \
    COrxString strMeetingDomainCode;             \
    COrxString strMeetingName;                   \
    COrxString strMeetingDesc;                   \
    COrxString strTrunkPara;                     \
    COrxString strMainUserDomainCode;            \
    COrxString strMainUserID;                    \
    uint32_t nMeetingMode = 0;                   \
    uint32_t nRecord = 0;                        \
    uint32_t nInviteStyle = 0;                   \
    std::vector<CMeetingUserRef> lstMeetingUserInfo;

// Expands to fifteen statements, two binary-only parts and thirteen keys, and must be kept in step
// with the member macro above it. The last statement has no semicolon, so the use supplies it.
// Being several statements, it belongs directly in a function body: under an if without braces
// only the first statement would be conditional.
#define QVF_MEETING_PLAN_FIELDS(v)                                    \
    v.BinaryOnly(m_reqPrefix);                                        \
    v.BinaryOnly(m_reqHead);                                          \
    v("strInitiaterUserDomainCode", strInitiaterUserDomainCode);      \
    v("strInitiaterUserTokenID", strInitiaterUserTokenID);            \
    v("strInitiaterUserName", strInitiaterUserName);                  \
    v("strMeetingDomainCode", strMeetingDomainCode);                  \
    v("strMeetingName", strMeetingName);                              \
    v("strMeetingDesc", strMeetingDesc);                              \
    v("strTrunkPara", strTrunkPara);                                  \
    v("strMainUserDomainCode", strMainUserDomainCode);                \
    v("strMainUserID", strMainUserID);                                \
    v("nMeetingMode", nMeetingMode);                                  \
    v("nRecord", nRecord);                                            \
    v("nInviteStyle", nInviteStyle);                                  \
    v("lstMeetingUserInfo", lstMeetingUserInfo)

// Starts a meeting at once: the shared plan comes first, followed by a tail of seven optional
// keys. An optional left empty drops its key from the message, so a sender states only the extras
// it wants to set.
struct CStartMeetingReq {
    QVF_MSG_RECORD(CStartMeetingReq, 54401)
    QVF_MEETING_PLAN_MEMBERS
    COrxOptional<uint32_t> nVoiceIntercom;
    // Optional here, but a plain required number in the reply 54403. The ID to use in later
    // requests is therefore the one in the reply, whether or not one was sent.
    COrxOptional<uint32_t> nMeetingID;
    COrxOptional<uint32_t> nForceInvite;
    COrxOptional<uint32_t> nEncrypt;
    COrxOptional<uint32_t> nSynthesise;
    COrxOptional<uint32_t> nFixedLayout;
    // Has two distinct empty states: no value at all, which leaves the key out, and a present
    // vector with no elements. Assigning an empty vector is not the same as leaving the member
    // alone.
    COrxOptional<std::vector<int32_t>> lstMeetingStreamType;

    template <class V> void QvfFields(V &v)
    {
        // Has to stay the first line, because the plan keys precede the optional ones in the
        // message. Booking begins with the same expansion, so an edit to the macro alters both
        // 54401 and 54485.
        QVF_MEETING_PLAN_FIELDS(v);
        v("nVoiceIntercom", nVoiceIntercom);
        v("nMeetingID", nMeetingID);
        v("nForceInvite", nForceInvite);
        v("nEncrypt", nEncrypt);
        v("nSynthesise", nSynthesise);
        v("nFixedLayout", nFixedLayout);
        v("lstMeetingStreamType", lstMeetingStreamType);
    }
};

// Booking a meeting for later; dtMeetingStartTime is written "2024-03-05 09:07:00".
struct CSetPredetermineMeetingReq {
    // Shares the plan with the start request, but its tail differs: it has the start time, the
    // duration and nStartImmediately, and it has no nEncrypt, nFixedLayout or
    // lstMeetingStreamType. Code that fills both requests has to treat the tails separately.
    QVF_MSG_RECORD(CSetPredetermineMeetingReq, 54485)
    QVF_MEETING_PLAN_MEMBERS
    COrxOptional<uint32_t> nVoiceIntercom;
    // Required, and a date type rather than text, so the codec produces the written form. The
    // invitation notice carries its start time as a plain string instead, so the two members
    // cannot be assigned to each other directly.
    ORX_CODEC::COrxDateTime dtMeetingStartTime;
    COrxOptional<uint32_t> nMeetingID;
    // Required although its neighbours are optional: a sender that does not set it sends 0, it
    // does not omit the key.
    uint32_t nMeetingDuration = 0;
    COrxOptional<uint32_t> nForceInvite;
    COrxOptional<uint32_t> nStartImmediately;
    COrxOptional<uint32_t> nSynthesise;

    template <class V> void QvfFields(V &v)
    {
        // The tail after the plan mixes optional and required keys in a fixed order: the start
        // time stands between nVoiceIntercom and nMeetingID, and the duration follows the ID.
        // Grouping the optional ones together would change the key order.
        QVF_MEETING_PLAN_FIELDS(v);
        v("nVoiceIntercom", nVoiceIntercom);
        v("dtMeetingStartTime", dtMeetingStartTime);
        v("nMeetingID", nMeetingID);
        v("nMeetingDuration", nMeetingDuration);
        v("nForceInvite", nForceInvite);
        v("nStartImmediately", nStartImmediately);
        v("nSynthesise", nSynthesise);
    }
};

// The reply to starting (54403) and to booking (54487) a meeting.
#define QVF_MEETING_CREATED_RSP(Name, msgType)                     \
    struct Name {                                                  \
        QVF_MSG_RECORD(Name, msgType)                              \
        int32_t nResultCode = 0;                                   \
        COrxString strResultDescribe;                              \
        COrxString strMeetingDomainCode;                           \
        uint32_t nMeetingID = 0;                                   \
                                                                   \
        template <class V> void QvfFields(V &v)                    \
        {                                                          \
            v("nResultCode", nResultCode);                         \
            v("strResultDescribe", strResultDescribe);             \
            v("strMeetingDomainCode", strMeetingDomainCode);       \
            v("nMeetingID", nMeetingID);                           \
        }                                                          \
    }

// Two separate types come from one key list, so a handler can tell the replies apart by type
// number while reading the same members. The numbers follow the + 2 rule: 54401 gives 54403, and
// 54485 gives 54487 on the next line.
QVF_MEETING_CREATED_RSP(CStartMeetingRsp, 54403);
QVF_MEETING_CREATED_RSP(CSetPredetermineMeetingRsp, 54487);

// The server's invitation of this user into a meeting; every key is required.
struct CNotifyInviteUserJoinMeeting {
    // Comes from the server, so it has neither the request prefix nor the request head. The + 2
    // rule does not hold for it: 54405 + 2 is 54407, the join request, while the answer is 54483.
    QVF_MSG_RECORD(CNotifyInviteUserJoinMeeting, 54405)
    COrxString strMeetingDomainCode;
    COrxString strMeetingName;
    COrxString strMeetingDesc;
    COrxString strTrunkPara;
    COrxString strInviteUserDomainCode;
    // A login token of the inviter, not of the user who receives the notice. The join request has
    // an optional member of the same name, which lets an accepting or refusing user pass it back.
    COrxString strInviteUserTokenID;
    COrxString strInviteUserName;
    uint32_t nMeetingID = 0;
    uint32_t nInviteStyle = 0;
    // The answer 54483 has this as its only JSON key, so it must be copied there unchanged: no
    // other JSON value links the answer to this notice, not even the meeting ID.
    uint32_t nMsgSessionID = 0;
    // Plain text, unlike dtMeetingStartTime of the booking request, so this record imposes no date
    // format. Code that needs a point in time has to parse it and cope with text that does not
    // parse.
    COrxString strMeetingStartTime;
    uint32_t nVoiceIntercom = 0;
    uint32_t nMeetingType = 0;
    uint32_t nMeetingStatus = 0;
    uint32_t nMeetingDuration = 0;
    uint32_t nEncrypt = 0;
    uint32_t nSynthesise = 0;
    // Spelled with a small d at the end, in the member and in the key, where the other records
    // write ID. The key has to keep this spelling, since a reader looking for another one would
    // not find it.
    COrxString strInviteUserId;

    // No member is optional, so a notice that lacks a single key is not a complete record. A key
    // that some servers may leave out would have to become a COrxOptional before it could be added
    // here.
    template <class V> void QvfFields(V &v)
    {
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("strMeetingName", strMeetingName);
        v("strMeetingDesc", strMeetingDesc);
        v("strTrunkPara", strTrunkPara);
        v("strInviteUserDomainCode", strInviteUserDomainCode);
        v("strInviteUserTokenID", strInviteUserTokenID);
        v("strInviteUserName", strInviteUserName);
        v("nMeetingID", nMeetingID);
        v("nInviteStyle", nInviteStyle);
        v("nMsgSessionID", nMsgSessionID);
        v("strMeetingStartTime", strMeetingStartTime);
        v("nVoiceIntercom", nVoiceIntercom);
        v("nMeetingType", nMeetingType);
        v("nMeetingStatus", nMeetingStatus);
        v("nMeetingDuration", nMeetingDuration);
        v("nEncrypt", nEncrypt);
        v("nSynthesise", nSynthesise);
        v("strInviteUserId", strInviteUserId);
    }
};

// The SDK's answer to an invitation: sent with sequence number 0 and no reply expected.
struct CNotifyInviteUserJoinMeetingRsp {
    // The number lies outside the + 2 rule in both directions: it is not 54405 + 2, and 54483 + 2
    // is 54485, the booking request and not a reply to this message. Code that works out reply
    // types by adding 2 must leave this one out.
    QVF_MSG_RECORD(CNotifyInviteUserJoinMeetingRsp, 54483)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    // Starts at 0, which is also what goes out if the value from the notice is not copied in
    // before sending.
    uint32_t nMsgSessionID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("nMsgSessionID", nMsgSessionID);
    }
};

// Joining a meeting, also accepting or refusing an invitation (nIsAgree).
struct CJoinMeetingReq {
    // One record serves two uses, entering a meeting and answering an invitation, and nIsAgree and
    // the inviter keys are what distinguish them. The acknowledgement of the notice, 54483, is a
    // separate message and does not replace this one.
    QVF_MSG_RECORD(CJoinMeetingReq, 54407)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    // Starts at 0 and is not optional, so a sender that forgets it still sends the key with 0. Set
    // it explicitly for each join.
    uint32_t nIsAgree = 0;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strUserName;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    uint32_t nPicMode = 0;
    // This and the next member name the inviter, while strUserDomainCode and strUserTokenID above
    // name the joining user. Both are optional, so a join without an inviter can leave the keys
    // out. They are independent members: setting one does not set the other.
    COrxOptional<COrxString> strInviteUserDomainCode;
    COrxOptional<COrxString> strInviteUserTokenID;
    COrxOptional<uint32_t> nIsOnlyAudio;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("nIsAgree", nIsAgree);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("nPicMode", nPicMode);
        v("strInviteUserDomainCode", strInviteUserDomainCode);
        v("strInviteUserTokenID", strInviteUserTokenID);
        v("nIsOnlyAudio", nIsOnlyAudio);
    }
};

// The macro is given just a name and a type number, so no meeting keys can be declared here. A
// reply that has to carry more, such as the one to starting a meeting, needs a field list of its
// own.
QVF_RESULT_ONLY_REPLY(CJoinMeetingRsp, 54409);

struct CInviteUserMeetingReq {
    // Adds users to a meeting that already exists: nMeetingID is required, where the start request
    // can omit it. The single user keys describe the one who invites, the list describes those who
    // are invited.
    QVF_MSG_RECORD(CInviteUserMeetingReq, 54413)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strUserName;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    // The cancel request 55228 uses the same key name but another element type, CSimpleUserRef, so
    // a list built for the invitation cannot be handed to the cancellation as it is.
    std::vector<CMeetingUserRef> lstMeetingUserInfo;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("lstMeetingUserInfo", lstMeetingUserInfo);
    }
};

QVF_RESULT_ONLY_REPLY(CInviteUserMeetingRsp, 54415);

struct CKickMeetingUserReq {
    // Holds two identities in different forms: the requester by domain code and login token, the
    // user to remove by domain code and user ID. A token in strKickUserID would compile, both
    // being strings, but would not be the ID that the key names.
    QVF_MSG_RECORD(CKickMeetingUserReq, 54421)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strKickUserDomainCode;
    COrxString strKickUserID;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strKickUserDomainCode", strKickUserDomainCode);
        v("strKickUserID", strKickUserID);
    }
};

QVF_RESULT_ONLY_REPLY(CKickMeetingUserRsp, 54423);

// The key list of the requests of a user about one meeting.
#define QVF_MEETING_USER_REQ(Name, msgType)                        \
    struct Name {                                                  \
        QVF_MSG_RECORD(Name, msgType)                              \
        CReqPrefix m_reqPrefix;                                    \
        CReqHead m_reqHead;                                        \
        COrxString strUserDomainCode;                              \
        COrxString strUserTokenID;                                 \
        COrxString strMeetingDomainCode;                           \
        uint32_t nMeetingID = 0;                                   \
                                                                   \
        template <class V> void QvfFields(V &v)                    \
        {                                                          \
            v.BinaryOnly(m_reqPrefix);                             \
            v.BinaryOnly(m_reqHead);                               \
            v("strUserDomainCode", strUserDomainCode);             \
            v("strUserTokenID", strUserTokenID);                   \
            v("strMeetingDomainCode", strMeetingDomainCode);       \
            v("nMeetingID", nMeetingID);                           \
        }                                                          \
    }

// The requests made by this macro have identical keys, so the type number alone tells them apart.
// Exchanging 54427 and 54431 would compile without complaint and send a quit as a stop.
QVF_MEETING_USER_REQ(CQuitMeetingReq, 54427);
QVF_MEETING_USER_REQ(CStopMeetingReq, 54431);
QVF_MEETING_USER_REQ(CMeetingUserRaiseReq, 54493);
// Shares the key list, but its reply 55207 carries the panes of the layout and therefore has its
// own record at the end of the header instead of a line in the group below.
QVF_MEETING_USER_REQ(CGetMeetingLayoutInfoReq, 55205);

// Each number is that of the request made above + 2: 54427 gives 54429, 54431 gives 54433 and
// 54493 gives 54495.
QVF_RESULT_ONLY_REPLY(CQuitMeetingRsp, 54429);
QVF_RESULT_ONLY_REPLY(CStopMeetingRsp, 54433);
QVF_RESULT_ONLY_REPLY(CMeetingUserRaiseRsp, 54495);

// Asks for the state of one meeting, named by domain code and ID; the JSON has no user keys. The
// reply is CGetMeetingInfoRsp, declared further down after the participant type it contains.
struct CGetMeetingInfoReq {
    QVF_MSG_RECORD(CGetMeetingInfoReq, 54453)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    // The meeting's domain under the key strDomainCode, where most meeting requests write
    // strMeetingDomainCode. The reply 54455 uses the short key as well, so both sides have to stay
    // with it.
    COrxString strDomainCode;
    uint32_t nMeetingID = 0;
    COrxOptional<uint32_t> nListMode;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strDomainCode", strDomainCode);
        v("nMeetingID", nMeetingID);
        v("nListMode", nListMode);
    }
};

// Carries the same two keys as the query 54453, without nListMode. The type number is thus the
// only thing that separates deleting from a query that leaves nListMode out.
struct CDelMeetingInfoReq {
    QVF_MSG_RECORD(CDelMeetingInfoReq, 54457)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strDomainCode;
    uint32_t nMeetingID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strDomainCode", strDomainCode);
        v("nMeetingID", nMeetingID);
    }
};

QVF_RESULT_ONLY_REPLY(CDelMeetingInfoRsp, 54459);

// Names a picture by its URL and a place in it by a point, not a user, so the sender needs no
// knowledge of who is shown there.
struct CMeetingPicZoomReq {
    QVF_MSG_RECORD(CMeetingPicZoomReq, 54461)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strMeetingUrl;
    // Unsigned like the other point members, so a position left of or above the origin cannot be
    // expressed: assigning -1 would store 4294967295. Clamp negative mouse positions to 0 before
    // filling the record.
    uint32_t nXpoint = 0;
    uint32_t nYpoint = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strMeetingUrl", strMeetingUrl);
        v("nXpoint", nXpoint);
        v("nYpoint", nYpoint);
    }
};

QVF_RESULT_ONLY_REPLY(CMeetingPicZoomRsp, 54463);

// Token before domain code, the other way round from the zoom request.
struct CMeetingPushOneReq {
    // Has the same members as the zoom request 54461 and a different order of the first two keys.
    // Assign by member name: token and domain code are both strings, so a mix-up compiles.
    QVF_MSG_RECORD(CMeetingPushOneReq, 54477)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserTokenID;
    COrxString strUserDomainCode;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strMeetingUrl;
    uint32_t nXpoint = 0;
    uint32_t nYpoint = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserTokenID", strUserTokenID);
        v("strUserDomainCode", strUserDomainCode);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strMeetingUrl", strMeetingUrl);
        v("nXpoint", nXpoint);
        v("nYpoint", nYpoint);
    }
};

// Works with two points in one picture, start and end, in contrast to CMeetingUserSwapReq, which
// names the two users themselves.
struct CMeetingPicSwapReq {
    QVF_MSG_RECORD(CMeetingPicSwapReq, 54465)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strMeetingUrl;
    // All four coordinates start at 0, so an end point that is not set means the origin and not
    // the start point.
    uint32_t nStartXpoint = 0;
    uint32_t nStartYpoint = 0;
    uint32_t nEndXpoint = 0;
    uint32_t nEndYpoint = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strMeetingUrl", strMeetingUrl);
        v("nStartXpoint", nStartXpoint);
        v("nStartYpoint", nStartYpoint);
        v("nEndXpoint", nEndXpoint);
        v("nEndYpoint", nEndYpoint);
    }
};

QVF_RESULT_ONLY_REPLY(CMeetingPicSwapRsp, 54467);

// nSetSpeakForAll is present (0) in a new record: the key is written unless the sender clears it.
struct CMeetingSpeakSetReq {
    // Carries a list of speakers and one value for all in the same message. Both keys go out in a
    // new record even if only one is meant, the list then being empty.
    QVF_MSG_RECORD(CMeetingSpeakSetReq, 54469)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    std::vector<CSpeakerRef> listUser;
    // The type by itself starts without a value, which would leave the key out; the constructor
    // changes that. It is signed, unlike the number members around it.
    COrxOptional<int32_t> nSetSpeakForAll;

    // Assigning 0 puts a value into the optional, and that is what makes it present: without this
    // line a default record would be sent without the key, which differs from sending the key with
    // 0.
    CMeetingSpeakSetReq() { nSetSpeakForAll = 0; }

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("listUser", listUser);
        v("nSetSpeakForAll", nSetSpeakForAll);
    }
};

QVF_RESULT_ONLY_REPLY(CMeetingSpeakSetRsp, 54471);

// Its user keys come token first, as in the push-one request 54477, and the meeting's domain is
// under strDomainCode, as in the information query.
struct CMeetingStateObserverReq {
    QVF_MSG_RECORD(CMeetingStateObserverReq, 54473)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserTokenID;
    COrxString strUserDomainCode;
    COrxString strDomainCode;
    uint32_t nMeetingID = 0;
    // The one member with which a sender can distinguish turning the observation on from turning
    // it off, as both go out under the same type. It starts at 0, so it has to be set when 0 is
    // not meant.
    uint32_t nEnable = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserTokenID", strUserTokenID);
        v("strUserDomainCode", strUserDomainCode);
        v("strDomainCode", strDomainCode);
        v("nMeetingID", nMeetingID);
        v("nEnable", nEnable);
    }
};

QVF_RESULT_ONLY_REPLY(CMeetingStateObserverRsp, 54475);

// Three users appear here: the requester, identified by token, and the pair A and B, identified by
// user ID. Each ID belongs with the domain code of the same letter, and crossing them would name
// other users.
struct CMeetingUserSwapReq {
    QVF_MSG_RECORD(CMeetingUserSwapReq, 54489)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strUserADomainCode;
    COrxString strUserAID;
    COrxString strUserBDomainCode;
    COrxString strUserBID;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strUserADomainCode", strUserADomainCode);
        v("strUserAID", strUserAID);
        v("strUserBDomainCode", strUserBDomainCode);
        v("strUserBID", strUserBID);
    }
};

QVF_RESULT_ONLY_REPLY(CMeetingUserSwapRsp, 54491);

struct CBeginMeetingRecordReq {
    // The number is even, unlike the 544xx types, but the + 2 rule still applies: the reply is
    // 55214.
    QVF_MSG_RECORD(CBeginMeetingRecordReq, 55212)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxOptional<uint32_t> nMeetingType;
    // Optional as a whole, so a recording without fixed positions omits the key rather than
    // sending an empty list. Each element brings its own position in nSequence.
    COrxOptional<std::vector<CMeetingFixUserRef>> lstMeetingFixUser;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("nMeetingType", nMeetingType);
        v("lstMeetingFixUser", lstMeetingFixUser);
    }
};

// More than a result code, because the caller needs the ID of the new recording to end it later.
struct CBeginMeetingRecordRsp {
    QVF_MSG_RECORD(CBeginMeetingRecordRsp, 55214)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strMeetingRecordDomainCode;
    // Keep this value for as long as the recording runs: the stop request 55711 has a required
    // member of the same name. Check nResultCode first, since the member is a plain number and
    // does not show by itself whether a recording was begun.
    uint32_t nMeetingRecordID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strMeetingRecordDomainCode", strMeetingRecordDomainCode);
        v("nMeetingRecordID", nMeetingRecordID);
    }
};

// Ends a recording: 55711, outside the 552xx run of its begin request.
struct CStopMeetingRecordReq {
    // The message number cannot be worked out from the begin request 55212, so a check that
    // recognises meeting messages by a range ending at 55270 would miss this one.
    QVF_MSG_RECORD(CStopMeetingRecordReq, 55711)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    // Names the recording in addition to the meeting and comes from the reply 55214. It starts at
    // 0, which is what goes out if the ID from that reply was not kept.
    uint32_t nMeetingRecordID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("nMeetingRecordID", nMeetingRecordID);
    }
};

// The key list that names the meeting first and the requesting user after it.
#define QVF_MEETING_HELD_REQ(Name, msgType)                        \
    struct Name {                                                  \
        QVF_MSG_RECORD(Name, msgType)                              \
        CReqPrefix m_reqPrefix;                                    \
        CReqHead m_reqHead;                                        \
        COrxString strMeetingDomainCode;                           \
        uint32_t nMeetingID = 0;                                   \
        COrxString strUserTokenID;                                 \
        COrxString strUserDomainCode;                              \
                                                                   \
        template <class V> void QvfFields(V &v)                    \
        {                                                          \
            v.BinaryOnly(m_reqPrefix);                             \
            v.BinaryOnly(m_reqHead);                               \
            v("strMeetingDomainCode", strMeetingDomainCode);       \
            v("nMeetingID", nMeetingID);                           \
            v("strUserTokenID", strUserTokenID);                   \
            v("strUserDomainCode", strUserDomainCode);             \
        }                                                          \
    }

// Carries only the meeting and the user and has no key for a wanted layout, so a caller cannot
// choose one through this record. The layout that applies can be asked for with 55205.
QVF_MEETING_HELD_REQ(CMeetingChangeLayoutTypeReq, 55224);
// Has exactly the keys of 55224 above, so only the number keeps a periodic keep-alive from being
// sent as a change of layout.
QVF_MEETING_HELD_REQ(CMeetingKeepAliveReq, 55268);

QVF_RESULT_ONLY_REPLY(CMeetingChangeLayoutTypeRsp, 55226);
QVF_RESULT_ONLY_REPLY(CMeetingKeepAliveRsp, 55270);

// The counterpart of the invitation 54413, but with the meeting keys before the user keys and
// without the inviter's name.
struct CCancelInviteUserMeetingReq {
    QVF_MSG_RECORD(CCancelInviteUserMeetingReq, 55228)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strUserTokenID;
    COrxString strUserDomainCode;
    // The users whose invitation is withdrawn, in a different element type from the one used to
    // invite them. Code that cancels what it invited has to convert each entry.
    std::vector<CSimpleUserRef> lstMeetingUserInfo;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strUserTokenID", strUserTokenID);
        v("strUserDomainCode", strUserDomainCode);
        v("lstMeetingUserInfo", lstMeetingUserInfo);
    }
};

QVF_RESULT_ONLY_REPLY(CCancelInviteUserMeetingRsp, 55230);

// Both the requester and the speaker are given as token and domain code, in contrast to the kick
// request, which names its target by user ID.
struct CSetMeetingKeynoteSpeakerReq {
    QVF_MSG_RECORD(CSetMeetingKeynoteSpeakerReq, 55234)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strUserTokenID;
    COrxString strUserDomainCode;
    // Belongs to the chosen speaker, not to the sender, whose own token is in strUserTokenID. The
    // information reply 54455 returns the speaker with token and user ID, so the value can be
    // compared there.
    COrxString strKeynoteSpeakerTokenID;
    COrxString strKeynoteSpeakerDomainCode;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strUserTokenID", strUserTokenID);
        v("strUserDomainCode", strUserDomainCode);
        v("strKeynoteSpeakerTokenID", strKeynoteSpeakerTokenID);
        v("strKeynoteSpeakerDomainCode", strKeynoteSpeakerDomainCode);
    }
};

// The first six keys of the desktop-sharer requests.
#define QVF_DESKTOP_SHARER_MEMBERS          \
    CReqPrefix m_reqPrefix;                 \
    CReqHead m_reqHead;                     \
    COrxString strMeetingDomainCode;        \
    uint32_t nMeetingID = 0;                \
    COrxString strUserTokenID;              \
    COrxString strUserDomainCode;           \
    COrxString strDesktopSharerTokenID;     \
    COrxString strDesktopSharerDomainCode;

// Eight statements, two binary-only parts and six keys, the last without a semicolon so that the
// use ends it. A key added here also has to be added to the member macro above, and it would then
// appear in both 55242 and 55252.
#define QVF_DESKTOP_SHARER_FIELDS(v)                               \
    v.BinaryOnly(m_reqPrefix);                                     \
    v.BinaryOnly(m_reqHead);                                       \
    v("strMeetingDomainCode", strMeetingDomainCode);               \
    v("nMeetingID", nMeetingID);                                   \
    v("strUserTokenID", strUserTokenID);                           \
    v("strUserDomainCode", strUserDomainCode);                     \
    v("strDesktopSharerTokenID", strDesktopSharerTokenID);         \
    v("strDesktopSharerDomainCode", strDesktopSharerDomainCode)

struct CSetMeetingDesktopSharerReq {
    // Extends the shared six keys by one optional number, which follows them. If it is left empty,
    // the message has the same JSON keys as 55252 and is told apart by its type.
    QVF_MSG_RECORD(CSetMeetingDesktopSharerReq, 55242)
    QVF_DESKTOP_SHARER_MEMBERS
    COrxOptional<uint32_t> nDesktopSharerMainStreamNum;

    template <class V> void QvfFields(V &v)
    {
        // Comes before the optional key for the same reason as the plan macro in the start
        // request: the shared keys lead in the message.
        QVF_DESKTOP_SHARER_FIELDS(v);
        v("nDesktopSharerMainStreamNum", nDesktopSharerMainStreamNum);
    }
};

// Adds nothing to the shared keys, so its whole field list is the macro, and the semicolon after
// it completes the last statement.
struct CGetMeetingDesktopShareAuthReq {
    QVF_MSG_RECORD(CGetMeetingDesktopShareAuthReq, 55252)
    QVF_DESKTOP_SHARER_MEMBERS

    template <class V> void QvfFields(V &v) { QVF_DESKTOP_SHARER_FIELDS(v); }
};

// The requester's keys and the flag come before the keys of the user whose camera is meant, so the
// target is at the end and not next to the requester.
struct CTurnOnOffCameraReq {
    QVF_MSG_RECORD(CTurnOnOffCameraReq, 55246)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strUserTokenID;
    COrxString strUserDomainCode;
    // Starts at 1, where the other flags of the requests start at 0. A record left as it is
    // therefore sends 1, and a sender that means 0 has to assign it.
    uint32_t nCameraAuth = 1;
    COrxString strDestUserTokenID;
    COrxString strDestUserDomainCode;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strUserTokenID", strUserTokenID);
        v("strUserDomainCode", strUserDomainCode);
        v("nCameraAuth", nCameraAuth);
        v("strDestUserTokenID", strDestUserTokenID);
        v("strDestUserDomainCode", strDestUserDomainCode);
    }
};

// Locking and unlocking have one message type between them, so the difference can only be in
// nLock. It starts at 0 and is sent in any case.
struct CLockMeetingReq {
    QVF_MSG_RECORD(CLockMeetingReq, 55264)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strUserTokenID;
    COrxString strUserDomainCode;
    uint32_t nLock = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strUserTokenID", strUserTokenID);
        v("strUserDomainCode", strUserDomainCode);
        v("nLock", nLock);
    }
};

// A participant of "listUser" of the meeting information.
struct CMeetingParticipant {
    // A record without a message number, used as an element of the information reply 54455. All
    // fifteen members are required, so one incomplete participant affects the reading of the whole
    // list.
    QVF_RECORD(CMeetingParticipant)
    COrxString strUserDomainCode;
    COrxString strUserID;
    // Each participant comes with a login token, so a list of n users holds n of them. Writing the
    // elements to a log member by member would bypass the masking that the carrier's text applies.
    COrxString strUserTokenID;
    COrxString strUserName;
    uint32_t nUserRole = 0;
    uint32_t nDevType = 0;
    uint32_t nMuteStatus = 0;
    uint32_t nJoinStatus = 0;
    COrxString strJoinTime;
    uint32_t nJoinDuration = 0;
    uint32_t nCombineStatus = 0;
    uint32_t nSequence = 0;
    uint32_t nMicStatus = 0;
    uint32_t nCameraStatus = 0;
    // Starts at 0 here and at 1 in the camera request 55246. Do not take the value of a default
    // participant over into that request expecting its default.
    uint32_t nCameraAuth = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("nUserRole", nUserRole);
        v("nDevType", nDevType);
        v("nMuteStatus", nMuteStatus);
        v("nJoinStatus", nJoinStatus);
        v("strJoinTime", strJoinTime);
        v("nJoinDuration", nJoinDuration);
        v("nCombineStatus", nCombineStatus);
        v("nSequence", nSequence);
        v("nMicStatus", nMicStatus);
        v("nCameraStatus", nCameraStatus);
        v("nCameraAuth", nCameraAuth);
    }
};

// Joins the plan of a meeting, its current state and its participants in one record. The keynote
// speaker and the desktop sharer are given as separate keys and not as marks on the participants,
// so to find them in listUser compare user ID and domain code.
struct CGetMeetingInfoRsp {
    QVF_MSG_RECORD(CGetMeetingInfoRsp, 54455)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strMeetingName;
    COrxString strMeetingDesc;
    COrxString strTrunkPara;
    uint32_t nMeetingMode = 0;
    COrxString strMainUserDomainCode;
    COrxString strMainUserID;
    COrxString strMainUserName;
    uint32_t nRecordID = 0;
    COrxString strStartTime;
    uint32_t nTimeDuration = 0;
    uint32_t nStatus = 0;
    uint32_t nMuteStatus = 0;
    // Nested records: the visitor is led from this key into the fields of every participant. An
    // empty vector is a valid value and means that no participant is listed.
    std::vector<CMeetingParticipant> listUser;
    uint32_t nVoiceIntercom = 0;
    uint32_t nMeetingType = 0;
    uint32_t nEncrypt = 0;
    uint32_t nSynthesise = 0;
    // Domain code, token and user ID, in that order, whereas the set request 55234 puts the token
    // first. The same holds for the desktop sharer below, so copy by name and not by position.
    COrxString strKeynoteSpeakerDomainCode;
    COrxString strKeynoteSpeakerTokenID;
    COrxString strKeynoteSpeakerUserID;
    COrxString strDesktopSharerDomainCode;
    COrxString strDesktopSharerTokenID;
    COrxString strDesktopSharerUserID;
    // Starts at 1, unlike the numbers around it, and is a plain required key here, while the set
    // request 55242 has it as an optional. Code that copies it into that request makes the
    // optional present.
    uint32_t nDesktopSharerMainStreamNum = 1;
    // The only optional in this reply, so test whether it has a value before reading it. Absent
    // and 0 are different answers, and treating them alike would hide that the server sent no
    // status.
    COrxOptional<int32_t> nRecordStatus;
    uint32_t nLockStatus = 0;
    // Held as one string: this record does not split it into members, so any structure inside it
    // is left to the reader of the value.
    COrxString strMeetingInfo;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strDomainCode", strDomainCode);
        v("nMeetingID", nMeetingID);
        v("strMeetingName", strMeetingName);
        v("strMeetingDesc", strMeetingDesc);
        v("strTrunkPara", strTrunkPara);
        v("nMeetingMode", nMeetingMode);
        v("strMainUserDomainCode", strMainUserDomainCode);
        v("strMainUserID", strMainUserID);
        v("strMainUserName", strMainUserName);
        v("nRecordID", nRecordID);
        v("strStartTime", strStartTime);
        v("nTimeDuration", nTimeDuration);
        v("nStatus", nStatus);
        v("nMuteStatus", nMuteStatus);
        v("listUser", listUser);
        v("nVoiceIntercom", nVoiceIntercom);
        v("nMeetingType", nMeetingType);
        v("nEncrypt", nEncrypt);
        v("nSynthesise", nSynthesise);
        v("strKeynoteSpeakerDomainCode", strKeynoteSpeakerDomainCode);
        v("strKeynoteSpeakerTokenID", strKeynoteSpeakerTokenID);
        v("strKeynoteSpeakerUserID", strKeynoteSpeakerUserID);
        v("strDesktopSharerDomainCode", strDesktopSharerDomainCode);
        v("strDesktopSharerTokenID", strDesktopSharerTokenID);
        v("strDesktopSharerUserID", strDesktopSharerUserID);
        v("nDesktopSharerMainStreamNum", nDesktopSharerMainStreamNum);
        v("nRecordStatus", nRecordStatus);
        v("nLockStatus", nLockStatus);
        v("strMeetingInfo", strMeetingInfo);
    }
};

// A pane of "lstLayoutUserInfo" of the layout query.
struct CMeetingLayoutUser {
    // An element of the layout reply 55207. It is narrower than a participant, with no token and
    // no status, so use the domain code and user ID to find the matching entry of a meeting's
    // listUser.
    QVF_RECORD(CMeetingLayoutUser)
    uint32_t nLocateID = 0;
    COrxString strUserDomainCode;
    COrxString strUserID;
    COrxString strUserName;

    template <class V> void QvfFields(V &v)
    {
        v("nLocateID", nLocateID);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("strUserName", strUserName);
    }
};

// Answers CGetMeetingLayoutInfoReq, which the user-request macro creates as 55205. Check
// nResultCode before using the layout members.
struct CGetMeetingLayoutInfoRsp {
    QVF_MSG_RECORD(CGetMeetingLayoutInfoRsp, 55207)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    // Separate from the length of lstLayoutUserInfo, and the record does not compare the two. With
    // a value of 9 and four elements, a loop up to nLayoutSize would run past the end, so iterate
    // over the vector itself.
    uint32_t nLayoutSize = 0;
    uint32_t nIsWideScreen = 0;
    std::vector<CMeetingLayoutUser> lstLayoutUserInfo;

    // The two layout numbers come before the list, and the visitor then enters each pane through
    // its own field list, so a new key for a single pane belongs in CMeetingLayoutUser and not
    // here.
    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("nLayoutSize", nLayoutSize);
        v("nIsWideScreen", nIsWideScreen);
        v("lstLayoutUserInfo", lstLayoutUserInfo);
    }
};

#endif // QVF_MESSAGE_QVF_MEETING_MSG_H_
