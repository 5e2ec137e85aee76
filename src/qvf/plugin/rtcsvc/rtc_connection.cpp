/*
 * Moves RTC packets between their senders and the owner's adapter, either directly on the caller's
 * thread or through two queues that Process drains on the module process thread. In the queued
 * case each buffer's flag tells the drain step where it goes: into the reliable-UDP layer, to the
 * adapter, or to the packet parser. A pass first brings the reliable layer in line with the state
 * Activate left in atomics, then drains input and output, runs the layer's timers and reads its
 * complete messages. The layer's callbacks find the connection through their user pointer and end
 * in the adapter.
 */
#include "qvf/plugin/rtcsvc/rtc_connection.h"

#include <cstring>

#include "orx/protocol/orx_ip_addr.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/rtc_common/ikcp.h"

namespace {

const uint32_t kDefaultRttMs = 20;
const int64_t kIdleWaitMs = 10;

// Both bits are required: 0x1201 passes, while 0x1200, a key-frame packet without the NAL start,
// does not, so a stream never resumes in the middle of a key frame.
bool StartsKeyFrame(uint32_t flags)
{
    return (flags & (RTC_FLAG_KEY_FRAME | RTC_FLAG_NAL_START)) == (RTC_FLAG_KEY_FRAME | RTC_FLAG_NAL_START);
}

} // namespace

CRtcConnection::CRtcConnection(IRtcTransportAdapter *adapter, uint32_t channel, uint32_t options)
    : m_pAdapter(adapter), m_nOptions(options), m_nChannel(channel)
{
    RtcInstallKcpHooks();
    if (options & RTC_OPT_HISTORY)
        m_pHistory.reset(new CRtcPacketHistory);
}

// Must run after the process thread has let go of the module, because it touches the reliable
// layer and the consumer side of both queues. Each buffer still queued carries one reference,
// dropped here.
CRtcConnection::~CRtcConnection()
{
    ReleaseKcp();
    m_inQueue.Drain([](uint8_t *&&b) { RtcReleaseBuffer(b); });
    m_outQueue.Drain([](uint8_t *&&b) { RtcReleaseBuffer(b); });
}

void CRtcConnection::ProcessThreadAttached(ProcessThread *thread) { m_pThread.store(thread); }

uint32_t CRtcConnection::GetRttMs() const
{
    return m_pKcp ? static_cast<uint32_t>(m_pKcp->rx_srtt) : kDefaultRttMs;
}

int64_t CRtcConnection::TimeUntilNextProcess()
{
    if (!m_pKcp)
        return kIdleWaitMs;
    uint32_t now = TuGetTickCount();
    // The signed difference survives tick wrap-around: now 0xFFFFFFF0 and a due time of 4 give 20
    // ms.
    return static_cast<int32_t>(ikcp_check(m_pKcp, now) - now);
}

void CRtcConnection::Activate(bool active, int conversation)
{
    if (!active) {
        m_nActive.store(0);
        return;
    }
    if (conversation >= 0)
        m_nConversation.store(conversation);
    // Forces a new reliable layer even when the conversation number is unchanged, so no state of
    // the previous session survives.
    m_nRebuild.store(1);
    // Six keys give the mask 63: every channel key waits for a key frame after activation.
    uint32_t all = (1u << RTC_WAIT_KEYS) - 1;
    m_nWaitKey.store(all);
    for (int key = 0; key < RTC_WAIT_KEYS; ++key)
        tbaisc_printf(48, "set wait key frame chain id %d, bWaitKey %d", key / 3 + 1, 1);
    // Set last, so a pass that sees the connection active also sees the new conversation, rebuild
    // request and wait bits.
    m_nActive.store(1);
    WakeUp();
}

void CRtcConnection::WakeUp()
{
    // Loaded once, so the test and the call use the same pointer even if ProcessThreadAttached
    // stores another meanwhile. Without a thread, queued buffers wait for a later pass.
    ProcessThread *thread = m_pThread.load();
    if (thread) {
        tbaisc_printf(48, "CRtcConnection::WakeUp");
        thread->WakeUp(this);
    }
}

void CRtcConnection::Enqueue(CSpscQueue<uint8_t *, 16, 512> &queue, uint8_t *buffer, bool &ok)
{
    ok = queue.TryEnqueue(buffer);
    if (ok)
        WakeUp();
}

