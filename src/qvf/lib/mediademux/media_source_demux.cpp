/*
 * Turns the RTP packets of one session into audio and video frames with a play tick and hands them
 * to the service. InputRtp sends audio straight to AudioPacket and the rest to the splicer, whose
 * frames return through OnFrameCallback; PS and TS frames take a further turn through the unpacker
 * and OnEsFrameCallback. PlayTick dates frames from the stream clock and the lineup, and the cache
 * time is added at delivery. SetMediaInfo must precede Init, which picks the splicer and clock
 * rates from it. CheckStream counts each call as one second.
 */
#include "qvf/lib/mediademux/media_source_demux.h"

#include <ace/OS_NS_stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/rtsp_session/rtp_info.h"
#include "qvf/rtsp_session/rtp_payload.h"
#include "qvf/rtsp_session/rtsp_profile.h"

namespace {

using rtspsession::ProfileInt;

// Codecs whose sessions InputRtp sorts by payload type. With other codecs every valid packet goes
// to the splicer, whatever its kind.
bool PlainCodec(uint32_t code)
{
    return code == VIDEO_TYPE_UNKNOWN || code == VIDEO_TYPE_H264 || code == VIDEO_TYPE_MPEG4 || code == VIDEO_TYPE_H265;
}

// Whole JPEG pictures: framed for the video renderer (frame headroom), not the decoder.
bool JpegPictures(uint32_t code) { return code == VIDEO_TYPE_ASTAR_JPEG || code == VIDEO_TYPE_MJPEG; }

// Strictly more than ms; the unsigned difference holds across the tick wrap.
bool Elapsed(uint32_t now, uint32_t since, uint32_t ms) { return TuTickElapsed(now, since) > ms; }

} // namespace

CMediaSourceDemuxer::CMediaSourceDemuxer() : m_clock(0) {}

CMediaSourceDemuxer::~CMediaSourceDemuxer() { CMediaSourceDemuxer::Release(); }

// Keeps copies of both descriptions and, for AAC, reads the access unit header field widths from
// the fmtp text. DeliverAudio splits payloads just when m_nSizeLength is not zero.
void CMediaSourceDemuxer::SetMediaInfo(const CVideoMediaInfo &video, const CAudioMediaInfo &audio)
{
    m_videoInfo = video;
    m_audioInfo = audio;
    if (m_audioInfo.m_nFomart != AUDIO_TYPE_AAC && m_audioInfo.m_nFomart != AUDIO_TYPE_AAC_LATM)
        return;
    rtspsession::AacFmtp aac;
    std::string why;
    if (!rtspsession::ReadAacFmtp(m_audioInfo.m_strFmtp.c_str(), aac, why))
        ORX_LOG_ERROR("[%p] SessionID[%u] AAC fmtp refused (%s): payloads pass whole", static_cast<void *>(this),
                      m_nSessionId, why.c_str());
    // DeliverAudio's splitting branch tests for AUDIO_TYPE_AAC, so a session announced as LATM but
    // carrying hbr payloads must be renamed here.
    if (aac.hbr)
        m_audioInfo.m_nFomart = AUDIO_TYPE_AAC;
    m_nSizeLength = aac.sizeLength;
    m_nIndexLength = aac.indexLength;
    m_nIndexDeltaLength = aac.indexDeltaLength;
}

