/*
 * Init reads the stream description once, and from then on the video code alone decides which of
 * two writing paths each call takes. Frames enter through WriteVideo or WriteAudio, are given
 * their place in time and go to the MP4 encoder or, for private streams, to WriteRecord.
 * m_bWriting is the gate both paths share: CreateFile sets it last, and a cut, a failure or Close
 * clears it, after which frames are dropped. CutSegment closes, reports and reopens through the
 * same CreateFile, so Init must have run before any frame arrives.
 */
#include "qvf/plugin/media_source/rtspfetch/media_muxer.h"

#include <ace/OS_NS_stdlib.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavutil/error.h>
}

#include "orx/log/orx_log.h"
#include "orx/orx_appmanager.h"
#include "orx/orx_comm_func.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/lib/mp4enc/mp4_encoder.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"

namespace {

// Free bytes for the caller on the file system of the nearest existing folder of path.
int64_t StatvfsFree(const std::string &path)
{
    // Each pass cuts the last component, so the file name itself is never asked about. For
    // "/x/y/f.mp4" it tries "/x/y", then "/x", then "/", which lets folders that are not created
    // yet be measured. Reaching "/" or "." without an answer ends the loop with -1.
    std::string dir = path;
    while (true) {
        const size_t slash = dir.find_last_of('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
        struct statvfs st;
        if (::statvfs(dir.c_str(), &st) == 0)
            return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
        if (dir == "/" || dir == ".")
            return -1;
    }
}

// Used when the caller gives no path: the local time down to the second becomes the name, under
// the work root or the current folder when there is none.
std::string AutomaticName()
{
    const char *root = COrxAppManager::Instance() ? COrxAppManager::Instance()->GetWorkRoot() : nullptr;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d.mp4", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return std::string(root ? root : ".") + "/mp4_download_dvd/" + name;
}

// Shifting byte by byte keeps the file layout the same on any host: 0x01020304 is stored as 04 03
// 02 01.
void PutLe32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

CMediaMuxer::CMediaMuxer() : m_freeSpace(StatvfsFree) {}

// A virtual call in a destructor runs this class's own Close. After an explicit Close the gate is
// already down, so nothing is reported twice.
CMediaMuxer::~CMediaMuxer() { Close(); }

const std::string &CMediaMuxer::GetFileName() const
{
    // A static string, because the method returns a reference that must stay valid when there is
    // no encoder.
    static const std::string kNone;
    if (IsPrivate())
        return m_strFileName;
    return m_pMp4Encoder ? m_pMp4Encoder->GetFileName() : kNone;
}

// The media pointer is kept without ownership and the final report goes through it, so the media
// object must stay valid until Close has run.
int CMediaMuxer::Init(uint32_t sessionId, CRtspTcpMediaDownload *media, const std::string &path)
{
    m_nSessionId = sessionId;
    m_pMediaSource = media;
    const CVideoMediaInfo &video = media->GetVideoInfo();
    const CAudioMediaInfo &audio = media->GetAudioInfo();
    m_nVideoCode = video.m_nFomart;
    m_nClock = video.m_nClockRate ? video.m_nClockRate : VIDEO_CLOCK;
    m_nSampleRate = audio.m_nSampleRate ? audio.m_nSampleRate : 8000;
    // Either an encoding name or a control address in the description is enough to count as having
    // audio.
    m_bAudioEnabled = !audio.m_strEncodeName.empty() || !audio.m_strControl.empty();
    PutLe32(m_header, m_nVideoCode);
    PutLe32(m_header + 4, audio.m_nFomart);
    PutLe32(m_header + 8, m_nClock);
    // The header gets the rate as described, even 0; the fallback of 8000 goes only into
    // m_nSampleRate.
    PutLe32(m_header + 12, audio.m_nSampleRate);
    PutLe32(m_header + 16, audio.m_nChannels);
    const double frameRate = video.m_nFrameRate;
    std::memcpy(m_header + 24, &frameRate, sizeof frameRate);  // little-endian hosts only here
    m_pMp4Encoder.reset(new CMp4Encoder);
    m_pMp4Encoder->m_nFrameRate = video.m_nFrameRate;
    m_pMp4Encoder->m_nSampleRate = m_nSampleRate;
    // A channel count of all ones is replaced by mono for the encoder, while the header above
    // keeps the raw value.
    m_pMp4Encoder->m_nChannels = audio.m_nChannels == static_cast<uint32_t>(-1) ? 1 : audio.m_nChannels;
    m_pMp4Encoder->m_bAudioEnabled = m_bAudioEnabled;
    m_pMp4Encoder->SetAacConfig(media->m_strAacConfig);
    // Backslashes of a Windows-style path are folders here too.
    std::string name = path;
    for (char &c : name)
        if (c == '\\')
            c = '/';
    if (name.empty()) {
        ORX_LOG_INFO("Current filename is empty.");
        name = AutomaticName();
    }
    if (!CreateFile(name)) {
        ORX_LOG_ERROR("Create DownLoadFile Fail.Filename:%s", name.c_str());
        return -1;
    }
    return 0;
}

bool CMediaMuxer::EnoughSpace(const std::string &name)
{
    // Room for one and a half segments is asked for: 1 GiB gives 1.5 GiB, or 1610612736 bytes.
    // Widening to 64 bits first keeps a large segment size from overflowing.
    const uint64_t need = static_cast<uint64_t>(m_nMaxFileSize) / 2 * 3;
    const int64_t free = m_freeSpace ? m_freeSpace(name) : -1;
    if (free < 0 || static_cast<uint64_t>(free) >= kAlwaysEnough || static_cast<uint64_t>(free) >= need)
        return true;
    // The cast loses nothing here, since readings of 4 GiB and more have already returned.
    ORX_LOG_ERROR("There is not enough space left.Disk is :%s,free:%u,need:%u*3/2", name.c_str(),
                  static_cast<uint32_t>(free), m_nMaxFileSize);
    return false;
}

bool CMediaMuxer::CreateFile(const std::string &name)
{
    // Cleared first, so that every failing return below leaves the muxer stopped.
    m_bWriting = false;
    if (!EnoughSpace(name))
        return false;
    const size_t slash = name.find_last_of('/');
    // A name without any folder part is refused, so the file names kept later contain a slash.
    if (slash == std::string::npos)
        return false;
    ORX::OrxRecurMkdir(name.substr(0, slash + 1));
    if (IsPrivate())
        return CreatePrivateFiles(name);
    // Every MP4 segment starts its time line at zero. CutSegment must therefore read Duration
    // before it calls here.
    m_bVideoStarted = m_bAudioStarted = false;
    m_nLeadMs = m_nVideoPts = m_nAudioPts = 0;
    CMp4Encoder &mp4 = *m_pMp4Encoder;
    if (!mp4.Open(name.c_str(), m_nVideoCode == VIDEO_TYPE_H265, m_nClock))
        return false;
    const CSpsPpsInfo *sets = nullptr;
    if (m_pMediaSource && m_pMediaSource->GetService())
        sets = &m_pMediaSource->GetService()->GetSpsPps();
    // The first four bytes of each stored set are left out before it goes to the encoder, and the
    // length check keeps the remainder from being empty.
    if (sets && sets->m_pSps && sets->m_pPps && sets->m_nSpsLen > 4 && sets->m_nPpsLen > 4) {
        mp4.SetSps(sets->m_pSps + 4, sets->m_nSpsLen - 4);
        mp4.SetPps(sets->m_pPps + 4, sets->m_nPpsLen - 4);
    }
    // Without an SPS the video stream is still added, with no parameter set, as long as the
    // description names a video control address.
    if (sets && sets->m_pSps && sets->m_nSpsLen > 4)
        mp4.AddVideoStream(sets->m_pSps + 4, sets->m_nSpsLen - 4);
    else if (m_pMediaSource && !m_pMediaSource->GetVideoInfo().m_strControl.empty())
        mp4.AddVideoStream(nullptr, 0);
    if (m_bAudioEnabled && m_pMediaSource) {
        if (!mp4.AddAudioStream(m_nSampleRate, m_pMediaSource->GetAudioInfo().m_nFomart, m_pMediaSource->m_nSizeLength,
                                m_pMediaSource->m_nIndexLength, m_pMediaSource->m_nIndexDeltaLength)) {
            Report(0, name, -1, "Failed to call avcodec_open2().");
            return false;
        }
    }
    if (!mp4.IsVideoAdded() && !mp4.IsAudioAdded())
        return false;
    m_bWriting = true;
    return true;
}

bool CMediaMuxer::CreatePrivateFiles(const std::string &name)
{
    // Only a dot after the last slash counts as an extension: "/a/clip.mp4" gives "/a/clip", while
    // "/a.b/clip" stays whole.
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    const std::string stem = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? name
                                                                                                       : name.substr(0, dot);
    m_strFileName = stem + ".kvav";
    m_strIndexName = stem + ".index";
    m_pDataFile = std::fopen(m_strFileName.c_str(), "wb");
    m_pIndexFile = m_pDataFile ? std::fopen(m_strIndexName.c_str(), "wb") : nullptr;
    if (!m_pDataFile || !m_pIndexFile) {
        // If only the index failed to open, the data file is closed again, so the two handles are
        // either both open or both null.
        if (m_pDataFile)
            std::fclose(m_pDataFile);
        m_pDataFile = nullptr;
        return false;
    }
    std::fwrite(m_header, 1, KVAV_HEADER, m_pDataFile);
    m_nDataOffset = KVAV_HEADER;
    m_bWriting = true;
    return true;
}

// The index entry holds the offset where the record begins, so it is written before the offset
// moves on. The first record lies at 32; with 100 bytes of frame the next one lies at 32 + 100 +
// 12 = 144. Kinds 0 and 4 go into the data file without an index entry.
void CMediaMuxer::WriteRecord(const unsigned char *data, uint32_t length, uint32_t timestamp, uint32_t kind)
{
    unsigned char head[KVAV_RECORD];
    PutLe32(head, length);
    PutLe32(head + 4, timestamp);
    PutLe32(head + 8, kind);
    bool written = std::fwrite(head, 1, KVAV_RECORD, m_pDataFile) == KVAV_RECORD &&
                   std::fwrite(data, 1, length, m_pDataFile) == length;
    if (written && kind >= 1 && kind <= 3) {
        unsigned char index[INDEX_RECORD];
        PutLe32(index, timestamp);
        PutLe32(index + 4, m_nDataOffset);
        written = std::fwrite(index, 1, INDEX_RECORD, m_pIndexFile) == INDEX_RECORD;
    }
    m_nDataOffset += length + KVAV_RECORD;
    if (!written)
        StopWriting(m_strFileName, AVERROR(errno));
}

void CMediaMuxer::PrivateFrame(const unsigned char *data, uint32_t length, uint32_t timestamp, uint32_t kind)
{
    if (!m_bWriting || !data)
        return;
    // The latest stream head is kept so that CutSegment can repeat it at the front of the next
    // file.
    if (kind == 4)
        m_streamHead.assign(reinterpret_cast<const char *>(data), length);
    else if (m_nVideoCode == 4) {
        // For code 4 the incoming time stamp is ignored and a counter takes its place, stepping
        // 90000 / 1000 * 48 = 4320 at the default clock. It runs on across segments.
        timestamp = m_nPrivateTs;
        m_nPrivateTs += m_nClock / 1000 * 48;  // 48 ms a frame
    }
    m_nWritten += length;
    // The check comes before the write, so the frame that reaches the limit goes into the new file
    // and is the first counted there.
    if (m_nWritten >= m_nMaxFileSize) {
        CutSegment();
        if (!m_bWriting)
            return;
        m_nWritten = length;
    }
    if (kind == 0)
        ORX_LOG_INFO("Some Frame Received when downloading private stream hik or hangxing.");
    WriteRecord(data, length, timestamp, kind);
}

uint32_t CMediaMuxer::ClosePrivateFiles()
{
    // Closing flushes the buffered index entries, which must be on file before the index is opened
    // again by name below.
    if (m_pDataFile)
        std::fclose(m_pDataFile);
    if (m_pIndexFile)
        std::fclose(m_pIndexFile);
    m_pDataFile = m_pIndexFile = nullptr;
    uint32_t duration = 0;
    if (FILE *index = std::fopen(m_strIndexName.c_str(), "rb")) {
        unsigned char first[INDEX_RECORD], last[INDEX_RECORD];
        if (std::fread(first, 1, INDEX_RECORD, index) == INDEX_RECORD && std::fseek(index, -INDEX_RECORD, SEEK_END) == 0 &&
            std::fread(last, 1, INDEX_RECORD, index) == INDEX_RECORD && m_nClock) {
            auto le = [](const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
            duration = (le(last) - le(first)) / m_nClock;
        }
        std::fclose(index);
    }
    ORX_LOG_INFO("Current File:%s ,During Time:%u", m_strFileName.c_str(), duration);
    return duration;
}

void CMediaMuxer::UpdateAudioCodec(uint32_t codec)
{
    if (m_pMp4Encoder)
        m_pMp4Encoder->SetAudioCodec(codec);
}

// Clearing the pointer makes a repeated call harmless. The flag stored with the frame picks the
// matching release, as the two kinds of block come from different allocators.
void CMediaMuxer::ReleaseHeld()
{
    if (!m_pLastFrame)
        return;
    if (m_bLastFrameRc)
        RcRelease(m_pLastFrame);
    else
        ACE_OS::free(m_pLastFrame);
    m_pLastFrame = nullptr;
}

int CMediaMuxer::WriteVideo(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind, bool refCounted,
                            void *owner)
{
    // Ownership passes before any early return, so a frame that is dropped below is still released
    // later. The caller must not free it, whatever happens here.
    ReleaseHeld();
    m_pLastFrame = owner ? owner : data;
    m_bLastFrameRc = refCounted;
    if (IsPrivate()) {
        PrivateFrame(data, length, timestamp, kind);
        return 0;
    }
    // Kind 0 is audio that arrived by the video path; the block is still held and released like a
    // video frame.
    if (kind == 0) {
        WriteAudio(data, length, timestamp);
        return 0;
    }
    if (!m_bWriting || !data)
        return 0;
    if (!m_bVideoStarted) {
        if (kind == 3)
            return 0;  // a file starts with a key frame
        // Video that starts after audio is placed behind it by the time collected so far: 500 ms
        // of audio gives 500 * 90 = 45000 ticks. The lead is then used up and cleared.
        m_nVideoPts = m_bAudioStarted ? m_nLeadMs * 90 : 0;
        if (m_bAudioStarted)
            m_nLeadMs = 0;
        m_bVideoStarted = true;
    } else {
        // Unsigned subtraction carries over a normal wrap: from 0xFFFFFF00 to 0x00000100 is 512. A
        // step back of 90 becomes 4294967206, above the limit of eight hours, and is replaced by
        // 3600 ticks, or 40 ms.
        uint32_t diff = timestamp - m_nLastVideoTs;
        if (diff > OVERTURN_TICKS) {
            ORX_LOG_WARNING("Video TimeStamp over turn,Current:%u,PreTimeStamp:%u", timestamp, m_nLastVideoTs);
            diff = 3600;
        }
        if (!m_bAudioStarted)
            m_nLeadMs += diff / 90;
        m_nVideoPts += diff;
    }
    m_nLastVideoTs = timestamp;
    m_nWritten += length;
    // A cut waits for kind 1 or 2, so a file may grow past the limit until such a frame comes and
    // can open the next one.
    if (m_nWritten >= m_nMaxFileSize && (kind == 1 || kind == 2)) {
        CutSegment();
        if (!m_bWriting)
            return 0;
        m_nWritten = length;
        // CreateFile cleared this flag and the time line. Setting it again puts this frame at 0
        // and lets the next add its difference; otherwise the next frame would be treated as a
        // first one, and dropped if it is of kind 3.
        m_bVideoStarted = true;
    }
    m_pMp4Encoder->WriteVideo(data, length, kind, m_nVideoPts);
    if (m_pMp4Encoder->HasFailed())
        StopWriting(m_pMp4Encoder->GetFileName(), m_pMp4Encoder->LastError());
    return 0;
}

void CMediaMuxer::WriteAudio(const unsigned char *data, uint32_t length, uint32_t timestamp)
{
    if (IsPrivate()) {
        PrivateFrame(data, length, timestamp, 0);
        return;
    }
    if (!m_bWriting || !data || !m_bAudioEnabled)
        return;
    if (!m_bAudioStarted) {
        // The mirror of the video case, in samples: at 8000 Hz a lead of 200 ms gives 8 * 200 =
        // 1600.
        m_nAudioPts = m_bVideoStarted ? m_nSampleRate / 1000 * m_nLeadMs : 0;
        if (m_bVideoStarted)
            m_nLeadMs = 0;
        m_bAudioStarted = true;
    } else {
        uint32_t diff = timestamp - m_nLastAudioTs;
        // The same eight-hour limit, in samples; a larger jump counts as 1024 samples.
        if (diff > m_nSampleRate * 28800u) {
            ORX_LOG_WARNING("Audio TimeStamp over turn,Current:%u,PreTimeStamp:%u", timestamp, m_nLastAudioTs);
            diff = 1024;
        }
        // The product is formed in 64 bits because a long gap times 1000 overflows 32. 1024
        // samples at 8000 Hz add 128 ms.
        if (!m_bVideoStarted && m_nSampleRate)
            m_nLeadMs += static_cast<uint32_t>(static_cast<uint64_t>(diff) * 1000 / m_nSampleRate);
        m_nAudioPts += diff;
    }
    m_nLastAudioTs = timestamp;
    m_pMp4Encoder->WriteAudio(data, length, m_nAudioPts);
    if (m_pMp4Encoder->HasFailed())
        StopWriting(m_pMp4Encoder->GetFileName(), m_pMp4Encoder->LastError());
}

// The longer of the two streams in whole seconds, taken from the running time stamps, so it works
// without an encoder.
uint32_t CMediaMuxer::Duration() const
{
    const uint32_t v = m_nClock ? m_nVideoPts / m_nClock : 0;
    const uint32_t a = m_nSampleRate ? m_nAudioPts / m_nSampleRate : 0;
    return v > a ? v : a;
}

void CMediaMuxer::CutSegment()
{
    if (IsPrivate()) {
        // A copy is needed, since CreateFile overwrites m_strFileName with the next name.
        const std::string closed = m_strFileName;
        const uint32_t duration = ClosePrivateFiles();
        m_bWriting = false;
        Report(duration, closed, 0, "Success");
        m_nWritten = 0;
        m_nDataOffset = 0;
        if (m_strBaseName.empty())
            m_strBaseName = closed.substr(0, closed.find_last_of('.'));
        const std::string next = m_strBaseName + "_" + std::to_string(m_nSegmentNo++) + ".kvav";
        if (!CreateFile(next)) {
            Report(0, next, -1, "No enough space.");
            return;
        }
        // Every segment starts with the header and the stream head.
        if (!m_streamHead.empty())
            WriteRecord(reinterpret_cast<const unsigned char *>(m_streamHead.data()),
                        static_cast<uint32_t>(m_streamHead.size()), 0, 4);
        return;
    }
    const std::string closed = m_pMp4Encoder->GetFileName();
    m_pMp4Encoder->Close();
    m_bWriting = false;
    Report(Duration(), closed, 0, "Success");
    m_nWritten = 0;
    // The stem is taken from the first file only, so the names run clip_1, clip_2 and not
    // clip_1_2.
    if (m_strBaseName.empty())
        m_strBaseName = closed.substr(0, closed.find_last_of('.'));
    const std::string next = m_strBaseName + "_" + std::to_string(m_nSegmentNo++) + ".mp4";
    if (!EnoughSpace(next) || !CreateFile(next)) {
        ORX_LOG_INFO("No enough space.");
        Report(0, next, -1, "No enough space.");
    }
}

void CMediaMuxer::StopWriting(const std::string &name, int error)
{
    // Only the first failure of a file gets through. With the gate down, Close later finds nothing
    // to report as a success.
    if (!m_bWriting)
        return;
    m_bWriting = false;
    // A full disk is said as such; any other failure with the system's text.
    std::string text = "No enough space.";
    // A used-up disk quota gets the same text as a full disk.
    if (error != AVERROR(ENOSPC) && error != AVERROR(EDQUOT)) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(error, reason, sizeof reason);
        text = std::string("Failed to write the file: ") + reason;
    }
    ORX_LOG_ERROR("download file %s stopped: %s", name.c_str(), text.c_str());
    uint32_t duration = 0;
    if (IsPrivate()) {
        duration = ClosePrivateFiles();
    } else {
        m_pMp4Encoder->Close();  // the fragments written so far stay playable
        duration = Duration();
    }
    Report(duration, name, -1, text.c_str());
}

void CMediaMuxer::Report(uint32_t duration, const std::string &name, int32_t code, const char *text)
{
    if (!m_pMediaSource)
        return;
    CMuxerRecord record;
    record.m_nSessionId = static_cast<int32_t>(m_nSessionId);
    record.m_nDuration = duration;
    record.m_strFileName = name;
    m_pMediaSource->OnMuxerResult(record, code, text);
}

void CMediaMuxer::Close()
{
    m_nMaxFileSize = 0;
    m_nWritten = 0;
    ReleaseHeld();
    if (IsPrivate()) {
        if (m_bWriting) {
            m_bWriting = false;
            const uint32_t duration = ClosePrivateFiles();
            Report(duration, m_strFileName, 0, "Success");
        }
        m_pMp4Encoder.reset();
        return;
    }
    if (!m_pMp4Encoder)
        return;
    const bool wasWriting = m_bWriting;
    // Copied because the string belongs to the encoder, which is destroyed before the report.
    const std::string name = m_pMp4Encoder->GetFileName();
    m_pMp4Encoder->Close();
    m_pMp4Encoder.reset();
    m_bWriting = false;
    if (wasWriting)
        Report(Duration(), name, 0, "Success");
}