bool CRtcConnection::Input(uint8_t *buffer, const PROT_COMM::COrxIpAddr &source)
{
    if (!buffer)
        return false;
    // The NAT server is recognised by port alone, and port 0 never matches. The resulting flag
    // must be set before queueing, since DrainInput reads it to let NAT packets bypass the
    // reliable layer.
    bool fromNat = source.GetPort() != 0 && source.GetPort() == m_pAdapter->GetNatServer().GetPort();
    RcSetFlag(buffer, fromNat ? RTC_BUF_CONTROL : RTC_BUF_RECEIVED);
    if (m_nOptions & RTC_OPT_THREAD) {
        bool ok;
        Enqueue(m_inQueue, buffer, ok);
        return ok;
    }
    ParsePacket(buffer, RcGetSize(buffer), source.GetAddr().c_str(), source.GetPort());
    RtcReleaseBuffer(buffer);
    return true;
}

// Returns true also for a packet dropped while its key waits for a key frame; false means inactive
// or queue full. Without RTC_OPT_THREAD neither the active state nor the wait bits are consulted.
bool CRtcConnection::SendMedia(uint8_t *buffer)
{
    if (!buffer)
        return false;
    RcSetFlag(buffer, RTC_BUF_MEDIA);
    RtcMediaRecord *record = RtcRecordOf<RtcMediaRecord>(buffer);
    if (!(m_nOptions & RTC_OPT_THREAD)) {
        SendMediaNow(buffer);
        return true;
    }
    // Key 4 gives bit 16. A key of 6 or more gives no bit, so it is not gated and the shift stays
    // in range.
    uint32_t bit = record->channelKey < RTC_WAIT_KEYS ? (1u << record->channelKey) : 0;
    if (IsActive()) {
        if (bit && (m_nWaitKey.load() & bit)) {
            if (!StartsKeyFrame(record->flags))
                return true;  // dropped until the next key frame
            m_nWaitKey.fetch_and(~bit);
            tbaisc_printf(48, "set wait key frame chain id %d, bWaitKey %d", static_cast<int>(record->channelKey / 3 + 1), 0);
        }
        // Retained before queueing, because the process thread may release the buffer as soon as
        // it is in the queue; a refused enqueue takes the reference back.
        RcRetain(buffer);
        bool ok;
        Enqueue(m_outQueue, buffer, ok);
        if (ok)
            return true;
        RcRelease(buffer);
    }
    // The packet is lost to the stream. For video the later packets depend on it, so the key waits
    // for the next key frame; other media simply carry on.
    if (bit) {
        if (record->flags & RTC_FLAG_VIDEO)
            m_nWaitKey.fetch_or(bit);
        else
            m_nWaitKey.fetch_and(~bit);
    }
    return false;
}

bool CRtcConnection::SendRaw(uint8_t *buffer)
{
    if (!buffer)
        return false;
    RcSetFlag(buffer, RTC_BUF_RAW);
    if (m_nOptions & RTC_OPT_THREAD) {
        bool ok;
        Enqueue(m_outQueue, buffer, ok);
        return ok;
    }
    m_pAdapter->OnRtcOutput(this, RtcPacketOf(buffer), static_cast<int>(RcGetSize(buffer)), 1);
    RtcReleaseBuffer(buffer);
    return true;
}

bool CRtcConnection::SendControl(uint8_t *buffer)
{
    if (!buffer)
        return false;
    RcSetFlag(buffer, RTC_BUF_CONTROL);
    if (m_nOptions & RTC_OPT_THREAD) {
        bool ok;
        Enqueue(m_outQueue, buffer, ok);
        return ok;
    }
    m_pAdapter->OnNatOutput(this, RtcRecordOf<RtcControlRecord>(buffer));
    RtcReleaseBuffer(buffer);
    return true;
}

// Sends without the reliable layer. The history takes its own reference, so the caller still
// releases its own.
void CRtcConnection::SendMediaNow(uint8_t *buffer)
{
    RtcMediaRecord *record = RtcRecordOf<RtcMediaRecord>(buffer);
    record->sendCount++;
    m_pAdapter->OnRtcOutput(this, RtcPacketOf(buffer) + record->dataOffset, static_cast<int>(record->length), 1);
    if (m_pHistory)
        m_pHistory->Store(buffer);
}

