// The typed RTSP layer that stream sources build on: header slots (CHttpHeadWrapper), the
// request and response records of the RTSP methods with their slots, the response procedures
// over a record and a service (CClientUrlProc, CClientRtspUrlProc), the ANNOUNCE procedure
// (CRtspAnnnouceProc) and the keep-alive record of one connection (CRtspKeepaliveSession).
//
// A slot is (key, value, matched). On a response a header fills the first unmatched slot
// whose key equals its name without regard to case; later repeats are ignored. On a request
// only matched slots are written, in slot order, as "key: value" lines.
//
// Procedures are made with new; the client service owns them once registered. Everything
// runs on the reactor task of the service.
#ifndef ORX_PROTOCOL_RTSP_ORX_RTSP_MSG_H_
#define ORX_PROTOCOL_RTSP_ORX_RTSP_MSG_H_

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/msg/orx_msg.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "orx/service/orx_timer.h"

// Procedure ids of the response kinds.
enum {
    RTSP_PROC_DESCRIBE = 4016,
    RTSP_PROC_OPTIONS = 4017,
    RTSP_PROC_SETUP = 4020,
    RTSP_PROC_PLAY = 4023,
    RTSP_PROC_PAUSE = 4026,
    RTSP_PROC_TEARDOWN = 4029,
    RTSP_PROC_SYNCPOINT = 4030,
    RTSP_PROC_KEEPALIVE = 4033,
};

// Integer header value: '-' or blanks only are rejected (false); empty gives 0; trailing
// blanks dropped; digits accumulate in wrapping 32-bit arithmetic up to the first non-digit.
ORX_API bool ParseRtspHeaderUInt(const char *text, unsigned len, uint32_t &out);

template <class T>
class CHttpHeadWrapper;

// A text slot.
template <>
class CHttpHeadWrapper<COrxString> {
public:
    explicit CHttpHeadWrapper(const char *key = "") : m_pKey(key), m_bMatched(false) {}

    void Set(const COrxString &value)
    {
        m_value = value;
        m_bMatched = true;
    }
    void Set(const char *value) { Set(COrxString(value)); }
    bool IsSet() const { return m_bMatched; }
    const COrxString &Get() const { return m_value; }
    const char *GetKey() const { return m_pKey; }
    void Reset()
    {
        m_value = "";
        m_bMatched = false;
    }
    // Takes the header when unmatched and the key fits; true when taken.
    bool Match(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value)
    {
        if (m_bMatched || !KeyFits(key))
            return false;
        m_bMatched = true;
        m_value.assign(value.m_pBuf ? value.m_pBuf : "", value.m_nLen);
        return true;
    }
    void WriteTo(CHttpBase &msg) const
    {
        if (m_bMatched)
            msg.PushKeyValue(m_pKey, static_cast<unsigned>(std::strlen(m_pKey)), m_value.c_str(), m_value.length());
    }
    bool KeyFits(const ORX::COrxBuffer &key) const
    {
        return std::strlen(m_pKey) == key.m_nLen && strncasecmp(m_pKey, key.m_pBuf, key.m_nLen) == 0;
    }

    const char *m_pKey;
    COrxString m_value;
    bool m_bMatched;
};

// An integer slot (unsigned 32 bits, written in decimal).
template <>
class CHttpHeadWrapper<uint32_t> {
public:
    explicit CHttpHeadWrapper(const char *key = "") : m_pKey(key), m_value(0), m_bMatched(false) {}

