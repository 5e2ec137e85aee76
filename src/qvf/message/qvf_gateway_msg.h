// The server gateway's own bodies: the Kvp requests it sends to the server (K), the Kvp
// answers it reads (S), the local answers it writes (L), the local requests only it reads
// (R, L8..L10 and the crypto module's key-server requests), and the JSON texts of
// registration, keep-alive, reconnect and connection status.
//
// Wire rules are the records' (qvf_record.h): big-endian 32-bit integers, strings and blobs
// as a 32-bit count and the bytes, one-byte flags, lists as a count and the elements, 8-byte
// pointer slots in local bodies only. A reader checks every count against what remains, so a
// body never allocates more than its own length (a Kvp frame is at most 10 MiB). A list whose
// count is missing (fewer than 4 bytes left) reads as empty.
//
// Several Kvp answers carry the same class names as the JSON forms of the catalogue but with
// another field order; the gateway's forms live in QVF_GW so both can be used side by side.
// Integers the gateway passes through without a known meaning are named nParam*/nReply*.
#ifndef QVF_MESSAGE_QVF_GATEWAY_MSG_H_
#define QVF_MESSAGE_QVF_GATEWAY_MSG_H_

#include "qvf/message/qvf_common_records.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_media_msg.h"
#include "qvf/message/qvf_record.h"
#include "qvf/message/qvf_user_msg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QVF_GW {

// A list that reads as empty when its count is missing, and otherwise as a record list. Its
// codec overloads sit here so that the record visitors find them by argument lookup.
template <class T>
struct CTailList {
    std::vector<T> items;
};

template <class T> uint64_t SizeOf(const CTailList<T> &l) { return QVF_MSG::detail::SizeOf(l.items); }
template <class T> void Put(char *&p, const CTailList<T> &l) { QVF_MSG::detail::Put(p, l.items); }
template <class T> int Get(COrxDecodeState &s, CTailList<T> &l)
{
    if (s.Remaining() < 4) {
        l.items.clear();
        return 0;
    }
    return QVF_MSG::detail::Get(s, l.items);
}

} // namespace QVF_GW

namespace QVF_GW {

// Kvp message types of the gateway.
enum EGwKvpType {
    GW_KVP_COMMON = 35,
    GW_KVP_ENABLE_LONG_CONNECT = 36,
    GW_KVP_DYNAMIC_URL_REQ = 383,
    GW_KVP_DYNAMIC_URL_RSP = 384,
    GW_KVP_PLAYBACK_REQ = 418,
    GW_KVP_PLAYBACK_RSP = 419,
    GW_KVP_START_MOBILE_RECORD_RSP = 589,
    GW_KVP_STOP_MOBILE_RECORD_RSP = 591,
    GW_KVP_START_RECORD_REQ = 4721,
    GW_KVP_START_RECORD_RSP = 4723,
    GW_KVP_STOP_RECORD_REQ = 4724,
    GW_KVP_STOP_RECORD_RSP = 4726,
    GW_KVP_KEY_SERVER_DATA_REQ = 5080,
    GW_KVP_KEY_SERVER_DATA = 5082,
    GW_KVP_CREATE_CALL_ID_REQ = 5083,
    GW_KVP_CREATE_CALL_ID_RSP = 5084,
    GW_KVP_GET_CALL_ID_REQ = 5087,
    GW_KVP_GET_CALL_ID_RSP = 5088,
    GW_KVP_ADD_USER_OWK_REQ = 5110,
    GW_KVP_ADD_USER_OWK_RSP = 5111,
    GW_KVP_KEY_SERVER_REQ = 5182,
    GW_KVP_BLACK_LIST_REQ = 54974,
    GW_KVP_BLACK_LIST_RSP = 54976,
    GW_KVP_GET_PIC_REQ = 55012,
    GW_KVP_GET_PIC_RSP = 55014,
    GW_KVP_ADD_PIC_REQ = 55020,
    GW_KVP_ADD_PIC_RSP = 55022,
    GW_KVP_MOD_PIC_REQ = 55028,
    GW_KVP_MOD_PIC_RSP = 55030,
    GW_KVP_SNAP_RSP = 55040,
    GW_KVP_SNAP_REQ = 55042
};

// Business types of the registration family carried in CKvCommonMsg.
enum EGwBusinessType {
    GW_USER_REGISTER_REQ = 54001,
    GW_USER_REGISTER_RSP = 54003,
    GW_USER_KEEP_ALIVE_REQ = 54009,
    GW_USER_KEEP_ALIVE_RSP = 54011,
    GW_USER_RECONNECT_REQ = 54013,
    GW_USER_RECONNECT_RSP = 54015,
    GW_USER_KICK_OUT = 54017,
    GW_NOTIFY_CONNECT_STATUS = 45035
};

// ---------------------------------------------------------------- shared records

// COrxMsgAddr on the wire: four 16-bit values.
struct CWireAddr {
    QVF_RECORD(CWireAddr)
    int16_t nNodeType = 0;
    int16_t nNodeID = 0;
    int16_t nTaskType = 0;
    int16_t nTaskID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nNodeType);
        v.BinaryOnly(nNodeID);
        v.BinaryOnly(nTaskType);
        v.BinaryOnly(nTaskID);
    }
};

