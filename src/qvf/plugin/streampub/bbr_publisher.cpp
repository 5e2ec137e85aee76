/*
 * Sends a publisher's video over UDP with pacing, resends and a bounded cache, and its audio
 * directly. Frames and feedback are queued under m_frameLock and wake the process thread, whose
 * Process takes acknowledgements, queues resends, packs frames into the cache and drops what is
 * too old. The cache holds the bytes while the pacer holds only sequence numbers and asks for each
 * packet through TimeToSendPacket, so the two must be kept in step. m_frameLock is recursive
 * because these calls nest; where m_limiterLock is held as well, it is taken second.
 */
#include "qvf/plugin/streampub/bbr_publisher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_types.h"

namespace {

// A 32-bit length that counts these 8 bytes too, then the 32-bit packet type.
const uint32_t kFramingBytes = 8;

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// a is newer than b in 16-bit sequence space.
bool IsNewerSeq(uint16_t a, uint16_t b) { return a != b && static_cast<uint16_t>(a - b) < 0x8000; }

}  // namespace

CBBRPublisher::CBBRPublisher() {}

// The pacer has no lock of its own, so this wrapper is what gets registered with the thread: it
// holds m_frameLock around each call, which also covers the cache that the pacer's callbacks use.
int64_t CBBRPublisher::LockedPacer::TimeUntilNextProcess()
{
    std::lock_guard<std::recursive_mutex> g(m_pOwner->m_frameLock);
    return m_pOwner->m_pPacer->TimeUntilNextProcess();
}

void CBBRPublisher::LockedPacer::Process()
{
    std::lock_guard<std::recursive_mutex> g(m_pOwner->m_frameLock);
    m_pOwner->m_pPacer->Process();
}

CBBRPublisher::~CBBRPublisher()
{
    TearDownUdp();
    ClearCache();
}

int CBBRPublisher::OnExit()
{
    ORX_LOG_INFO("[%p] SessionID[%s], CBBRPublisher::OnExit", static_cast<void *>(this), SessionTag());
    return CPublisher::OnExit();
}

// ---------------------------------------------------------------- set-up and tear-down

void CBBRPublisher::TearDownUdp()
{
    // The thread is stopped and its modules taken off before the pacer, estimator and clock they
    // use are destroyed. The clock goes after the other two because both were given a pointer to
    // it.
    if (m_pThread) {
        m_pThread->Stop();
        m_pThread->DeRegisterModule(this);
        m_pThread->DeRegisterModule(&m_lockedPacer);
        m_pThread.reset();
    }
    m_bSending.store(false);
    m_pPacer.reset();
    m_pEstimator.reset();
    {
        std::lock_guard<std::mutex> g(m_limiterLock);
        m_pLimiter.reset();
    }
    m_pBbrClock.reset();
    ReleaseUDPSocket(m_pVideoHandler);
    ReleaseUDPSocket(m_pAudioHandler);
    m_pVideoHandler = nullptr;
    m_pAudioHandler = nullptr;
    // Until the next answer frames are packed for the record path only: a cache nobody drains
    // would only grow (the next answer clears it anyway).
    m_strMediaAddr = COrxString();
}

