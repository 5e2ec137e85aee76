/*
 * Builds and sends datagrams, and repeats waiting requests until they are answered or given up.
 * Requests and replies meet in SendUDPData, which alone decides who ends up owning the block. A
 * waiting request then lives in the tracking table, where the periodic walk sends the same bytes
 * again through the same function. The owner has to drive that walk, report each accepted message
 * id before replying, and remove a request once its reply arrives.
 */
#include "qvf/plugin/broadcast/udp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <ace/OS_NS_stdlib.h>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "orx/service/orx_service_handler.h"
#include "qvf/lib/common/tbasic.h"

namespace {

enum : uint32_t {
    FIRST_RESEND_MS = 50,     // the first resend waits at least this long
    DOUBLING_UNTIL_MS = 2000, // resends double their distance up to here
    LATE_RESEND_MS = 1000     // then one resend per second
};

// A send that no retry can mend: the datagram is too long for the path, or no route leads there.
bool Hopeless(int err) { return err == EMSGSIZE || err == ENETUNREACH; }

} // namespace

// The 15-second default stays unless the profile lookup returns 0. The id seed is never sent
// itself, because a request increments it first.
CUDPService::CUDPService() : m_nTimeOut(QVF_UDP_DEFAULT_TIMEOUT), m_nMsgId(TuGetAbsTickCount()), m_nRecvMsgId(0)
{
    int timeout = m_nTimeOut;
    if (COrxConfigure *conf = COrxConfigure::LazyInstance())
        if (conf->GetOrxProfileInt("QVF_UDP_MSG_TIMEOUT", timeout) == 0)
            m_nTimeOut = timeout;
}

CUDPService::~CUDPService()
{
    // CUDPTrackInfo has no destructor, so each block still held must be freed by hand before the
    // table goes.
    for (auto &entry : m_mapTrack)
        ACE_OS::free(entry.second.m_pData);
    m_mapTrack.clear();
}

char *CUDPService::AllocDatagram(uint64_t bodySize, uint32_t msgId, uint32_t type, uint32_t &length)
{
    // Checked in 64 bits before the cast below: a body of 4294967284 bytes or more would wrap the
    // 32-bit total and give a block far too small for it.
    if (bodySize > UINT32_MAX - QVF_UDP_HEADER_LEN)
        return nullptr;
    length = static_cast<uint32_t>(bodySize) + QVF_UDP_HEADER_LEN;
    char *dgram = static_cast<char *>(ACE_OS::malloc(length));
    if (!dgram)
        return nullptr;
    CUDPMsgHeader header;
    header.m_nMsgId = msgId;
    header.m_nType = type;
    header.m_nTotalLen = length;
    EncodeUDPMsgHeader(header, dgram);
    return dgram;
}

// A request without a body: the datagram is the 12 header bytes alone. The id is used up even when
// the allocation or the send fails.
bool CUDPService::SendUDPRequest(CServiceHandler *handler, uint32_t type, const COrxString &ip, uint16_t port,
                                 bool wait)
{
    uint32_t len = 0;
    char *dgram = AllocDatagram(0, ++m_nMsgId, type, len);
    // SendUDPData takes the block on success and failure alike, so it must not be freed or used
    // here afterwards.
    return dgram && SendUDPData(handler, type, dgram, len, ip, port, wait);
}

// Until SetRecvMsgId has been called the id sent is 0, so the owner sets it before it answers.
bool CUDPService::SendUDPReply(CServiceHandler *handler, uint32_t type, const COrxString &ip, uint16_t port)
{
    uint32_t len = 0;
    char *dgram = AllocDatagram(0, m_nRecvMsgId, type, len);
    return dgram && SendUDPData(handler, type, dgram, len, ip, port, false);
}

bool CUDPService::SendUDPData(CServiceHandler *handler, uint32_t type, char *datagram, uint32_t length,
                              const COrxString &ip, uint16_t port, bool wait)
{
    const TrackKey key(type, ip);
    auto it = m_mapTrack.find(key);
    // True when the block is the one the table already owns, as in a call from Resend. Such a
    // block must survive this function; every other block is either freed here or moved into a new
    // entry.
    const bool held = it != m_mapTrack.end() && it->second.m_pData == datagram;
    // A null handler becomes socket -1 and fails as EBADF. That error is not hopeless, so a
    // waiting request keeps being retried and may go out once a socket exists.
    const int sock = handler ? handler->get_handle() : -1;

    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    int err = 0;
    // An address that is no dotted IPv4 text is refused rather than sent to the broadcast address.
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
        err = EINVAL;
    else if (sock < 0)
        err = EBADF;
    else if (::sendto(sock, datagram, length, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        err = errno;

    if (err != 0) {
        const bool hopeless = Hopeless(err);
        // A send that cannot succeed is logged once per (type, IP), not at every round.
        if (!hopeless || m_setUnsendable.insert(key).second) {
            const char *reason = std::strerror(err);
            tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] socket[%d] sendto error code:%d, error info:%s, msg id:%u, len %u, to %s:%d",
                          static_cast<void *>(this), sock, err, reason, type, length, ip.c_str(), port);
            ORX_LOG_ERROR("[%p] socket[%d] sendto error code:%d, error info:%s, msg id:%u, len %u, to %s:%d",
                          static_cast<void *>(this), sock, err, reason, type, length, ip.c_str(), port);
        }
        if (held) {
            // The entry stays in the table although it is no longer resent, so that its owner
            // still gets the time-out call.
            if (hopeless)
                it->second.m_bUnsendable = true;
        } else {
            ACE_OS::free(datagram);
        }
        return false;
    }
    // A success re-arms the log: the next hopeless failure for this pair is reported again.
    m_setUnsendable.erase(key);

    if (!wait) {
        if (!held)
            ACE_OS::free(datagram);
        return true;
    }
    const uint32_t now = TuGetTickCount();
    if (it == m_mapTrack.end()) {
        CUDPTrackInfo info;
        info.m_nPort = port;
        info.m_nSendTick = now;
        info.m_pData = datagram;
        info.m_nLength = length;
        m_mapTrack.emplace(key, info);
        return true;
    }
    // Reached by a resend and by a second request for the same key. The second one's block is
    // dropped after its single send, while m_nSendTick stays, so the time-out still counts from
    // the first request.
    it->second.m_nLastResendTick = now;
    it->second.m_bResent = true;
    if (!held)
        ACE_OS::free(datagram);
    return true;
}

