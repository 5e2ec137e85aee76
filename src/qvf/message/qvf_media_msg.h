// Server messages that ask for addresses to pull from or publish to, and for recordings: live
// and user stream URLs (383, 4714), playback (418), a meeting's picture URLs (54417), a mobile
// device's media address (584), recording URL lists (422) and data sizes (4632). Replies are
// the request's type + 1, but 4632 -> 4634 and 54417 -> 54419; 422 is never answered.
//
// Also the service address CServiceUrl with its parser of service code texts, and the window
// list that the SDK hands its host for the choice of a window to capture.
#ifndef QVF_MESSAGE_QVF_MEDIA_MSG_H_
#define QVF_MESSAGE_QVF_MEDIA_MSG_H_

#include "qvf/message/qvf_common_records.h"
#include "qvf/message/qvf_msg_export.h"

#include <cstdint>
#include <vector>

// One stream of one camera channel: the JSON object "serviceUrl".
struct CServiceUrl {
    QVF_RECORD(CServiceUrl)
    COrxString strDomainCode;
    COrxString strDeviceCode;
    COrxString strChannelCode;
    COrxString strStreamCode;

    template <class V> void QvfFields(V &v)
    {
        v("strDomainCode", strDomainCode);
        v("strDeviceCode", strDeviceCode);
        v("strChannelCode", strChannelCode);
        v("strStreamCode", strStreamCode);
    }
};

namespace QVF_MSG {

// Parses a service code text "domain-device-channel-stream" (any bytes; the text comes from
// the host or the server) into url, all four codes emptied first:
//   no "-"                 nothing set, no log;
//   one "-"                the domain only; logs "Extract device code failed." (ERROR);
//   two "-"                domain, device and channel, the stream empty;
//   three "-" or more      all four, the stream being everything behind the third "-".
// A playback code text gets one "-" appended first, so its three parts give an empty stream.
QVF_MSG_API void ParseServiceUrl(const char *text, unsigned len, CServiceUrl &url);
QVF_MSG_API void ParseServiceUrl(const COrxString &text, CServiceUrl &url);

} // namespace QVF_MSG

// The live URL of a camera channel stream. Its request head follows the JSON members.
struct CGetDynamicUrlCTSReq {
    QVF_MSG_RECORD(CGetDynamicUrlCTSReq, 383)
    CReqPrefix m_reqPrefix;
    CServiceUrl serviceUrl;
    COrxString tokenID;
    CReqHead m_reqHead;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("serviceUrl", serviceUrl);
        v("tokenID", tokenID);
        v.BinaryOnly(m_reqHead);
    }
};

struct CGetDynamicUrlSTCRsp {
    QVF_MSG_RECORD(CGetDynamicUrlSTCRsp, 384)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strDynamicUrl;
    int32_t m_DevProtocolType = 0;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strDynamicUrl", strDynamicUrl);
        v("m_DevProtocolType", m_DevProtocolType);
    }
};

struct CPlaybackCTSReq {
    QVF_MSG_RECORD(CPlaybackCTSReq, 418)
    CReqPrefix m_reqPrefix;
    CServiceUrl serviceUrl;
    uint32_t unRecordId = 0;
    COrxString strUserTokenID;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("serviceUrl", serviceUrl);
        v("unRecordId", unRecordId);
        v("strUserTokenID", strUserTokenID);
    }
};

// A recorded time span of "playbackTimeInfo".
struct CPlaybackTimeSpan {
    QVF_RECORD(CPlaybackTimeSpan)
    COrxString strStartTime;
    COrxString strEndTime;
    uint32_t unRecordType = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strStartTime", strStartTime);
        v("strEndTime", strEndTime);
        v("unRecordType", unRecordType);
    }
};

// A mark of "markInfo".
struct CPlaybackMark {
    QVF_RECORD(CPlaybackMark)
    int32_t nID = 0;
    COrxString strMarkName;
    int32_t nMarkTime = 0;
    COrxString strAddMarkUserName;
    COrxString strAddMarkTime;
    COrxString strAddMarkRemark;

    template <class V> void QvfFields(V &v)
    {
        v("nID", nID);
        v("strMarkName", strMarkName);
        v("nMarkTime", nMarkTime);
        v("strAddMarkUserName", strAddMarkUserName);
        v("strAddMarkTime", strAddMarkTime);
        v("strAddMarkRemark", strAddMarkRemark);
    }
};

