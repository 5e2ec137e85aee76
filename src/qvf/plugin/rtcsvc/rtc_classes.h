// RTC packets and the buffers that carry them.
//
// Every unit on the RTC links (UDP, TCP, the reliable-UDP layer) is an RTC packet: 32-bit
// big-endian total length (header included), 32-bit big-endian packet type, then the body.
// Packets travel in reference-counted blocks of the common library with RTC_HEADROOM bytes in
// front of the packet; the block's flag names the kind and so the record in the headroom.
// Records hold native pointers (8 bytes on 64-bit); each fits the headroom.
#ifndef QVF_PLUGIN_RTCSVC_RTC_CLASSES_H_
#define QVF_PLUGIN_RTCSVC_RTC_CLASSES_H_

#include <cstddef>
#include <cstdint>

namespace PROT_COMM {
class COrxIpAddr;
}

class CRtcConnection;

enum { RTC_HEADROOM = 64, RTC_PACKET_HEADER = 8 };

// Largest packet accepted on any link (a TCP frame of more resets the link).
enum : uint32_t { RTC_MAX_PACKET = 10u * 1024 * 1024 };

enum RtcBufferKind : uint32_t {
    RTC_BUF_RECEIVED = 256,
    RTC_BUF_MEDIA = 257,
    RTC_BUF_CONTROL = 258,
    RTC_BUF_RAW = 259,
};

enum RtcPacketType : uint32_t {
    RTC_PKT_VIDEO = 4738,
    RTC_PKT_AUDIO = 4739,
    RTC_PKT_STREAM_CTRL_REQ = 55066,
    RTC_PKT_STREAM_CTRL_RSP = 55067,
    RTC_PKT_NAT_REQ = 55071,
    RTC_PKT_NAT_RSP = 55072,
    RTC_PKT_NAT_PROBE = 55073,
    RTC_PKT_NAT_PROBE_RSP = 55074,
    RTC_PKT_NACK = 55075,
    RTC_PKT_STREAM_STAT = 55076,
    RTC_PKT_PING = 55120,
    RTC_PKT_PONG = 55121,
};

enum RtcChannel : uint32_t { RTC_CHANNEL_AUDIO = 1, RTC_CHANNEL_VIDEO = 2 };

// Media packet flags (set by the packetizers).
enum : uint32_t {
    RTC_FLAG_NAL_START = 0x0001,
    RTC_FLAG_VIDEO = 0x0200,
    RTC_FLAG_KEY_FRAME = 0x1000,
    RTC_FLAG_NOT_DROPPABLE = 0x2000,
};

// Kind 257: a media packet to send.
struct RtcMediaRecord {
    uint16_t seq;         // RTP sequence number
    uint16_t sendCount;
    uint32_t rtpTs;
    int64_t captureMs;
    int32_t reserved[2];  // -1
    uint32_t channelKey;  // 0..5
    void *service;        // the sending service's IRtcKeyFrameRequester, or null
    uint32_t flags;
    uint32_t length;      // packet length
    uint32_t dataOffset;  // packet at headroom end + dataOffset
};

// Kind 258: a control packet to send, or a received NAT packet handed to the owner (then
// packet points at the body and ip/port name the source; "KCP"/0 out of the reliable layer).
struct RtcControlRecord {
    const uint8_t *packet;
    uint32_t length;
    uint32_t type;
    uint32_t channel;
    char ip[24];  // zero-terminated; empty = the peer
    uint16_t port;  // 0 = the peer
};

// The record a received media packet carries into an RTC source's queue.
struct RtcQueueRecord {
    const uint8_t *packet;  // buffer + RTC_HEADROOM
    uint32_t size;          // header included
    uint32_t type;
    int32_t session;
    uint32_t rttMs;
    uint32_t tick;
};

static_assert(sizeof(RtcMediaRecord) <= RTC_HEADROOM, "media record fits the headroom");
static_assert(sizeof(RtcControlRecord) <= RTC_HEADROOM, "control record fits the headroom");
static_assert(sizeof(RtcQueueRecord) <= RTC_HEADROOM, "queue record fits the headroom");