int CBBRPublisher::OnKvpService(CBBRStreamInitRsp &msg, uint32_t unused)
{
    // When the base class refuses the answer, the set-up already running is left as it was.
    const int rc = CPublisher::OnKvpService(msg, unused);
    if (rc != 0)
        return rc;
    // A repeated answer: the running set-up goes first, so one process thread ever runs.
    TearDownUdp();
    m_strMediaAddr = msg.m_strMediaAddr;
    m_nAudioPort = msg.m_nAudioPort;
    m_nVideoPort = msg.m_nVideoPort;
    {
        // Packets left from an earlier set-up had their queue entries in the pacer just destroyed.
        // They would not be sent, and one still in state 1 at the front would end every resend
        // walk in Process.
        std::lock_guard<std::recursive_mutex> g(m_frameLock);
        ClearCache();
    }
    m_pVideoHandler = CreateUDPSocket(m_strMediaAddr, m_nVideoPort);
    if (m_pVideoHandler && m_nAudioPort > 0)
        m_pAudioHandler = CreateUDPSocket(m_strMediaAddr, m_nAudioPort);
    // An audio port of 0 or less means no audio socket and is no error. If a wanted socket is
    // missing, the one already created is released again.
    if (!m_pVideoHandler || (m_nAudioPort > 0 && !m_pAudioHandler)) {
        ORX_LOG_ERROR("[%p] SessionID[%s], BBR stream set-up failed", static_cast<void *>(this), SessionTag());
        TearDownUdp();
        return -1;
    }
    m_pBbrClock.reset(new SystemClock);
    m_pEstimator.reset(new BbrBandWidthEstimator(this, m_pBbrClock.get()));
    {
        std::lock_guard<std::mutex> g(m_limiterLock);
        m_pLimiter.reset(new RateLimiter);
    }
    m_pPacer.reset(new BbrPacedSender(m_pBbrClock.get(), this));
    m_pThread.reset(new ProcessThread("bbr_publisher"));
    // The time base and the round-trip values belong to one connection; -1 means no sample yet.
    // They are reset before the modules are registered, so the first Process starts without old
    // timing.
    m_timeline.Reset();
    m_nSmoothedRttMs = -1;
    m_nRttVarMs = 0;
    m_nLogBaseMs = tbasic_get_system_time_millis();
    m_pThread->RegisterModule(&m_lockedPacer);
    m_pThread->RegisterModule(this);
    m_pThread->Start();
    m_bSending.store(true);
    return 0;
}

void CBBRPublisher::CloseConnection(bool notify)
{
    TearDownUdp();
    {
        std::lock_guard<std::recursive_mutex> g(m_frameLock);
        ClearCache();
    }
    CPublisher::CloseConnection(notify);
}

void CBBRPublisher::ClearCache()
{
    // Taken here as well because the destructor calls this without the lock; callers that already
    // hold it simply nest.
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    m_cache.clear();
    m_cacheIndex.clear();
    m_erasedQueued.clear();
    SetQosStatItemValue(3, 0);
    SetQosStatItemValue(4, 0);
    m_feedbacks.clear();
    // Blocks still waiting here will not reach OnFrame, so their references are given back now.
    for (auto &f : m_frames)
        RcRelease(f.first);
    m_frames.clear();
}

// ---------------------------------------------------------------- task thread

int CBBRPublisher::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (!msg || (msg->GetMsgType() != MSG_ENCODED_VIDEO && msg->GetMsgType() != MSG_ENCODED_AUDIO))
        return CPublisher::OnCtrlMsg(msg);
    void *block = msg->GetData();
    if (!block)
        return 0;
    if (!m_pThread) {
        // Not sending yet: packed here for the record path only.
        return CPublisher::OnCtrlMsg(msg);
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_frameLock);
        // Only the pointer is queued, with a flag that is true for video. Packing happens later,
        // on the process thread.
        m_frames.emplace_back(block, msg->GetMsgType() == MSG_ENCODED_VIDEO);
    }
    m_pThread->WakeUp(this);
    return 0;
}

void CBBRPublisher::OnReceiveData(CServiceHandler *handler, const char *data, uint32_t length)
{
    if (handler != m_pVideoHandler || !m_pThread || !handler)
        return;
    TransportFeedback fb;
    if (!fb.Parse(reinterpret_cast<const uint8_t *>(data), length)) {
        tbaisc_printf(48, "invalid feedback from server\n");
        return;
    }
    // Stamped on arrival because Process may run later; it turns the gap into an offset so that
    // the wait in the queue does not count as round-trip time.
    fb.m_nReceiptMs = m_pBbrClock->TimeInMilliseconds();
    {
        std::lock_guard<std::recursive_mutex> g(m_frameLock);
        // A server that floods feedback faster than it is handled loses the oldest.
        if (m_feedbacks.size() >= MAX_FEEDBACK_QUEUE)
            m_feedbacks.pop_front();
        m_feedbacks.push_back(std::move(fb));
    }
    m_pThread->WakeUp(this);
}

