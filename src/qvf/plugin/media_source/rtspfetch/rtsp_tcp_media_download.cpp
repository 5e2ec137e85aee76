#include "qvf/plugin/media_source/rtspfetch/rtsp_tcp_media_download.h"

#include <ace/OS_NS_stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "orx/protocol/rtsp/orx_rtsp_handler.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/message/qvf_crypto_msg.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/plugin/media_source/rtspfetch/media_muxer.h"
#include "qvf/plugin/media_source/rtspfetch/rtspfetch_service.h"
#include "qvf/rtsp_session/rtp_payload.h"
#include "qvf/rtsp_session/rtsp_profile.h"
#include "qvf/rtsp_session/rtsp_session_parse.h"

namespace {

using rtspsession::ProfileInt;

void PutHost32(unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); }

} // namespace

CRtspTcpMediaDownload::CRtspTcpMediaDownload(CRtspfetchService *service, COrxRtspHandler *handler)
    : m_nVideoRtcpChannel(NO_CHANNEL), m_nAudioRtcpChannel(NO_CHANNEL), m_nVideoSsrc(0), m_nAudioSsrc(0),
      m_bReportsOn(0), m_nSessionId(0), m_nCryptoSession(0), m_nReceivedBytes(0), m_pHandler(handler),
      m_pService(service)
{
    m_cryptoAddr.SetTaskType(RTSPFETCH_CRYPTO_TASK_TYPE);
    m_cryptoAddr.SetTaskID(1);
}

CRtspTcpMediaDownload::~CRtspTcpMediaDownload() { Release(); }

void CRtspTcpMediaDownload::SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio)
{
    m_videoInfo = video;
    m_audioInfo = audio;
    if (m_audioInfo.m_nFomart != AUDIO_TYPE_AAC && m_audioInfo.m_nFomart != AUDIO_TYPE_AAC_LATM)
        return;
    if (ParseAacParams())
        return;
    // A track whose AU headers cannot be walked is not written: its packets are dropped.
    m_nRefusedAudioPayload = static_cast<int>(m_audioInfo.m_nPayload);
    m_audioInfo = CAudioMediaInfo();
}

bool CRtspTcpMediaDownload::ParseAacParams()
{
    rtspsession::AacFmtp aac;
    std::string why;
    const bool ok = rtspsession::ReadAacFmtp(m_audioInfo.m_strFmtp.c_str(), aac, why);
    if (!ok) {
        // Each SETUP hands the description over again: the refusal is logged once.
        if (m_nRefusedAudioPayload < 0)
            ORX_LOG_ERROR("[%p] SessionID[%u] AAC track refused, fmtp %s", static_cast<void *>(this), m_nSessionId,
                          why.c_str());
        return false;
    }
    m_nRefusedAudioPayload = -1;
    if (aac.hbr)
        m_audioInfo.m_nFomart = AUDIO_TYPE_AAC;
    m_nSizeLength = aac.sizeLength;
    m_nIndexLength = aac.indexLength;
    m_nIndexDeltaLength = aac.indexDeltaLength;
    m_strAacConfig = aac.config;
    m_bAacCpresent = aac.cpresent;
    return true;
}

int CRtspTcpMediaDownload::Init()
{
    Release();
    const int maxCount = ProfileInt("TS_SPLICE_MAX_COUNT", 2);
    const int ignoreDup = ProfileInt("QVF_IGNORE_DUP_TS", 1);
    m_pSplice = CSpliceFactory::CreateSplice(m_videoInfo.m_nFomart);
    if (!m_pSplice) {
        ORX_LOG_ERROR("Create Splice Ptr Fail.video m_nFomart:%d", m_videoInfo.m_nFomart);
        return -1;
    }
    m_pSplice->SetFrameHandler(this);
    m_pSplice->SetPlayPriority(0);
    m_pSplice->SetMaxSpliceCacheCount(maxCount);
    m_pSplice->SetIgnoreDupTs(ignoreDup != 0);
    m_nPlayPriority = ProfileInt("TS_SPLICE_PRIORITY", 0);
    m_pSplice->SetMediaHead(m_nCryptoSession ? CRYPTO_HEAD : 0);
    m_bKeyFrameSeen = 0;
    m_nLastPsAudioTs = m_nRescaledAudioTs = 0;
    if (m_videoInfo.m_nFomart == VIDEO_TYPE_PS || m_videoInfo.m_nFomart == VIDEO_TYPE_TS) {
        m_pPsUnpack.reset(new CPs2EsPackage);
        m_pPsUnpack->SetFrameHandler(this);
    }
    m_pMuxer.reset(new (std::nothrow) CMediaMuxer);
    if (!m_pMuxer) {
        ORX_LOG_ERROR("New Media Muxer Fail.");
        return -1;
    }
    if (m_nSegmentSize)
        m_pMuxer->SetMaxFileSize(m_nSegmentSize);
    if (m_freeSpace)
        m_pMuxer->SetFreeSpaceReader(m_freeSpace);
    if (m_pMuxer->Init(m_nSessionId, this, m_strPath) != 0) {
        m_pMuxer.reset();
        return -1;
    }
    if (m_videoInfo.m_nFomart == VIDEO_TYPE_H264_ENCRYPTED)
        m_videoInfo.m_nFomart = VIDEO_TYPE_H264;
    return 0;
}

