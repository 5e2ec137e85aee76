// A UDP socket of the RTC service (audio or video channel) with a pool of receive buffers.
//
// Datagrams are read 64 bytes into reference-counted pool buffers, so the connection and the
// RTC source queue them without copying; a pool buffer is free when only the pool holds it.
// When every buffer is held, datagrams are read into the spare buffer and dropped.
// Address slots: 0 local, 1 peer, 2 public (NAT).
//
// Threads: handle_input on the reactor thread; SendToPeer/SendTo on the connection's thread
// (they touch only the socket and the peer slot, set before sending starts); the pool lock
// makes taking a buffer safe against releases on other threads.
#ifndef QVF_PLUGIN_RTCSVC_RTC_UDP_HANDLER_H_
#define QVF_PLUGIN_RTCSVC_RTC_UDP_HANDLER_H_

#include <cstdint>
#include <vector>

#include "orx/protocol/orx_ip_addr.h"
#include "orx/service/orx_service_handler.h"
#include "qvf/lib/common/spin_lock.h"
#include "qvf/plugin/rtcsvc/rtc_socket_owner.h"

enum {
    RTC_UDP_AUDIO_RECV = 1024,
    RTC_UDP_AUDIO_POOL = 256,
    RTC_UDP_VIDEO_RECV = 1536,
    RTC_UDP_VIDEO_POOL = 1024,
    RTC_UDP_RCVBUF = 1048576,
    RTC_UDP_SEND_WAIT_MS = 5,
};

class CRtcUdpHandler : public CServiceHandler {
public:
    enum { SLOT_LOCAL = 0, SLOT_PEER = 1, SLOT_PUBLIC = 2 };

    // Creates, binds (ip empty = any address) and registers for reads; null on failure.
    static CRtcUdpHandler *Create(IRtcSocketOwner *owner, uint32_t recvSize, uint32_t count, const char *ip = "");
    // Unregisters and closes the socket, then drops the creator's reference.
    static void Release(CRtcUdpHandler *handler);

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_nSocket; }

    // 0 when every byte went out as one datagram; -1 otherwise (also without a peer).
    int SendToPeer(const uint8_t *bytes, int len);
    int SendTo(const uint8_t *bytes, int len, const PROT_COMM::COrxIpAddr &to);

    PROT_COMM::COrxIpAddr &Slot(int index) { return m_slots[index]; }
    uint32_t GetRecvSize() const { return m_nRecvSize; }

protected:
    void Destroy() override;

private:
    CRtcUdpHandler(IRtcSocketOwner *owner, uint32_t recvSize, uint32_t count);
    ~CRtcUdpHandler() override;
    bool AllocatePool();
    bool Bind(const char *ip);
    uint8_t *TakeBuffer(bool &spare);

    CSpinLock m_poolLock;
    std::vector<uint8_t *> m_pool;  // guarded by m_poolLock
    uint8_t *m_pSpare = nullptr;
    uint32_t m_nRecvSize;
    uint32_t m_nCount;
    uint32_t m_nLastIndex = 0;  // guarded by m_poolLock
    uint32_t m_nLastRecvTick = 0;
    IRtcSocketOwner *m_pOwner;
    PROT_COMM::COrxIpAddr m_slots[3];
    int m_nSocket = -1;
};

#endif