// Reads the profile, sets up the clock and builds the splicer, and the unpacker for PS and TS.
// When no splicer can be made it returns -1 with m_bInit still false, so it may be called again.
int CMediaSourceDemuxer::Init()
{
    if (m_bInit) {
        ORX_LOG_INFO("SourceDemuxer has already init");
        return 0;
    }
    const int maxCount = ProfileInt("TS_SPLICE_MAX_COUNT", 2);
    const int extra = ProfileInt("QVF_TS_CACHE_INCRESE_EXTRA", 300);
    const int late = ProfileInt("QVF_TS_CHECK_LATE_TIME", 500);
    const int early = ProfileInt("QVF_TS_CHECK_EARLY_TIME", 500);
    m_nStatisticsPeriod = ProfileInt("QVF_STATISTICS_MEDIAINFO_TIME", DEFAULT_STATISTICS_SECONDS);
    // The member's present value is the default, so a missing key leaves it as it was.
    m_nReconnectSeconds = ProfileInt("TQ_CHECK_RECONNECT_TIME_SEC", m_nReconnectSeconds);
    const int ignoreDup = ProfileInt("QVF_IGNORE_DUP_TS", 1);
    const int forceNoTs = ProfileInt("QVF_FORCE_PLAY_NOT_USE_TIMESTAMP", 0);
    int maxCache = 0;
    if (forceNoTs != 0) {
        m_nCacheTime = ProfileInt("QVF_NOT_USE_TIMESTAMP_CACHE", m_nCacheTime);
        // Without time stamps the ceiling stays one second above the cache.
        maxCache = m_nCacheTime + 1000;
    } else {
        m_nCacheTime = ProfileInt("QVF_TS_CACHE", DEFAULT_CACHE_MS);
        maxCache = ProfileInt("QVF_TS_MAX_CACHE", DEFAULT_MAX_CACHE_MS);
    }
    const int32_t debugSession = tbasic_get_system_property(129);
    // A negative property 129 gives the flags of property 131 to every session; otherwise just the
    // session with that id gets them.
    m_nDebug = debugSession < 0 || static_cast<uint32_t>(debugSession) == m_nSessionId
                   ? static_cast<uint32_t>(tbasic_get_system_property(131))
                   : 0;
    // The m_pDump test keeps a file left open by an earlier Init that failed.
    if ((m_nDebug & DEBUG_DUMP) && !m_pDump) {
        ::mkdir("video", 0755);
        char name[96];
        std::snprintf(name, sizeof name, "video/rtsp_video_%d_0x%p.rtp", static_cast<int>(m_nSessionId),
                      static_cast<void *>(this));
        ORX_LOG_INFO("try open %s", name);
        // When the file cannot be opened m_pDump stays null, and InputRtp then skips the dump.
        m_pDump = std::fopen(name, "wb");
    }
    m_clock.SetSessionID(static_cast<int>(m_nSessionId));
    m_clock.SetMobileMode(m_bMobile && forceNoTs == 0);
    m_clock.SetSample(static_cast<int>(m_audioInfo.m_nSampleRate), static_cast<int>(m_videoInfo.m_nClockRate));
    m_clock.SetCacheTime(m_nCacheTime, maxCache, extra);
    m_clock.SetLateCheckTime(late);
    m_clock.SetEarlyCheckTime(early);
    // From here on the clock can report a changed cache time to OnAdjustStream.
    m_clock.SetNotify(this);
    // Play types 2 and 3 do not run in real time and get a cache of at least a second. The ceiling
    // rises by the same amount, so the room between the two stays: 300 and 1500 ms become 1000 and
    // 2200.
    if (m_pService && (m_pService->GetPlayType() == 2 || m_pService->GetPlayType() == 3)) {
        m_clock.SetRealTime(false);
        if (m_nCacheTime < 1000) {
            maxCache += 1000 - m_nCacheTime;
            m_nCacheTime = 1000;
        }
        // The clock was given the smaller values above and needs the raised ones.
        m_clock.SetCacheTime(m_nCacheTime, maxCache, extra);
    }
    ORX_LOG_INFO("SessionID[%d] media source init, audio payload %u sample %u format %u, video payload %u sample %u "
                 "format %u, init cache %d",
                 static_cast<int>(m_nSessionId), m_audioInfo.m_nPayload, m_audioInfo.m_nSampleRate,
                 m_audioInfo.m_nFomart, m_videoInfo.m_nPayload, m_videoInfo.m_nClockRate, m_videoInfo.m_nFomart,
                 m_nCacheTime);
    int cacheCount = m_bMobile ? 2 : maxCount;
    // An encrypted session takes the encrypted H.264 splicer whatever codec was announced, and
    // runs with the mobile settings.
    if (m_nDecryptSessionId != 0) {
        m_pSplice = CSpliceFactory::CreateSplice(VIDEO_TYPE_H264_ENCRYPTED);
        m_bMobile = true;
        cacheCount = 2;
    } else {
        m_pSplice = CSpliceFactory::CreateSplice(m_videoInfo.m_nFomart);
    }
    if (!m_pSplice) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Create Splice Ptr Fail.video m_nFomart:%d", static_cast<void *>(this),
                      static_cast<int>(m_nSessionId), m_videoInfo.m_nFomart);
        return -1;
    }
    m_pSplice->SetFrameHandler(this);
    // The splicer starts with the priority the member holds now. The profile's value, read a few
    // lines below, reaches it at the first key frame, in OnFrameCallback.
    m_pSplice->SetPlayPriority(m_nPlayPriority);
    m_pSplice->SetMaxSpliceCacheCount(cacheCount);
    m_pSplice->SetIsMobile(m_bMobile);
    m_pSplice->SetIgnoreDupTs(ignoreDup != 0);
    m_nPlayPriority = ProfileInt("TS_SPLICE_PRIORITY", 0);
    // The space the splicer leaves before each frame's data. OnFrameCallback computes the same
    // choice to find the payload, so the two must change together.
    m_pSplice->SetMediaHead(JpegPictures(m_videoInfo.m_nFomart) ? FrameHeadroom<CVideoFrame>()
                                                                          : static_cast<uint32_t>(MEDIA_HEAD));
    // For these formats the splicer's output is still a multiplex; the unpacker separates it and
    // calls OnEsFrameCallback.
    if (m_videoInfo.m_nFomart == VIDEO_TYPE_PS || m_videoInfo.m_nFomart == VIDEO_TYPE_TS) {
        m_pPsUnpack.reset(new CPs2EsPackage);
        m_pPsUnpack->SetFrameHandler(this);
    }
    m_bInit = true;
    return 0;
}

// Closes the dump, drops the unpacker and the splicer, both of which call back into this object,
// and lets Init run again. The destructor comes through here too.
void CMediaSourceDemuxer::Release()
{
    if (m_pDump) {
        std::fclose(m_pDump);
        m_pDump = nullptr;
    }
    m_pPsUnpack.reset();
    CSpliceFactory::ReleaseSplice(m_pSplice);
    m_bInit = false;
    // A released source plays nothing: the rate watch must not fetch a stream that was stopped.
    m_bPlaying = false;
}

bool CMediaSourceDemuxer::NormalSpeed() const { return std::fabs(m_dScale - 1.0) < 0.001; }

