// Server messages of trunk channels (55401 to 55475): standing group channels in which one
// user at a time holds the speaking right. Keys and their order are the contract with the
// server; a reply's type is its request's + 2. Keys with "Tc" name the trunk-channel user
// that a request is about.
//
// Every request starts with the binary-only prefix and request head; JSON never shows them.
#ifndef QVF_MESSAGE_QVF_TRUNK_MSG_H_
#define QVF_MESSAGE_QVF_TRUNK_MSG_H_

#include "qvf/message/qvf_common_records.h"

#include <cstdint>
#include <vector>

// An element of "lstTrunkChannelUser" of the create and invite requests.
struct CTrunkChannelMember {
    QVF_RECORD(CTrunkChannelMember)
    COrxString strTcUserDomainCode;
    COrxString strTcUserID;
    COrxString strTcUserName;
    // A plain integer has no unset state, so an untouched member hands 0 to the visitor. Where
    // "leave it alone" must be told apart from 0, the record uses COrxOptional instead, as
    // CModifyTrunkChannelUserReq does.
    uint32_t nPriority = 0;
    uint32_t nEnforce = 0;

    // The one description of the record's layout: the visitor V gets each key with a reference to
    // its member, in the order of the calls. A member added to the struct but not here stays
    // invisible to every visitor, and moving a call changes the order the visitor sees.
    template <class V> void QvfFields(V &v)
    {
        v("strTcUserDomainCode", strTcUserDomainCode);
        v("strTcUserID", strTcUserID);
        v("strTcUserName", strTcUserName);
        v("nPriority", nPriority);
        v("nEnforce", nEnforce);
    }
};

// An element of "lstTrunkChannelUser" of the delete-user and kick-out requests.
struct CTrunkChannelUserRef {
    QVF_RECORD(CTrunkChannelUserRef)
    COrxString strTcUserDomainCode;
    COrxString strTcUserID;

    // These two keys open CTrunkChannelMember as well, but that record goes on with three more, so
    // the two element types cannot stand in for each other although both travel in lists under the
    // same key.
    template <class V> void QvfFields(V &v)
    {
        v("strTcUserDomainCode", strTcUserDomainCode);
        v("strTcUserID", strTcUserID);
    }
};

// The requesting user and a channel; defaultId is the channel id of a new record.
#define QVF_TRUNK_CHANNEL_REQ_BODY(Name, msgType, defaultId)          \
    QVF_MSG_RECORD(Name, msgType)                                          \
    CReqPrefix m_reqPrefix;                                                \
    CReqHead m_reqHead;                                                    \
    COrxString strUserDomainCode;                                          \
    COrxString strUserTokenID;                                             \
    COrxString strTrunkChannelDomainCode;                                  \
    uint32_t nTrunkChannelID = defaultId;

// Goes with the body macro above: it names the members unqualified, so it works only inside a
// member function of a struct that holds that body. A member added to one macro needs its line in
// the other. It expands to six statements and leaves the last semicolon to the place of use, so it
// must not be the unbraced branch of an if.
#define QVF_TRUNK_CHANNEL_FIELDS(v)                                        \
    v.BinaryOnly(m_reqPrefix);                                             \
    v.BinaryOnly(m_reqHead);                                               \
    v("strUserDomainCode", strUserDomainCode);                             \
    v("strUserTokenID", strUserTokenID);                                   \
    v("strTrunkChannelDomainCode", strTrunkChannelDomainCode);             \
    v("nTrunkChannelID", nTrunkChannelID)

// A request that names only the channel.
#define QVF_TRUNK_CHANNEL_REQ(Name, msgType, defaultId)                    \
    struct Name {                                                          \
        QVF_TRUNK_CHANNEL_REQ_BODY(Name, msgType, defaultId)               \
        template <class V> void QvfFields(V &v) { QVF_TRUNK_CHANNEL_FIELDS(v); } \
    }