    void Set(uint32_t value)
    {
        m_value = value;
        m_bMatched = true;
    }
    bool IsSet() const { return m_bMatched; }
    uint32_t Get() const { return m_value; }
    const char *GetKey() const { return m_pKey; }
    void Reset()
    {
        m_value = 0;
        m_bMatched = false;
    }
    bool Match(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value)
    {
        if (m_bMatched || std::strlen(m_pKey) != key.m_nLen || strncasecmp(m_pKey, key.m_pBuf, key.m_nLen) != 0)
            return false;
        m_bMatched = true;  // a rejected value keeps the old one but the slot counts as matched
        ParseRtspHeaderUInt(value.m_pBuf, value.m_nLen, m_value);
        return true;
    }
    void WriteTo(CHttpBase &msg) const
    {
        if (!m_bMatched)
            return;
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%u", m_value);
        msg.PushKeyValue(m_pKey, static_cast<unsigned>(std::strlen(m_pKey)), digits, static_cast<unsigned>(n));
    }

    const char *m_pKey;
    uint32_t m_value;
    bool m_bMatched;
};

typedef CHttpHeadWrapper<COrxString> CRtspTextSlot;
typedef CHttpHeadWrapper<uint32_t> CRtspIntSlot;

namespace rtsp_slots {
inline bool Match(const ORX::COrxBuffer &, const ORX::COrxBuffer &) { return false; }
template <class S, class... Rest>
bool Match(const ORX::COrxBuffer &k, const ORX::COrxBuffer &v, S &slot, Rest &...rest)
{
    return slot.Match(k, v) || Match(k, v, rest...);
}
template <class... S>
void Reset(S &...slots)
{
    (slots.Reset(), ...);
}
template <class... S>
void Write(CHttpBase &msg, const S &...slots)
{
    (slots.WriteTo(msg), ...);
}
} // namespace rtsp_slots

// ---------------------------------------------------------------- responses

// The status line and the words a receiving service fills while it handles the response.
class ORX_API CRtspRspBase {
public:
    enum { DISPATCHED = 1 };
    CRtspRspBase() : m_nStatusCode(0), m_nHandleId(0), m_nTrackType(0), m_nMediaSessionId(0), m_nValue(0) {}

    void ResetStatus()
    {
        m_strVersion = "";
        m_nStatusCode = 0;
        m_strReason = "";
    }

    COrxString m_strVersion;
    int m_nStatusCode;
    COrxString m_strReason;
    uint32_t m_nHandleId;
    uint32_t m_nTrackType;
    uint32_t m_nMediaSessionId;
    uint32_t m_nValue;
};

#define ORX_RTSP_SLOTS(...)                                                                                    \
    bool OnHead(const ORX::COrxBuffer &k, const ORX::COrxBuffer &v) { return rtsp_slots::Match(k, v, __VA_ARGS__); } \
    void ResetSlots() { rtsp_slots::Reset(__VA_ARGS__); }                                                      \
    void WriteTo(CHttpBase &msg) const { rtsp_slots::Write(msg, __VA_ARGS__); }

class ORX_API CRtspOptionsRsp : public CRtspRspBase {
public:
    void Reset() { ResetStatus(), ResetSlots(); }
    ORX_RTSP_SLOTS(m_CSeq, m_Public)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Public{"Public"};
};

class ORX_API CRtspDescribeRsp : public CRtspRspBase {
public:
    void Reset()
    {
        ResetStatus();
        ResetSlots();
        m_lines.clear();
    }
    ORX_RTSP_SLOTS(m_CSeq, m_ContentBase, m_ContentType, m_WWWAuthenticate)
    CRtspIntSlot m_CSeq{"Cseq"};
    CRtspTextSlot m_ContentBase{"Content-Base"};
    CRtspTextSlot m_ContentType{"Content-Type"};
    CRtspTextSlot m_WWWAuthenticate{"WWW-Authenticate"};
    std::vector<COrxString> m_lines;  // session-description lines, filled by the service
};

class ORX_API CRtspSetupRsp : public CRtspRspBase {
public:
    void Reset() { ResetStatus(), ResetSlots(); }
    ORX_RTSP_SLOTS(m_CSeq, m_Session, m_Transport, m_StreamHdrLen, m_StreamHdrBase64)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Session{"Session"};
    CRtspTextSlot m_Transport{"Transport"};
    CRtspIntSlot m_StreamHdrLen{"StreamHdrLen"};
    CRtspTextSlot m_StreamHdrBase64{"StreamHdrBase64"};
};