// Writes one record: the length as four bytes, low byte first, then the packet with its RTP
// header. A length of 300 is written as 2C 01 00 00. m_pDump must be open.
void CMediaSourceDemuxer::Dump(const char *packet, uint32_t length)
{
    const unsigned char size[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
    std::fwrite(size, 1, 4, m_pDump);
    std::fwrite(packet, 1, length, m_pDump);
}

// Validates one RTP packet, counts it and routes it. The caller keeps the packet. Payload type and
// kind decide together: audio is recognised by its payload type even when it arrives as video.
void CMediaSourceDemuxer::InputRtp(const char *packet, uint32_t length, int kind)
{
    const auto *p = reinterpret_cast<const unsigned char *>(packet);
    const uint32_t now = TuGetTickCount();
    rtspsession::RtpHeader rtp;
    if (!rtspsession::ReadRtpHeader(p, length, rtp)) {
        // Too short, not version 2, or a header, extension or padding that passes the end.
        ORX_LOG_ERROR("[%p] SessionID[%u] NowTick[%u] TS receive rtp, but nMsg[%u] <= nRtpLength[%d], MediaType[%d] "
                      "TimeStamp[%u] Seq[%u] PayLoad[%u]",
                      static_cast<void *>(this), m_nSessionId, now, length, length < 12 ? 12 : static_cast<int>(length),
                      kind, rtp.timestamp, rtp.sequence, rtp.payloadType);
        return;
    }
    ++m_nReceivedPackets;
    // One log period per kind, so that busy video does not silence the audio line.
    uint32_t &logTick = kind == KIND_VIDEO ? m_nVideoRecvLog : m_nAudioRecvLog;
    if ((m_nDebug & DEBUG_PACKET_LOG) || Elapsed(now, logTick, LOG_PERIOD_MS)) {
        ORX_LOG_INFO("[%p] SessionID[%u] NowTick[%u] TS receive %s rtp: MediaType[%d] TimeStamp[%u] Seq[%u] "
                     "PayLoad[%u] Len[%u]",
                     static_cast<void *>(this), m_nSessionId, now, kind == KIND_VIDEO ? "video" : "audio", kind,
                     rtp.timestamp, rtp.sequence, rtp.payloadType, length);
        logTick = now;
    }
    // Counted after the header check, so malformed packets do not help the stream past
    // CheckStream's rate threshold.
    m_nBytesThisSecond += length;
    if (PlainCodec(m_videoInfo.m_nFomart)) {
        const bool videoPt = rtp.payloadType == m_videoInfo.m_nPayload;
        if (kind == KIND_VIDEO && videoPt) {
            if (m_pDump)
                Dump(packet, length);
        } else if (!videoPt || kind != KIND_VIDEO) {
            const uint32_t fmt = m_audioInfo.m_nFomart;
            // Payload types 8 and 0 are fixed by the RTP audio profile as G.711 A-law and mu-law.
            // When the packet contradicts the announced law, the packet wins. The stored format
            // then matches the following packets, so the service is told once per switch.
            if (fmt == AUDIO_TYPE_G711A || fmt == AUDIO_TYPE_G711U) {
                uint32_t code = 0;
                if (rtp.payloadType == 8 && fmt != AUDIO_TYPE_G711A)
                    code = AUDIO_TYPE_G711A;
                else if (rtp.payloadType == 0 && fmt != AUDIO_TYPE_G711U)
                    code = AUDIO_TYPE_G711U;
                if (code) {
                    m_audioInfo.m_nFomart = code;
                    m_audioInfo.m_nPayload = rtp.payloadType;
                    if (m_pService)
                        m_pService->OnAudioTypeNotify(static_cast<int>(code), static_cast<int>(m_nSessionId));
                }
            }
            // Tested after the switch above, which may just have changed m_nPayload.
            if (rtp.payloadType == m_audioInfo.m_nPayload) {
                if (rtp.payloadLength == 0) {
                    ORX_LOG_ERROR("[%p] SessionID[%u] NowTick[%u] TS receive rtp, but nMsg[%u] <= nRtpLength[%d], "
                                  "MediaType[%d] TimeStamp[%u] Seq[%u] PayLoad[%u]",
                                  static_cast<void *>(this), m_nSessionId, now, length,
                                  static_cast<int>(rtp.headerLength), kind, rtp.timestamp, rtp.sequence, rtp.payloadType);
                    return;
                }
                AudioPacket(p, length, rtp.headerLength, rtp.payloadLength, rtp.timestamp);
                return;
            }
            // Neither audio nor video by payload type: dropped. A packet with the video's payload
            // type but another kind goes on to the splicer, though it is not dumped.
            if (!videoPt) {
                ORX_LOG_ERROR("[%p] SessionID[%u] NowTick[%u] TS receive rtp, but invalid payload, MediaType[%d] "
                              "TimeStamp[%u] Seq[%u] PayLoad[%u]",
                              static_cast<void *>(this), m_nSessionId, now, kind, rtp.timestamp, rtp.sequence,
                              rtp.payloadType);
                return;
            }
        }
    }
    if (m_pSplice) {
        m_pSplice->Recive(p, length);
        // Tells CheckStream to apply its higher rate threshold to this second.
        m_bSplicerFed = true;
    }
}

// Confirms or withdraws NetEq for the present audio format, and tells the clock. NetEq stays for
// G.711 at 8000 Hz and Opus at 16000 or 48000 Hz. The decision goes one way: once m_bNetEq is
// false the first test returns, and nothing here sets it again. It is repeated per packet because
// InputRtp may change the format.
void CMediaSourceDemuxer::NetEqDecision()
{
    if (!m_bNetEq)
        return;
    const uint32_t fmt = m_audioInfo.m_nFomart;
    const uint32_t rate = m_audioInfo.m_nSampleRate;
    m_bNetEq = ((fmt == AUDIO_TYPE_G711A || fmt == AUDIO_TYPE_G711U) && rate == 8000) ||
               (fmt == AUDIO_TYPE_OPUS && (rate == 16000 || rate == 48000));
    m_clock.SetUseNetEq(m_bNetEq);
}

void CMediaSourceDemuxer::AudioPacket(const unsigned char *packet, uint32_t length, uint32_t headerLength,
                                      uint32_t payloadLength, uint32_t timestamp)
{
    NetEqDecision();
    // Audio is dropped at any speed but the normal one.
    if (!NormalSpeed())
        return;
    // Encrypted audio goes out as the whole packet, RTP header included, and takes neither the
    // NetEq path nor the clock.
    if (m_nDecryptSessionId != 0) {
        if (m_pService)
            m_pService->ProcessEncryptedData(reinterpret_cast<char *>(const_cast<unsigned char *>(packet)), length,
                                             m_nDecryptSessionId);
        return;
    }
    if (m_bNetEq) {
        // The NetEq packet: the fixed header (CSRCs, extension and padding left out) and the payload.
        DeliverRtpAudio(reinterpret_cast<char *>(const_cast<unsigned char *>(packet)), length, true);
        return;
    }
    DeliverAudio(reinterpret_cast<const char *>(packet + headerLength), payloadLength, timestamp, -1);
}

// Sends audio as an RTP packet, without a play tick. With copy set, the caller keeps packet and a
// reduced copy is sent. Without it, packet must be a reference-counted block that this method
// takes over: it is passed on as it stands, or released when there is no service.
void CMediaSourceDemuxer::DeliverRtpAudio(char *packet, uint32_t length, bool copy)
{
    if (!m_pService) {
        if (!copy)
            RcRelease(packet);
        return;
    }
    char *block = packet;
    uint32_t size = length;
    if (copy) {
        rtspsession::RtpHeader rtp;
        if (!rtspsession::ReadRtpHeader(reinterpret_cast<const uint8_t *>(packet), length, rtp))
            return;
        // A 200 byte packet with one CSRC has a 16 byte header and, without padding, 184 bytes of
        // payload; the copy is 196 bytes.
        size = 12 + rtp.payloadLength;
        block = static_cast<char *>(RcAllocWithContext(nullptr, size));
        if (!block)
            return;
        std::memcpy(block, packet, 12);
        // Keeps the two version bits and clears the padding flag, extension flag and CSRC count.
        // Those parts are not copied, and a reader that still saw the flags would take payload
        // bytes for them.
        block[0] = static_cast<char>(packet[0] & 0xC0);
        std::memcpy(block + 12, packet + rtp.headerLength, rtp.payloadLength);
    }
    if (m_nDebug & DEBUG_FRAME_LOG) {
        const auto *b = reinterpret_cast<const unsigned char *>(block);
        ORX_LOG_INFO("[%p] SessionID[%d] ts SendRtpAudioData CurrentTick[%u] TimeStamp[%u] SeqNo[%u]",
                     static_cast<void *>(this), static_cast<int>(m_nSessionId), TuGetTickCount(),
                     static_cast<uint32_t>(b[4]) << 24 | static_cast<uint32_t>(b[5]) << 16 |
                         static_cast<uint32_t>(b[6]) << 8 | b[7],
                     static_cast<uint32_t>(b[2]) << 8 | b[3]);
    }
    m_pService->SendRtpAudioData(block, size, static_cast<int>(m_nSessionId));
}

// Gives the tick at which a frame is due, before the cache time: callers add m_nCacheTime
// themselves. Also returns the widened time stamp and the two lateness values, which stay 0 when
// the clock is not asked.
uint32_t CMediaSourceDemuxer::PlayTick(bool video, uint32_t timestamp, uint32_t now, uint64_t &ts64, int &absLate,
                                       int &relLate)
{
    ts64 = timestamp;
    absLate = relLate = 0;
    // At other speeds the time stamps are not used. The caller's cache time cancels the one taken
    // off here: with now 5000 and a cache of 300 this returns 4800, which is sent as 5100, 100 ms
    // ahead.
    if (!NormalSpeed())
        return now - static_cast<uint32_t>(m_nCacheTime) + 100;
    uint32_t tick = video ? m_clock.GetVideoPTS(timestamp, now, &ts64, &relLate, &absLate)
                          : m_clock.GetAudioPTS(timestamp, now, &ts64, &relLate, &absLate);
    // Both media on one line: the one whose schedule starts the line earlier waits.
    tick += m_lineup.ShiftMs(video, m_clock, static_cast<int>(m_videoInfo.m_nClockRate),
                             static_cast<int>(m_audioInfo.m_nSampleRate));
    const int basis = m_lineup.GetBasis();
    const int32_t skew = m_lineup.GetLastSkewMs();
    // Logs when the basis changes or the skew has moved more than 20 ms from the logged one, so
    // small jitter does not fill the log.
    if (basis != m_nLoggedBasis || skew - m_nLoggedSkew > 20 || m_nLoggedSkew - skew > 20) {
        ORX_LOG_INFO("[%p] SessionID[%d] media lineup by %s: video starts %d ms after audio%s",
                     static_cast<void *>(this), static_cast<int>(m_nSessionId),
                     basis == CMediaLineup::BASIS_RTP_INFO       ? "RTP-Info"
                     : basis == CMediaLineup::BASIS_SENDER_REPORT ? "sender reports"
                                                                  : "nothing",
                     static_cast<int>(skew),
                     skew > CMediaLineup::MAX_SHIFT_MS || skew < -CMediaLineup::MAX_SHIFT_MS ? " (too far: not applied)"
                                                                                             : "");
        m_nLoggedBasis = basis;
        m_nLoggedSkew = skew;
    }
    // Caps the wait: with now 1000 and a maximum cache of 1500, a tick of 4000 becomes 2500. The
    // signed difference makes this hold across the tick wrap.
    const uint32_t limit = now + static_cast<uint32_t>(m_clock.GetMaxCacheTime());
    return TuTickDiff(tick, limit) > 0 ? limit : tick;
}

// Copies one audio frame into a new reference-counted block and hands that block to the service.
// data stays the caller's, and pts comes without the cache time, which is added here.
void CMediaSourceDemuxer::SendAudioBlock(const char *data, uint32_t length, uint64_t ts64, uint32_t pts)
{
    const size_t head = FrameHeadroom<CAudioFrame>();
    // Rounded up to a multiple of 64: 160 bytes reserve 192, while the service is still told 160.
    // The headroom in front leaves space for a CAudioFrame.
    const size_t rounded = (static_cast<size_t>(length) + 63) / 64 * 64;
    char *block = static_cast<char *>(RcAllocWithContext(nullptr, head + rounded));
    if (!block) {
        ORX_LOG_INFO("[%p] SessionID[%d] TS==>Malloc Audio Buff Fail! TimeStamp[%llu]", static_cast<void *>(this),
                     static_cast<int>(m_nSessionId), static_cast<unsigned long long>(ts64));
        return;
    }
    std::memcpy(block + head, data, length);
    if (!m_pService) {
        RcRelease(block);
        return;
    }
    m_pService->SendAudioData(block, length, ts64, pts + static_cast<uint32_t>(m_nCacheTime),
                              static_cast<int>(m_nSessionId), -1);
}

// Dates one audio payload, splits AAC into its access units and sends the result. The payload is
// copied on the way, so the caller can free it on return.
void CMediaSourceDemuxer::DeliverAudio(const char *payload, uint32_t length, uint32_t timestamp, int)
{
    const uint32_t now = TuGetTickCount();
    // The window opens at the first frame. A flag marks it because 0 is a valid tick.
    if (!m_bAudioWindowOpen) {
        m_bAudioWindowOpen = true;
        m_nAudioWindow = now;
    }
    ++m_nAudioCount;
    if (TuTickElapsed(now, m_nAudioWindow) >= 1000) {
        // Scaled by the real length of the window: 52 frames in 1040 ms give 50.
        m_nAudioRate = m_nAudioCount * 1000 / TuTickElapsed(now, m_nAudioWindow);
        m_nAudioWindow = now;
        m_nAudioCount = 0;
    }
    uint32_t tick = 0;
    uint64_t ts64 = timestamp;
    // With no sample rate the clock cannot be used; tick stays 0 and the service receives the
    // cache time alone as play time.
    if (m_audioInfo.m_nSampleRate != 0) {
        int absLate = 0, relLate = 0;
        tick = PlayTick(false, timestamp, now, ts64, absLate, relLate);
        // Late means more than 200 ms past the due tick with the cache included. It shortens the
        // log period to 300 ms; the frame is sent all the same.
        const bool late = TuTickDiff(now, tick + static_cast<uint32_t>(m_nCacheTime) + 200) > 0;
        if ((m_nDebug & DEBUG_FRAME_LOG) || Elapsed(now, m_nAudioSendLog, LOG_PERIOD_MS) ||
            (late && Elapsed(now, m_nAudioSendLog, 300))) {
            ORX_LOG_INFO("[%p] SessionID[%d], TSAudio==>SendAudioData NowTick[%u] m_nAudioPts[%u+%d] "
                         "unTimeStamp[%llu] A AbsoluteLate[%d] RealtiveLate[%d] nSize[%d] FPS[%u]",
                         static_cast<void *>(this), static_cast<int>(m_nSessionId), now, tick, m_nCacheTime,
                         static_cast<unsigned long long>(ts64), absLate, relLate, static_cast<int>(length),
                         m_nAudioRate);
            m_nAudioSendLog = now;
        }
    }
    // One RTP payload may carry several access units behind a common header section, whose field
    // widths came from SetMediaInfo. If the section cannot be read, the whole payload is dropped.
    if (m_audioInfo.m_nFomart == AUDIO_TYPE_AAC && length > 4 && m_nSizeLength != 0) {
        std::vector<rtspsession::AuSpan> aus;
        switch (rtspsession::SplitAacAus(reinterpret_cast<const uint8_t *>(payload), length, m_nSizeLength,
                                        m_nIndexLength, m_nIndexDeltaLength, aus)) {
        case rtspsession::AU_SECTION_TOO_LONG:
            ORX_LOG_ERROR("[%p] SessionID[%d] AU-header section longer than the payload %u, m_nSizeLength %u, "
                          "m_nIndexLength %u, Error",
                          static_cast<void *>(this), static_cast<int>(m_nSessionId), length, m_nSizeLength,
                          m_nIndexLength);
            return;
        case rtspsession::AU_NO_HEADERS:
            ORX_LOG_ERROR("[%p] SessionID[%d] fNumAUHeaders <= 0, m_nSizeLength %u, m_nIndexLength %u, "
                          "m_nIndexLength %u, Error",
                          static_cast<void *>(this), static_cast<int>(m_nSessionId), m_nSizeLength, m_nIndexLength,
                          m_nIndexDeltaLength);
            return;
        case rtspsession::AU_OK:
            break;
        }
        // All units of one payload go out with the same time stamp and tick.
        for (const rtspsession::AuSpan &au : aus)
            SendAudioBlock(payload + au.offset, au.size, ts64, tick);
        return;
    }
    SendAudioBlock(payload, length, ts64, tick);
}

// Dates one video frame and passes its block to the service. The block must come from
// ACE_OS::malloc with the headroom in front, and length leaves that headroom out. m_pService is
// used without a test, so callers check it first, as both callbacks do.
void CMediaSourceDemuxer::DeliverVideo(uint32_t timestamp, unsigned char *block, uint32_t length, uint32_t type)
{
    const uint32_t now = TuGetTickCount();
    if (!m_bVideoWindowOpen) {
        m_bVideoWindowOpen = true;
        m_nVideoWindow = now;
    }
    // Counted before the drop below, so the logged rate includes frames that are not sent.
    ++m_nVideoCount;
    if (TuTickElapsed(now, m_nVideoWindow) >= 1000) {
        m_nVideoRate = m_nVideoCount * 1000 / TuTickElapsed(now, m_nVideoWindow);
        m_nVideoWindow = now;
        m_nVideoCount = 0;
    }
    // At eight times the speed just frame types 1 and 2 are sent, the ones OnFrameCallback accepts
    // as a starting point.
    if (std::fabs(m_dScale - 8.0) <= 0.001 && type != 1 && type != 2) {
        if (m_nDebug & DEBUG_DROP_LOG)
            ORX_LOG_INFO("[%p] SessionID[%d] ts Drop Video Frame, Scale[%f] FrameType[%d] TimeStamp[%u].",
                         static_cast<void *>(this), static_cast<int>(m_nSessionId), m_dScale, static_cast<int>(type),
                         timestamp);
        ACE_OS::free(block);
        return;
    }
    const uint32_t code = m_videoInfo.m_nFomart;
    uint32_t tick = 0;
    uint64_t ts64 = timestamp;
    // These formats, and a video clock rate of 0, skip the clock: tick stays 0, and the raw time
    // stamp is passed on.
    if (code != VIDEO_TYPE_HIK_PRIVATE && code != VIDEO_TYPE_ASTAR_PRIVATE && code != VIDEO_TYPE_SVAC &&
        m_videoInfo.m_nClockRate != 0) {
        int absLate = 0, relLate = 0;
        tick = PlayTick(true, timestamp, now, ts64, absLate, relLate);
        const bool late = TuTickDiff(now, tick + static_cast<uint32_t>(m_nCacheTime) + 200) > 0;
        if ((m_nDebug & DEBUG_FRAME_LOG) || Elapsed(now, m_nVideoSendLog, LOG_PERIOD_MS) ||
            (late && Elapsed(now, m_nVideoSendLog, 300))) {
            ORX_LOG_INFO("[%p] SessionID[%d], TSVideo==>SendVideoData NowTick[%u] m_nVideoPts[%u+%d] FrameType[%u] "
                         "TimeStamp[%u] V AbsoluteLate[%d] RealtiveLate[%d] TimeStamp64[%llu] nSize[%d] FPS[%u]",
                         static_cast<void *>(this), static_cast<int>(m_nSessionId), now, tick, m_nCacheTime, type,
                         timestamp, absLate, relLate, static_cast<unsigned long long>(ts64), static_cast<int>(length),
                         m_nVideoRate);
            m_nVideoSendLog = now;
        }
    }
    m_pService->SendVideoData(ts64, reinterpret_cast<char *>(block), length, type,
                              tick + static_cast<uint32_t>(m_nCacheTime), static_cast<int>(m_nSessionId));
}

// Receives a whole frame from the splicer together with its block. Every way out must deal with
// that block: it is freed, fed to the unpacker, or handed to DeliverVideo.
int CMediaSourceDemuxer::OnFrameCallback(uint32_t timestamp, unsigned char *block, uint32_t length, uint32_t type)
{
    if (!m_pService) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Stream Product is NULL.", static_cast<void *>(this),
                      static_cast<int>(m_nSessionId));
        ACE_OS::free(block);
        return -1;
    }
    // Until a frame of type 1 or 2 has come, a decoder has nothing to start from. Type 3 is
    // dropped silently and type 4 passes without ending the wait. Other types are dropped with a
    // log line, and that includes type 0, the audio.
    if (!m_bKeyFrameSeen) {
        if (type == 1 || type == 2) {
            // Gives the splicer the configured priority, which ResetResource sets to 0 while a new
            // key frame is awaited.
            if (m_pSplice)
                m_pSplice->SetPlayPriority(m_nPlayPriority);
            m_bKeyFrameSeen = true;
        } else if (type == 3) {
            ACE_OS::free(block);
            return 0;
        } else if (type != 4) {
            ORX_LOG_INFO("[%p] SessionID[%d] Video is Waiting for I/IDR.", static_cast<void *>(this),
                         static_cast<int>(m_nSessionId));
            ACE_OS::free(block);
            return 0;
        }
    }
    // A key frame depends on no earlier frame, so it ends the drop and is itself let through
    // below.
    if (type == 1 || type == 2)
        m_bDropUntilKey = false;
    if (m_bMobile && m_bDropUntilKey) {
        ORX_LOG_INFO("[%p] SessionID[%d] TSVideo Drop Video Frame because some P frames before me are not complete, "
                     "TimeStamp[%llu]",
                     static_cast<void *>(this), static_cast<int>(m_nSessionId), static_cast<unsigned long long>(timestamp));
        ACE_OS::free(block);
        return 0;
    }
    // Must equal the headroom Init gave the splicer, or the payload would be read from the wrong
    // offset.
    const uint32_t head = JpegPictures(m_videoInfo.m_nFomart) ? FrameHeadroom<CVideoFrame>()
                                                                        : static_cast<uint32_t>(MEDIA_HEAD);
    // Type 0 is audio that came through the splicer. DeliverAudio copies it, so the block is freed
    // here at any speed.
    if (type == 0) {
        if (NormalSpeed())
            DeliverAudio(reinterpret_cast<const char *>(block + head), length, timestamp, -1);
        ACE_OS::free(block);
        return 0;
    }
    // When the unpacker takes the frame, its contents come back through OnEsFrameCallback, and the
    // block is not touched here again.
    if (rtspsession::FeedPsFrame(m_pPsUnpack.get(), block, head, length))
        return 0;
    DeliverVideo(timestamp, block, length, type);
    return 0;
}