// A request that names the channel and one more value.
#define QVF_TRUNK_CHANNEL_REQ_PLUS(Name, msgType, Type, key)               \
    struct Name {                                                          \
        QVF_TRUNK_CHANNEL_REQ_BODY(Name, msgType, 0)                       \
        Type key{};                                                        \
        template <class V> void QvfFields(V &v)                            \
        {                                                                  \
            QVF_TRUNK_CHANNEL_FIELDS(v);                                   \
            v(#key, key);                                                  \
        }                                                                  \
    }

// The semicolon after each use closes the struct, since the macro ends at its brace. The third
// argument is the channel ID an untouched record carries, so the caller has to fill in the channel
// it means.
QVF_TRUNK_CHANNEL_REQ(CDeleteTrunkChannelReq, 55421, 0);
// Unlike the other requests built by these macros, this one starts at channel 1. An untouched
// record hands over nTrunkChannelID 1 here, but 0 in CLeaveTrunkChannelReq.
QVF_TRUNK_CHANNEL_REQ(CGetTrunkChannelInfoReq, 55429, 1);
QVF_TRUNK_CHANNEL_REQ(CLeaveTrunkChannelReq, 55437, 0);
// The three speaking requests have exactly the same fields; just the message type, 55441, 55445 or
// 55449, tells them apart. A wrong number would still give a well-formed record, but one for a
// different operation.
QVF_TRUNK_CHANNEL_REQ(CGetSpeakRightReq, 55441, 0);
QVF_TRUNK_CHANNEL_REQ(CStartTrunkChannelSpeakReq, 55445, 0);
QVF_TRUNK_CHANNEL_REQ(CStopTrunkChannelSpeakReq, 55449, 0);

// The last argument becomes both the member's name and, through #key, the text of its key, so
// renaming the member changes the contract with the server. The key follows the four shared ones,
// and the braces in the macro start the value at 0.
QVF_TRUNK_CHANNEL_REQ_PLUS(CJoinTrunkChannelReq, 55433, uint32_t, nPriority);
QVF_TRUNK_CHANNEL_REQ_PLUS(CTrunkChannelRecordControlReq, 55453, uint32_t, nRecordStatus);
// nEnable starts at 0 through the macro's braces, so the caller has to set any other value itself.
QVF_TRUNK_CHANNEL_REQ_PLUS(CObserverTrunkChannelReq, 55473, uint32_t, nEnable);
// The vector type passes as one macro argument because it has no comma. A type such as std::map<A,
// B> would be split in two by the preprocessor and would need an alias first. The list starts
// empty.
QVF_TRUNK_CHANNEL_REQ_PLUS(CKickoutTrunkChannelReq, 55461, std::vector<CTrunkChannelUserRef>, lstTrunkChannelUser);
// The key is the same as in the kick-out request, but the elements are full members with name,
// nPriority and nEnforce, not bare references.
QVF_TRUNK_CHANNEL_REQ_PLUS(CInviteUserTrunkChannelReq, 55467, std::vector<CTrunkChannelMember>, lstTrunkChannelUser);

// These 14 replies answer the requests that need no data back. The other three of the 17 requests,
// create (55415), search (55427) and channel info (55431), have reply structs of their own further
// down.
QVF_RESULT_ONLY_REPLY(CAddTrunkChannelUserRsp, 55403);
QVF_RESULT_ONLY_REPLY(CModifyTrunkChannelUserRsp, 55407);
QVF_RESULT_ONLY_REPLY(CDeleteTrunkChannelUserRsp, 55411);
QVF_RESULT_ONLY_REPLY(CModifyTrunkChannelRsp, 55419);
QVF_RESULT_ONLY_REPLY(CDeleteTrunkChannelRsp, 55423);
QVF_RESULT_ONLY_REPLY(CJoinTrunkChannelRsp, 55435);
QVF_RESULT_ONLY_REPLY(CLeaveTrunkChannelRsp, 55439);
QVF_RESULT_ONLY_REPLY(CGetSpeakRightRsp, 55443);
QVF_RESULT_ONLY_REPLY(CStartTrunkChannelSpeakRsp, 55447);
QVF_RESULT_ONLY_REPLY(CStopTrunkChannelSpeakRsp, 55451);
QVF_RESULT_ONLY_REPLY(CTrunkChannelRecordControlRsp, 55455);
// Requests are four apart up to 55453, then come 55461, 55467 and 55473. The next request number
// therefore cannot be worked out from the one before; only the step from a request to its reply is
// fixed.
QVF_RESULT_ONLY_REPLY(CKickoutTrunkChannelRsp, 55463);
QVF_RESULT_ONLY_REPLY(CInviteUserTrunkChannelRsp, 55469);
QVF_RESULT_ONLY_REPLY(CObserverTrunkChannelRsp, 55475);

// Enters a user in the trunk-channel user directory.
struct CAddTrunkChannelUserReq {
    QVF_MSG_RECORD(CAddTrunkChannelUserReq, 55401)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    // The user who makes the request, not the one being entered. The login reply CUserRegisterRsp
    // carries this pair under the same keys.
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strTcUserDomainCode;
    COrxString strTcUserID;
    COrxString strTcUserName;
    uint32_t nPriority = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strTcUserDomainCode", strTcUserDomainCode);
        v("strTcUserID", strTcUserID);
        v("strTcUserName", strTcUserName);
        v("nPriority", nPriority);
    }
};