// The object "playbackUrlInfo"; a missing key anywhere inside fails the whole reply.
struct CPlaybackDetail {
    QVF_RECORD(CPlaybackDetail)
    COrxString strStreamCode;
    int32_t nRecordID = 0;
    int32_t nBitRate = 0;
    COrxString strPlaybackUrl;
    int32_t nBeginOffset = 0;
    std::vector<CPlaybackTimeSpan> playbackTimeInfo;
    std::vector<CPlaybackMark> markInfo;
    int32_t nVideoCodec = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strStreamCode", strStreamCode);
        v("nRecordID", nRecordID);
        v("nBitRate", nBitRate);
        v("strPlaybackUrl", strPlaybackUrl);
        v("nBeginOffset", nBeginOffset);
        v("playbackTimeInfo", playbackTimeInfo);
        v("markInfo", markInfo);
        v("nVideoCodec", nVideoCodec);
    }
};

struct CPlaybackSTCRsp {
    QVF_MSG_RECORD(CPlaybackSTCRsp, 419)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    CPlaybackDetail playbackUrlInfo;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("playbackUrlInfo", playbackUrlInfo);
    }
};

// The recording URLs of a service in a time span. Its request head follows the JSON members.
struct CGetRecordUrlListCTSReq {
    QVF_MSG_RECORD(CGetRecordUrlListCTSReq, 422)
    CReqPrefix m_reqPrefix;
    CServiceUrl serviceUrl;
    COrxString strRecordLocation;
    uint32_t unRecordType = 0;
    COrxString strStartTime;
    COrxString strEndTime;
    int32_t nRecordDomain = 0;
    int32_t nPage = 0;
    int32_t nSize = 0;
    COrxString tokenID;
    CReqHead m_reqHead;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("serviceUrl", serviceUrl);
        v("strRecordLocation", strRecordLocation);
        v("unRecordType", unRecordType);
        v("strStartTime", strStartTime);
        v("strEndTime", strEndTime);
        v("nRecordDomain", nRecordDomain);
        v("nPage", nPage);
        v("nSize", nSize);
        v("tokenID", tokenID);
        v.BinaryOnly(m_reqHead);
    }
};

// The object "mobileDeviceInfo".
struct CMobileDeviceInfo {
    QVF_RECORD(CMobileDeviceInfo)
    int32_t m_nType = 0;
    int32_t m_nID = 0;
    COrxString m_strDomainCode;

    template <class V> void QvfFields(V &v)
    {
        v("m_nType", m_nType);
        v("m_nID", m_nID);
        v("m_strDomainCode", m_strDomainCode);
    }
};

struct CGetMobileDeviceMediaAddrReq {
    QVF_MSG_RECORD(CGetMobileDeviceMediaAddrReq, 584)
    CReqPrefix m_reqPrefix;
    COrxString strUserTokenID;
    COrxString strUserName;
    COrxOptional<CMobileDeviceInfo> mobileDeviceInfo;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v("strUserTokenID", strUserTokenID);
        v("strUserName", strUserName);
        v("mobileDeviceInfo", mobileDeviceInfo);
    }
};

struct CGetMobileDeviceMediaAddrRsp {
    QVF_MSG_RECORD(CGetMobileDeviceMediaAddrRsp, 585)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strIP;
    int32_t nPort = 0;
    COrxString streamUrl;
    COrxString strPassServerIP;
    int32_t nPassServerPort = 0;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strIP", strIP);
        v("nPort", nPort);
        v("streamUrl", streamUrl);
        v("strPassServerIP", strPassServerIP);
        v("nPassServerPort", nPassServerPort);
    }
};

// An element of "recordList": one recording.
struct CRecordRef {
    QVF_RECORD(CRecordRef)
    COrxString strDomainCode;
    uint32_t unRecordID = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strDomainCode", strDomainCode);
        v("unRecordID", unRecordID);
    }
};

struct CGetRecordDataSizeReq {
    QVF_MSG_RECORD(CGetRecordDataSizeReq, 4632)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    std::vector<CRecordRef> recordList;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("recordList", recordList);
    }
};

// An element of "lstRecordSize".
struct CRecordSize {
    QVF_RECORD(CRecordSize)
    COrxString strDomainCode;
    uint32_t unRecordID = 0;
    uint32_t unDataSize = 0;