struct CTimeDuration {
    QVF_RECORD(CTimeDuration)
    COrxString strStartTime;
    COrxString strEndTime;
    uint32_t unRecordType = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(strStartTime);
        v.BinaryOnly(strEndTime);
        v.BinaryOnly(unRecordType);
    }
};

struct CMarkInfo {
    QVF_RECORD(CMarkInfo)
    int32_t nID = 0;
    COrxString strMarkName;
    int32_t nMarkTime = 0;
    COrxString strAddMarkUserName;
    COrxString strAddMarkTime;
    COrxString strAddMarkRemark;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nID);
        v.BinaryOnly(strMarkName);
        v.BinaryOnly(nMarkTime);
        v.BinaryOnly(strAddMarkUserName);
        v.BinaryOnly(strAddMarkTime);
        v.BinaryOnly(strAddMarkRemark);
    }
};

// The playback record in its wire order (the JSON form of the catalogue orders it otherwise).
struct CPlaybackUrlInfo {
    QVF_RECORD(CPlaybackUrlInfo)
    COrxString strStreamCode;
    int32_t nRecordID = 0;
    int32_t nBitRate = 0;
    CTailList<CTimeDuration> playbackTimeInfo;
    int32_t nBeginOffset = 0;
    COrxString strPlaybackUrl;
    CTailList<CMarkInfo> markInfo;
    int32_t nVideoCodec = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(strStreamCode);
        v.BinaryOnly(nRecordID);
        v.BinaryOnly(nBitRate);
        v.BinaryOnly(playbackTimeInfo);
        v.BinaryOnly(nBeginOffset);
        v.BinaryOnly(strPlaybackUrl);
        v.BinaryOnly(markInfo);
        v.BinaryOnly(nVideoCodec);
    }
};

// ---------------------------------------------------------------- gateway -> server (K)

// K2 (36).
struct CEnableLongConnectMsg {
    QVF_MSG_RECORD(CEnableLongConnectMsg, GW_KVP_ENABLE_LONG_CONNECT)
    int32_t nEnable = 0;
    int32_t nInterval = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nEnable);
        v.BinaryOnly(nInterval);
    }
};

// K3 (383).
struct CGetDynamicUrlCTSReq {
    QVF_MSG_RECORD(CGetDynamicUrlCTSReq, GW_KVP_DYNAMIC_URL_REQ)
    CServiceUrl serviceUrl;
    int32_t nSession = 0;
    int32_t nParam1 = 0;
    int32_t nParam2 = 0;
    COrxString tokenID;
    CReqHead reqHead;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(serviceUrl);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam1);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(tokenID);
        v.BinaryOnly(reqHead);
    }
};

