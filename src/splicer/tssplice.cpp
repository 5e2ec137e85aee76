/*
 * Reassembles PES units from MPEG transport stream packets carried in RTP, taking them in arrival
 * order and bypassing the base class's reorder store. Recive first needs a PAT with its PMT to
 * learn one video and one audio PID, then routes each matching packet to that stream's own buffer.
 * A unit leaves through the handler when the next one starts on the same PID, so Flush is needed
 * for the last. Gaps are noticed by the 4-bit continuity counter, not by RTP sequence numbers.
 */
#include "splicer/tssplice.h"

#include <ace/OS_Memory.h>

#include <cstring>

#include "orx/log/orx_log.h"

namespace {

// The mask strips the flag bits above the 13-bit PID: bytes 0x41 0x00 give 256, with 0x40 being
// the unit start flag.
uint32_t Pid(const unsigned char *ts) { return (static_cast<uint32_t>(ts[1] & 0x1F) << 8) | ts[2]; }

// Offset of the payload in a TS packet (after an adaptation field); 188 when none fits.
uint32_t PayloadOffset(const unsigned char *ts)
{
    const unsigned afc = (ts[3] >> 4) & 3;
    if (afc == 2)
        return CRtp2TSSplice::TS_PACKET;  // adaptation field only
    if (afc == 3) {
        // Four header bytes, the length byte and the field itself: ts[4] = 7 gives offset 12 and
        // leaves 176 payload bytes.
        const uint32_t off = 5u + ts[4];
        return off > CRtp2TSSplice::TS_PACKET ? CRtp2TSSplice::TS_PACKET : off;
    }
    return 4;
}

} // namespace

// A PID of -1 matches no packet, since Pid yields 0 to 8191.
CRtp2TSSplice::CRtp2TSSplice() : m_bPmtFound(0), m_nPmtPid(-1), m_nVideoPid(-1), m_nAudioPid(-1)
{
    m_video.cap = VIDEO_CAP;
    m_audio.cap = AUDIO_CAP;
}

CRtp2TSSplice::~CRtp2TSSplice()
{
    Drop(m_video);
    Drop(m_audio);
}

// The base class declares these two pure virtual; Recive here calls neither.
int CRtp2TSSplice::SpliceFrame(uint32_t, CSpliceFrameInfo &) { return 0; }
int CRtp2TSSplice::ParseRtpPacket(COriRtpInfo &, const unsigned char *, uint32_t) { return -1; }

void CRtp2TSSplice::Drop(CPes &pes)
{
    ACE_OS::free(pes.buf);
    pes.buf = nullptr;
    pes.inPes = false;
    pes.pos = pes.size = 0;
}

void CRtp2TSSplice::ClearSpliceBuff()
{
    m_bPmtFound = 0;
    m_nPmtPid = m_nVideoPid = m_nAudioPid = -1;
    Drop(m_video);
    Drop(m_audio);
}

bool CRtp2TSSplice::ReadPatPmt(const unsigned char *ts, const unsigned char *end)
{
    // An adaptation field pushes the table back by its length byte plus its content; the check
    // below keeps index 16 + shift inside the packet.
    const uint32_t shift = ((ts[3] >> 4) & 3) >= 2 ? 1u + ts[4] : 0;
    if (shift + 17 > TS_PACKET)
        return false;
    const int32_t pmtPid = static_cast<int32_t>(((ts[15 + shift] & 0x1F) << 8) | ts[16 + shift]);
    const unsigned char *pmt = ts + TS_PACKET;
    if (end - pmt < static_cast<long>(TS_PACKET) || pmt[0] != 0x47 || static_cast<int32_t>(Pid(pmt)) != pmtPid) {
        ORX_LOG_WARNING("pmt does not follow pat");
        return false;
    }
    const uint32_t s = ((pmt[3] >> 4) & 3) >= 2 ? 1u + pmt[4] : 0;
    if (s + 17 > TS_PACKET)
        return false;
    const int32_t sectionLen = ((pmt[6 + s] & 0x0F) << 8) | pmt[7 + s];
    const int32_t infoLen = ((pmt[15 + s] & 0x0F) << 8) | pmt[16 + s];
    // The 13 covers the 9 fixed bytes after the section length and the 4 CRC bytes: section length
    // 23 with no program descriptors gives 2 entries.
    const int32_t entries = (sectionLen - infoLen - 13) / 5;
    for (int32_t i = 0; i < entries; ++i) {
        const uint32_t at = 17 + s + static_cast<uint32_t>(infoLen) + 5 * static_cast<uint32_t>(i);
        if (at + 3 > TS_PACKET)
            break;  // entries only as far as the packet reaches
        const unsigned type = pmt[at];
        const int32_t pid = ((pmt[at + 1] & 0x1F) << 8) | pmt[at + 2];
        // When several entries match, the last one wins.
        if (type == 2 || type == 27)
            m_nVideoPid = pid;
        else if (type == 3 || type == 15)
            m_nAudioPid = pid;
    }
    m_nPmtPid = pmtPid;
    m_bPmtFound = 1;
    return true;
}