// Receives one elementary frame from the unpacker. data remains the unpacker's and is copied for
// both media. Returns -1 without a service, for an unusable video frame, when memory runs out, or
// for another media type.
int CMediaSourceDemuxer::OnEsFrameCallback(uint32_t timeStamp, char *data, uint32_t length, uint32_t mediaType,
                                           uint32_t)
{
    if (!m_pService) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Stream Product is NULL when OnEsFrameCallback.", static_cast<void *>(this),
                      static_cast<int>(m_nSessionId));
        return -1;
    }
    if (mediaType == ES_MEDIA_VIDEO) {
        if (!data || length < 5)
            return -1;
        // The unpacker keeps its data: the frame gets a block of its own behind the head.
        auto *block = static_cast<unsigned char *>(ACE_OS::malloc(length + MEDIA_HEAD));
        if (!block)
            return -1;
        std::memcpy(block + MEDIA_HEAD, data, length);
        // The first unit that is not a delimiter or SEI: a transport stream leads with a delimiter.
        DeliverVideo(timeStamp, block, length,
                     rtspsession::EsVideoFrameType(reinterpret_cast<const uint8_t *>(data), length));
        return 0;
    }
    if (mediaType == ES_MEDIA_AUDIO) {
        if (!data || length == 0)
            return 0;
        uint32_t ts = timeStamp;
        if (m_audioInfo.m_nFomart != AUDIO_TYPE_AAC && m_audioInfo.m_nFomart != AUDIO_TYPE_AAC_LATM &&
            m_videoInfo.m_nClockRate != 0) {
            // Converts the step since the last audio frame from the video clock to the audio
            // sample rate and adds it to a running stamp: 3600 ticks at 90000 Hz become 320 at
            // 8000 Hz. AAC formats keep the unpacker's time stamp.
            m_nPsAudioTs += (timeStamp - m_nPsAudioPrevTs) * m_audioInfo.m_nSampleRate / m_videoInfo.m_nClockRate;
            m_nPsAudioPrevTs = timeStamp;
            ts = m_nPsAudioTs;
        }
        // Tested after the conversion, so the running stamp keeps up while audio is dropped at
        // other speeds.
        if (NormalSpeed())
            DeliverAudio(data, length, ts, -1);
        return 0;
    }
    ORX_LOG_INFO("[%p] SessionID[%d] esFrame callback mediaType[%d] not support", static_cast<void *>(this),
                 static_cast<int>(m_nSessionId), static_cast<int>(mediaType));
    return -1;
}

