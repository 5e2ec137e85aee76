// The LAN datagram layer that the broadcast server and client share (their third base).
//
// Datagram: a 12-byte header of three big-endian 32-bit words (message id, total length, type)
// and the record in the catalogue's binary encoding (qvf/message/qvf_msg_broadcast.h). Requests
// carry the sender's next request id (seeded from the absolute tick), replies the id of the
// last datagram the replying service accepted.
//
// Waiting requests: a request sent with wait = true stays in a table keyed (type, peer IP text),
// owning its datagram, until RemoveWaitingRequest (its reply came), the time-out walk gives it
// up (OnRequestTimeOut is called once) or the layer is destroyed (no call). One request per
// (type, IP) waits; a second one goes out once and the first stays the one resent. The walk,
// CheckRequestTimeOut, is driven by the owner's timer (by hand in tests): the first resend at
// the first walk 50 ms after the send, further ones whenever the elapsed time has doubled up to
// 2 s, then one per second; the time-out at the first walk after m_nTimeOut seconds, for a
// request already resent. Ticks are the common library's (TuGetTickCount), compared only by
// unsigned difference, so the schedule holds across the 32-bit wrap.
//
// The layer owns no socket and reads none: the owner's handler gives the socket to send on, and
// the owner checks each datagram it receives with CheckUDPDatagram before looking at its type.
// Everything runs on the owning service's thread; nothing is locked.
#ifndef QVF_PLUGIN_BROADCAST_UDP_SERVICE_H_
#define QVF_PLUGIN_BROADCAST_UDP_SERVICE_H_

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "orx/base/orx_string.h"
#include "qvf/message/qvf_record.h"
#include "qvf/plugin/broadcast/udp_msg_header.h"

class CServiceHandler;

// One waiting request.
struct CUDPTrackInfo {
    uint32_t m_nPort = 0;
    uint32_t m_nSendTick = 0;
    uint32_t m_nLastResendTick = 0;  // meaningful once m_bResent is set
    char *m_pData = nullptr;         // the whole datagram, from ACE_OS::malloc, owned
    uint32_t m_nLength = 0;
    bool m_bResent = false;
    bool m_bUnsendable = false;  // a resend failed in a way no retry mends; waits for its time-out
};

class CUDPService {
public:
    typedef std::pair<uint32_t, COrxString> TrackKey;  // (type, peer IP text)

    CUDPService();
    virtual ~CUDPService();
    CUDPService(const CUDPService &) = delete;
    CUDPService &operator=(const CUDPService &) = delete;

    // The periodic walk: resends and time-outs of the waiting requests.
    virtual void CheckRequestTimeOut(CServiceHandler *handler);
    // Called once for each request given up; the default logs it.
    virtual void OnRequestTimeOut(uint32_t type, const COrxString &ip, uint16_t port);

    // A request with message id ++m_nMsgId; with wait it stays until answered or given up.
    template <class R>
    bool SendUDPRequest(CServiceHandler *handler, uint32_t type, const R &rec, const COrxString &ip, uint16_t port,
                        bool wait)
    {
        uint32_t len = 0;
        char *dgram = MakeDatagram(&rec, ++m_nMsgId, type, len);
        return dgram && SendUDPData(handler, type, dgram, len, ip, port, wait);
    }
    bool SendUDPRequest(CServiceHandler *handler, uint32_t type, const COrxString &ip, uint16_t port, bool wait);

    // A reply carrying the id of the last datagram accepted (SetRecvMsgId); never waits.
    template <class R>
    bool SendUDPReply(CServiceHandler *handler, uint32_t type, const R &rec, const COrxString &ip, uint16_t port)
    {
        uint32_t len = 0;
        char *dgram = MakeDatagram(&rec, m_nRecvMsgId, type, len);
        return dgram && SendUDPData(handler, type, dgram, len, ip, port, false);
    }
    bool SendUDPReply(CServiceHandler *handler, uint32_t type, const COrxString &ip, uint16_t port);

    // Sends one datagram (ACE_OS::malloc block) on the handler's socket. The layer takes the
    // block: it frees it, or keeps it in a new waiting entry (wait, first successful send).
    bool SendUDPData(CServiceHandler *handler, uint32_t type, char *datagram, uint32_t length, const COrxString &ip,
                     uint16_t port, bool wait);

    // True when a request (type, ip) was waiting; it is dropped without a time-out call.
    bool RemoveWaitingRequest(uint32_t type, const COrxString &ip);

    void SetRecvMsgId(uint32_t msgId) { m_nRecvMsgId = msgId; }
    void SetRequestTimeOut(int32_t seconds) { m_nTimeOut = seconds; }

    int32_t GetRequestTimeOut() const { return m_nTimeOut; }
    uint32_t GetMsgId() const { return m_nMsgId; }
    uint32_t GetRecvMsgId() const { return m_nRecvMsgId; }
    const std::map<TrackKey, CUDPTrackInfo> &WaitingRequests() const { return m_mapTrack; }

protected:
    int32_t m_nTimeOut;
    uint32_t m_nMsgId;
    uint32_t m_nRecvMsgId;
    std::map<TrackKey, CUDPTrackInfo> m_mapTrack;

private:
    // Header and body in one ACE_OS::malloc block; null when it cannot be made.
    template <class R> static char *MakeDatagram(const R *rec, uint32_t msgId, uint32_t type, uint32_t &length)
    {
        char *dgram = AllocDatagram(QVF_MSG::BinarySize(*rec), msgId, type, length);
        if (dgram)
            QVF_MSG::EncodeBinary(*rec, dgram + QVF_UDP_HEADER_LEN);
        return dgram;
    }
    // The block with its header written and bodySize bytes behind it left to fill.
    static char *AllocDatagram(uint64_t bodySize, uint32_t msgId, uint32_t type, uint32_t &length);
    void Resend(CServiceHandler *handler, const TrackKey &key, CUDPTrackInfo &info, uint32_t now, uint32_t elapsed);

    // (type, IP) pairs whose last send failed for good (message too long, network unreachable):
    // logged once until a send to them succeeds again.
    std::set<TrackKey> m_setUnsendable;
};

#endif // QVF_PLUGIN_BROADCAST_UDP_SERVICE_H_