class ORX_API CRtspPlayRsp : public CRtspRspBase {
public:
    void Reset() { ResetStatus(), ResetSlots(); }
    ORX_RTSP_SLOTS(m_CSeq, m_Session, m_Range, m_Scale, m_RtpInfo)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Session{"Session"};
    CRtspTextSlot m_Range{"Range"};
    CRtspTextSlot m_Scale{"Scale"};
    CRtspTextSlot m_RtpInfo{"RTP-Info"};
};

class ORX_API CRtspPauseRsp : public CRtspRspBase {
public:
    void Reset() { ResetStatus(), ResetSlots(); }
    ORX_RTSP_SLOTS(m_CSeq, m_Session)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Session{"Session"};
};

class ORX_API CRtspTeardownRsp : public CRtspPauseRsp {
};

class ORX_API CRtspSynchronizationPointRsp : public CRtspRspBase {
public:
    CRtspSynchronizationPointRsp() { m_SynRsp.Set("SYN OK"); }
    void Reset() { ResetStatus(), ResetSlots(); }
    ORX_RTSP_SLOTS(m_SynRsp)
    CRtspTextSlot m_SynRsp{"SYN_RSP"};
};

// Keep-alive answers are dropped: its procedure only resets the record.
class ORX_API CRtspKeepaliveRsp : public CRtspPauseRsp {
public:
    enum { DISPATCHED = 0 };
};

// ---------------------------------------------------------------- requests

// Method, URL and the procedure id of a request kind; EncodeTo writes them and the set slots.
class ORX_API CRtspReqBase {
public:
    CRtspReqBase(const char *method, int procId) : m_strMethod(method), m_nProcID(procId) {}
    int GetProcID() const { return m_nProcID; }
    void SetProcID(int id) { m_nProcID = id; }

    COrxString m_strMethod;
    COrxString m_strUrl;

protected:
    void EncodeLine(CClientHttpReq &req) const
    {
        if (!m_strMethod.empty())
            req.m_strMethod = m_strMethod;
        if (!m_strUrl.empty())
            req.m_strUrl = m_strUrl;
    }

private:
    int m_nProcID;
};

#define ORX_RTSP_REQ(cls, method, proc, ...)                                   \
public:                                                                        \
    cls() : CRtspReqBase(method, proc) {}                                      \
    void EncodeTo(CClientHttpReq &req) const                                   \
    {                                                                          \
        EncodeLine(req);                                                       \
        rtsp_slots::Write(req, __VA_ARGS__);                                   \
    }                                                                          \
    void Reset() { rtsp_slots::Reset(__VA_ARGS__); }

class ORX_API CRtspOptionsReq : public CRtspReqBase {
    ORX_RTSP_REQ(CRtspOptionsReq, "OPTIONS", RTSP_PROC_OPTIONS, m_CSeq)
    CRtspIntSlot m_CSeq{"CSeq"};
};

class ORX_API CRtspDescribeReq : public CRtspReqBase {
    ORX_RTSP_REQ(CRtspDescribeReq, "DESCRIBE", RTSP_PROC_DESCRIBE, m_CSeq, m_Authorization, m_Accept, m_Require,
                 m_Range, m_Scale)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Authorization{"Authorization"};
    CRtspTextSlot m_Accept{"Accept"};
    CRtspTextSlot m_Require{"Require"};
    CRtspTextSlot m_Range{"Range"};
    CRtspTextSlot m_Scale{"Scale"};
};

class ORX_API CRtspSetupReq : public CRtspReqBase {
    ORX_RTSP_REQ(CRtspSetupReq, "SETUP", RTSP_PROC_SETUP, m_CSeq, m_Authorization, m_Session, m_Transport)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Authorization{"Authorization"};
    CRtspTextSlot m_Session{"Session"};
    CRtspTextSlot m_Transport{"Transport"};
};