void CBBRPublisher::SendQosNotify(bool immediate)
{
    const int64_t now = tbasic_get_system_time_millis();
    // At least a second must have passed since the time in item 7, which also keeps the divisions
    // by elapsed away from zero. Rates are bytes per second: 300000 bytes in 1500 ms give 200000.
    const int64_t elapsed = now - GetQosStatItemValue(7);
    if (elapsed < 1000)
        return;
    int64_t consumed = CalcQosStatConsumedSize();
    if (consumed < 0)
        consumed = 0;
    int64_t connSpeed = consumed * 1000 / elapsed;
    const int64_t resendSpeed = CalcResendDataSize() * 1000 / elapsed;
    // With nothing cached and item 6 at 0 the link is idle, not stalled, so a fixed speed is
    // reported and the count towards a reconnect starts over.
    if (!GetCacheOldest() && GetQosStatItemValue(6) == 0) {
        connSpeed = EMPTY_LINK_SPEED;
        m_nZeroSpeedCount = 0;
    } else if (connSpeed > 1023) {
        m_nZeroSpeedCount = 0;
    } else if (++m_nZeroSpeedCount >= 2) {
        ORX_LOG_WARNING("[%p] SessionID[%s], 0 KB/s lasts for a long time, reconnecting", static_cast<void *>(this),
                        SessionTag());
        tbaisc_printf(48, "[%p] SessionID[%s], 0 KB/s lasts for a long time, reconnecting\n",
                      static_cast<void *>(this), SessionTag());
        // Reached on the second report in a row at 1023 bytes per second or less; a single slow
        // one only raises the count.
        ResetConnection();
    }
    const int64_t recvSpeed = GetQosStatItemValue(0) * 1000 / elapsed;
    if (!immediate)
        SetQosStatItemValue(8, recvSpeed);
    const int64_t fps = GetQosStatItemValue(2) * 1000 / elapsed;
    // A zero result leaves the previous speed in place, and the log line and the notification
    // below use that stored value.
    if (connSpeed > 0)
        m_nStatSpeed.store(static_cast<uint32_t>(connSpeed));
    const double kb = 1024.0;
    const char *fmt = "<0x%p-%s>qos_notify, stat_speed:%.1fKB/s, bbr_speed:%.1fKB/s, resend_speed:%.1fKB/s, "
                      "recv_speed:%.1fKB/s, recv_fps:%dfps, pending:%.1fKB, discarded:%.1fKB";
    ORX_LOG_INFO(fmt, static_cast<void *>(this), SessionTag(), m_nStatSpeed.load() / kb, m_nBandwidth.load() / kb,
                 resendSpeed / kb, recvSpeed / kb, static_cast<int>(fps), GetQosStatItemValue(3) / kb,
                 GetQosStatItemValue(1) / kb);
    CPublisherQosNotify notify;
    notify.m_nRecvSpeed = static_cast<int32_t>(recvSpeed);
    notify.m_nConnSpeed = static_cast<int32_t>(m_nStatSpeed.load());
    notify.m_nPending = static_cast<int32_t>(GetQosStatItemValue(3));
    notify.m_nDropped = static_cast<int32_t>(GetQosStatItemValue(1));
    notify.m_nResendSpeed = static_cast<int32_t>(resendSpeed);
    notify.m_bImmediate = immediate;
    notify.m_nBandwidth = static_cast<int32_t>(m_nBandwidth.load());
    notify.m_nRtt = static_cast<int32_t>(m_nRoundTrip.load());
    notify.m_nFrameRate = static_cast<int32_t>(fps);
    SendByType(notify);
    // An immediate report leaves the counters alone, so the next regular one still covers its
    // whole interval.
    if (!immediate)
        ResetQosStatItems(now, false);
}

