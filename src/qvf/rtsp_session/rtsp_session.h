// What both RTSP clients (the play chain's source rtspsrc and the download service rtspfetch)
// keep alike: the request record in flight (CRtspReq) and its CSeq, the H.264 parameter sets of
// a description (CSpsPpsInfo), the chain's play control (45367) as the clients read it, the
// credentials that answer a server's challenge, and what a description fixes of the tracks.
// The crypto module's answer (45440) is the catalogue's CCmMsgDecryptRsp.
//
// Ownership: a CRtspReq is made with the client service's NewHttpReq and freed by that service
// once answered (the sender frees it when it cannot go). CRtspCredentials owns its entries.
// Threads: each client runs on its own reactor thread; nothing here locks or keeps state
// outside the objects.
#ifndef QVF_RTSP_SESSION_RTSP_SESSION_H_
#define QVF_RTSP_SESSION_RTSP_SESSION_H_

#include <cstdint>
#include <map>

#include "orx/protocol/rtsp/orx_rtsp_msg.h"
#include "orx/protocol/rtsp/orx_rtsp_service.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/lib/mediautil/mediautil.h"

class CRtspAuthorizeSession;

// The play-chain manager's play control (45367), as every source reads it.
typedef CChainPlayControlReq CFetchPlayControlReq;

// The H.264 parameter sets of the session description, each behind a start code.
struct CSpsPpsInfo {
    unsigned char *m_pSps = nullptr;  // ACE_OS::malloc
    unsigned char *m_pPps = nullptr;
    uint32_t m_nSpsLen = 0;  // start code included
    uint32_t m_nPpsLen = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    void Free();
};

// One request in flight.
class CRtspReq : public CClientHttpReq {
public:
    CRtspReq()
        : m_nHandleId(0), m_nConnectionId(0), m_nTrackType(0), m_nCtrlType(0), m_nCtrlValue(0),
          m_replyAddr(0, 0, 0, 0)
    {
    }
    ~CRtspReq() override {}

    enum { TRACK_AUDIO = 1, TRACK_VIDEO = 2 };

    uint32_t m_nHandleId;
    uint32_t m_nConnectionId;
    uint32_t m_nTrackType;
    uint32_t m_nCtrlType;
    int32_t m_nCtrlValue;
    COrxMsgAddr m_replyAddr;
    COrxString m_strServerAddr;
    COrxString m_strUserName;  // credentials: never logged
    COrxString m_strPassword;
};

namespace rtspsession {

// Writes "CSeq: n" with the next number of seq as the request's first header line.
void PushCSeq(CClientHttpReq &req, uint32_t &seq);
// Fills a request just made: method, URL, keys, reply address and its CSeq line.
void FillReq(CRtspReq &req, const char *method, const COrxString &url, uint32_t key, uint32_t connId,
             const COrxMsgAddr &reply, uint32_t &seq);

// Stream types that carry their own audio fix it whatever the description says; others leave it.
void ApplyDescribeAudio(uint32_t videoFormat, CAudioMediaInfo &audio);
// Takes one "/" off the end of the description's Content-Base.
void TrimContentBase(CRtspDescribeRsp &rsp);
// Puts the description's Content-Base and "/" before each control URL that does not start with
// it (nor is the start of it).
void JoinContentBase(const CRtspDescribeRsp &rsp, CAudioMediaInfo &audio, CVideoMediaInfo &video);

} // namespace rtspsession

// The credentials of a client, keyed as the client keys its sessions (a download's handle, a
// media session id): filled on a server's challenge, asked for each later request.
class CRtspCredentials {
public:
    CRtspCredentials() = default;
    ~CRtspCredentials() { Clear(); }
    CRtspCredentials(const CRtspCredentials &) = delete;
    CRtspCredentials &operator=(const CRtspCredentials &) = delete;

    // The entry of key, made when absent; a request that carries credentials sets them.
    CRtspAuthorizeSession &Take(uint32_t key, const CRtspReq &req);
    // The Authorization value that answers a challenge for the DESCRIBE of url: Digest whenever
    // offered (Basic would send the password readable to anyone on the path), else Basic.
    // -1 (logged) when neither can be made.
    static int Answer(CRtspAuthorizeSession &entry, COrxString &challenge, const COrxString &url, bool digest,
                      bool basic, COrxString &value);
    // Sets slot to the Authorization of key for method; leaves it alone when key has none.
    void Fill(CRtspTextSlot &slot, uint32_t key, const COrxString &method);
    void Forget(uint32_t key);
    void Clear();

private:
    std::map<uint32_t, CRtspAuthorizeSession *> m_entries;
};

#endif
