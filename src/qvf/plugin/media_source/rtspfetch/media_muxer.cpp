#include "qvf/plugin/media_source/rtspfetch/media_muxer.h"

#include <ace/OS_NS_stdlib.h>
#include <sys/statvfs.h>

#include <ctime>

#include "orx/log/orx_log.h"
#include "orx/orx_appmanager.h"
#include "orx/orx_comm_func.h"
#include "platform/common/rc_alloc.h"
#include "platform/mediautil/media_codes.h"
#include "qvf/plugin/media_source/rtspfetch/mp4_encoder.h"
#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"

namespace {

// Free bytes for the caller on the file system of the nearest existing folder of path.
int64_t StatvfsFree(const std::string &path)
{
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

} // namespace

CMediaMuxer::CMediaMuxer() : m_freeSpace(StatvfsFree) {}

CMediaMuxer::~CMediaMuxer() { Close(); }

const std::string &CMediaMuxer::GetFileName() const
{
    static const std::string kNone;
    return m_pMp4Encoder ? m_pMp4Encoder->GetFileName() : kNone;
}

int CMediaMuxer::Init(uint32_t sessionId, CRtspTcpMediaDownload *media, const std::string &path)
{
    m_nSessionId = sessionId;
    m_pMediaSource = media;
    const CVideoMediaInfo &video = media->GetVideoInfo();
    const CAudioMediaInfo &audio = media->GetAudioInfo();
    m_nVideoCode = video.m_nFomart;
    m_nClock = video.m_nClockRate ? video.m_nClockRate : VIDEO_CLOCK;
    m_nSampleRate = audio.m_nSampleRate ? audio.m_nSampleRate : 8000;
    m_bAudioEnabled = !audio.m_strEncodeName.empty() || !audio.m_strControl.empty();
    m_pMp4Encoder.reset(new CMp4Encoder);
    m_pMp4Encoder->m_nFrameRate = video.m_nFrameRate;
    m_pMp4Encoder->m_nSampleRate = m_nSampleRate;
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
    const uint64_t need = static_cast<uint64_t>(m_nMaxFileSize) / 2 * 3;
    const int64_t free = m_freeSpace ? m_freeSpace(name) : -1;
    if (free < 0 || static_cast<uint64_t>(free) >= kAlwaysEnough || static_cast<uint64_t>(free) >= need)
        return true;
    ORX_LOG_ERROR("There is not enough space left.Disk is :%s,free:%u,need:%u*3/2", name.c_str(),
                  static_cast<uint32_t>(free), m_nMaxFileSize);
    return false;
}

bool CMediaMuxer::CreateFile(const std::string &name)
{
    m_bWriting = false;
    if (!EnoughSpace(name))
        return false;
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    ORX::OrxRecurMkdir(name.substr(0, slash + 1));
    m_bVideoStarted = m_bAudioStarted = false;
    m_nLeadMs = m_nVideoPts = m_nAudioPts = 0;
    CMp4Encoder &mp4 = *m_pMp4Encoder;
    if (!mp4.Open(name.c_str(), m_nVideoCode == VIDEO_TYPE_H265, m_nClock))
        return false;
    const CSpsPpsInfo *sets = nullptr;
    if (m_pMediaSource && m_pMediaSource->GetService())
        sets = &m_pMediaSource->GetService()->GetSpsPps();
    if (sets && sets->m_pSps && sets->m_pPps && sets->m_nSpsLen > 4 && sets->m_nPpsLen > 4) {
        mp4.SetSps(sets->m_pSps + 4, sets->m_nSpsLen - 4);
        mp4.SetPps(sets->m_pPps + 4, sets->m_nPpsLen - 4);
    }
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

void CMediaMuxer::UpdateAudioCodec(uint32_t codec)
{
    if (m_pMp4Encoder)
        m_pMp4Encoder->SetAudioCodec(codec);
}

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

int CMediaMuxer::WriteVideo(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind, bool refCounted)
{
    ReleaseHeld();
    m_pLastFrame = data;
    m_bLastFrameRc = refCounted;
    if (kind == 0) {
        WriteAudio(data, length, timestamp);
        return 0;
    }
    if (!m_bWriting || !data)
        return 0;
    if (!m_bVideoStarted) {
        if (kind == 3)
            return 0;  // a file starts with a key frame
        m_nVideoPts = m_bAudioStarted ? m_nLeadMs * 90 : 0;
        if (m_bAudioStarted)
            m_nLeadMs = 0;
        m_bVideoStarted = true;
    } else {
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
    if (m_nWritten >= m_nMaxFileSize && (kind == 1 || kind == 2)) {
        CutSegment();
        if (!m_bWriting)
            return 0;
        m_nWritten = length;
        m_bVideoStarted = true;
    }
    m_pMp4Encoder->WriteVideo(data, length, kind, m_nVideoPts);
    return 0;
}

void CMediaMuxer::WriteAudio(const unsigned char *data, uint32_t length, uint32_t timestamp)
{
    if (!m_bWriting || !data || !m_bAudioEnabled)
        return;
    if (!m_bAudioStarted) {
        m_nAudioPts = m_bVideoStarted ? m_nSampleRate / 1000 * m_nLeadMs : 0;
        if (m_bVideoStarted)
            m_nLeadMs = 0;
        m_bAudioStarted = true;
    } else {
        uint32_t diff = timestamp - m_nLastAudioTs;
        if (diff > m_nSampleRate * 28800u) {
            ORX_LOG_WARNING("Audio TimeStamp over turn,Current:%u,PreTimeStamp:%u", timestamp, m_nLastAudioTs);
            diff = 1024;
        }
        if (!m_bVideoStarted && m_nSampleRate)
            m_nLeadMs += static_cast<uint32_t>(static_cast<uint64_t>(diff) * 1000 / m_nSampleRate);
        m_nAudioPts += diff;
    }
    m_nLastAudioTs = timestamp;
    m_pMp4Encoder->WriteAudio(data, length, m_nAudioPts);
}

uint32_t CMediaMuxer::Duration() const
{
    const uint32_t v = m_nClock ? m_nVideoPts / m_nClock : 0;
    const uint32_t a = m_nSampleRate ? m_nAudioPts / m_nSampleRate : 0;
    return v > a ? v : a;
}

void CMediaMuxer::CutSegment()
{
    const std::string closed = m_pMp4Encoder->GetFileName();
    m_pMp4Encoder->Close();
    m_bWriting = false;
    Report(Duration(), closed, 0, "Success");
    m_nWritten = 0;
    if (m_strBaseName.empty())
        m_strBaseName = closed.substr(0, closed.find_last_of('.'));
    const std::string next = m_strBaseName + "_" + std::to_string(m_nSegmentNo++) + ".mp4";
    if (!EnoughSpace(next) || !CreateFile(next)) {
        ORX_LOG_INFO("No enough space.");
        Report(0, next, -1, "No enough space.");
    }
}

void CMediaMuxer::Report(uint32_t duration, const std::string &name, int32_t code, const char *text)
{
    if (!m_pMediaSource)
        return;
    CMuxerRecord record;
    record.m_nSessionId = code == 0 ? static_cast<int32_t>(m_nSessionId) : -1;
    record.m_nDuration = duration;
    record.m_strFileName = name;
    m_pMediaSource->OnMuxerResult(record, code, text);
}

void CMediaMuxer::Close()
{
    m_nMaxFileSize = 0;
    m_nWritten = 0;
    ReleaseHeld();
    if (!m_pMp4Encoder)
        return;
    const bool wasWriting = m_bWriting;
    const std::string name = m_pMp4Encoder->GetFileName();
    m_pMp4Encoder->Close();
    m_pMp4Encoder.reset();
    m_bWriting = false;
    if (wasWriting)
        Report(Duration(), name, 0, "Success");
}