// ---------------------------------------------------------------- packing and the cache

void CBBRPublisher::SendRtpPacket(const uint8_t *data, uint32_t length, uint16_t seq, uint32_t packetType)
{
    const bool toServer = (GetPublishFlags() & PUBLISH_TO_SERVER) && data && length <= CQvfRtpPacket::MAX_PACKET &&
                          !m_strMediaAddr.empty();
    if (toServer) {
        m_frame.resize(kFramingBytes + length);
        // The length field counts the framing as well: a packet of 1000 bytes is announced as
        // 1008.
        PutBe32(m_frame.data(), length + kFramingBytes);
        PutBe32(m_frame.data() + 4, packetType);
        std::memcpy(m_frame.data() + kFramingBytes, data, length);
    }
    CPublisher::SendRtpPacket(data, length, seq, packetType);
    if (!toServer)
        return;
    if (packetType == CQvfRtpPacket::VIDEO) {
        // While waiting for a key frame, video of other frames goes no further than the base class
        // call above. The first key frame packet ends the wait; audio is not held back.
        if (m_bWaitKeyFrame && !m_bFrameKey)
            return;
        m_bWaitKeyFrame = 0;
    }
    const uint32_t framed = length + kFramingBytes;
    IncQosStatItemValue(0, framed);
    // Video waits in the cache for the pacer and for its acknowledgement. Audio is sent at once,
    // without pacing or resends, so a failed send is simply lost.
    if (packetType == CQvfRtpPacket::VIDEO)
        CacheData(m_frame.data(), 0, framed, seq);
    else if (m_pAudioHandler)
        SendUdpPacket(m_pAudioHandler, m_frame.data(), framed);
}

bool CBBRPublisher::CacheData(const uint8_t *data, uint32_t sent, uint32_t length, uint16_t seq)
{
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    // Filling the cache exactly to the limit is allowed. A packet beyond it is counted as
    // discarded in item 1 and gets neither a cache slot nor a pacer entry.
    if (GetQosStatItemValue(3) + length > CACHE_MAX_BYTES) {
        IncQosStatItemValue(1, length);
        return false;
    }
    // Sequence numbers come round again after 65536 packets. The old holder's pacer entry must go
    // before the new one is inserted, since RemovePackets matches by number alone and would take
    // out both.
    if (m_cacheIndex.count(seq)) {
        Erase(seq);
        UnqueueErased();
    }
    // Marks the first packet of a video frame that really enters the cache: one refused above
    // leaves the flag set for the next.
    if (m_bFrameFirstPending) {
        m_nFrameFirstSeq = seq;
        m_bFrameFirstPending = false;
    }
    CBbrRtpPkt pkt;
    pkt.m_nSeq = seq;
    pkt.m_nTimeStamp = m_nFrameTimeStamp;
    pkt.m_nCaptureMs = m_nFrameCaptureMs;
    pkt.m_bVideo = m_bFrameVideo;
    pkt.m_bKey = m_bFrameKey;
    pkt.m_bFirstOfFrame = seq == m_nFrameFirstSeq;
    pkt.m_nSent = sent;
    pkt.m_data.assign(data, data + length);
    m_cache.push_back(std::move(pkt));
    // The index keeps iterators into the cache, so the container must be one whose iterators
    // survive insertions and erasures of other elements.
    m_cacheIndex[seq] = std::prev(m_cache.end());
    IncQosStatItemValue(3, length);
    if (m_pPacer) {
        m_pPacer->InsertPacket(2, 0, seq, m_nFrameCaptureMs, length, false);
        // States used here: 1 is queued for the first send, 2 queued for a resend, 3 sent and
        // awaiting acknowledgement.
        m_cache.back().m_nState = 1;
    }
    return true;
}