class ORX_API CRtspPlayReq : public CRtspReqBase {
    ORX_RTSP_REQ(CRtspPlayReq, "PLAY", RTSP_PROC_PLAY, m_CSeq, m_Authorization, m_Session, m_Range, m_Scale)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Authorization{"Authorization"};
    CRtspTextSlot m_Session{"Session"};
    CRtspTextSlot m_Range{"Range"};
    CRtspTextSlot m_Scale{"Scale"};
};

class ORX_API CRtspPauseReq : public CRtspReqBase {
    ORX_RTSP_REQ(CRtspPauseReq, "PAUSE", RTSP_PROC_PAUSE, m_CSeq, m_Authorization, m_Session)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Authorization{"Authorization"};
    CRtspTextSlot m_Session{"Session"};
};

class ORX_API CRtspTeardownReq : public CRtspReqBase {
    ORX_RTSP_REQ(CRtspTeardownReq, "TEARDOWN", RTSP_PROC_TEARDOWN, m_CSeq, m_Authorization, m_Session)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Authorization{"Authorization"};
    CRtspTextSlot m_Session{"Session"};
    uint32_t m_nValue1 = 0;
    uint32_t m_nValue2 = 0;
};

// GET_PARAMETER or SET_PARAMETER, as the server offers.
class ORX_API CRtspKeepaliveReq : public CRtspReqBase {
    ORX_RTSP_REQ(CRtspKeepaliveReq, "SET_PARAMETER", RTSP_PROC_KEEPALIVE, m_CSeq, m_Authorization, m_Session,
                 m_EnableVideo)
    CRtspIntSlot m_CSeq{"CSeq"};
    CRtspTextSlot m_Authorization{"Authorization"};
    CRtspTextSlot m_Session{"Session"};
    CRtspIntSlot m_EnableVideo{"EnableVideo"};
};

// ---------------------------------------------------------------- procedures

// A response procedure over one reused record Rsp: the status line and headers fill it;
// OnResponse calls Svc::OnRtspRsp(record, body, request, session id) and resets it.
template <class Rsp, class Svc>
class CClientUrlProc : public IClientUrlProc {
public:
    explicit CClientUrlProc(Svc *service) : m_pService(service) {}

    void Reset() override { m_rsp.Reset(); }
    void SetVersion(const char *text, unsigned len) override { m_rsp.m_strVersion.assign(text, len); }
    void SetStatusCode(int code) override { m_rsp.m_nStatusCode = code; }
    int GetStatusCode() override { return m_rsp.m_nStatusCode; }
    void SetReason(const char *text, unsigned len) override { m_rsp.m_strReason.assign(text, len); }
    int OnHead(const ORX::COrxBuffer &name, const ORX::COrxBuffer &value) override
    {
        m_rsp.OnHead(name, value);
        return 0;
    }
    int OnResponse(void *context) override
    {
        auto *record = static_cast<CRtspRspRecord *>(context);
        int rc = 0;
        if constexpr (Rsp::DISPATCHED != 0) {
            ORX_CODEC::COrxBlob body(reinterpret_cast<unsigned char *>(const_cast<char *>(record->m_pBody)),
                                     record->m_nBodyLen);
            rc = m_pService->OnRtspRsp(m_rsp, body, *record->m_pReq, record->m_pHandler->GetSessionID());
        }
        m_rsp.Reset();
        return rc;
    }

    Rsp &GetRsp() { return m_rsp; }

protected:
    Svc *m_pService;
    Rsp m_rsp;
};

template <class Rsp, class Svc>
class CClientRtspUrlProc : public CClientUrlProc<Rsp, Svc> {
public:
    explicit CClientRtspUrlProc(Svc *service) : CClientUrlProc<Rsp, Svc>(service) {}
};