// K4 (418).
struct CPlaybackCTSReq {
    QVF_MSG_RECORD(CPlaybackCTSReq, GW_KVP_PLAYBACK_REQ)
    CServiceUrl serviceUrl;
    uint32_t unRecordId = 0;
    int32_t nSession = 0;
    int32_t nParam2 = 0;
    COrxString strUserTokenID;
    CReqHead reqHead;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(serviceUrl);
        v.BinaryOnly(unRecordId);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(strUserTokenID);
        v.BinaryOnly(reqHead);
    }
};

// K5 (4721).
struct CStartRecordByUrlKvpReq {
    QVF_MSG_RECORD(CStartRecordByUrlKvpReq, GW_KVP_START_RECORD_REQ)
    int32_t nSession = 0;
    COrxString strUrl;
    int32_t nDuration = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(strUrl);
        v.BinaryOnly(nDuration);
    }
};

// K6 (4724).
struct CStopRecordByIdKvpReq {
    QVF_MSG_RECORD(CStopRecordByIdKvpReq, GW_KVP_STOP_RECORD_REQ)
    int32_t nSession = 0;
    COrxString strDomainCode;
    int32_t nRecordID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(strDomainCode);
        v.BinaryOnly(nRecordID);
    }
};

// K7 (5080 out, 5082 in): the data travels as a blob.
struct CKeyServerRawData {
    QVF_MSG_RECORD(CKeyServerRawData, GW_KVP_KEY_SERVER_DATA_REQ)
    COrxString strText;
    int32_t nValue = 0;
    COrxString strData;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(strText);
        v.BinaryOnly(nValue);
        v.BinaryOnly(strData);
    }
};

// K8 (5083).
struct CEncryptCreateCallIDReq {
    QVF_MSG_RECORD(CEncryptCreateCallIDReq, GW_KVP_CREATE_CALL_ID_REQ)
    int32_t nSession = 0;
    int32_t nParam2 = 0;
    COrxString strSelfId;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(strSelfId);
    }
};

// K9 (5087).
struct CEncryptGetCallIDReq {
    QVF_MSG_RECORD(CEncryptGetCallIDReq, GW_KVP_GET_CALL_ID_REQ)
    int32_t nSession = 0;
    int32_t nParam2 = 0;
    COrxString strSelfId;
    COrxString strPeerId;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(strSelfId);
        v.BinaryOnly(strPeerId);
    }
};

// K10 (5110).
struct CEncryptAddUserOWKReq {
    QVF_MSG_RECORD(CEncryptAddUserOWKReq, GW_KVP_ADD_USER_OWK_REQ)
    int32_t nSession = 0;
    int32_t nParam2 = 0;
    COrxString strUserId;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(strUserId);
    }
};

// K11 (5182).
struct CKeyServerKvpReq {
    QVF_MSG_RECORD(CKeyServerKvpReq, GW_KVP_KEY_SERVER_REQ)
    int32_t nSession = 0;
    int32_t nParam2 = 0;
    int32_t nParam3 = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(nParam3);
    }
};

// K12 (54974).
struct CDownloadBlackListKvpReq {
    QVF_MSG_RECORD(CDownloadBlackListKvpReq, GW_KVP_BLACK_LIST_REQ)
    int32_t nSession = 0;
    int32_t nParam2 = 0;
    COrxString strGroupCode;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(strGroupCode);
    }
};