// Passes ownership of the buffer to the handler. It leaves inPes set, so the caller must start a
// new PES or clear the flag.
void CRtp2TSSplice::HandOn(CPes &pes)
{
    unsigned char *buf = pes.buf;
    // Must be taken before pos is reset, and relies on m_nMediaHead being unchanged since Start.
    const uint32_t length = pes.pos - m_nMediaHead;
    pes.buf = nullptr;
    pes.pos = pes.size = 0;
    if (!buf)
        return;
    if (m_pFrameHandler)
        m_pFrameHandler->OnFrameCallback(0, buf, length, 2);
    else
        ACE_OS::free(buf);
}

// Expects pes.buf to be null already, because the pointer is overwritten without a free. On
// failure inPes is left as it was.
bool CRtp2TSSplice::Start(CPes &pes, const unsigned char *data, uint32_t length, int32_t cc)
{
    const uint32_t start = &pes == &m_video ? VIDEO_START : AUDIO_START;
    pes.size = start > m_nMediaHead + length ? start : m_nMediaHead + length;
    pes.buf = static_cast<unsigned char *>(ACE_OS::malloc(pes.size));
    if (!pes.buf) {
        pes.size = 0;
        return false;
    }
    std::memset(pes.buf, 0, m_nMediaHead);
    std::memcpy(pes.buf + m_nMediaHead, data, length);
    pes.pos = m_nMediaHead + length;
    pes.inPes = true;
    pes.cc = cc;
    return true;
}

void CRtp2TSSplice::AppendTo(CPes &pes, const unsigned char *data, uint32_t length)
{
    if (pes.pos + length > pes.cap)
        return;  // past the cap the PES is handed on cut
    if (pes.pos + length > pes.size) {
        uint32_t grown = pes.size * 2;
        while (grown < pes.pos + length)
            grown *= 2;
        // The clamp still leaves room, since pos + length was checked against the cap above. For
        // example, size 1000, pos 900 and length 184 grow to 2000, or to the cap if that is lower.
        if (grown > pes.cap)
            grown = pes.cap;
        auto *bigger = static_cast<unsigned char *>(ACE_OS::realloc(pes.buf, grown));
        // A failed realloc leaves the old block valid and still owned by pes; only this piece is
        // missing.
        if (!bigger)
            return;
        pes.buf = bigger;
        pes.size = grown;
    }
    std::memcpy(pes.buf + pes.pos, data, length);
    pes.pos += length;
}

void CRtp2TSSplice::OnPayload(CPes &pes, const unsigned char *ts)
{
    const uint32_t off = PayloadOffset(ts);
    const unsigned char *data = ts + off;
    const uint32_t length = TS_PACKET - off;
    const int32_t cc = ts[3] & 0x0F;
    const bool unitStart = (ts[1] & 0x40) != 0;
    if (pes.inPes) {
        // The counter wraps, so 0 is the expected successor of 15.
        if (cc != ((pes.cc + 1) & 0x0F)) {
            Drop(pes);  // the partial PES is lost; wait for the next unit start
            return;
        }
        pes.cc = cc;
        if (unitStart) {
            HandOn(pes);
            // HandOn has emptied the buffer but not the flag, so a failed Start needs Drop to
            // return to waiting.
            if (!Start(pes, data, length, cc))
                Drop(pes);
            return;
        }
        if (length < TS_PACKET)
            AppendTo(pes, data, length);
        return;
    }
    if (unitStart && length < TS_PACKET)
        Start(pes, data, length, cc);
}

int CRtp2TSSplice::Recive(const unsigned char *packet, uint32_t length)
{
    if (!packet || length < kRtpFixedHeaderLength) {
        ORX_LOG_INFO("Rtp PacketLength Error,rtpCalcLength: %d,rtpRealLength: %d", int(kRtpFixedHeaderLength),
                     int(length));
        return -1;
    }
    const int64_t checked = CheckedRtpHeadLength(packet, length);
    if (checked < 0)
        return -1;
    const uint32_t head = static_cast<uint32_t>(checked);
    const unsigned char *end = packet + length;
    for (const unsigned char *ts = packet + head; end - ts >= static_cast<long>(TS_PACKET); ts += TS_PACKET) {
        if (ts[0] != 0x47)
            continue;
        const int32_t pid = static_cast<int32_t>(Pid(ts));
        if (!m_bPmtFound) {
            if (pid != 0)
                continue;
            // Without a usable PAT and PMT pair the rest of this RTP packet is ignored, and a
            // later PAT is tried.
            if (!ReadPatPmt(ts, end))
                return 0;
            // Together with the loop's own step this moves two packets on; ReadPatPmt has checked
            // that the second one is there.
            ts += TS_PACKET;  // on after the PMT
            continue;
        }
        if (pid == m_nVideoPid)
            OnPayload(m_video, ts);
        else if (pid == m_nAudioPid)
            OnPayload(m_audio, ts);
    }
    return 0;
}

int CRtp2TSSplice::Flush()
{
    if (m_video.inPes)
        HandOn(m_video);
    if (m_audio.inPes)
        HandOn(m_audio);
    // Without this, a following packet would reach AppendTo with size 0, where doubling never
    // ends.
    m_video.inPes = m_audio.inPes = false;
    return 0;
}