CBbrRtpPkt *CBBRPublisher::Find(uint16_t seq)
{
    auto it = m_cacheIndex.find(seq);
    return it == m_cacheIndex.end() ? nullptr : &*it->second;
}

// Removes a packet from the cache and the index but only notes its pacer entry. The caller must
// follow up with UnqueueErased, which lets a run of erasures share one walk through the pacer's
// queue.
void CBBRPublisher::Erase(uint16_t seq)
{
    auto it = m_cacheIndex.find(seq);
    if (it == m_cacheIndex.end())
        return;
    DecQosStatItemValue(3, static_cast<int64_t>(it->second->m_data.size() - it->second->m_nSent));
    // Still queued in the pacer (first send or resend): its entry goes with it, or the pacer
    // would later ask for a packet that is gone.
    if (m_pPacer && (it->second->m_nState == 1 || it->second->m_nState == 2))
        m_erasedQueued.insert(seq);
    m_cache.erase(it->second);
    m_cacheIndex.erase(it);
}

void CBBRPublisher::UnqueueErased()
{
    if (m_pPacer)
        m_pPacer->RemovePackets(m_erasedQueued);
    m_erasedQueued.clear();
}

size_t CBBRPublisher::GetBbrCacheCount()
{
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    return m_cache.size();
}

std::vector<uint16_t> CBBRPublisher::GetResent()
{
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    return m_resent;
}

// Takes no lock itself; the caller must hold m_frameLock, as Process does.
int64_t CBBRPublisher::GetCachedDataElapse() const
{
    if (m_cache.size() < 2)
        return 0;
    return m_cache.back().m_nCaptureMs - m_cache.front().m_nCaptureMs;
}

int CBBRPublisher::SendUdpPacket(CUDPPublisherHandler *handler, const uint8_t *data, uint32_t length)
{
    if (!handler || handler->get_handle() < 0)
        return -1;
    // send without an address needs a connected socket. MSG_NOSIGNAL turns a broken one into an
    // error return instead of a SIGPIPE.
    const ssize_t n = ::send(handler->get_handle(), data, length, MSG_NOSIGNAL);
    return n < 0 ? -1 : static_cast<int>(n);
}

// ---------------------------------------------------------------- process thread

void CBBRPublisher::Process()
{
    const int64_t now = m_pBbrClock->TimeInMilliseconds();
    {
        std::lock_guard<std::recursive_mutex> g(m_frameLock);
        // Feedback comes first, so that packets it acknowledges have left the cache before the
        // resend walk looks at them.
        while (!m_feedbacks.empty()) {
            const TransportFeedback fb = std::move(m_feedbacks.front());
            m_feedbacks.pop_front();
            const std::vector<PacketFeedback> entries = m_timeline.GetPacketFeedbackVector(fb, now);
            // The offset is zero or negative: received at 1000 and handled at 1030 gives -30.
            OnReceiveFeedback(entries, fb.m_nReceiptMs - now);
        }
    }
    {
        // The task thread's ClearCache takes the same lock: the walk never sees a freed packet.
        std::lock_guard<std::recursive_mutex> g(m_frameLock);
        for (auto &pkt : m_cache) {
            // First sends leave in cache order, so from the first packet still in state 1 onwards
            // nothing has been sent that could need a resend.
            if (pkt.m_nState == 1)
                break;
            if (ResendRtpPacketIfNecessary(pkt, now) == RESEND_LIMITED)
                break;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_frameLock);
        // Audio first, then video while the cache spans less than 600 ms of capture time.
        for (auto it = m_frames.begin(); it != m_frames.end();) {
            if (!it->second) {
                m_bFrameFirstPending = false;
                OnFrame(it->first, false);
                it = m_frames.erase(it);
            } else {
                ++it;
            }
        }
        while (!m_frames.empty()) {
            // Checked before each frame, so a frame is packed whole or left in m_frames for a
            // later run. This holds new video back while old packets are still unacknowledged.
            if (m_cache.size() > 1 && GetCachedDataElapse() > MAX_CACHE_SPAN_MS)
                break;
            void *block = m_frames.front().first;
            m_frames.pop_front();
            m_bFrameFirstPending = true;
            OnFrame(block, true);
            // Cleared even if the frame put nothing in the cache, or the mark would pass to a
            // packet of another frame.
            m_bFrameFirstPending = false;
        }
    }
    ShrinkCacheIfNecessary();
}