// K13: local 55013 and Kvp 55012 (only the session is replaced on the way).
struct CSDKGetFaceRecPersonPicInfoReq {
    QVF_MSG_RECORD(CSDKGetFaceRecPersonPicInfoReq, 55013)
    int32_t nSession = 0;
    COrxString strIdentity1;
    COrxString strIdentity2;
    int32_t nParam2 = 0;
    CReqHead reqHead;
    COrxString PicCode;
    int32_t PicType = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(strIdentity1);
        v.BinaryOnly(strIdentity2);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(reqHead);
        v.BinaryOnly(PicCode);
        v.BinaryOnly(PicType);
    }
};

// K14: Kvp 55020 (add) and 55028 (modify), built from L9 and L10.
struct CSDKFaceRecPersonPicKvpReq {
    QVF_MSG_RECORD(CSDKFaceRecPersonPicKvpReq, GW_KVP_ADD_PIC_REQ)
    int32_t nSession = 0;
    COrxString strIdentity1;
    COrxString strIdentity2;
    int32_t nParam2 = 0;
    CReqHead reqHead;
    COrxString PerCode;
    COrxString PicCode;
    COrxString strPicture;
    int32_t nIsHeadPortrait = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(strIdentity1);
        v.BinaryOnly(strIdentity2);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(reqHead);
        v.BinaryOnly(PerCode);
        v.BinaryOnly(PicCode);
        v.BinaryOnly(strPicture);
        v.BinaryOnly(nIsHeadPortrait);
    }
};

// K15: local 55043 and Kvp 55042.
struct CSDKDownloadSnapReq {
    QVF_MSG_RECORD(CSDKDownloadSnapReq, 55043)
    int32_t nSession = 0;
    int32_t nParam2 = 0;
    int32_t nRecordID = 0;
    int32_t PicType = 1;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam2);
        v.BinaryOnly(nRecordID);
        v.BinaryOnly(PicType);
    }
};

// ---------------------------------------------------------------- server -> gateway (S)

// S1: Kvp 384, relayed locally as 4242.
struct CGetDynamicUrlSTCRsp {
    QVF_MSG_RECORD(CGetDynamicUrlSTCRsp, 4242)
    COrxString strDynamicUrl;
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    int32_t m_DevProtocolType = 0;
    int32_t nReply1 = 0;
    int32_t nSession = 0;
    int32_t nReply2 = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(strDynamicUrl);
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(m_DevProtocolType);
        v.BinaryOnly(nReply1);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nReply2);
    }
};

// S2: Kvp 419, relayed locally as 4320.
struct CPlaybackSTCRsp {
    QVF_MSG_RECORD(CPlaybackSTCRsp, 4320)
    CPlaybackUrlInfo playbackUrlInfo;
    COrxString strResultDescribe;
    int32_t nResultCode = 0;
    int32_t nSession = 0;
    int32_t nReply = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(playbackUrlInfo);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nReply);
    }
};

// S3 (589).
struct CStartMobileRecordRsp {
    QVF_MSG_RECORD(CStartMobileRecordRsp, GW_KVP_START_MOBILE_RECORD_RSP)
    int32_t nSession = 0;
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strText1;
    int32_t nValue1 = 0;
    COrxString strText2;
    CWireAddr addr;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(strText1);
        v.BinaryOnly(nValue1);
        v.BinaryOnly(strText2);
        v.BinaryOnly(addr);
    }
};

// S4 (591).
struct CStopMobileRecordRsp {
    QVF_MSG_RECORD(CStopMobileRecordRsp, GW_KVP_STOP_MOBILE_RECORD_RSP)
    int32_t nSession = 0;
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strText1;
    int32_t nValue1 = 0;
    COrxString strText2;
    COrxString strText3;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(strText1);
        v.BinaryOnly(nValue1);
        v.BinaryOnly(strText2);
        v.BinaryOnly(strText3);
    }
};

// S5: Kvp 4723, relayed locally under the same type.
struct CStartRecordRsp {
    QVF_MSG_RECORD(CStartRecordRsp, GW_KVP_START_RECORD_RSP)
    int32_t nSession = 0;
    int32_t nResult = 0;
    COrxString strDomainCode;
    int32_t nRecordID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nResult);
        v.BinaryOnly(strDomainCode);
        v.BinaryOnly(nRecordID);
    }
};