void CRtcConnection::SendControlNow(uint8_t *buffer, bool viaKcp)
{
    RtcControlRecord *record = RtcRecordOf<RtcControlRecord>(buffer);
    // Packets for the NAT server go out through OnNatOutput even when the reliable layer runs,
    // since the server is not the peer at its other end.
    bool toNat = record->port != 0 && record->port == m_pAdapter->GetNatServer().GetPort();
    if (!toNat && viaKcp && m_pKcp) {
        if (ikcp_send(m_pKcp, reinterpret_cast<const char *>(record->packet), static_cast<int>(record->length)) < 0)
            tbaisc_printf(48, "CRtcConnection: control packet %u refused by the reliable layer", record->type);
        return;
    }
    m_pAdapter->OnNatOutput(this, record);
}

void CRtcConnection::ReleaseKcp()
{
    if (m_pKcp) {
        ikcp_release(m_pKcp);
        m_pKcp = nullptr;
    }
}

void CRtcConnection::RebuildKcp()
{
    int32_t conversation = m_nConversation.load();
    // A failed creation leaves m_pKcp null, so this test fails on the next pass and creation is
    // tried again although the rebuild request was cleared.
    if (m_pKcp && m_pKcp->conv == static_cast<uint32_t>(conversation) && m_nRebuild.load() == 0)
        return;
    ReleaseKcp();
    m_pKcp = ikcp_create(static_cast<uint32_t>(conversation), this);
    m_nRebuild.store(0);
    if (!m_pKcp) {
        tbaisc_printf(48, "CRtcConnection: reliable layer for conversation %d not created", conversation);
        return;
    }
    m_pKcp->output = KcpOutput;
    m_pKcp->writelog = KcpLog;
    m_pKcp->acked = KcpAcked;
    m_pKcp->monitor = KcpMonitor;
    m_pKcp->nodelay = 1;
    m_pKcp->rx_minrto = 30;
    m_pKcp->interval = 20;
    m_pKcp->fastresend = 2;
    m_pKcp->nocwnd = 1;
}

void CRtcConnection::Process()
{
    m_nBusy.store(1);
    bool kcp = (m_nOptions & RTC_OPT_KCP) != 0;
    // Releasing here rather than in Activate keeps the layer on the process thread alone.
    if (!IsActive())
        ReleaseKcp();
    else if (kcp && m_nConversation.load() >= 0)
        RebuildKcp();
    const bool fed = DrainInput();
    const bool queued = DrainOutput();
    if (m_pKcp) {
        // Comes before the flush: ikcp_flush does nothing on an instance that was never updated.
        ikcp_update(m_pKcp, TuGetTickCount());
        // What was just queued, and the acknowledgements of what just came, leave in this pass
        // instead of at the layer's next 20 ms tick: each side held a frame's packets up to a
        // tick, and late acknowledgements kept a key frame's tail waiting for send window.
        if (fed || queued)
            ikcp_flush(m_pKcp);
        ReceiveKcp();
    }
    m_nPasses.fetch_add(1);
    m_nBusy.store(0);
}

bool CRtcConnection::DrainInput()
{
    uint8_t *buffer;
    bool kcp = (m_nOptions & RTC_OPT_KCP) != 0;
    bool fed = false;
    while (m_inQueue.TryDequeue(buffer)) {
        uint32_t size = RcGetSize(buffer);
        if (kcp && RcGetFlag(buffer) == RTC_BUF_RECEIVED) {
            // Without an instance, as when inactive, the datagram is released unparsed, since its
            // bytes are reliable-layer segments and not an RTC packet.
            if (m_pKcp) {
                fed = true;
                int r = ikcp_input(m_pKcp, reinterpret_cast<const char *>(RtcPacketOf(buffer)), size);
                if (r < 0)
                    tbaisc_printf(48, "CRtcConnection: datagram of %u bytes refused by the reliable layer (%d)", size, r);
            }
        } else {
            ParsePacket(buffer, size, "", 0);
        }
        RtcReleaseBuffer(buffer);
    }
    return fed;
}

