// Server messages of login, registration and users (54001 to 54033, and 54519). Keys and their
// order are the contract between the client, the SDK, the gateway and the server; a reply's
// type is its request's plus 2.
#ifndef QVF_MESSAGE_QVF_USER_MSG_H_
#define QVF_MESSAGE_QVF_USER_MSG_H_

#include "qvf/message/qvf_common_records.h"

#include <cstdint>
#include <vector>

// The login request. The SDK also reads it back from a host's login text to learn the server.
struct CUserRegisterReq {
    QVF_MSG_RECORD(CUserRegisterReq, 54001)
    CReqPrefix m_reqPrefix;
    COrxString strUserID;
    COrxString strUserName;
    COrxString strMacAddr;
    int32_t nDevType = 0;
    COrxString strServerIP;
    int32_t nServerPort = 0;
    COrxOptional<uint32_t> nPriority;
    COrxOptional<COrxString> strUserInfo;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("strUserID", strUserID);
        v("strUserName", strUserName);
        v("strMacAddr", strMacAddr);
        v("nDevType", nDevType);
        v("strServerIP", strServerIP);
        v("nServerPort", nServerPort);
        v("nPriority", nPriority);
        v("strUserInfo", strUserInfo);
    }
};

// The login reply: the user's identity for every later request. Carries the user's token.
struct CUserRegisterRsp {
    QVF_MSG_RECORD(CUserRegisterRsp, 54003)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strUserDomainCode;
    COrxString strUserDomainName;
    COrxString strUserTokenID;
    COrxOptional<uint32_t> nUserTimeout;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserDomainName", strUserDomainName);
        v("strUserTokenID", strUserTokenID);
        v("nUserTimeout", nUserTimeout);
    }
};

struct CUserUnRegisterReq {
    QVF_MSG_RECORD(CUserUnRegisterReq, 54005)
    CReqPrefix m_reqPrefix;
    COrxString strUserTokenID;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("strUserTokenID", strUserTokenID);
    }
};

QVF_RESULT_ONLY_REPLY(CUserUnRegisterRsp, 54007);

// Removes another login from the server.
struct CKickoutUserReq {
    QVF_MSG_RECORD(CKickoutUserReq, 54017)
    CReqPrefix m_reqPrefix;
    COrxString strUserID;
    COrxString strUserName;
    COrxString strMacAddr;
    int32_t nDevType = 0;
    COrxString strKickUserTokenID;
    COrxString strKickReason;
    COrxOptional<COrxString> strUserInfo;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("strUserID", strUserID);
        v("strUserName", strUserName);
        v("strMacAddr", strMacAddr);
        v("nDevType", nDevType);
        v("strKickUserTokenID", strKickUserTokenID);
        v("strKickReason", strKickReason);
        v("strUserInfo", strUserInfo);
    }
};

QVF_RESULT_ONLY_REPLY(CKickoutUserRsp, 54019);

struct CSetUserFriendReq {
    QVF_MSG_RECORD(CSetUserFriendReq, 54027)
    CReqPrefix m_reqPrefix;
    COrxString strUserTokenID;
    COrxString strUserDomainCode;
    COrxString strUserID;
    std::vector<CSimpleUserRef> listUser;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("strUserTokenID", strUserTokenID);
        v("strUserDomainCode", strUserDomainCode);
        v("strUserID", strUserID);
        v("listUser", listUser);
    }
};

QVF_RESULT_ONLY_REPLY(CSetUserFriendRsp, 54029);

// Which IP camera channel a user uses or stops using.
struct CSetUserUseIPCReq {
    QVF_MSG_RECORD(CSetUserUseIPCReq, 54031)
    CReqPrefix m_reqPrefix;
    COrxString strUserTokenID;
    COrxString strDomainCode;
    COrxString strDeviceCode;
    COrxString strChannelCode;
    COrxString strStreamCode;
    int32_t nIsUse = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("strUserTokenID", strUserTokenID);
        v("strDomainCode", strDomainCode);
        v("strDeviceCode", strDeviceCode);
        v("strChannelCode", strChannelCode);
        v("strStreamCode", strStreamCode);
        v("nIsUse", nIsUse);
    }
};

QVF_RESULT_ONLY_REPLY(CSetUserUseIPCRsp, 54033);

// A text message to several users; the SDK keeps no reply record for it.
struct CSendMsgToMultiUserReq {
    QVF_MSG_RECORD(CSendMsgToMultiUserReq, 54519)
    CReqPrefix m_reqPrefix;
    COrxString strMsg;
    int32_t nImportant = 0;
    std::vector<CSimpleUserRef> listUser;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("strMsg", strMsg);
        v("nImportant", nImportant);
        v("listUser", listUser);
    }
};

#endif // QVF_MESSAGE_QVF_USER_MSG_H_