// S6: Kvp 4726, relayed locally under the same type.
struct CStopRecordRsp {
    QVF_MSG_RECORD(CStopRecordRsp, GW_KVP_STOP_RECORD_RSP)
    int32_t nSession = 0;
    int32_t nResult = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nResult);
    }
};

// S7: Kvp 5084 and 5088.
struct CEncryptCallIDRsp {
    QVF_MSG_RECORD(CEncryptCallIDRsp, GW_KVP_GET_CALL_ID_RSP)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    int32_t nSession = 0;
    int32_t nReply = 0;
    int32_t nCallId = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nReply);
        v.BinaryOnly(nCallId);
    }
};

// S8: Kvp 5111 and 55030; the local form of 55030 is 55031.
struct CResultSessionRsp {
    QVF_MSG_RECORD(CResultSessionRsp, 55031)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    int32_t nSession = 0;
    int32_t nReply = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nReply);
    }
};

// One black-list face of S9.
struct CFaceFeatureCodeEle {
    QVF_RECORD(CFaceFeatureCodeEle)
    COrxString strPicCode;
    COrxString strFeature;
    COrxString strPerCode;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(strPicCode);
        v.BinaryOnly(strFeature);
        v.BinaryOnly(strPerCode);
    }
};

// S9 (54976).
struct CQVFGetFaceFeatureCodeRsp {
    QVF_MSG_RECORD(CQVFGetFaceFeatureCodeRsp, GW_KVP_BLACK_LIST_RSP)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    int32_t nSession = 0;
    int32_t nReply = 0;
    CTailList<CFaceFeatureCodeEle> faces;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nReply);
        v.BinaryOnly(faces);
    }
};

// S10 (55014).
struct CSDKGetFaceRecPersonPicInfoRsp {
    QVF_MSG_RECORD(CSDKGetFaceRecPersonPicInfoRsp, GW_KVP_GET_PIC_RSP)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    int32_t nSession = 0;
    int32_t nReply = 0;
    COrxString strPicture;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nReply);
        v.BinaryOnly(strPicture);
    }
};

// S11: Kvp 55022, relayed locally as 55023.
struct CSDKAddFaceRecPersonPicInfoRsp {
    QVF_MSG_RECORD(CSDKAddFaceRecPersonPicInfoRsp, 55023)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    int32_t nSession = 0;
    int32_t nReply = 0;
    COrxString strPicCode;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(nSession);
        v.BinaryOnly(nReply);
        v.BinaryOnly(strPicCode);
    }
};

// S12 (55040).
struct CSDKDownloadSnapRsp {
    QVF_MSG_RECORD(CSDKDownloadSnapRsp, GW_KVP_SNAP_RSP)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strPicture;
    int32_t nSession = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(strPicture);
        v.BinaryOnly(nSession);
    }
};

// ---------------------------------------------------------------- gateway -> local tasks (L)

// L2 (45055).
struct CDownloadFRBlackListRsp {
    QVF_MSG_RECORD(CDownloadFRBlackListRsp, 45055)
    int32_t nSession = 0;
    COrxString strFilePath;
    int32_t nResult = 0;
    COrxString strDescribe;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(strFilePath);
        v.BinaryOnly(nResult);
        v.BinaryOnly(strDescribe);
    }
};

// L3 (45436), both ways with the crypto module: the data is a reference-counted block of the
// common library that the receiver takes over.
struct CCmMsgRawData {
    QVF_MSG_RECORD(CCmMsgRawData, 45436)
    CQvfLocalPtr data;
    int32_t nDataLen = 0;
    int32_t nValue = 0;
    COrxString strHost;
    int32_t nPort = 0;
    COrxString strText;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(data);
        v.BinaryOnly(nDataLen);
        v.BinaryOnly(nValue);
        v.BinaryOnly(strHost);
        v.BinaryOnly(nPort);
        v.BinaryOnly(strText);
    }
};

