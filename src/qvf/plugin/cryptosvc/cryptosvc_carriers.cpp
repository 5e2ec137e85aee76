// The bytes the device exchanges with the key server and with the device at the other end of
// an offline call. The service never reads them: device output goes out in a new
// reference-counted block (to the gateway, or to the LAN client for the session's peer), and
// what comes back is written to the device; every block is released by its receiver once.
//
// Peer data arrives from the LAN, where any machine can send it: it reaches the device only as
// one of the offline-talk commands, for a session that exists, is offline and whose peer
// address is the sender's, and only when the data names that session. Neither direction's
// bytes are logged, only their lengths and command codes.
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/message/qvf_msg_types.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"

namespace {

// A copy of data in a new block (none for length 0); false when the block cannot be had.
bool CopyToBlock(const unsigned char *data, int length, void *&block)
{
    block = nullptr;
    if (length <= 0)
        return true;
    if (!data)
        return false;
    block = RcAllocWithContext(nullptr, static_cast<uint32_t>(length));
    if (!block)
        return false;
    std::memcpy(block, data, static_cast<size_t>(length));
    return true;
}

// The block's bytes when it is a live block holding length of them; null otherwise.
const unsigned char *BlockBytes(void *block, int64_t length)
{
    if (!block || length <= 0 || !RcIsBlock(block) || static_cast<uint64_t>(length) > RcGetSize(block))
        return nullptr;
    return static_cast<const unsigned char *>(block);
}

void ReleaseBlock(void *block)
{
    if (block && RcIsBlock(block))
        RcRelease(block);
}

uint32_t Get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

bool IsOfflineTalkCode(uint32_t code) { return code == 0xCC11 || code == 0xCC21 || code == 0xCC12; }

} // namespace

int CCryptosvc::SendData2Kdc(unsigned char *data, int length)
{
    ORX_LOG_INFO("%s", "CCryptosvc::SendData2Kdc");
    void *block = nullptr;
    if (!CopyToBlock(data, length, block)) {
        ORX_LOG_ERROR("[%p] no block for %d bytes of key-server data", static_cast<void *>(this), length);
        return -1;
    }
    QVF_GW::CCmMsgRawData rec;
    rec.data.m_ptr = block;
    rec.nDataLen = block ? length : 0;
    rec.strHost = m_strKdcHost;
    rec.nPort = m_nKdcPort;
    rec.strText = m_pManager ? m_pManager->GetUserId() : COrxString();
    if (SendReply(rec, QVF_MSG::ServiceAddr(QVF_TASK_SERVER_GATEWAY)) == 0)
        return 0;  // the gateway owns the block now
    ORX_LOG_WARNING("[%p] %d bytes for the key server not sent: no gateway", static_cast<void *>(this), length);
    ReleaseBlock(block);
    return -1;
}

int CCryptosvc::SendData2Peer(unsigned int sessionId, unsigned int code, unsigned char *data, int length)
{
    CCmSession *session = GetSession(sessionId);
    if (!session) {
        ORX_LOG_WARNING("[%p] no session %u for the peer data of %x (%d bytes): the offline talk stops",
                        static_cast<void *>(this), sessionId, code, length);
        return -1;
    }
    void *block = nullptr;
    if (!CopyToBlock(data, length, block)) {
        ORX_LOG_ERROR("[%p] no block for %d bytes of peer data", static_cast<void *>(this), length);
        return -1;
    }
    CQvfTrans2PeerMsg rec;
    rec.m_strPeerAddr = session->m_strPeerAddr;
    rec.m_nCmd = code;
    rec.m_nSessionId = sessionId;
    rec.m_pData.m_ptr = block;
    rec.m_nDataLen = block ? static_cast<uint32_t>(length) : 0;
    if (SendReply(rec, QVF_MSG::ServiceAddr(QVF_TASK_LAN_CLIENT)) == 0)
        return 0;  // the LAN client owns the block now
    ORX_LOG_WARNING("[%p] %d bytes (%x) for the peer %s of session %u not sent: no LAN client",
                    static_cast<void *>(this), length, code, session->m_strPeerAddr.c_str(), sessionId);
    ReleaseBlock(block);
    return -1;
}

int CCryptosvc::OnOrxService(QVF_GW::CCmMsgRawData &req, const COrxMsgAddr &)
{
    ORX_LOG_INFO("OnReceiveServerCmd raw data size %d", req.nDataLen);
    void *block = req.data.m_ptr;
    req.data.m_ptr = nullptr;
    const unsigned char *bytes = BlockBytes(block, req.nDataLen);
    if (!m_pManager) {
        ORX_LOG_WARNING("[%p] key-server data of %d bytes dropped: no device", static_cast<void *>(this),
                        req.nDataLen);
    } else if (req.nDataLen != 0 && !bytes) {
        ORX_LOG_ERROR("[%p] key-server data of %d bytes dropped: the block does not hold them",
                      static_cast<void *>(this), req.nDataLen);
    } else {
        // Its answer (more for the key server, or the result the waiting transaction is found
        // by) is handled inside the write with the local device.
        const int r = m_pManager->SendServerData(bytes, bytes ? req.nDataLen : 0);
        if (r != 0)
            ORX_LOG_WARNING("[%p] key-server data of %d bytes not written: %d", static_cast<void *>(this),
                            req.nDataLen, r);
    }
    ReleaseBlock(block);
    return 0;
}

int CCryptosvc::OnOrxService(CQvfTrans2PeerMsg &req, const COrxMsgAddr &)
{
    void *block = req.m_pData.m_ptr;
    req.m_pData.m_ptr = nullptr;
    const int64_t length = req.m_nDataLen;
    const unsigned char *bytes = BlockBytes(block, length);
    const char *refused = nullptr;
    if (!m_pManager) {
        refused = "no device";
    } else if (!bytes || length < 4 || length > CM_BUFFER_BYTES) {
        refused = "no data";
    } else {
        CCmSession *session = GetSession(req.m_nSessionId);
        if (!session)
            refused = "no such session";
        else if (session->m_nNetworkMode == 1)
            refused = "not an offline session";
        else if (session->m_strPeerAddr != req.m_strPeerAddr)
            refused = "not the session's peer";
        else if (!IsOfflineTalkCode(req.m_nCmd))
            refused = "not an offline-talk command";
        else if (Get32(bytes) != req.m_nSessionId)
            refused = "data of another session";
    }
    if (refused) {
        ORX_LOG_WARNING("[%p] peer data from %s refused (%s): cmd %x, session %u, %u bytes",
                        static_cast<void *>(this), req.m_strPeerAddr.c_str(), refused, req.m_nCmd,
                        req.m_nSessionId, req.m_nDataLen);
    } else {
        const int r = m_pManager->SendPeerData(static_cast<int>(req.m_nCmd), bytes, static_cast<int>(length));
        if (r != 0)
            ORX_LOG_WARNING("[%p] peer data %x of session %u not written: %d", static_cast<void *>(this),
                            req.m_nCmd, req.m_nSessionId, r);
    }
    ReleaseBlock(block);
    return 0;
}