int CBBRPublisher::TimeToSendPacket(uint32_t, uint16_t seq, int64_t, bool appLimited, bool retransmission,
                                    const PacedPacketInfo &)
{
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    CBbrRtpPkt *pkt = Find(seq);
    if (!pkt) {
        DoLog("packet<%d> not found", seq);
        ++m_nUnknownRequests;
        // The pacer drops the entry on UNKNOWN and tries the next; on STOP it keeps the entry at
        // the front and asks again later.
        return UNKNOWN;
    }
    // Read before the send: the packet may be answered before this thread runs again.
    const int64_t sendMs = m_pBbrClock->TimeInMilliseconds();
    if (!m_pVideoHandler ||
        SendUdpPacket(m_pVideoHandler, pkt->m_data.data() + pkt->m_nSent,
                      static_cast<uint32_t>(pkt->m_data.size() - pkt->m_nSent)) < 0)
        return STOP;
    pkt->m_nSendMs = sendMs;
    // Resends get a new number as well, so this tells the order of sends where sequence numbers
    // cannot. ParseFastAck reads 0 as not sent yet.
    pkt->m_nSendOrder = ++m_nSendCounter;
    pkt->m_nLaterAckCount = 0;  // counts acknowledgements of what goes after this send
    m_pEstimator->OnPacketSent(seq, pkt->m_nSendMs, static_cast<uint32_t>(pkt->m_data.size() - pkt->m_nSent),
                               appLimited, retransmission);
    pkt->m_nState = 3;
    // Counted when the resend goes out, not when it is queued. From then on the packet gives no
    // more round-trip samples.
    if (retransmission)
        ++pkt->m_nResendCount;
    return SENT;
}

void CBBRPublisher::OnNetworkChanged(uint32_t targetBps, uint32_t pacingBps, bool, int64_t rttMs,
                                     uint64_t congestionWindow)
{
    std::lock_guard<std::recursive_mutex> lock(m_frameLock);
    m_pPacer->SetPacingRates(pacingBps, static_cast<uint32_t>(congestionWindow > UINT32_MAX ? UINT32_MAX
                                                                                           : congestionWindow));
    // Bits to bytes per second: 8000000 becomes 1000000.
    m_nBandwidth.store(targetBps / 8);
    m_nRoundTrip.store(static_cast<uint32_t>(rttMs));
    std::lock_guard<std::mutex> g(m_limiterLock);
    if (m_pLimiter) {
        m_pLimiter->SetWindowSize(rttMs, m_pBbrClock->TimeInMilliseconds());
        m_pLimiter->SetMaxRate(pacingBps);
    }
}

void CBBRPublisher::OnBytesAcked(uint32_t bytes)
{
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    m_pPacer->OnBytesAcked(bytes);
}

uint32_t CBBRPublisher::PacerQueueSizeInBytes()
{
    // Item 3 falls only when a packet leaves the cache, so this includes bytes already sent but
    // not yet acknowledged, not just those in the pacer's queue.
    return static_cast<uint32_t>(GetQosStatItemValue(3));
}

