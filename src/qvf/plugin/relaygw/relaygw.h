// The server gateway (task 15275, 1): a Kvp client service that keeps the node's long
// connection to the server a local client names, registers the user's token on it and keeps
// the registration alive, and relays JSON business carriers (type 35) between local tasks and
// the server under its own sequence numbers.
//
// Threads: everything (local messages, Kvp frames, connection events, the keep-alive timer
// and the session timers) runs on the gateway's own reactor thread; nothing here is locked.
// The accessors for tests read members and must be called on that thread too (RunOn).
//
// Ownership: the gateway owns its wait-register timer and every pending session; a session
// is freed by whoever takes it out of its map (answer, time-out, failed send, task exit).
//
// Trust: carriers and the connection handle (m_nHandleID) are taken only from the connection
// whose peer is the server address; side connections (record and key servers named in local
// requests) can answer their own binary relays only. Carried texts are logged redacted.
// Picture names from requests must stay inside <work root>/lib/image.
#ifndef QVF_PLUGIN_RELAYGW_RELAYGW_H_
#define QVF_PLUGIN_RELAYGW_RELAYGW_H_

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "orx/msg/orx_msg.h"
#include "orx/protocol/kvp/kvp_service.h"
#include "orx/protocol/orx_ip_addr.h"
#include "orx/service/orx_timer.h"
#include "qvf/message/qvf_carrier_msg.h"
#include "qvf/message/qvf_gateway_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/message/qvf_msg_build.h"

class CRelaygw : public CKvpClientService {
public:
    enum {
        RELAYGW_TASK_TYPE = 15275,
        RELAYGW_TASK_ID = 1,
        KEEP_ALIVE_TICKS = 5,
        LOGIN_TIMEOUT_TICKS = 5,
        // Kvp settings at start.
        START_HB_INTERVAL = 5,
        START_MAX_LOST_HB = 4,
        START_MAX_RECONNECT = 1,
        START_RECONNECT_INTERVAL = 5,
        START_CONNECT_TIMEOUT = 4
    };
    // Connection status pushed to the subscribers.
    enum { STATUS_ONLINE = 1, STATUS_RECONNECTING = 0, STATUS_OFFLINE = -1 };

    // The keep-alive tick.
    class CWaitRegisterTimerHandler : public COrxServiceTimerHandler {
    public:
        explicit CWaitRegisterTimerHandler(CRelaygw *owner) : m_pOwner(owner) {}
        int OnTimeOut() override { return m_pOwner->OnKeepAliveTick(); }

    private:
        CRelaygw *m_pOwner;
    };

    // One relayed common request waiting for its answer (a one-shot timer of the task).
    class CKvCommonMsgSession : public COrxServiceTimerHandler {
    public:
        explicit CKvCommonMsgSession(CRelaygw *owner) : m_pOwner(owner) {}
        int OnTimeOut() override { return m_pOwner->OnCommonSessionTimeOut(this); }

        CRelaygw *m_pOwner;
        int32_t m_nMsgType = 0;
        int32_t m_nSeqNo = -1;
        int32_t m_nSender = -1;
        int32_t m_nInternalSeqNo = -1;
        COrxMsgAddr m_srcAddr;
    };

    // One owk relay waiting for its answer.
    class COwkMsgSession : public COrxServiceTimerHandler {
    public:
        explicit COwkMsgSession(CRelaygw *owner) : m_pOwner(owner) {}
        int OnTimeOut() override { return m_pOwner->OnOwkSessionTimeOut(this); }

        CRelaygw *m_pOwner;
        COrxMsgAddr m_srcAddr;
        int32_t m_nInternalSeqNo = -1;
        int32_t m_nSessionID = -1;
        int32_t m_nMsgType = -1;
        int32_t m_nParam = 0;
        COrxString m_strText;
    };

    // The Kvp settings this gateway applied (the base keeps them private).
    struct SKvpSettings {
        int hbInterval = 0;
        int maxLostHB = 0;
        int maxReconnect = 0;
        int reconnectInterval = 0;
        int connectTimeout = 0;
    };

    CRelaygw();
    ~CRelaygw() override;