void CRtspTcpMediaDownload::Release()
{
    ORX_LOG_INFO("[%p] SessionID[%d] CRtspTcpMediaSource::Release rtsp service[%p] CancelTimer", this, m_nSessionId,
                 static_cast<void *>(m_pService));
    if (m_pService && IsValidTimerHandler())
        m_pService->CancelTimer(this);
    m_bReportsOn = 0;
    // The frames still in the splice belong in the file.
    if (m_pSplice && m_pMuxer)
        m_pSplice->Flush();
    if (m_pMuxer) {
        std::unique_ptr<CMediaMuxer> muxer(std::move(m_pMuxer));
        muxer->Close();
    }
    m_pPsUnpack.reset();
    CSpliceFactory::ReleaseSplice(m_pSplice);
}

void CRtspTcpMediaDownload::OnRtpPacket(const char *packet, uint32_t length, bool video)
{
    if (length < 12)
        return;
    m_nReceivedBytes += length;
    const auto *p = reinterpret_cast<const unsigned char *>(packet);
    // The demuxer's header reader: CSRCs, extension and padding all within the length.
    rtspsession::RtpHeader rtp;
    if (!rtspsession::ReadRtpHeader(p, length, rtp))
        return;
    const uint32_t timestamp = rtp.timestamp;
    const uint32_t format = m_videoInfo.m_nFomart;
    const uint32_t pt = p[1] & 0x7F;
    if (static_cast<int>(pt) == m_nRefusedAudioPayload && !(video && pt == m_videoInfo.m_nPayload))
        return;
    if ((format == VIDEO_TYPE_H264 || format == VIDEO_TYPE_MPEG4 || format == VIDEO_TYPE_H265) &&
        !(video && pt == m_videoInfo.m_nPayload)) {
        uint32_t code = 0;
        if (pt == 8 && m_audioInfo.m_nFomart != AUDIO_TYPE_G711A)
            code = AUDIO_TYPE_G711A;
        else if (pt == 0 && m_audioInfo.m_nFomart != AUDIO_TYPE_G711U)
            code = AUDIO_TYPE_G711U;
        if (code) {
            m_audioInfo.m_nFomart = code;
            m_audioInfo.m_nPayload = pt;
            if (m_pMuxer)
                m_pMuxer->UpdateAudioCodec(code);
            if (m_pService)
                m_pService->UpdateAudioType(static_cast<int32_t>(code));
        }
        if (pt == m_audioInfo.m_nPayload) {
            if (rtp.payloadLength > 0)
                AudioPath(p + rtp.headerLength, rtp.payloadLength, timestamp);
            return;
        }
    }
    if (m_pSplice)
        m_pSplice->Recive(p, length);
}

void CRtspTcpMediaDownload::AudioPath(const unsigned char *payload, uint32_t length, uint32_t timestamp)
{
    if (!m_nCryptoSession) {
        if (m_pMuxer)
            m_pMuxer->WriteAudio(payload, length, timestamp);
        return;
    }
    // The crypto module gets its own copy behind a small head that carries the time stamp.
    auto *block = static_cast<unsigned char *>(RcAllocWithContext(nullptr, CRYPTO_HEAD + length));
    if (!block)
        return;
    std::memset(block, 0, CRYPTO_HEAD);
    PutHost32(block + 24, timestamp);
    std::memcpy(block + CRYPTO_HEAD, payload, length);
    if (!SendDecrypt(0, block, reinterpret_cast<void *>(&RcRelease), 0, block + CRYPTO_HEAD, length))
        RcRelease(block);
}

int CRtspTcpMediaDownload::OnFrameCallback(uint32_t timestamp, unsigned char *data, uint32_t length, uint32_t kind)
{
    if (!m_bKeyFrameSeen) {
        if (kind == 1 || kind == 2) {
            m_bKeyFrameSeen = 1;
            if (m_pSplice)
                m_pSplice->SetPlayPriority(m_nPlayPriority);
        } else if (kind != 4) {
            ORX_LOG_INFO("Video is Waiting for I/IDR.");
            ACE_OS::free(data);
            return 0;
        }
    }
    if (rtspsession::FeedPsFrame(m_pPsUnpack.get(), data, m_nCryptoSession ? CRYPTO_HEAD : 0, length))
        return 0;
    VideoPath(timestamp, data, length, kind);
    return 0;
}