// Starts timing afresh: the clock forgets its first frame and both frame rate windows close. With
// clear set, the splicer is emptied as well and video waits for a new key frame. The lineup keeps
// its references.
void CMediaSourceDemuxer::ResetResource(bool clear)
{
    ORX_LOG_INFO("[%p] SessionID[%d] ResetResource ResetTS now[%u], clearbuff[%d]", static_cast<void *>(this),
                 static_cast<int>(m_nSessionId), TuGetTickCount(), clear ? 1 : 0);
    m_clock.ResetFirstFrame();
    m_nCacheTime = m_clock.GetCacheTime();
    m_nVideoCount = m_nAudioCount = 0;
    m_nVideoWindow = m_nAudioWindow = 0;
    m_bVideoWindowOpen = m_bAudioWindowOpen = false;
    m_nVideoRate = m_nAudioRate = 0;
    if (clear && m_pSplice) {
        m_pSplice->ClearSpliceBuff();
        // Priority 0 holds until OnFrameCallback sees the next key frame; an encrypted session
        // keeps the priority it has.
        if (m_nDecryptSessionId == 0)
            m_pSplice->SetPlayPriority(0);
        m_bKeyFrameSeen = false;
    }
}

void CMediaSourceDemuxer::SetScale(double speed)
{
    m_dScale = speed;
    m_clock.SetPlaySpeed(speed);
    // Goes back to the clock's initial cache time, replacing any value OnAdjustStream has set.
    // Read after SetPlaySpeed, so a change made there is picked up.
    m_nCacheTime = m_clock.GetInitCacheTime();
}