    int OnInit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    int DisConnect(uint32_t handleId) override;
    using CKvpClientService::DisConnect;
    void OnNetworkError(CKvpHandler *handler) override;
    int OnKvpMessage(uint32_t type, const char *body, uint32_t length, uint32_t handleId) override;
    int OnConnected(const PROT_COMM::COrxIpAddr &addr) override;
    int OnConnectFailed(const PROT_COMM::COrxIpAddr &addr) override;
    using CKvpClientService::OnConnected;
    using CKvpClientService::OnConnectFailed;

    void EnableLongConnect(const PROT_COMM::COrxIpAddr &addr, bool announce);

    // Pushes the carrier as local type 35 to every subscriber; one that refuses it is removed.
    int BroadcastPushMessage(const CKvCommonMsg &msg);
    // Makes the address a subscriber (and the latest one).
    void AddOcxService(const COrxMsgAddr &addr);

    // Builds the record's local message (its own type, or msgType) from this task to dest and
    // sends it: 0, or -1 (the message freed) when it could not be built or sent.
    template <class T>
    int SendOrxMsg(const T &rec, const COrxMsgAddr &dest, int msgType = T::kMsgType)
    {
        COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), msgType, GetTaskType(), GetTaskID(), dest);
        if (!msg)
            return -1;
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
        if (SendOrxMessage(msg, true) == 0)
            return 0;
        ORX::FreeOrxMsg(msg);
        return -1;
    }

    // ---- state, for tests (gateway thread only)
    bool IsRegistered() const { return m_bRegistered; }
    bool IsOnlineNotified() const { return m_bOnlineNotified; }
    int32_t GetTimeOutCount() const { return m_nTimeOutCount; }
    int32_t GetKeepAliveTimeOut() const { return m_nKeepAliveTimeOut; }
    int32_t GetHandleID() const { return m_nHandleID; }
    int32_t GetInternalSeqNo() const { return m_nInternalSeqNo; }
    const PROT_COMM::COrxIpAddr &GetServerAddr() const { return m_serverAddr; }
    const COrxMsgAddr &GetOcxAddr() const { return m_ocxAddr; }
    const std::list<COrxMsgAddr> &GetOcxAddrList() const { return m_ocxAddrList; }
    const COrxString &GetUserInfo() const { return m_strUserInfo; }
    size_t GetCommonSessionNum() const { return m_mapCommonMsgSession.size(); }
    size_t GetOwkSessionNum() const { return m_mapOwkMsgSession.size(); }
    const SKvpSettings &GetKvpSettings() const { return m_kvpSettings; }
    const CWaitRegisterTimerHandler *GetWaitRegisterTimer() const { return m_pWaitRegisterTimer; }

    // Local types of the dispatch table in order, and whether one is advertised to the router.
    static int LocalTypeCount();
    static int LocalType(int index);

protected:
    int OnExit() override;