int CRtspTcpMediaDownload::OnEsFrameCallback(uint32_t timeStamp, char *data, uint32_t length, uint32_t mediaType,
                                             uint32_t)
{
    if (mediaType == ES_MEDIA_VIDEO) {
        if (!data || length < 5)
            return 0;
        const uint32_t kind = rtspsession::EsVideoFrameType(reinterpret_cast<const uint8_t *>(data), length);
        // The unpacker keeps its data: the writer gets a copy of its own.
        const uint32_t head = m_nCryptoSession ? CRYPTO_HEAD : 0;
        auto *copy = static_cast<unsigned char *>(ACE_OS::malloc(head + length));
        if (!copy)
            return 0;
        std::memcpy(copy + head, data, length);
        VideoPath(timeStamp, copy, length, kind);
        return 0;
    }
    if (mediaType == ES_MEDIA_AUDIO) {
        if (!data)
            return 0;
        uint32_t ts = timeStamp;
        const uint32_t codec = m_audioInfo.m_nFomart;
        if (codec != AUDIO_TYPE_AAC && codec != AUDIO_TYPE_AAC_LATM && m_videoInfo.m_nClockRate) {
            m_nRescaledAudioTs += (timeStamp - m_nLastPsAudioTs) * m_audioInfo.m_nSampleRate / m_videoInfo.m_nClockRate;
            m_nLastPsAudioTs = timeStamp;
            ts = m_nRescaledAudioTs;
        }
        AudioPath(reinterpret_cast<const unsigned char *>(data), length, ts);
        return 0;
    }
    ORX_LOG_INFO("esFrame callback mediaType[%d] not support", mediaType);
    return 0;
}

void CRtspTcpMediaDownload::VideoPath(uint32_t timestamp, unsigned char *buffer, uint32_t length, uint32_t kind)
{
    if (!m_nCryptoSession) {
        if (m_pMuxer)
            m_pMuxer->WriteVideo(timestamp, buffer, length, kind, false);
        else
            ACE_OS::free(buffer);
        return;
    }
    unsigned char *head = buffer;
    PutHost32(head, length);
    PutHost32(head + 4, 0);
    PutHost32(head + 8, kind);
    PutHost32(head + 16, timestamp);
    PutHost32(head + 20, 0);
    std::memset(head + 24, 0, 12);
    if (!SendDecrypt(5, buffer, reinterpret_cast<void *>(&ACE_OS::free), CRYPTO_HEAD, buffer + CRYPTO_HEAD, length))
        ACE_OS::free(buffer);
}

bool CRtspTcpMediaDownload::SendDecrypt(uint32_t kind, void *owner, void *release, uint32_t headRoom,
                                        const void *data, uint32_t length)
{
    if (!m_pService)
        return false;
    CCmMsgDecryptReq req;
    req.m_nDataKind = kind;
    req.m_pData.m_ptr = const_cast<void *>(data);
    req.m_nDataLen = length;
    req.m_nCryptoSessionID = m_nCryptoSession;
    req.m_pUserData.m_ptr = owner;
    req.m_nHeadRoom = headRoom;
    req.m_pfnRelease.m_ptr = release;
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(req), CCmMsgDecryptReq::kMsgType,
                                         m_pService->GetTaskType(), m_pService->GetTaskID(), m_cryptoAddr);
    if (!msg)
        return false;
    QVF_MSG::EncodeBinary(req, reinterpret_cast<char *>(msg->GetMessageBodyPtr()));
    if (m_pService->SendOrxMessage(msg, true) != 0) {
        ORX_LOG_WARNING("%p send orx message failed, task type:%d, task id:%d, msg type:%d", m_pService,
                        m_cryptoAddr.GetTaskType(), m_cryptoAddr.GetTaskID(), 45439);
        ORX::FreeOrxMsg(msg);
        return false;
    }
    return true;
}

void CRtspTcpMediaDownload::OnMuxerResult(const CMuxerRecord &record, int32_t code, const char *text)
{
    if (m_pService)
        m_pService->OnMuxerResult(record, code, text);
}

void CRtspTcpMediaDownload::BuildReceiverReport(uint8_t channel, uint32_t ssrc, unsigned char out[RECEIVER_REPORT_BYTES])
{
    rtspsession::BuildReceiverReport(channel, ssrc, out);
}

void CRtspTcpMediaDownload::SendReport(uint8_t channel, uint32_t ssrc)
{
    if (!m_pHandler)
        return;
    unsigned char report[RECEIVER_REPORT_BYTES];
    BuildReceiverReport(channel, ssrc, report);
    m_pHandler->SendOrxRtspHandlerMessage(reinterpret_cast<const char *>(report), RECEIVER_REPORT_BYTES);
}

int CRtspTcpMediaDownload::OnTimeOut()
{
    if (!m_bReportsOn)
        return 0;
    if (m_nVideoRtcpChannel != NO_CHANNEL)
        SendReport(m_nVideoRtcpChannel, m_nVideoSsrc);
    if (m_nAudioRtcpChannel != NO_CHANNEL)
        SendReport(m_nAudioRtcpChannel, m_nAudioSsrc);
    return 0;
}