// L5 (45444).
struct CCmAddUserRsp {
    QVF_MSG_RECORD(CCmAddUserRsp, 45444)
    int32_t nSession = 0;
    int32_t nResult = 0;
    COrxString strDescribe;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nResult);
        v.BinaryOnly(strDescribe);
    }
};

// L6: 45446, and the answer 45452 to local 45451 with the same layout.
struct CCmErrorReportMsg {
    QVF_MSG_RECORD(CCmErrorReportMsg, 45446)
    int32_t nSession = -1;
    int32_t nParam = 0;
    int32_t nResult = 0;
    COrxString strDescribe;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(nParam);
        v.BinaryOnly(nResult);
        v.BinaryOnly(strDescribe);
    }
};

// L7: local 55015 (picture) and 55041 (snapshot).
struct CSDKPicFileRsp {
    QVF_MSG_RECORD(CSDKPicFileRsp, 55015)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strFilePath;
    int32_t nSession = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nResultCode);
        v.BinaryOnly(strResultDescribe);
        v.BinaryOnly(strFilePath);
        v.BinaryOnly(nSession);
    }
};

// ---------------------------------------------------------------- local requests (R, L9, L10)

// L9 (55021).
struct CSDKAddFaceRecPersonPicInfoReq {
    QVF_MSG_RECORD(CSDKAddFaceRecPersonPicInfoReq, 55021)
    COrxString strIdentity1;
    COrxString strIdentity2;
    COrxString PerCode;
    COrxString PicCode;
    COrxString PicPath;
    int32_t nIsHeadPortrait = 0;
    int32_t nSession = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(strIdentity1);
        v.BinaryOnly(strIdentity2);
        v.BinaryOnly(PerCode);
        v.BinaryOnly(PicCode);
        v.BinaryOnly(PicPath);
        v.BinaryOnly(nIsHeadPortrait);
        v.BinaryOnly(nSession);
    }
};

// L10 (55029).
struct CSDKModFaceRecPersonPicInfoReq {
    QVF_MSG_RECORD(CSDKModFaceRecPersonPicInfoReq, 55029)
    COrxString strIdentity1;
    COrxString strIdentity2;
    COrxString PicCode;
    COrxString PicPath;
    int32_t nIsHeadPortrait = 0;
    int32_t nSession = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(strIdentity1);
        v.BinaryOnly(strIdentity2);
        v.BinaryOnly(PicCode);
        v.BinaryOnly(PicPath);
        v.BinaryOnly(nIsHeadPortrait);
        v.BinaryOnly(nSession);
    }
};

// R1: 45033 and 45034 share the layout; for 45034 strUrl is the domain code and nDuration
// the record id.
#define QVF_GW_RECORD_REQ_MEMBERS                  \
    int32_t nSessionID = 0;                        \
    COrxString strUrl;                             \
    int32_t nDuration = 86400;                     \
    COrxString strServerIP;                        \
    int32_t nServerPort = 0;                       \
                                                   \
    template <class V> void QvfFields(V &v)        \
    {                                              \
        v.BinaryOnly(nSessionID);                  \
        v.BinaryOnly(strUrl);                      \
        v.BinaryOnly(nDuration);                   \
        v.BinaryOnly(strServerIP);                 \
        v.BinaryOnly(nServerPort);                 \
    }

struct CStartRecordByUrlReq {
    QVF_MSG_RECORD(CStartRecordByUrlReq, 45033)
    QVF_GW_RECORD_REQ_MEMBERS
};

struct CStopRecordByIdReq {
    QVF_MSG_RECORD(CStopRecordByIdReq, 45034)
    QVF_GW_RECORD_REQ_MEMBERS
};