inline uint32_t RtcGet32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void RtcPut32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Checks a whole packet of size bytes: its length field is at least the header and at most
// size. Returns the length, or 0 when the packet is malformed.
inline uint32_t RtcCheckPacket(const uint8_t *packet, size_t size)
{
    if (!packet || size < RTC_PACKET_HEADER)
        return 0;
    uint32_t len = RtcGet32(packet);
    if (len < RTC_PACKET_HEADER || len > size || len > RTC_MAX_PACKET)
        return 0;
    return len;
}

inline uint8_t *RtcPacketOf(uint8_t *buffer) { return buffer + RTC_HEADROOM; }
template <class R>
inline R *RtcRecordOf(uint8_t *buffer) { return reinterpret_cast<R *>(buffer); }

// True for the types handled as control packets; any other type is media.
bool RtcIsControlType(uint32_t type);
bool RtcIsNatType(uint32_t type);


// A block of RTC_HEADROOM + size bytes, flag = kind, size field = size; null on failure.
uint8_t *RtcNewBuffer(RtcBufferKind kind, size_t size);
// A media buffer holding header + payload, record filled (flags, channel key, capture time =
// now), or null.
uint8_t *RtcNewMediaBuffer(uint32_t type, const uint8_t *payload, size_t len, uint32_t channelKey,
                           uint32_t flags);
// A control buffer holding header + body, addressed to ip:port (null/0 = the peer), or null.
uint8_t *RtcNewControlBuffer(uint32_t type, const uint8_t *body, size_t len, uint32_t channel,
                             const char *ip, uint16_t port);
void RtcReleaseBuffer(uint8_t *buffer);

// Installs the reliable-UDP layer's process-wide hooks (Rc retain/release of user buffers, the
// key-frame test of media records) once per process.
void RtcInstallKcpHooks();

// What a sending service offers the reliable layer's stale-packet hook: a key-frame request
// for a channel key, at most one a second per key (the service keeps the times). Any thread.
class IRtcKeyFrameRequester {
public:
    virtual ~IRtcKeyFrameRequester() {}
    virtual void RequestKeyFrameIfDue(uint32_t channelKey) = 0;
};

// Ages past which a queued video packet is stale: key-frame packets, others.
enum { RTC_STALE_KEY_MS = 2000, RTC_STALE_MS = 1200 };

// The reliable layer's stale-packet test for a media buffer (false: keep). A stale packet asks
// its service for a key frame; it is dropped unless marked not droppable.
bool RtcPacketLater(void *userBuf);

// What the owner of a connection implements.
class IRtcTransportAdapter {
public:
    virtual ~IRtcTransportAdapter() {}
    // 0 sent, -1 failed, -2 refused.
    virtual int OnRtcOutput(CRtcConnection *conn, const uint8_t *bytes, int len, int xmit) = 0;
    // A whole non-NAT packet at buffer + RTC_HEADROOM of size bytes. The buffer is released
    // after the call: retain it to keep it.
    virtual int OnRtcInput(CRtcConnection *conn, uint8_t *buffer, uint32_t size, uint32_t rttMs) = 0;
    // Bytes sent or -1.
    virtual int OnNatOutput(CRtcConnection *conn, RtcControlRecord *record) = 0;
    // A NAT packet (55071 to 55074); the record points into a buffer released after the call.
    virtual int OnNatInput(CRtcConnection *conn, RtcControlRecord *record) = 0;
    virtual void OnRtcPacketAcked(CRtcConnection *conn, int len) = 0;
    virtual void OnRtcQueueMonitor(CRtcConnection *conn, int value) = 0;
    virtual void OnRtcConnectionError(CRtcConnection *conn) = 0;
    virtual const PROT_COMM::COrxIpAddr &GetNatServer() = 0;
};

#endif