// Matches by type and IP only, not by message id. The type is the one the request was sent with,
// not that of its reply.
bool CUDPService::RemoveWaitingRequest(uint32_t type, const COrxString &ip)
{
    auto it = m_mapTrack.find(TrackKey(type, ip));
    if (it == m_mapTrack.end())
        return false;
    ACE_OS::free(it->second.m_pData);
    m_mapTrack.erase(it);
    return true;
}

void CUDPService::Resend(CServiceHandler *handler, const TrackKey &key, CUDPTrackInfo &info, uint32_t now,
                         uint32_t elapsed)
{
    // Set before the send, so that a failed attempt also counts: the next one waits its turn and
    // the request can reach its time-out.
    info.m_nLastResendTick = now;
    info.m_bResent = true;
    tbaisc_printf(TBASIC_TRACE_LEVEL, "[%p] send data again, msg id %u, no response for %u ms ",
                  static_cast<void *>(this), key.first, elapsed);
    ORX_LOG_INFO("[%p] send data again, msg id %u, no response for %u ms ", static_cast<void *>(this), key.first,
                 elapsed);
    // The key finds the same entry and the block is the held one, so the call neither adds nor
    // erases entries and the caller's iterator stays valid.
    SendUDPData(handler, key.first, info.m_pData, info.m_nLength, key.second, static_cast<uint16_t>(info.m_nPort),
                true);
}

// With a walk at every moment, resends would fall at 50, 100, 200, 400, 800 and 1600 ms, then at
// 2600, 3600 and so on. A coarser timer shifts each to the next walk, and later doublings start
// from that shifted time.
void CUDPService::CheckRequestTimeOut(CServiceHandler *handler)
{
    const uint32_t now = TuGetTickCount();
    // Computed in 64 bits so that a large setting cannot overflow. With 15 seconds, 15000 ms
    // elapsed still waits and 15001 ms expires.
    const int64_t limit = int64_t(m_nTimeOut) * 1000;
    struct Expired {
        TrackKey key;
        uint16_t port;
    };
    std::vector<Expired> expired;
    for (auto it = m_mapTrack.begin(); it != m_mapTrack.end();) {
        CUDPTrackInfo &info = it->second;
        // Unsigned subtraction survives the tick wrap: sent at 4294967291 and read at 5 gives 10
        // ms.
        const uint32_t elapsed = now - info.m_nSendTick;
        // A request not yet resent cannot expire here. If the first walk comes only after 20
        // seconds, it resends, and a later walk gives the request up.
        if (!info.m_bResent) {
            if (elapsed >= FIRST_RESEND_MS && !info.m_bUnsendable)
                Resend(handler, it->first, info, now, elapsed);
            ++it;
            continue;
        }
        if (int64_t(elapsed) > limit) {
            // Key and port are copied because the entry is gone by the time OnRequestTimeOut needs
            // them.
            expired.push_back({it->first, static_cast<uint16_t>(info.m_nPort)});
            ACE_OS::free(info.m_pData);
            it = m_mapTrack.erase(it);
            continue;
        }
        // The distance from the first send to the latest resend: with a resend at 400 ms, the next
        // is due at 800 ms elapsed.
        const uint32_t gap = info.m_nLastResendTick - info.m_nSendTick;
        bool due;
        if (elapsed > DOUBLING_UNTIL_MS)
            due = now - info.m_nLastResendTick >= LATE_RESEND_MS;
        else
            due = uint64_t(elapsed) >= 2 * uint64_t(gap);
        if (due && !info.m_bUnsendable)
            Resend(handler, it->first, info, now, elapsed);
        ++it;
    }
    // Called after the walk: an override may send or remove requests.
    for (const Expired &e : expired)
        OnRequestTimeOut(e.key.first, e.key.second, e.port);
}

void CUDPService::OnRequestTimeOut(uint32_t type, const COrxString &ip, uint16_t port)
{
    ORX_LOG_WARNING("[%p] msg id %u send to %s:%d timeout", static_cast<void *>(this), type, ip.c_str(), port);
}