// Domain code and ID pick the directory entry; the name and the priority are the values to change.
// Both are optional, so a caller can set one and leave the other unset, and a priority of 0
// differs from no priority.
struct CModifyTrunkChannelUserReq {
    QVF_MSG_RECORD(CModifyTrunkChannelUserReq, 55405)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strTcUserDomainCode;
    COrxString strTcUserID;
    COrxOptional<COrxString> strTcUserName;
    COrxOptional<uint32_t> nPriority;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strTcUserDomainCode", strTcUserDomainCode);
        v("strTcUserID", strTcUserID);
        v("strTcUserName", strTcUserName);
        v("nPriority", nPriority);
    }
};

// Takes a list, so one request can cover several users, where the add and modify requests name a
// single one. It names no channel; taking users out of one channel is the work of
// CKickoutTrunkChannelReq.
struct CDeleteTrunkChannelUserReq {
    QVF_MSG_RECORD(CDeleteTrunkChannelUserReq, 55409)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    std::vector<CTrunkChannelUserRef> lstTrunkChannelUser;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("lstTrunkChannelUser", lstTrunkChannelUser);
    }
};

// Carries no channel ID, since the channel has none yet; the ID arrives in CCreateTrunkChannelRsp.
// The first members can travel along in the list, which starts empty.
struct CCreateTrunkChannelReq {
    QVF_MSG_RECORD(CCreateTrunkChannelReq, 55413)
    static constexpr uint32_t kDefaultType = 1;
    static constexpr uint32_t kDefaultRecordStatus = 0;
    // CGetTrunkChannelInfoRsp starts its nSpeakTimeout at a literal 60 of its own, so a change
    // here does not reach that record.
    static constexpr uint32_t kDefaultSpeakTimeout = 60;
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strTrunkChannelDomainCode;
    COrxString strTrunkChannelName;
    uint32_t nTrunkChannelType = kDefaultType;
    uint32_t nRecordStatus = kDefaultRecordStatus;
    uint32_t nSpeakTimeout = kDefaultSpeakTimeout;
    std::vector<CTrunkChannelMember> lstTrunkChannelUser;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strTrunkChannelDomainCode", strTrunkChannelDomainCode);
        v("strTrunkChannelName", strTrunkChannelName);
        v("nTrunkChannelType", nTrunkChannelType);
        v("nRecordStatus", nRecordStatus);
        v("nSpeakTimeout", nSpeakTimeout);
        v("lstTrunkChannelUser", lstTrunkChannelUser);
    }
};

// The domain code and the ID together name the new channel. Later channel requests ask for both
// under these same keys, so a caller has to keep the pair and not the ID alone.
struct CCreateTrunkChannelRsp {
    QVF_MSG_RECORD(CCreateTrunkChannelRsp, 55415)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strTrunkChannelDomainCode;
    uint32_t nTrunkChannelID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strTrunkChannelDomainCode", strTrunkChannelDomainCode);
        v("nTrunkChannelID", nTrunkChannelID);
    }
};

// Changes the speaking timeout and the name only. Recording has its own request,
// CTrunkChannelRecordControlReq, and members come and go through the invite and kick-out requests.
struct CModifyTrunkChannelReq {
    QVF_MSG_RECORD(CModifyTrunkChannelReq, 55417)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    COrxString strTrunkChannelDomainCode;
    uint32_t nTrunkChannelID = 0;
    COrxOptional<uint32_t> nSpeakTimeout;
    COrxOptional<COrxString> strTrunkChannelName;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strTrunkChannelDomainCode", strTrunkChannelDomainCode);
        v("nTrunkChannelID", nTrunkChannelID);
        // The timeout comes before the name here, the reverse of the create request, so the calls
        // of one cannot be copied to the other.
        v("nSpeakTimeout", nSpeakTimeout);
        v("strTrunkChannelName", strTrunkChannelName);
    }
};

// A paged search of channels; a new record asks for page 1 of 10, in order.
struct CQueryTrunkChannelListReq {
    QVF_MSG_RECORD(CQueryTrunkChannelListReq, 55425)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strTrunkChannelDomainCode;
    COrxString strUserDomainCode;
    COrxString strUserTokenID;
    // The optional members narrow the search and may be left unset. For nTrunkChannelType this
    // keeps "no type given" apart from a type of 0, which a plain integer could not do.
    COrxOptional<COrxString> strTrunkChannelKey;
    COrxOptional<COrxString> strTcUserDomainCode;
    COrxOptional<COrxString> strTcUserID;
    COrxOptional<COrxString> strBeginCreateTime;
    COrxOptional<COrxString> strEndCreateTime;
    COrxOptional<uint32_t> nTrunkChannelType;
    uint32_t nPage = 1;
    COrxOptional<uint32_t> nRecordStatus;
    uint32_t nSize = 10;
    uint32_t nReverse = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        // The channel's domain code comes ahead of the requesting user's pair, where the shared
        // field macro puts it after them. That macro therefore cannot be used for this record.
        v("strTrunkChannelDomainCode", strTrunkChannelDomainCode);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("strTrunkChannelKey", strTrunkChannelKey);
        v("strTcUserDomainCode", strTcUserDomainCode);
        v("strTcUserID", strTcUserID);
        v("strBeginCreateTime", strBeginCreateTime);
        v("strEndCreateTime", strEndCreateTime);
        v("nTrunkChannelType", nTrunkChannelType);
        v("nPage", nPage);
        // Stands between the two paging values on purpose of the key order; grouping it with the
        // other optional members would change the sequence.
        v("nRecordStatus", nRecordStatus);
        v("nSize", nSize);
        v("nReverse", nReverse);
    }
};