// The clock's notification, registered in Init. The new cache time is adopted even without a
// service; with one, the three values are passed on so that it can reset the stream.
void CMediaSourceDemuxer::OnAdjustStream(int cacheTime, int second, int third)
{
    m_nCacheTime = cacheTime;
    if (!m_pService)
        return;
    CResetStreamReq req;
    req.m_nServiceSessionID = static_cast<int32_t>(m_nSessionId);
    req.m_nCacheTime = static_cast<uint32_t>(cacheTime);
    req.m_nNewCacheTime = static_cast<uint32_t>(second);
    req.m_nCacheStartPts = static_cast<uint32_t>(third);
    req.m_bFlag1 = m_bMobile;
    req.m_bFlag2 = m_bNetEq;
    m_pService->SendResetStreamReq(req);
}

void CMediaSourceDemuxer::ResetStreamClock(int cacheMs, uint32_t refTimeStamp, uint32_t refTick)
{
    m_clock.ResetStream(cacheMs, refTimeStamp, refTick);
    // Deliveries add m_nCacheTime to the clock's ticks, so the copy must follow the clock after
    // each reset.
    m_nCacheTime = m_clock.GetCacheTime();
}

void CMediaSourceDemuxer::SetRangeStart(bool video, uint32_t rtpTime)
{
    ORX_LOG_INFO("[%p] SessionID[%d] %s starts the range at RTP time %u", static_cast<void *>(this),
                 static_cast<int>(m_nSessionId), video ? "video" : "audio", rtpTime);
    m_lineup.SetRangeStart(video, rtpTime);
}

