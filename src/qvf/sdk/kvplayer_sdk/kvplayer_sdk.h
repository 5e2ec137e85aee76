// CKvPlayerSdk: the player SDK facade as far as its task and the message catalogue need it.
// Here: the callback entry that every message bound for the host passes (OnMsgCallBack), the
// host callback, the carrier sends to the server gateway, the logged-in user, the play
// properties and the GPS report. The node boot and the rest of the facade build on this.
//
// Sending: every message is built with the sender's address as source and handed to its
// SendOrxMessage; a refused message is freed here. Without a sender nothing is sent.
//
// Threads: OnMsgCallBack runs on the SDK task's thread; everything else on host threads. The
// callback pair, the user and the play sessions are guarded by m_mutex; the host callback is
// called without it held.
#ifndef QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_H_
#define QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_H_

#include "qvf/message/qvf_sdk_params.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_export.h"
#include "qvf/sdk/kvplayer_sdk/sdk_sender.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The host's callback: message type, sequence number, a copy of the JSON text (valid during
// the call) and the user pointer given with it.
typedef void (*PFN_KVSDK_MSG_CALLBACK)(long msgType, long seqNo, char *json, void *user);

// The logged-in user, completed from the login reply (54003).
struct CUserBaseInfo {
    std::string m_strUserID;
    std::string m_strUserName;
    std::string m_strUserDomainCode;
    std::string m_strUserDomainName;
    std::string m_strUserTokenID;
};

class KVP_SDK_API CKvPlayerSdk {
public:
    explicit CKvPlayerSdk(IKvSdkSender *sender = nullptr);
    virtual ~CKvPlayerSdk();
    CKvPlayerSdk(const CKvPlayerSdk &) = delete;
    CKvPlayerSdk &operator=(const CKvPlayerSdk &) = delete;

    // The task that sends for the SDK (not owned); set before any send.
    void SetSender(IKvSdkSender *sender) { m_pSender = sender; }

    // Replaces the host callback and its user pointer.
    void SetCBFunc(PFN_KVSDK_MSG_CALLBACK callback, void *user);

    // Every message bound for the host: the replies the SDK acts on are decoded and acted on
    // first (a failed decode skips the action only), then the host gets the text, except the
    // crypto module's answers 45433 and 45442.
    virtual void OnMsgCallBack(long msgType, long seqNo, const char *json);

    // The JSON text in a carrier to the gateway: 0 when handed on (or without a sender), -1
    // otherwise. A login (54001) first sends the gateway the server to connect to.
    long SendNetworkMessage(long msgType, long seqNo, const char *json);
    // The same with the no-reply flag; no login step.
    long SendNetworkMessageWithNoReply(long msgType, long seqNo, const char *json);

    CUserBaseInfo GetUserBaseInfo() const;
    void SetUserBaseInfo(const CUserBaseInfo &info);

    // SetPlayProperty(property, session, value, parameter): the play-chain request of the
    // property for the session, or for every known play session when session is -1. 0 when
    // every request was accepted, -1 otherwise (an unknown property sends nothing).
    int SetPlayProperty(int property, int session, int value, intptr_t parameter);
    // The play sessions SetPlayProperty(-1) reaches, and the audio output devices (by entry
    // number) that property 11 names.
    void AddPlaySession(int session);
    void RemovePlaySession(int session);
    void SetAudioOutputDevices(const std::vector<std::string> &devices);

    // The position report to the gateway (54262) with the user's token: 0 or -1.
    int ReportGps(const CGpsInfo &gps);

    // The capture chain's notice (45397: 1, the pointer, 0), sent in the name of the chain's task
    // to whichever task took the type; nothing when the chain has no task.
    void SendCaptureNotify(void *pointer, int chainId);

private:
    long SendCarrier(long msgType, long seqNo, const char *json, bool notify);
    void OnLoginReply(const char *json);
    void OnInvitation(long msgType, const char *json);
    void OnCmCtrlReply(const char *json);

    IKvSdkSender *m_pSender;

    mutable std::mutex m_mutex;
    PFN_KVSDK_MSG_CALLBACK m_pfnCallback; // guarded by m_mutex
    void *m_pCallbackUser;                // guarded by m_mutex
    CUserBaseInfo m_userInfo;             // guarded by m_mutex
    std::set<int> m_setPlaySessions;      // guarded by m_mutex
    std::vector<std::string> m_lstAudioDevices; // guarded by m_mutex
};

#endif // QVF_SDK_KVPLAYER_SDK_KVPLAYER_SDK_H_