// A channel of "lstTrunkChannelInfo" of the search reply.
struct CTrunkChannelSummary {
    QVF_RECORD(CTrunkChannelSummary)
    uint32_t nTrunkChannelID = 0;
    uint32_t nTrunkChannelType = 0;
    COrxString strCreateTime;
    COrxString strTrunkChannelName;
    // Together with nTrunkChannelID this is what CGetTrunkChannelInfoReq needs to fetch the users,
    // status and timeout that a summary leaves out.
    COrxString strTrunkChannelDomainCode;

    template <class V> void QvfFields(V &v)
    {
        v("nTrunkChannelID", nTrunkChannelID);
        v("nTrunkChannelType", nTrunkChannelType);
        v("strCreateTime", strCreateTime);
        v("strTrunkChannelName", strTrunkChannelName);
        v("strTrunkChannelDomainCode", strTrunkChannelDomainCode);
    }
};

struct CQueryTrunkChannelListRsp {
    QVF_MSG_RECORD(CQueryTrunkChannelListRsp, 55427)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    // Separate from the length of the list below, which the vector knows itself. Loops over the
    // channels have to go by the vector's size, not by this number.
    uint32_t nTotalSize = 0;
    std::vector<CTrunkChannelSummary> lstTrunkChannelInfo;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("nTotalSize", nTotalSize);
        v("lstTrunkChannelInfo", lstTrunkChannelInfo);
    }
};

// A member or observer of a channel, with its state.
struct CTrunkChannelUserState {
    QVF_RECORD(CTrunkChannelUserState)
    COrxString strTcUserDomainCode;
    COrxString strTcUserID;
    // Appears only in this reported state; the requests name a trunk-channel user by domain code
    // and ID.
    COrxString strTcUserTokenID;
    COrxString strTcUserName;
    uint32_t nUserStatus = 0;
    uint32_t nPriority = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strTcUserDomainCode", strTcUserDomainCode);
        v("strTcUserID", strTcUserID);
        v("strTcUserTokenID", strTcUserTokenID);
        v("strTcUserName", strTcUserName);
        v("nUserStatus", nUserStatus);
        v("nPriority", nPriority);
    }
};

// Members and observers come in two lists with the same element type, so an entry does not tell
// which kind it is; that is known only from the list it was in.
struct CGetTrunkChannelInfoRsp {
    QVF_MSG_RECORD(CGetTrunkChannelInfoRsp, 55431)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strTrunkChannelDomainCode;
    uint32_t nTrunkChannelID = 0;
    uint32_t nTrunkChannelType = 1;
    COrxString strCreateTime;
    COrxString strTrunkChannelName;
    uint32_t nTrunkChannelStatus = 0;
    uint32_t nSpeakTimeout = 60;
    // A new record starts with type 1, timeout 60 and this 1, while a new create request starts
    // its recording status at 0. These values in a record are therefore no proof that a reply
    // supplied them.
    uint32_t nRecordStatus = 1;
    std::vector<CTrunkChannelUserState> lstTrunkChannelUser;
    std::vector<CTrunkChannelUserState> lstTrunkChannelObserve;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strTrunkChannelDomainCode", strTrunkChannelDomainCode);
        v("nTrunkChannelID", nTrunkChannelID);
        v("nTrunkChannelType", nTrunkChannelType);
        v("strCreateTime", strCreateTime);
        v("strTrunkChannelName", strTrunkChannelName);
        v("nTrunkChannelStatus", nTrunkChannelStatus);
        v("nSpeakTimeout", nSpeakTimeout);
        v("nRecordStatus", nRecordStatus);
        v("lstTrunkChannelUser", lstTrunkChannelUser);
        // The key ends in "Observe", without the final r of CObserverTrunkChannelReq, and has to
        // keep that spelling.
        v("lstTrunkChannelObserve", lstTrunkChannelObserve);
    }
};

#endif // QVF_MESSAGE_QVF_TRUNK_MSG_H_