// Looks for a sender report in an RTCP packet and gives it to the lineup as a wall clock time in
// ms beside an RTP time stamp. Packets without a report are ignored.
void CMediaSourceDemuxer::InputRtcp(const unsigned char *data, uint32_t length, bool video)
{
    rtspsession::SenderReport sr;
    if (rtspsession::FindSenderReport(data, length, sr))
        m_lineup.SetSenderReport(video, rtspsession::NtpToMs(sr.ntp), sr.rtpTime);
}

// Closes one second of counting: works out the rate, asks the service to fetch the stream again
// when it has run dry, and sends statistics at their period. It must be called once a second for
// the figures to hold.
void CMediaSourceDemuxer::CheckStream()
{
    ++m_nSecondsSinceStats;
    // In KB/s, while the total is in MB: 51200 bytes make a rate of 50 and add about 0.05 to the
    // total.
    m_fReceiveRate = static_cast<float>(m_nBytesThisSecond) / 1024.0f;
    m_fTotalReceived += m_fReceiveRate / 1024.0f;
    m_nBytesThisSecond = 0;
    // A second in which nothing reached the splicer, as with audio alone, has to bring just a
    // quarter of the rate.
    const float threshold = m_bSplicerFed ? 1.0f : 0.25f;
    m_bSplicerFed = false;
    if (m_pService && (m_pService->GetPlayType() == 0 || m_pService->GetPlayType() == 1)) {
        // The low seconds must be consecutive: one good second sets the count back to 0.
        m_nLowRateSeconds = m_fReceiveRate < threshold ? m_nLowRateSeconds + 1 : 0;
        if (m_nLowRateSeconds >= m_nReconnectSeconds) {
            // A stream that is not playing is expected to be silent. This return also skips the
            // statistics below.
            if (!m_bPlaying)
                return;
            ORX_LOG_WARNING("[%p] SessionID[%d] stream rate < %f KB/s last %d s", static_cast<void *>(this),
                            static_cast<int>(m_nSessionId), static_cast<double>(threshold), m_nReconnectSeconds);
            m_bReportStarted = false;
            // Starting at -2 gives the new stream two extra seconds: with a limit of 10, the next
            // request needs 12 low seconds in a row. Set before ReGetStream, since members may not
            // be touched after it.
            m_nLowRateSeconds = -2;
            // The service may release and delete this object inside; nothing of it is touched after.
            m_pService->ReGetStream();
            return;
        }
    }
    // A period of 0 or less reports at every call.
    if (static_cast<int32_t>(m_nSecondsSinceStats) >= m_nStatisticsPeriod) {
        CGetMediaInfoRsp rsp;
        rsp.m_nServiceSessionID = static_cast<int32_t>(m_nSessionId);
        // Kilobits per second of the last second alone, not an average over the period: 50 KB/s is
        // reported as 400.
        rsp.m_nBitRate = static_cast<uint32_t>(m_fReceiveRate * 8);
        rsp.m_fTotalFlow = m_fTotalReceived;
        rsp.m_nCacheTime = static_cast<uint32_t>(m_clock.GetCacheTime());
        // Negative lateness means the medium runs early and is reported as 0.
        rsp.m_nAudioLateTime = std::max(0, m_clock.GetAudioTimeInfo().nAbsoluteLate);
        rsp.m_nVideoLateTime = std::max(0, m_clock.GetVideoTimeInfo().nAbsoluteLate);
        if (m_pSplice) {
            rsp.m_fLostPacketRate = m_pSplice->CalculateLost();
            rsp.m_nLostPacketNum = m_pSplice->GetLostPacketNum();
            rsp.m_nASample = m_audioInfo.m_nSampleRate;
            rsp.m_nVSample = m_videoInfo.m_nClockRate;
        }
        // Restarted even without a service, so one that is attached later waits for the rest of a
        // period.
        m_nSecondsSinceStats = 0;
        if (m_pService)
            m_pService->SendGetMediaInfoRsp(rsp);
    }
}