void CBBRPublisher::OnReceiveFeedback(const std::vector<PacketFeedback> &entries, int64_t receiptOffsetMs)
{
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    bool any = false;
    uint16_t newest = 0;
    m_nNewestAckedOrder = 0;
    // Shifts the present time back to when the feedback was received.
    const int64_t ackMs = m_pBbrClock ? m_pBbrClock->TimeInMilliseconds() + receiptOffsetMs : 0;
    for (const PacketFeedback &e : entries) {
        if (const CBbrRtpPkt *pkt = Find(e.m_nSeq)) {
            m_nNewestAckedOrder = std::max(m_nNewestAckedOrder, pkt->m_nSendOrder);
            // The acknowledgement of a resent packet does not say which send it answers, so only
            // packets sent once are measured.
            if (pkt->m_nResendCount == 0 && pkt->m_nSendMs > 0 && m_pBbrClock)
                TakeRttSample(ackMs - pkt->m_nSendMs);
        }
        // Erases the packet, so pkt must not be used after this call.
        OnPacketAcked(e.m_nSeq);
        if (!any || IsNewerSeq(e.m_nSeq, newest))
            newest = e.m_nSeq;
        any = true;
    }
    // Runs after the loop, when the acknowledged packets are gone and the newest send order of the
    // whole batch is known.
    if (any)
        ParseFastAck(newest);
    m_pEstimator->OnFeedback(entries, receiptOffsetMs);
}

void CBBRPublisher::OnPacketAcked(uint16_t seq)
{
    CBbrRtpPkt *pkt = Find(seq);
    if (!pkt)
        return;
    // Acknowledged while queued for a resend (the first send was only late): Erase takes the
    // resend out of the pacer's queue too.
    Erase(seq);
    UnqueueErased();
}

void CBBRPublisher::ParseFastAck(uint16_t seq)
{
    // Relies on the cache being in sequence order. A packet gains at most one count per feedback,
    // however many packets that feedback acknowledges: with 9 as the newest acknowledged send
    // order, one last sent as 5 gains one and one resent as 12 gains none.
    for (auto &pkt : m_cache) {
        if (!IsNewerSeq(seq, pkt.m_nSeq))
            break;
        // Only an acknowledgement of something sent after this packet's last send says it was
        // lost: a resent packet is not resent again for acknowledgements of what went before it.
        if (pkt.m_nSendOrder != 0 && pkt.m_nSendOrder < m_nNewestAckedOrder)
            ++pkt.m_nLaterAckCount;
    }
}

int CBBRPublisher::ResendRtpPacketIfNecessary(CBbrRtpPkt &pkt, int64_t nowMs)
{
    if (pkt.m_nSendMs <= 0)
        return RESEND_NOT_DUE;
    const int64_t rto = GetResendTimeoutMs();
    // A resend is due once the timeout has passed or enough later sends were acknowledged,
    // whichever comes first.
    if (nowMs - pkt.m_nSendMs <= rto && pkt.m_nLaterAckCount < FAST_ACK_COUNT)
        return RESEND_NOT_DUE;
    if (pkt.m_nResendCount >= MAX_RESENDS)
        return RESEND_TOO_OFTEN;
    if (pkt.m_nState != 3)
        return RESEND_NOT_DUE;
    const uint32_t bytes = static_cast<uint32_t>(pkt.m_data.size() - pkt.m_nSent);
    {
        std::lock_guard<std::mutex> g(m_limiterLock);
        // Asked last, so that the resend budget is spent only on packets that are really queued.
        // The refusal makes Process end its walk, and the packet stays due for the next one.
        if (m_pLimiter && !m_pLimiter->TryUseRate(bytes, nowMs)) {
            DoLog("bbr_pkt_limited:<%d>", pkt.m_nSeq);
            return RESEND_LIMITED;
        }
    }
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    m_pPacer->InsertPacket(2, 0, pkt.m_nSeq, pkt.m_nCaptureMs, bytes, true);
    IncQosStatItemValue(4, bytes);
    pkt.m_nState = 2;
    pkt.m_nLaterAckCount = 0;
    m_resent.push_back(pkt.m_nSeq);
    if (m_resent.size() > 4096)
        m_resent.erase(m_resent.begin());
    return RESEND_QUEUED;
}