private:
    struct SLocalEntry;
    struct SServerEntry;
    static const SLocalEntry s_localTable[];
    static const SServerEntry s_serverTable[];

    template <class T>
    int DecodeLocal(COrxMsg *msg);
    template <class T>
    int DecodeServer(const char *body, uint32_t length, uint32_t handleId);

    // ---- local handlers
    int OnOrxService(const CKvCommonMsg &msg, const COrxMsgAddr &src);
    int OnOrxService(const CQvfConnectServer &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CQvfDisconnectServer &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CQvfConfigServerConnection &msg, const COrxMsgAddr &src);
    int OnOrxService(const CQvfConnectionControl &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CQvfRegistOcx &msg, const COrxMsgAddr &src);
    int OnOrxService(const CReportGpsReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CStartRecordByUrlReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CStopRecordByIdReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const CStartPlayReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const CDownloadFRBlackListReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CSDKGetFaceRecPersonPicInfoReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CSDKDownloadSnapReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CSDKAddFaceRecPersonPicInfoReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CSDKModFaceRecPersonPicInfoReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CCmMsgRawData &msg, const COrxMsgAddr &src);
    int OnOrxService(const CCmGetCallIdReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CCmKeyServerReq &msg, const COrxMsgAddr &src);
    int OnOrxService(const QVF_GW::CCmAddUserReq &msg, const COrxMsgAddr &src);

    // ---- server handlers
    int OnKvpService(const CKvCommonMsg &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CGetDynamicUrlSTCRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CPlaybackSTCRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CStartMobileRecordRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CStopMobileRecordRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CStartRecordRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CStopRecordRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CKeyServerRawData &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CEncryptCallIDRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CResultSessionRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CQVFGetFaceFeatureCodeRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CSDKGetFaceRecPersonPicInfoRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CSDKAddFaceRecPersonPicInfoRsp &msg, uint32_t handleId);
    int OnKvpService(const QVF_GW::CSDKDownloadSnapRsp &msg, uint32_t handleId);
    // ---- binary relays
    // Sends the record as one Kvp frame of the type to addr, connecting on demand: 0 or -1.
    template <class R>
    int SendToAddr(const R &rec, uint32_t type, const PROT_COMM::COrxIpAddr &addr)
    {
        std::string frame;
        if (QVF_GW::EncodeKvpFrame(rec, type, frame) != 0)
            return -1;
        uint32_t handleId = 0;
        return SendFrameByAddr(handleId, frame, addr, nullptr);
    }
    // A side connection serves one answer: closed unless it is the server's.
    void CloseIfSide(uint32_t handleId);
    // Remembers who asked under the session (at most a bounded number of sessions).
    static void KeepRequester(std::map<int32_t, COrxMsgAddr> &map, int32_t session, const COrxMsgAddr &addr);
    // The requester of the session (taken out), or fallback when none asked under it.
    static COrxMsgAddr TakeRequester(std::map<int32_t, COrxMsgAddr> &map, int32_t session,
                                     const COrxMsgAddr &fallback);
    void CreateOwkSession(int32_t internalSeqNo, int32_t session, int32_t type, const COrxMsgAddr &src,
                          int32_t param, const COrxString &text);
    // The pending owk session of the internal number, taken out of the map with its timer
    // cancelled; null when none is pending.
    COwkMsgSession *TakeOwkSession(int32_t internalSeqNo);
    // Writes a picture under <work root>/lib/image; the path, or empty when it was not written.
    COrxString WritePicture(const char *prefix, const COrxString &name, const COrxString &picture);
    template <class A>
    int AnswerPictureFile(const A &answer, const char *name, int owkType, const char *prefix, int replyType);

    // ---- registration and keep-alive
    void OnUserRegisterMsg(const CKvCommonMsg &msg);
    void DropRegistration();
    int SendKeepAlive();
    int SendReconnect();
    void NotifyConnectStatus(int status);
    int OnKeepAliveTick();
    void ApplyStartSettings();

    // ---- relay
    // Sends the record as one Kvp frame of the type to the server address (connecting on
    // demand): 0, or -1 when nothing was written or queued.
    template <class R>
    int SendToServer(const R &rec, uint32_t type)
    {
        std::string frame;
        if (QVF_GW::EncodeKvpFrame(rec, type, frame) != 0)
            return -1;
        uint32_t handleId = 0;
        return SendFrameByAddr(handleId, frame, m_serverAddr, nullptr);
    }
    bool HasServerAddr() const;
    bool IsServerConnection(uint32_t handleId) const;
    int OnCommonSessionTimeOut(CKvCommonMsgSession *session);
    int OnOwkSessionTimeOut(COwkMsgSession *session);
    void FreeSessions();

    bool m_bRegistered;
    bool m_bOnlineNotified;
    int32_t m_nHandleID;
    PROT_COMM::COrxIpAddr m_serverAddr;
    bool m_bEnableLongConnect;
    int32_t m_nLongConnectInterval;
    int32_t m_nMsgTimeOut;
    int32_t m_nKeepAliveTimeOut;
    COrxMsgAddr m_ocxAddr;
    std::list<COrxMsgAddr> m_ocxAddrList;
    COrxMsgAddr m_playReqAddr;
    int32_t m_nInternalSeqNo;
    std::map<int32_t, CKvCommonMsgSession *> m_mapCommonMsgSession;
    std::map<int32_t, COwkMsgSession *> m_mapOwkMsgSession;
    COrxString m_strUserTokenID;
    int32_t m_nTimeOutCount;
    CWaitRegisterTimerHandler *m_pWaitRegisterTimer;
    std::map<int32_t, COrxString> m_mapFaceFeature;
    COrxString m_strUserInfo;
    // Requesters of play-by-URL and record exchanges by session number.
    std::map<int32_t, COrxMsgAddr> m_mapPlayReq;
    std::map<int32_t, COrxMsgAddr> m_mapRecordReq;
    SKvpSettings m_kvpSettings;
};

#endif // QVF_PLUGIN_RELAYGW_RELAYGW_H_