bool CRtcConnection::DrainOutput()
{
    uint8_t *buffer;
    bool kcp = (m_nOptions & RTC_OPT_KCP) != 0;
    bool queued = false;
    // The state is checked per buffer, so a deactivation stops the loop and leaves the rest queued
    // until the next activation or the destructor.
    while (IsActive() && m_outQueue.TryDequeue(buffer)) {
        switch (RcGetFlag(buffer)) {
        case RTC_BUF_MEDIA: {
            RtcMediaRecord *record = RtcRecordOf<RtcMediaRecord>(buffer);
            if (kcp) {
                if (m_pKcp) {
                    const char *data = reinterpret_cast<const char *>(RtcPacketOf(buffer) + record->dataOffset);
                    // Passes the data by reference with the buffer as its owner; the hooks
                    // installed by the constructor let the layer hold the buffer past the release
                    // at the end of the loop.
                    if (ikcp_send_ref(m_pKcp, data, static_cast<int>(record->length), buffer) < 0)
                        tbaisc_printf(48, "CRtcConnection: media packet of %u bytes refused", record->length);
                    else
                        queued = true;
                }
            } else {
                SendMediaNow(buffer);
            }
            break;
        }
        case RTC_BUF_CONTROL:
            SendControlNow(buffer, kcp);
            break;
        case RTC_BUF_RAW:
            m_pAdapter->OnRtcOutput(this, RtcPacketOf(buffer), static_cast<int>(RcGetSize(buffer)), 1);
            break;
        default:
            break;
        }
        RtcReleaseBuffer(buffer);
    }
    return queued;
}

void CRtcConnection::ReceiveKcp()
{
    for (;;) {
        // Negative when no complete message is ready, which ends the loop.
        int size = ikcp_peeksize(m_pKcp);
        if (size < 0)
            return;
        uint8_t *buffer = RtcNewBuffer(RTC_BUF_RECEIVED, static_cast<size_t>(size));
        if (!buffer) {
            tbaisc_printf(48, "CRtcConnection: no memory for a message of %d bytes", size);
            // The message stays in the layer and is tried again on the next pass.
            return;
        }
        int got = ikcp_recv(m_pKcp, reinterpret_cast<char *>(RtcPacketOf(buffer)), size);
        if (got < 0) {
            RtcReleaseBuffer(buffer);
            return;
        }
        RcSetSize(buffer, static_cast<uint32_t>(got));
        ParsePacket(buffer, static_cast<uint32_t>(got), "KCP", 0);
        RtcReleaseBuffer(buffer);
    }
}

void CRtcConnection::ParsePacket(uint8_t *buffer, uint32_t size, const char *ip, uint16_t port)
{
    const uint8_t *packet = RtcPacketOf(buffer);
    // The length field wins over the buffer size: 100 bytes whose field says 40 yield a 32-byte
    // NAT body, and the trailing 60 are ignored.
    uint32_t len = RtcCheckPacket(packet, size);
    if (len == 0) {
        tbaisc_printf(48, "CRtcConnection: malformed packet of %u bytes dropped", size);
        return;
    }
    uint32_t type = RtcGet32(packet + 4);
    if (RtcIsNatType(type)) {
        RtcControlRecord *record = RtcRecordOf<RtcControlRecord>(buffer);
        // The record overwrites the headroom, not the packet behind it. Zeroing it also terminates
        // the address, as strncpy copies at most 23 of the 24 characters.
        std::memset(record, 0, sizeof(*record));
        record->packet = packet + RTC_PACKET_HEADER;
        record->length = len - RTC_PACKET_HEADER;
        record->type = type;
        record->channel = m_nChannel;
        std::strncpy(record->ip, ip ? ip : "", sizeof(record->ip) - 1);
        record->port = port;
        m_pAdapter->OnNatInput(this, record);
        return;
    }
    m_pAdapter->OnRtcInput(this, buffer, len, GetRttMs());
}

// Passes on the layer's own transmission count, where direct sends report 1, and returns the
// adapter's result to the layer.
int CRtcConnection::KcpOutput(const char *buf, int len, IKCPCB *, int xmit, void *user)
{
    CRtcConnection *self = static_cast<CRtcConnection *>(user);
    return self->m_pAdapter->OnRtcOutput(self, reinterpret_cast<const uint8_t *>(buf), len, xmit);
}

void CRtcConnection::KcpLog(const char *text, IKCPCB *, void *) { tbaisc_printf(48, "%s", text); }

void CRtcConnection::KcpAcked(int len, void *user)
{
    CRtcConnection *self = static_cast<CRtcConnection *>(user);
    self->m_pAdapter->OnRtcPacketAcked(self, len);
}

void CRtcConnection::KcpMonitor(int value, void *user)
{
    CRtcConnection *self = static_cast<CRtcConnection *>(user);
    self->m_pAdapter->OnRtcQueueMonitor(self, value);
}