// Binds every procedure of a playing client, OPTIONS to keep-alive, to the service's OnRtspRsp
// overloads (Svc is a client RTSP service).
template <class Svc>
void AddPlayUrlProcs(Svc *service)
{
    service->AddUrlProc(new CClientRtspUrlProc<CRtspOptionsRsp, Svc>(service), RTSP_PROC_OPTIONS);
    service->AddUrlProc(new CClientRtspUrlProc<CRtspDescribeRsp, Svc>(service), RTSP_PROC_DESCRIBE);
    service->AddUrlProc(new CClientRtspUrlProc<CRtspSetupRsp, Svc>(service), RTSP_PROC_SETUP);
    service->AddUrlProc(new CClientRtspUrlProc<CRtspPlayRsp, Svc>(service), RTSP_PROC_PLAY);
    service->AddUrlProc(new CClientRtspUrlProc<CRtspTeardownRsp, Svc>(service), RTSP_PROC_TEARDOWN);
    service->AddUrlProc(new CClientRtspUrlProc<CRtspPauseRsp, Svc>(service), RTSP_PROC_PAUSE);
    service->AddUrlProc(new CClientRtspUrlProc<CRtspSynchronizationPointRsp, Svc>(service), RTSP_PROC_SYNCPOINT);
    service->AddUrlProc(new CClientRtspUrlProc<CRtspKeepaliveRsp, Svc>(service), RTSP_PROC_KEEPALIVE);
}

// The ANNOUNCE procedure of a client service: Svc::OnRtspReq(record, body, session id).
template <class Rsp, class Svc>
class CRtspAnnnouceProc : public IServerRtspProc {
public:
    explicit CRtspAnnnouceProc(Svc *service) : m_pService(service) {}
    virtual ~CRtspAnnnouceProc() {}

    void OnMethod(const ORX::COrxBuffer &method, const ORX::COrxBuffer &url, const ORX::COrxBuffer &version) override
    {
        m_rsp.Reset();
        m_strMethod.assign(method.m_pBuf, method.m_nLen);
        m_strUrl.assign(url.m_pBuf, url.m_nLen);
        m_rsp.m_strVersion.assign(version.m_pBuf ? version.m_pBuf : "", version.m_nLen);
    }
    void OnHead(const ORX::COrxBuffer &key, const ORX::COrxBuffer &value) override { m_rsp.OnHead(key, value); }
    int OnBody(uint32_t sessionId, const char *body, uint32_t length) override
    {
        ORX_CODEC::COrxBlob blob(reinterpret_cast<unsigned char *>(const_cast<char *>(body)), length);
        int rc = m_pService->OnRtspReq(m_rsp, blob, sessionId);
        m_rsp.Reset();
        return rc;
    }
    int OnRequest(uint32_t sessionId) override
    {
        (void)sessionId;
        return 0;
    }
    // For COrxClientRtspService::SetAnnounceProc.
    static void Release(IServerRtspProc *proc) { delete static_cast<CRtspAnnnouceProc *>(proc); }

    COrxString m_strMethod;
    COrxString m_strUrl;

private:
    Svc *m_pService;
    Rsp m_rsp;
};

// The keep-alive record of one connection: its timer calls Svc::OnTimeOut(record).
template <class Svc>
class CRtspKeepaliveSession : public COrxServiceTimerHandler {
public:
    explicit CRtspKeepaliveSession(Svc *service)
        : m_bActive(0), m_nConnectionId(0), m_nHandleId(0), m_pService(service)
    {
    }
    int OnTimeOut() override { return m_pService->OnTimeOut(this); }

    uint8_t m_bActive;
    uint32_t m_nConnectionId;
    uint32_t m_nHandleId;
    COrxMsg::COrxMsgAddr m_replyAddr;
    COrxString m_strMethod;
    COrxString m_strUrl;
    COrxString m_strSession;
    Svc *m_pService;
};

#endif