// R2 (45369).
struct CQvfConfigServerConnection {
    QVF_MSG_RECORD(CQvfConfigServerConnection, 45369)
    int32_t nMaxLostHB = 0;
    int32_t nMaxReconnectNum = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nMaxLostHB);
        v.BinaryOnly(nMaxReconnectNum);
    }
};

// R3 (45409).
struct CQvfRegistOcx {
    QVF_MSG_RECORD(CQvfRegistOcx, 45409)
    int32_t nRegist = 1;

    template <class V> void QvfFields(V &v) { v.BinaryOnly(nRegist); }
};

// No body.
struct CQvfDisconnectServer {
    QVF_MSG_RECORD(CQvfDisconnectServer, 45357)
    template <class V> void QvfFields(V &) {}
};

// The crypto module's add-user request (45443).
struct CCmAddUserReq {
    QVF_MSG_RECORD(CCmAddUserReq, 45443)
    int32_t nSession = 0;
    COrxString strUserId;
    COrxString strHost; // the key server
    int32_t nPort = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(strUserId);
        v.BinaryOnly(strHost);
        v.BinaryOnly(nPort);
    }
};

// The crypto module's key-server request (45451).
struct CCmKeyServerReq {
    QVF_MSG_RECORD(CCmKeyServerReq, 45451)
    int32_t nSession = 0;
    COrxString strHost; // the key server
    int32_t nPort = 0;
    int32_t nParam = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(nSession);
        v.BinaryOnly(strHost);
        v.BinaryOnly(nPort);
        v.BinaryOnly(nParam);
    }
};

// ---------------------------------------------------------------- JSON texts

struct CUserKeepAliveReq {
    QVF_MSG_RECORD(CUserKeepAliveReq, GW_USER_KEEP_ALIVE_REQ)
    COrxString strUserTokenID;
    COrxOptional<COrxString> strUserInfo;

    template <class V> void QvfFields(V &v)
    {
        v("strUserTokenID", strUserTokenID);
        v("strUserInfo", strUserInfo);
    }
};

struct CUserKeepAliveRsp {
    QVF_MSG_RECORD(CUserKeepAliveRsp, GW_USER_KEEP_ALIVE_RSP)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
    }
};

struct CUserReconnectReq {
    QVF_MSG_RECORD(CUserReconnectReq, GW_USER_RECONNECT_REQ)
    COrxString strUserTokenID;

    template <class V> void QvfFields(V &v) { v("strUserTokenID", strUserTokenID); }
};

struct CUserReconnectRsp {
    QVF_MSG_RECORD(CUserReconnectRsp, GW_USER_RECONNECT_RSP)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    int32_t nState = 0;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("nState", nState);
    }
};

// Connection status pushed to the subscribers: 1 online, 0 reconnecting, -1 offline.
struct CQvfNotifyConnectStatus {
    QVF_MSG_RECORD(CQvfNotifyConnectStatus, GW_NOTIFY_CONNECT_STATUS)
    int32_t m_nConnectStatus = 0;

    template <class V> void QvfFields(V &v) { v("m_nConnectStatus", m_nConnectStatus); }
};

// ---------------------------------------------------------------- frames

// One whole Kvp frame (length, type, body) of the record: 0, or -1 when it is too long.
template <class R>
int EncodeKvpFrame(const R &rec, uint32_t type, std::string &frame)
{
    const uint64_t body = QVF_MSG::BinarySize(rec);
    if (body > 10485760 - 8)
        return -1;
    const uint32_t total = static_cast<uint32_t>(body + 8);
    frame.assign(total, '\0');
    char *p = &frame[0];
    QVF_MSG::detail::Put(p, total);
    QVF_MSG::detail::Put(p, type);
    QVF_MSG::EncodeBinary(rec, p);
    return 0;
}

} // namespace QVF_GW

#endif // QVF_MESSAGE_QVF_GATEWAY_MSG_H_