// Keeps a smoothed round trip and its deviation. A first sample of 100 gives 100 and 50; a second
// of 140 differs by 40, so the deviation becomes (150 + 40) / 4 = 47 and the mean (700 + 140) / 8
// = 105. GetResendTimeoutMs then allows at least 105 + 4 * 47 = 293 ms.
void CBBRPublisher::TakeRttSample(int64_t rttMs)
{
    if (rttMs < 0)
        return;
    if (m_nSmoothedRttMs < 0) {
        m_nSmoothedRttMs = rttMs;
        m_nRttVarMs = rttMs / 2;
        return;
    }
    const int64_t err = rttMs > m_nSmoothedRttMs ? rttMs - m_nSmoothedRttMs : m_nSmoothedRttMs - rttMs;
    m_nRttVarMs = (3 * m_nRttVarMs + err) / 4;
    m_nSmoothedRttMs = (7 * m_nSmoothedRttMs + rttMs) / 8;
}

int64_t CBBRPublisher::GetResendTimeoutMs() const
{
    // Twice the minimum round trip, but never within the round trips the path shows now: a
    // queue (or a slow receiver) that holds packets longer than that would have them all resent
    // while they are still on their way.
    int64_t rto = std::max<int64_t>(2 * static_cast<int64_t>(m_nRoundTrip.load()), MIN_RTO_MS);
    if (m_nSmoothedRttMs >= 0)
        rto = std::max(rto, m_nSmoothedRttMs + 4 * m_nRttVarMs);
    return rto;
}

bool CBBRPublisher::IsPacketInTime(const CBbrRtpPkt &pkt) const
{
    const int64_t age = m_pBbrClock ? m_pBbrClock->TimeInMilliseconds() - pkt.m_nCaptureMs : 0;
    if (age >= PACKET_MAX_AGE_MS) {
        tbaisc_printf(48, "pkt_timeout<%d>, delay:%lld\n", pkt.m_nSeq, static_cast<long long>(age));
        return false;
    }
    return pkt.m_nResendCount < MAX_RESENDS;
}

void CBBRPublisher::ShrinkCacheIfNecessary()
{
    std::lock_guard<std::recursive_mutex> g(m_frameLock);
    // Only the oldest packet decides whether anything is dropped at all.
    if (m_cache.empty() || IsPacketInTime(m_cache.front()))
        return;
    const int64_t now = m_pBbrClock->TimeInMilliseconds();
    while (!m_cache.empty()) {
        CBbrRtpPkt &pkt = m_cache.front();
        const int64_t age = now - pkt.m_nCaptureMs;
        if (age >= PACKET_MAX_AGE_MS) {
            tbaisc_printf(48, "pkt_timeout<%d>, delay:%lld\n", pkt.m_nSeq, static_cast<long long>(age));
        } else if (pkt.m_nResendCount < MAX_RESENDS && pkt.m_bKey && pkt.m_bFirstOfFrame) {
            break;
        }
        // Counted before Erase, which destroys the packet that pkt refers to.
        IncQosStatItemValue(1, static_cast<int64_t>(pkt.m_data.size() - pkt.m_nSent));
        Erase(pkt.m_nSeq);
    }
    UnqueueErased();
}

void CBBRPublisher::DoLog(const char *format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    // Text beyond 511 characters is cut off; the time logged with it counts from the last set-up.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const long long since = static_cast<long long>(tbasic_get_system_time_millis() - m_nLogBaseMs);
    tbaisc_printf(48, "publisher@%lld: %s\n", since, text);
    ORX_LOG_FINE("publisher@%lld: %s", since, text);
}