    template <class V> void QvfFields(V &v)
    {
        v("strDomainCode", strDomainCode);
        v("unRecordID", unRecordID);
        v("unDataSize", unDataSize);
    }
};

struct CGetRecordDataSizeRsp {
    QVF_MSG_RECORD(CGetRecordDataSizeRsp, 4634)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    uint32_t unTotalSize = 0;
    std::vector<CRecordSize> lstRecordSize;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("unTotalSize", unTotalSize);
        v("lstRecordSize", lstRecordSize);
    }
};

// The stream URLs of a user (domainCode, strUserTokenID); tokenID is the requester's.
struct CGetMobileDynamicUrlReq {
    QVF_MSG_RECORD(CGetMobileDynamicUrlReq, 4714)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString domainCode;
    COrxString strUserTokenID;
    COrxString tokenID;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("domainCode", domainCode);
        v("strUserTokenID", strUserTokenID);
        v("tokenID", tokenID);
    }
};

struct CGetMobileDynamicUrlRsp {
    QVF_MSG_RECORD(CGetMobileDynamicUrlRsp, 4715)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString dynamicUrl;
    COrxOptional<COrxString> subDynamicUrl;
    COrxOptional<COrxString> desktopDynamicUrl;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("dynamicUrl", dynamicUrl);
        v("subDynamicUrl", subDynamicUrl);
        v("desktopDynamicUrl", desktopDynamicUrl);
    }
};

struct CGetMeetingURLReq {
    QVF_MSG_RECORD(CGetMeetingURLReq, 54417)
    CReqPrefix m_reqPrefix;
    CReqHead m_reqHead;
    COrxString strMeetingDomainCode;
    COrxString strUserTokenID;
    uint32_t nMeetingID = 0;

    template <class V> void QvfFields(V &v)
    {
        v.BinaryOnly(m_reqPrefix);
        v.BinaryOnly(m_reqHead);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("strUserTokenID", strUserTokenID);
        v("nMeetingID", nMeetingID);
    }
};

struct CGetMeetingURLRsp {
    QVF_MSG_RECORD(CGetMeetingURLRsp, 54419)
    int32_t nResultCode = 0;
    COrxString strResultDescribe;
    COrxString strMeetingDomainCode;
    uint32_t nMeetingID = 0;
    COrxString strMeetingHdUrl;
    COrxString strMeetingSdUrl;

    template <class V> void QvfFields(V &v)
    {
        v("nResultCode", nResultCode);
        v("strResultDescribe", strResultDescribe);
        v("strMeetingDomainCode", strMeetingDomainCode);
        v("nMeetingID", nMeetingID);
        v("strMeetingHdUrl", strMeetingHdUrl);
        v("strMeetingSdUrl", strMeetingSdUrl);
    }
};

// A top-level window offered for screen capture. The handle is an X11 window id or pointer
// value; it is written in full, never truncated.
struct CWindowInfo {
    QVF_RECORD(CWindowInfo)
    long long nHwnd = 0;
    int32_t nProcessId = 0;
    COrxString strProcessName;
    COrxString strWindowText;
    COrxString strFilename;

    template <class V> void QvfFields(V &v)
    {
        v("nHwnd", nHwnd);
        v("nProcessId", nProcessId);
        v("strProcessName", strProcessName);
        v("strWindowText", strWindowText);
        v("strFilename", strFilename);
    }
};

// The windows in the order of enumeration.
struct CWindowList {
    QVF_RECORD(CWindowList)
    std::vector<CWindowInfo> windowsList;

    template <class V> void QvfFields(V &v) { v("windowsList", windowsList); }
};

// A capture or output device as the SDK lists it to the host: its number in the list and name.
struct CCaptureDeviceInfo {
    QVF_RECORD(CCaptureDeviceInfo)
    int32_t nID = 0;
    COrxString strName;

    template <class V> void QvfFields(V &v)
    {
        v("nID", nID);
        v("strName", strName);
    }
};

// The cameras, microphones or audio outputs in list order.
struct CCaptureDeviceList {
    QVF_RECORD(CCaptureDeviceList)
    std::vector<CCaptureDeviceInfo> deviceList;

    template <class V> void QvfFields(V &v) { v("deviceList", deviceList); }
};

#endif // QVF_MESSAGE_QVF_MEDIA_MSG_H_
