/*
 * Splits a block of program-stream bytes into units and passes their payloads to the handler.
 * parsePsFrame measures each unit, checks it against what remains and gives stream maps to ReadPsm
 * and audio and video packets to ReadPes. Audio goes out at once, while AddVideo gathers video in
 * m_video until DeliverVideo sends it, on a new PTS or at the end of the block. After DropVideo,
 * m_bSkipVideo holds back the rest of a damaged unit. A handler must be set before the first call.
 */
#include "qvf/lib/psunpack/psunpack.h"

#include <cstring>

#include "orx/log/orx_log.h"

namespace {

const uint8_t kPackHeader = 0xBA;
const uint8_t kSystemHeader = 0xBB;
const uint8_t kStreamMap = 0xBC;
const uint8_t kEndCode = 0xB9;

inline bool IsVideo(uint8_t id) { return id >= 0xE0 && id <= 0xEF; }
inline bool IsAudio(uint8_t id) { return id >= 0xC0 && id <= 0xDF; }
inline uint32_t Be16(const uint8_t *p) { return (uint32_t(p[0]) << 8) | p[1]; }

inline bool StartCodeAt(const uint8_t *p, uint32_t pos, uint32_t n)
{
    return pos + 3 <= n && p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 1;
}

// Low 32 bits of the 33-bit time stamp in five bytes.
inline uint32_t ReadTimeStamp(const uint8_t *p)
{
    // The shifts drop the marker bits. 21 00 01 1C 21 gives 28 * 128 + 16 = 3600, which is 40 ms.
    uint64_t v = (uint64_t(p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 |
                 uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
    return static_cast<uint32_t>(v);
}

// Where a PES packet's payload starts, and its PTS; false when the header does not fit.
bool PesPayload(const uint8_t *p, uint32_t n, uint32_t &offset, bool &hasPts, uint32_t &pts)
{
    hasPts = false;
    if (n < 7)
        return false;
    if ((p[6] & 0xC0) == 0x80) { // MPEG-2 header
        if (n < 9)
            return false;
        uint32_t headerLength = p[8];
        // Equality passes: the packet then has a header and no payload, and offset equals n.
        if (9 + headerLength > n)
            return false;
        // The PTS fills bytes 9 to 13, so the flag counts only if the header length covers them.
        // With a length of 5 the payload starts at byte 14.
        if ((p[7] & 0x80) && headerLength >= 5) {
            hasPts = true;
            pts = ReadTimeStamp(p + 9);
        }
        offset = 9 + headerLength;
        return true;
    }
    uint32_t i = 6; // MPEG-1 header: stuffing, STD buffer, time stamps
    for (int k = 0; k < 16 && i < n && p[i] == 0xFF; ++k)
        ++i;
    // The two-byte STD buffer field is optional; its top bits 01 tell it from the time stamps and
    // from 0F.
    if (i < n && (p[i] & 0xC0) == 0x40)
        i += 2;
    if (i >= n)
        return false;
    if ((p[i] & 0xF0) == 0x20 || (p[i] & 0xF0) == 0x30) {
        // A leading 2 means a PTS alone, 3 a PTS and a DTS of five bytes each; only the PTS is
        // read.
        uint32_t size = (p[i] & 0xF0) == 0x20 ? 5 : 10;
        if (i + size > n)
            return false;
        hasPts = true;
        pts = ReadTimeStamp(p + i);
        i += size;
    } else if (p[i] == 0x0F) {
        ++i;
    } else {
        return false;
    }
    offset = i;
    return true;
}

} // namespace

int EsFrameHandler::OnMediaTypeNotify(uint32_t, uint32_t) { return 0; }

CPs2EsPackage::CPs2EsPackage()
    : m_pHandler(nullptr), m_bVideoOpen(false), m_bSkipVideo(false), m_nVideoPts(0), m_nLastVideoPts(0),
      m_nLastAudioPts(0)
{
    std::memset(m_streamType, 0, sizeof m_streamType);
}

int CPs2EsPackage::parsePsFrame(char *block, unsigned length)
{
    if (!block || !m_pHandler)
        return -1;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(block);
    const uint32_t n = length;
    uint32_t pos = 0;
    bool clean = true;
    // A skip lasts no longer than one block, as each block ends its video unit.
    m_bSkipVideo = false;
    while (pos + 4 <= n) {
        // Ids below B9 are start codes inside the video data, such as slices, and cannot begin a
        // unit here.
        if (!StartCodeAt(p, pos, n) || p[pos + 3] < kEndCode) {
            // Not at a unit: resynchronise at the next start code of a system-layer unit.
            uint32_t next = pos + 1;
            while (next + 4 <= n && !(StartCodeAt(p, next, n) && p[next + 3] >= kEndCode))
                ++next;
            ORX_LOG_WARNING("PS: %u bytes skipped before a unit", next - pos);
            clean = false;
            pos = next;
            continue;
        }
        const uint8_t id = p[pos + 3];
        const uint32_t remain = n - pos;
        if (id == kEndCode) {
            pos += 4;
            continue;
        }
        uint32_t unit;
        if (id == kPackHeader) {
            if (remain < 5) {
                // Too short to measure: the smallest size exceeds remain, so the check below drops
                // it as truncated. The 6 further down works the same way.
                unit = 14;
            } else if ((p[pos + 4] & 0xC0) == 0x40) {
                unit = remain >= 14 ? 14 + (p[pos + 13] & 7) : 14;
            } else if ((p[pos + 4] & 0xF0) == 0x20) {
                unit = 12;
            } else {
                ORX_LOG_WARNING("PS: pack header of unknown kind dropped");
                clean = false;
                pos += 4;
                continue;
            }
        } else {
            if (remain < 6) {
                unit = 6;
            } else {
                // A length of 07 EC gives 2028, so the unit is 2034 bytes.
                uint32_t body = Be16(p + pos + 4);
                // A video PES of unbounded length (transport streams) runs to the block's end.
                unit = (body == 0 && IsVideo(id)) ? remain : 6 + body;
            }
        }
        // The rest of the block belongs to this unit, so there is nothing to resynchronise on.
        // Video gathered before a truncated unit of another kind is still delivered after the
        // loop.
        if (unit > remain) {
            ORX_LOG_WARNING("PS: unit 0x%02x of %u bytes truncated at %u, dropped", id, unit, remain);
            if (IsVideo(id))
                DropVideo("a part was truncated");
            clean = false;
            break;
        }
        const uint8_t *u = p + pos;
        bool ok = true;
        if (id == kStreamMap)
            ok = ReadPsm(u, unit);
        else if (IsVideo(id) || IsAudio(id))
            ok = ReadPes(u, unit);
        // Pack and system headers, padding and private streams carry nothing for us.
        clean = clean && ok;
        pos += unit;
    }
    // Does nothing if the video was dropped or none was gathered.
    DeliverVideo();
    return clean ? 0 : -1;
}

bool CPs2EsPackage::ReadPsm(const uint8_t *u, uint32_t n)
{
    // 6-byte start, 2 flag bytes, info length, info, map length, map, CRC.
    if (n < 16) {
        ORX_LOG_WARNING("PS: stream map of %u bytes dropped", n);
        return false;
    }
    uint32_t infoLength = Be16(u + 8);
    if (12 + infoLength > n - 4) {
        ORX_LOG_WARNING("PS: stream map info of %u bytes overruns the map", infoLength);
        return false;
    }
    uint32_t mapStart = 12 + infoLength;
    uint32_t mapLength = Be16(u + 10 + infoLength);
    if (mapStart + mapLength > n - 4) {
        ORX_LOG_WARNING("PS: stream map of %u bytes overruns its packet", mapLength);
        return false;
    }
    uint32_t i = mapStart;
    const uint32_t end = mapStart + mapLength;
    // An entry is type, id and a 16-bit descriptor length, so a map of 8 bytes without descriptors
    // names two streams.
    while (i + 4 <= end) {
        uint8_t type = u[i];
        uint8_t id = u[i + 1];
        uint32_t esInfo = Be16(u + i + 2);
        if (i + 4 + esInfo > end) {
            ORX_LOG_WARNING("PS: stream map entry overruns the map");
            return false;
        }
        // The handler hears of changes only and has to remember the type, since a repeated map is
        // silent. Entries read before a bad one stay in force.
        if (m_streamType[id] != type) {
            m_streamType[id] = type;
            m_pHandler->OnMediaTypeNotify(id, type);
        }
        i += 4 + esInfo;
    }
    return true;
}

bool CPs2EsPackage::ReadPes(const uint8_t *u, uint32_t n)
{
    const uint8_t id = u[3];
    uint32_t offset = 0, pts = 0;
    bool hasPts = false;
    if (!PesPayload(u, n, offset, hasPts, pts)) {
        ORX_LOG_WARNING("PS: PES 0x%02x with a bad header dropped", id);
        if (IsVideo(id))
            DropVideo("a part had a bad header");
        return false;
    }
    const uint8_t *payload = u + offset;
    const uint32_t size = n - offset;
    if (IsVideo(id)) {
        AddVideo(payload, size, hasPts, pts);
        return true;
    }
    // A payload without a PTS goes out under the last audio stamp.
    if (hasPts)
        m_nLastAudioPts = pts;
    if (size)
        m_pHandler->OnEsFrameCallback(m_nLastAudioPts,
                                      reinterpret_cast<char *>(const_cast<uint8_t *>(payload)),
                                      size, ES_MEDIA_AUDIO, 0);
    return true;
}

void CPs2EsPackage::AddVideo(const uint8_t *data, uint32_t n, bool hasPts, uint32_t pts)
{
    // A packet that repeats the open unit's PTS, or has none, continues that unit.
    if (hasPts && pts != m_nVideoPts) {
        DeliverVideo();
        m_bSkipVideo = false;
    }
    if (hasPts)
        m_nLastVideoPts = pts;
    if (n == 0 || m_bSkipVideo)
        return;
    if (!m_bVideoOpen) {
        // Byte 0 is a spare zero in front of the data, which DeliverVideo may use; sizes are
        // therefore taken as size() - 1.
        m_video.assign(1, 0);
        // Data that begins a unit without its own PTS, as at the start of a block, takes the last
        // one seen.
        m_nVideoPts = m_nLastVideoPts;
        m_bVideoOpen = true;
    }
    if (m_video.size() - 1 + n > kMaxVideoUnit) {
        ORX_LOG_WARNING("PS: video unit above %u bytes dropped", kMaxVideoUnit);
        DropVideo("it was too large");
        return;
    }
    m_video.insert(m_video.end(), data, data + n);
}

void CPs2EsPackage::DeliverVideo()
{
    if (!m_bVideoOpen)
        return;
    m_bVideoOpen = false;
    uint8_t *data = m_video.data() + 1;
    uint32_t n = static_cast<uint32_t>(m_video.size() - 1);
    // 00 00 01 67 goes out as 00 00 00 01 67, one byte longer; a four-byte start code fails this
    // test and stays as it is.
    if (n >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
        --data; // byte 0 is the zero that widens the start code
        ++n;
    }
    m_pHandler->OnEsFrameCallback(m_nVideoPts, reinterpret_cast<char *>(data), n, ES_MEDIA_VIDEO,
                                  0);
    // Only after the callback, because data points into this buffer.
    m_video.clear();
}

void CPs2EsPackage::DropVideo(const char *why)
{
    if (m_bVideoOpen)
        ORX_LOG_WARNING("PS: video unit of %u bytes dropped: %s",
                        static_cast<unsigned>(m_video.size() - 1), why);
    m_bVideoOpen = false;
    m_bSkipVideo = true; // the rest of that unit follows without a new PTS
    m_video.clear();
}
