// The reorder store, completeness rule, loss counting and factory shared by every payload type.
#include "splicer/splice.h"

#include <ace/OS_Memory.h>

#include <cstring>
#include <iterator>
#include <new>

#include "orx/log/orx_log.h"
#include "splicer/cmsplice.h"
#include "splicer/h264splice.h"
#include "splicer/hevcsplice.h"
#include "splicer/jpegsplice.h"
#include "splicer/pssplice.h"
#include "splicer/tssplice.h"

namespace {

// Packets per loss-counting window.
const size_t kLossWindowPackets = 200;
// A sequence or window distance at or above this reads as a jump or a wrap backwards.
const int kSeqJumpLimit = 30000;
// CalculateLost starts the counts afresh on this call.
const int32_t kLossResetCalls = 60;

uint16_t ReadU16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t ReadU32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

// Does nothing by default, so a handler overrides it only if it wants to hear of dropped frames.
void IFrameHandler::SetDropFlag(bool) {}

CSplice::CSplice()
    : m_nMediaHead(0), m_nPlayPriority(0), m_nMaxCacheCount(3), m_bFirstWindow(true),
      m_nLastWindowSeq(0), m_nLostPacket(0), m_nExpectPacket(0), m_bIsMobile(false),
      m_bIgnoreDupTs(true), m_bFirstFrame(true), m_nLastTimestamp(0xFFFFFFFFu), m_nTsOffset(0),
      m_pFrameHandler(nullptr), m_nSsrc(0), m_nCalcCount(0)
{
}

// Frees the payloads still stored. The call names its class because the derived parts are already
// destroyed at this point.
CSplice::~CSplice() { CSplice::ClearSpliceBuff(); }

// Takes one packet through header checks, loss counting, parsing and the store. A packet that is
// too short or refused by the parser returns 0; -1 means a wrong RTP version or a failed insert or
// splice.
int CSplice::Recive(const unsigned char *packet, uint32_t length)
{
    if (!packet || length == 0) {
        ORX_LOG_INFO("Rtp PacketLength Error,rtp head len: %d,rtp pack Length: %d",
                     int(kRtpFixedHeaderLength), int(length));
        return 0;
    }
    const int version = packet[0] >> 6;
    if (version != 2) {
        ORX_LOG_ERROR("illegal rtp version:%d", version);
        return -1;
    }
    // The header fields below are read before any payload check: a packet too short to hold
    // them is dropped here and counts for nothing.
    if (length < kRtpFixedHeaderLength) {
        ORX_LOG_INFO("Rtp PacketLength Error,rtp head len: %d,rtp pack Length: %d",
                     int(kRtpFixedHeaderLength), int(length));
        return 0;
    }
    const scRtp *rtp = reinterpret_cast<const scRtp *>(packet);
    uint32_t ssrc;
    // Copied without byte swapping, which is enough for the equality test below.
    std::memcpy(&ssrc, rtp->m_nSsrc, sizeof ssrc);
    if (m_bIsMobile && ssrc != m_nSsrc) {
        m_nSsrc = ssrc;
        // Runs before the new sequence number is recorded, so the old source's loss window is
        // closed without mixing in numbers of the new one.
        ClearSpliceBuff();
    }
    const uint32_t timestamp = ReadU32(rtp->m_nTimestamp);
    const uint16_t seq = ReadU16(rtp->m_nSeq);
    // Recorded before parsing, so a packet the parser refuses still counts as received and not as
    // lost.
    m_lstSeq.push_back(seq);
    CountRtpPackets(false);

    COriRtpInfo info;
    if (ParseRtpPacket(info, packet, length) != 0)
        return 0;
    return InsertVideoRtp2List(timestamp, seq, info);
}

void CSplice::ClearSpliceBuff()
{
    ClearStore();
    // Closes the partial window first, since this call clears m_bFirstWindow; the flag is set
    // again after it. The loss totals are kept.
    CountRtpPackets(true);
    m_bFirstWindow = true;
    m_bFirstFrame = true;
}

// Takes over info.m_pData: it is either stored with its frame or freed as a duplicate. One insert
// hands on or drops at most one frame, the oldest.
int CSplice::InsertVideoRtp2List(uint32_t timestamp, uint16_t seq, COriRtpInfo &info)
{
    if (timestamp != m_nLastTimestamp) {
        m_nLastTimestamp = timestamp;
        m_nTsOffset = 0;
    }
    // Unless repeats are ignored, each marker moves the key on by 100, so frames sharing a time
    // stamp stay apart: the first frame at 9000 has key 9000, the next one at 9000 has key 9100. A
    // new time stamp resets the offset.
    const uint32_t key = m_bIgnoreDupTs ? timestamp : timestamp + m_nTsOffset;

    // Must come before the insert, because it may rebuild the store with another ordering anchor.
    AnchorStore(key);
    CSpliceFrameInfo &frame = m_lstSpliceFrame.try_emplace(key, seq).first->second;
    if (frame.m_mapPacket.emplace(seq, info).second) {
        frame.m_nTotalLen += info.m_nLen;
        frame.m_nMarkerCount += info.m_bMarker;
        frame.m_nStartCount += info.m_bStart;
        frame.m_nEndCount += info.m_bEnd;
        frame.m_bPictureStart |= info.m_bPictureStart;
    } else {
        FreePayload(info); // duplicate: the stored packet stays
    }
    if (key - m_nTsOffset == m_nLastTimestamp && info.m_bMarker)
        m_nTsOffset += 100;

    if (m_lstSpliceFrame.empty()) {
        ORX_LOG_ERROR("m_lstSpliceFrame.Size() is null,it must be orx_malloc fail somewhere!");
        return -1;
    }
    // Outside mobile mode a frame waits for a follower, whose first packet shows whether the
    // frame's tail is complete.
    if (m_lstSpliceFrame.size() < (m_bIsMobile ? 1u : 2u))
        return 0;

    FrameStore::iterator oldest = m_lstSpliceFrame.begin();
    const bool ready = m_bIsMobile || std::next(oldest)->second.m_bPictureStart;
    if (ready && CheckFrameValid(oldest->first))
        return SpliceOldest();

    // With the initial limit of 3, up to three frames may wait; the fourth forces the oldest out.
    // Priority 0 tries to splice it even with gaps, other priorities drop it.
    if (m_lstSpliceFrame.size() <= static_cast<uint32_t>(m_nMaxCacheCount))
        return 0;
    if (m_nPlayPriority == 0)
        return SpliceOldest();
    ORX_LOG_INFO("Can not splice this Frame from rtp,rtp timestamp:%d", int(oldest->first));
    DropOldest();
    return 0;
}

// Empties the store without waiting for more packets. The last frame has no follower and counts as
// ready. A failed splice makes the result -1, but the loop goes on with the remaining frames.
int CSplice::Flush()
{
    int result = 0;
    while (!m_lstSpliceFrame.empty()) {
        const size_t before = m_lstSpliceFrame.size();
        FrameStore::iterator oldest = m_lstSpliceFrame.begin();
        FrameStore::iterator next = std::next(oldest);
        const bool ready =
            m_bIsMobile || next == m_lstSpliceFrame.end() || next->second.m_bPictureStart;
        if ((ready && CheckFrameValid(oldest->first)) || m_nPlayPriority == 0) {
            if (SpliceOldest() != 0)
                result = -1;
        } else {
            ORX_LOG_INFO("Can not splice this Frame from rtp,rtp timestamp:%d", int(oldest->first));
            DropOldest();
        }
        // A payload type that leaves its frame in place must not hold the loop.
        if (m_lstSpliceFrame.size() >= before) {
            oldest = m_lstSpliceFrame.begin();
            for (auto &packet : oldest->second.m_mapPacket)
                FreePayload(packet.second);
            m_lstSpliceFrame.erase(oldest);
        }
    }
    return result;
}

int CSplice::SpliceOldest()
{
    FrameStore::iterator oldest = m_lstSpliceFrame.begin();
    // Copied first, because SpliceFrame may erase the frame and leave the iterator dangling for
    // the log line below.
    const uint32_t timestamp = oldest->first;
    if (SpliceFrame(timestamp, oldest->second) != 0) {
        ORX_LOG_INFO("Splice Rtp to Frame error,!Error Timestamp is:%u", timestamp);
        return -1;
    }
    return 0;
}

void CSplice::DropOldest()
{
    ClearFrameInfo(m_lstSpliceFrame.begin()->first);
    if (m_pFrameHandler)
        m_pFrameHandler->SetDropFlag(true);
}

// Frees the stored payloads and erases the frame; a key that is not stored is ignored. References
// to the frame are invalid afterwards.
void CSplice::ClearFrameInfo(uint32_t timestamp)
{
    FrameStore::iterator it = m_lstSpliceFrame.find(timestamp);
    if (it == m_lstSpliceFrame.end())
        return;
    for (auto &packet : it->second.m_mapPacket)
        FreePayload(packet.second);
    m_lstSpliceFrame.erase(it);
}

// Keeps keys in the middle half of the 32-bit range as measured from the store's anchor, so the
// order survives a time stamp wrap.
void CSplice::AnchorStore(uint32_t key)
{
    const uint32_t offset = key - m_lstSpliceFrame.key_comp().anchor;
    // One unsigned test for offsets from 0x40000000 up to but not including 0xC0000000. With
    // anchor 0, key 0x50000000 stays; key 0xC0000010 gives 0x80000010 and forces a rebuild.
    if (offset - 0x40000000u < 0x80000000u)
        return;
    // The new anchor lies half the range behind the key, which puts the key at offset 0x80000000.
    FrameStore moved(TimestampLess{key - 0x80000000u});
    // Extracting moves the map nodes themselves, so payload pointers are not duplicated. The swap
    // then brings the new anchor along with the nodes.
    while (!m_lstSpliceFrame.empty())
        moved.insert(m_lstSpliceFrame.extract(m_lstSpliceFrame.begin()));
    m_lstSpliceFrame.swap(moved);
}

void CSplice::ClearStore()
{
    for (auto &frame : m_lstSpliceFrame) {
        for (auto &packet : frame.second.m_mapPacket)
            FreePayload(packet.second);
    }
    m_lstSpliceFrame.clear();
}

// Tells whether a frame is whole: it has a marker, begins with a start packet, finishes with an
// end packet, has no gap in its numbers and, outside mobile mode, joins up with the next frame.
bool CSplice::CheckFrameValid(uint32_t timestamp)
{
    FrameStore::iterator it = m_lstSpliceFrame.find(timestamp);
    if (it == m_lstSpliceFrame.end())
        return false;
    const CSpliceFrameInfo &frame = it->second;
    if (!frame.m_nMarkerCount || !frame.m_nStartCount || !frame.m_nEndCount ||
        frame.m_mapPacket.empty())
        return false;
    const auto &first = *frame.m_mapPacket.begin();
    const auto &last = *frame.m_mapPacket.rbegin();
    if (!first.second.m_bStart || !last.second.m_bEnd)
        return false;
    // The 16-bit cast handles the wrap: first 65534 and last 1 give a span of 4, so four packets
    // must be stored.
    const uint16_t span = static_cast<uint16_t>(last.first - first.first + 1);
    if (span > frame.m_mapPacket.size())
        return false;
    if (frame.m_nStartCount != frame.m_nEndCount)
        return false;
    if (m_bIsMobile)
        return true;
    FrameStore::iterator next = std::next(it);
    if (next == m_lstSpliceFrame.end() || next->second.m_mapPacket.empty())
        return true;
    // A follower that does not continue at last + 1 means packets between the two frames are
    // missing. A follower starting at 0 is accepted whatever the last number was.
    const uint16_t nextFirst = next->second.m_mapPacket.begin()->first;
    return nextFirst == static_cast<uint16_t>(last.first + 1) || nextFirst == 0;
}

// Adds one window of sequence numbers to the loss totals, in arrival order. The first window is
// measured from its own first number, later ones from the end of the previous window, so losses
// between windows count too. With force a partial window is closed early; an empty one returns
// before front and back are read.
void CSplice::CountRtpPackets(bool force)
{
    if (m_lstSeq.size() < kLossWindowPackets && !(force && !m_lstSeq.empty()))
        return;
    const uint16_t front = m_lstSeq.front();
    const uint16_t back = m_lstSeq.back();
    const int32_t size = static_cast<int32_t>(m_lstSeq.size());
    if (m_bFirstWindow) {
        if (m_nLostPacket < kSeqJumpLimit) {
            const int32_t span = static_cast<uint16_t>(back - front + 1);
            m_nExpectPacket += span;
            m_nLostPacket += span - size;
        } else {
            m_nExpectPacket += size;
        }
        m_bFirstWindow = false;
    } else {
        // If the last window ended at 304 and this one ends at 510 with 200 packets, 206 were
        // expected and 6 are lost. An end one behind the last gives 65535, which is over the
        // limit, so the window counts as loss-free.
        const int32_t diff = static_cast<uint16_t>(back - m_nLastWindowSeq);
        if (diff < kSeqJumpLimit) {
            m_nExpectPacket += diff;
            // Duplicates can make this negative, which is why the readers of m_nLostPacket check
            // its sign.
            m_nLostPacket += diff - size;
        } else {
            m_nExpectPacket += size;
        }
    }
    m_nLastWindowSeq = back;
    m_lstSeq.clear();
}

// Returns the loss in percent: 5 lost of 205 expected gives about 2.4. Nothing expected or a
// negative loss yields 0 and does not count towards the reset.
float CSplice::CalculateLost()
{
    if (m_nExpectPacket == 0 || m_nLostPacket < 0) {
        m_nLostPacket = 0;
        return 0.0f;
    }
    // Computed before the reset, so the call that clears the counts still reports them.
    const float ratio = static_cast<float>(m_nLostPacket) / m_nExpectPacket * 100;
    if (++m_nCalcCount >= kLossResetCalls) {
        m_nLostPacket = 0;
        m_nExpectPacket = 0;
        m_nCalcCount = 0;
    }
    return ratio;
}

uint32_t CSplice::GetLostPacketNum() const
{
    return m_nLostPacket > 0 ? static_cast<uint32_t>(m_nLostPacket) : 0;
}

// Reads the extension length field, so with the extension bit set the caller must first make sure
// the packet holds it. The field counts 4-byte words.
int CSplice::GetScrtpLength(const scRtp *rtp)
{
    if (!(rtp->m_nFlags & 0x10))
        return int(kRtpFixedHeaderLength);
    return int(kRtpExtensionHeaderLength) + 4 * ReadU16(rtp->m_nExtLength);
}

// Expects the fixed header to be present, as Recive ensures. The 64-bit result keeps -1 apart from
// every 32-bit length.
int64_t CSplice::CheckedRtpHeadLength(const unsigned char *packet, uint32_t length)
{
    const scRtp *rtp = reinterpret_cast<const scRtp *>(packet);
    if ((rtp->m_nFlags & 0x10) && length < kRtpExtensionHeaderLength) {
        ORX_LOG_INFO("Rtp PacketLength Error,rtpCalcLength: %d,rtpRealLength: %d", int(kRtpExtensionHeaderLength),
                     int(length));
        return -1;
    }
    const uint32_t head = static_cast<uint32_t>(GetScrtpLength(rtp));
    // A packet that ends exactly with its header passes and has an empty payload.
    if (length < head) {
        ORX_LOG_INFO("Rtp PacketLength Error,rtpCalcLength: %d,rtpRealLength: %d", int(head), int(length));
        return -1;
    }
    return head;
}

void CSplice::PrintFrameList()
{
    ORX_LOG_INFO("<FrameList>");
    for (auto &frame : m_lstSpliceFrame)
        PrintSpliceList(frame.first, frame.second);
    ORX_LOG_INFO("</FrameList>");
}

// Values are printed as signed, so time stamps from 0x80000000 up appear negative.
void CSplice::PrintSpliceList(uint32_t timestamp, CSpliceFrameInfo &frame)
{
    for (const auto &packet : frame.m_mapPacket) {
        ORX_LOG_INFO("<Splice TS=%d SEQ=%d S=%d E=%d/>", int(timestamp), int(packet.first),
                     int(packet.second.m_bStart), int(packet.second.m_bEnd));
    }
    ORX_LOG_INFO("</Splice TS=%d>", int(timestamp));
}

// Pairs with the ACE_OS::malloc of the parsers. The cleared pointer makes a second call on the
// same info harmless.
void CSplice::FreePayload(COriRtpInfo &info)
{
    ACE_OS::free(info.m_pData);
    info.m_pData = nullptr;
}

namespace {

// Builds the object in ACE_OS memory, or returns null without it. Such an object must go back
// through ReleaseSplice, not delete.
template <class T, class... Args>
CSplice *MakeSplice(Args... args)
{
    void *memory = ACE_OS::malloc(sizeof(T));
    return memory ? new (memory) T(args...) : nullptr;
}

} // namespace

CSplice *CSpliceFactory::CreateSplice(uint32_t typeCode)
{
    switch (typeCode) {
    case 2: case 3: case 4: case 8: // vendor private stream
        return MakeSplice<CRtp2HKSplice>(typeCode);
    case 5: case 6:                 // program stream
        return MakeSplice<CRtp2PSSplice>();
    case 7: case 9:                 // transport stream
        return MakeSplice<CRtp2TSSplice>();
    case 10:                        // HEVC
        return MakeSplice<CRtp2HevcSplice>();
    case 11:                        // RTP JPEG
        return MakeSplice<CRtp2JpegSplice>();
    case 18:
        return MakeSplice<CRtp2CMSplice>();
    default:
        return MakeSplice<CRtp2H264Splice>();
    }
}

void CSpliceFactory::ReleaseSplice(CSplice *&splice)
{
    if (!splice)
        return;
    // Finds the start of the complete object, which is the address malloc returned even if the
    // CSplice part lies elsewhere in it. This needs the live object, so it comes before the
    // destructor.
    void *memory = dynamic_cast<void *>(splice);
    splice->~CSplice();
    ACE_OS::free(memory);
    splice = nullptr;
}
