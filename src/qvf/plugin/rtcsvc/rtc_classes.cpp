/*
 * Builds reference-counted packet buffers and supplies the hooks through which ikcp can hold them
 * by reference. A buffer starts with a zeroed headroom for the record of its kind, followed by the
 * packet itself. The kind is stored as the buffer's flag, and the KCP hooks check it before they
 * read a media record. A segment allocated for a buffer takes a reference and drops it when freed.
 */
#include "qvf/plugin/rtcsvc/rtc_classes.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/rtc_common/ikcp.h"

// The range test relies on the NAT types being numbered without a gap; a value inserted between
// the two ends counts as NAT.
bool RtcIsNatType(uint32_t type) { return type >= RTC_PKT_NAT_REQ && type <= RTC_PKT_NAT_PROBE_RSP; }

bool RtcIsControlType(uint32_t type)
{
    switch (type) {
    case RTC_PKT_STREAM_CTRL_REQ:
    case RTC_PKT_STREAM_CTRL_RSP:
    case RTC_PKT_NAT_REQ:
    case RTC_PKT_NAT_RSP:
    case RTC_PKT_NAT_PROBE:
    case RTC_PKT_NAT_PROBE_RSP:
    case RTC_PKT_NACK:
    case RTC_PKT_STREAM_STAT:
    case RTC_PKT_PING:
    case RTC_PKT_PONG:
        return true;
    default:
        return false;
    }
}

uint8_t *RtcNewBuffer(RtcBufferKind kind, size_t size)
{
    // NewPacketBuffer passes header plus body, so the limit applies to the whole packet.
    if (size > RTC_MAX_PACKET)
        return nullptr;
    uint8_t *buffer = static_cast<uint8_t *>(RcAllocWithContext(nullptr, RTC_HEADROOM + size));
    if (!buffer)
        return nullptr;
    // Record fields the makers leave unset read as zero; the packet area is not cleared and must
    // be filled by the caller.
    std::memset(buffer, 0, RTC_HEADROOM);
    RcSetFlag(buffer, kind);
    RcSetSize(buffer, static_cast<uint32_t>(size));
    return buffer;
}

namespace {

// A buffer of the kind holding one whole packet: header (total length, type), then the body.
uint8_t *NewPacketBuffer(RtcBufferKind kind, uint32_t type, const uint8_t *body, size_t len)
{
    uint8_t *buffer = RtcNewBuffer(kind, RTC_PACKET_HEADER + len);
    if (!buffer)
        return nullptr;
    uint8_t *packet = RtcPacketOf(buffer);
    RtcPut32(packet, static_cast<uint32_t>(RTC_PACKET_HEADER + len));
    RtcPut32(packet + 4, type);
    if (len)
        std::memcpy(packet + RTC_PACKET_HEADER, body, len);
    return buffer;
}

} // namespace

uint8_t *RtcNewMediaBuffer(uint32_t type, const uint8_t *payload, size_t len, uint32_t channelKey, uint32_t flags)
{
    uint8_t *buffer = NewPacketBuffer(RTC_BUF_MEDIA, type, payload, len);
    if (!buffer)
        return nullptr;
    RtcMediaRecord *record = RtcRecordOf<RtcMediaRecord>(buffer);
    record->reserved[0] = record->reserved[1] = -1;
    record->captureMs = tbasic_get_system_time_millis();  // made now, unless the sender knows better
    record->channelKey = channelKey;
    record->flags = flags;
    record->length = static_cast<uint32_t>(RTC_PACKET_HEADER + len);
    // The payload is read as RTP: bytes 2 and 3 hold the sequence number, high byte first, so 0x01
    // 0x2C gives 300. A shorter payload leaves the field zero.
    if (len >= 4)
        record->seq = static_cast<uint16_t>((payload[2] << 8) | payload[3]);
    if (len >= 8)
        record->rtpTs = RtcGet32(payload + 4);
    return buffer;
}

uint8_t *RtcNewControlBuffer(uint32_t type, const uint8_t *body, size_t len, uint32_t channel, const char *ip,
                             uint16_t port)
{
    uint8_t *buffer = NewPacketBuffer(RTC_BUF_CONTROL, type, body, len);
    if (!buffer)
        return nullptr;
    RtcControlRecord *record = RtcRecordOf<RtcControlRecord>(buffer);
    // Points into this same buffer, so it is valid only while a reference is held.
    record->packet = RtcPacketOf(buffer);
    record->length = static_cast<uint32_t>(RTC_PACKET_HEADER + len);
    record->type = type;
    record->channel = channel;
    if (ip) {
        std::strncpy(record->ip, ip, sizeof(record->ip) - 1);
        record->ip[sizeof(record->ip) - 1] = '\0';
    }
    record->port = port;
    return buffer;
}

void RtcReleaseBuffer(uint8_t *buffer)
{
    if (buffer)
        RcRelease(buffer);
}

namespace {

void *KcpAllocate(size_t size, void *userBuf)
{
    void *mem = std::malloc(size);
    // Retained only after malloc succeeds, because a failed allocation gets no matching
    // KcpDeallocate.
    if (mem && userBuf)
        RcRetain(userBuf);
    return mem;
}

void KcpDeallocate(void *mem, void *userBuf)
{
    if (userBuf)
        RcRelease(userBuf);
    std::free(mem);
}

// A by-reference packet opens the key gate when it starts a NAL unit of a key frame.
bool KcpPacketKey(int, void *userBuf)
{
    // Only media is judged by its flags; a segment without a buffer, or with a control buffer,
    // passes.
    if (!userBuf || RcGetFlag(userBuf) != RTC_BUF_MEDIA)
        return true;
    uint32_t flags = RtcRecordOf<RtcMediaRecord>(static_cast<uint8_t *>(userBuf))->flags;
    return (flags & (RTC_FLAG_KEY_FRAME | RTC_FLAG_NAL_START)) == (RTC_FLAG_KEY_FRAME | RTC_FLAG_NAL_START);
}

bool KcpPacketLater(const IKCPSEG *, void *userBuf) { return RtcPacketLater(userBuf); }

} // namespace

bool RtcPacketLater(void *userBuf)
{
    if (!userBuf || RcGetFlag(userBuf) != RTC_BUF_MEDIA)
        return false;
    RtcMediaRecord *record = RtcRecordOf<RtcMediaRecord>(static_cast<uint8_t *>(userBuf));
    // Capture time must be in milliseconds of this same clock; an age equal to the limit already
    // counts as late.
    int64_t age = tbasic_get_system_time_millis() - record->captureMs;
    int64_t limit = (record->flags & RTC_FLAG_KEY_FRAME) ? RTC_STALE_KEY_MS : RTC_STALE_MS;
    if (age < limit)
        return false;
    tbaisc_printf(48, "isLater[%u]:%lld", record->channelKey, static_cast<long long>(age));
    // The key frame is requested even when the late packet is kept because it is marked not
    // droppable.
    if (record->service)
        static_cast<IRtcKeyFrameRequester *>(record->service)->RequestKeyFrameIfDue(record->channelKey);
    return (record->flags & RTC_FLAG_NOT_DROPPABLE) == 0;
}

void RtcInstallKcpHooks()
{
    static std::once_flag once;
    // Concurrent callers wait for the first one, so each returns with the hooks installed.
    std::call_once(once, [] {
        IKCPHOOKS hooks{KcpAllocate, KcpDeallocate, KcpPacketLater, KcpPacketKey};
        ikcp_set_process_hooks(&hooks);
    });
}
