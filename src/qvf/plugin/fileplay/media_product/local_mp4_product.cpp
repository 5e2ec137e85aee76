/*
 * Plays an MP4 file and its numbered continuation parts through one demuxer, which has a single
 * part open at a time. The constructor collects the part names, Open adds up their durations, and
 * Read pulls packets that HandOver shifts by the current part's offset and copies for the owner.
 * Open must come before Read, because it stores the clock rates that shift needs. Seek and the end
 * of a part both switch parts through OpenSegment.
 */
#include "qvf/plugin/fileplay/media_product/local_mp4_product.h"

#include <ace/OS_NS_stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "orx/log/orx_log.h"
#include "qvf/lib/common/public_function.h"
#include "qvf/lib/common/tbasic.h"

namespace {

bool FileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const int kConsoleLevel = 48;

}  // namespace

CMp4Product::CMp4Product(const COrxString &fileName) : IProduct(fileName)
{
    const std::string name(fileName.c_str());
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    m_segments.push_back(CSegment{fileName, 0});
    for (unsigned n = 1;; ++n) {
        // The recorder names its parts with ".mp4" in lower case whatever the first file's case.
        std::string part = base + "_part" + std::to_string(n) + ext;
        if (!FileExists(part))
            part = base + "_part" + std::to_string(n) + ".mp4";
        if (!FileExists(part))
            break;
        m_segments.push_back(CSegment{COrxString(part.c_str()), 0});
    }
}

CMp4Product::~CMp4Product() { m_demuxer.Close(); }

void CMp4Product::Open(CProductMediaInfo &info)
{
    m_demuxer.Open(m_strFileName.c_str(), info);
    uint64_t totalMs = 0;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        CSegment &seg = m_segments[i];
        // The first part is open already: its duration is read from it, not from a second open.
        int64_t ms = i == 0 ? m_demuxer.GetDurationMs() : CPublicFunction::GetMp4Duration(seg.strFileName.c_str());
        // A part without a positive duration counts as 0 ms, so Seek can't pick it, though Read
        // still plays through it.
        seg.nDurationMs = ms > 0 ? static_cast<uint32_t>(ms) : 0;
        totalMs += seg.nDurationMs;
    }
    // Divided only after summing, so fractions carry: two parts of 1500 ms give 3 seconds, not 2.
    m_nTotalDuration = static_cast<uint32_t>(totalMs / 1000);
    m_nCurrentSegment = 0;
    m_nSegmentOffsetMs = 0;
    m_nLastPacketMs = 0;
    m_mediaInfo = info;
}

void CMp4Product::OpenSegment(uint32_t index)
{
    m_demuxer.Close();
    m_demuxer.Open(m_segments[index].strFileName.c_str(), m_mediaInfo);
    m_nCurrentSegment = index;
}

int CMp4Product::Read()
{
    int items = 0;
    while (items < ITEMS_PER_READ) {
        CMp4Packet packet;
        m_demuxer.ReadPacket(packet);
        if (packet.bEnd) {
            if (m_nCurrentSegment + 1 >= m_segments.size()) {
                // One past the last part matches no seek target, so a later Seek reopens its part
                // even if that was the last one read.
                m_nCurrentSegment = static_cast<uint32_t>(m_segments.size());
                ORX_LOG_INFO("All File Read Over.");
                tbaisc_printf(kConsoleLevel, "All File Read Over.");
                return 0;
            }
            ORX_LOG_INFO("Segment File Read Over.");
            tbaisc_printf(kConsoleLevel, "Segment File Read Over.");
            // The next part continues from the last packet's time, not from the summed durations;
            // this must be set before its first packet reaches HandOver.
            m_nSegmentOffsetMs = m_nLastPacketMs;
            OpenSegment(m_nCurrentSegment + 1);
            continue;
        }
        HandOver(packet);
        ++items;
    }
    return 1;
}

void CMp4Product::HandOver(const CMp4Packet &packet)
{
    const bool video = packet.nKind != CMp4Packet::KIND_AUDIO;
    const uint32_t rate = video ? m_mediaInfo.m_nVideoClockRate : m_mediaInfo.m_nAudioSampleRate;
    // At rate 90000 an offset of 60000 ms adds 5400000 ticks, so a packet at 3600 becomes 5403600,
    // which is 60040 ms.
    const uint32_t ts = static_cast<uint32_t>(packet.nTimeStamp + TicksOf(m_nSegmentOffsetMs, rate));
    if (rate != 0)
        m_nLastPacketMs = static_cast<uint32_t>(static_cast<uint64_t>(ts) * 1000 / rate);
    const uint32_t headRoom = video ? m_nVideoHeadRoom : m_nAudioHeadRoom;
    char *buffer;
    if (video) {
        buffer = static_cast<char *>(ACE_OS::malloc(static_cast<size_t>(headRoom) + packet.nSize));
    } else {
        buffer = NewAudioBuffer(packet.nSize);
    }
    // The packet is dropped, but Read still counts it and its time has already moved
    // m_nLastPacketMs.
    if (!buffer) {
        ORX_LOG_ERROR("%p no memory for a packet of %u bytes", static_cast<void *>(this), packet.nSize);
        return;
    }
    std::memcpy(buffer + headRoom, packet.pData, packet.nSize);
    IProduct::HandOver(video ? packet.nKind : static_cast<uint32_t>(MEDIA_ITEM_AUDIO), ts, buffer, packet.nSize);
}

void CMp4Product::Seek(uint32_t seconds)
{
    if (seconds >= m_nTotalDuration)
        return;
    uint64_t runningMs = 0;
    uint32_t target = 0;
    uint64_t before = 0;
    for (uint32_t i = 0; i < m_segments.size(); ++i) {
        before = runningMs;
        runningMs += m_segments[i].nDurationMs;
        target = i;
        // With parts of 60000 and 45000 ms, second 75 stops at index 1 with before = 60000, and
        // the demuxer then seeks to 15000000 us inside that part.
        if (runningMs / 1000 > seconds)
            break;
    }
    if (target != m_nCurrentSegment || !m_demuxer.IsOpen()) {
        OpenSegment(target);
        m_nSegmentOffsetMs = static_cast<uint32_t>(before);
    }
    // An offset taken from the last packet can lie past the requested second, such as 60040 ms
    // against second 60; the negative result is clamped to the part's start.
    const int64_t within = static_cast<int64_t>(seconds) * 1000 - m_nSegmentOffsetMs;
    m_demuxer.SeekUs((within > 0 ? within : 0) * 1000);
}

void CMp4Product::Close() { m_demuxer.Close(); }

AVCodecContext *CMp4Product::GetCodecContext() { return m_demuxer.GetVideoCodecContext(); }
