/*
 * Decodes private streams through a port of the vendor's play library and repacks the output as
 * CYUVFrames. Init takes the network library, configures the stream clock and registers
 * DecodeCallback with the object as its user pointer. Decode opens the port where the stream
 * brings its own header and feeds the data. Output returns through DecodeCallback to DeliverFrame,
 * which copies it, has UpdatePTS stamp it and passes the frame on. Stop frees the port; UnInit
 * does that and then gives up the network library, which all decoders share through one use count.
 */
#include "qvf/plugin/hikdec/hikdec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/media_frame/media_frame.h"

namespace {

const int kDecoderDebugProperty = 132;
const int kClockArgument = -3;
// Bit of m_nDebugFlags that makes UpdatePTS log every frame instead of just the first of each
// kind.
const uint32_t kDebugPtsLog = 0x20;

// Decoders that hold a use of the vendor's network library; lives as long as the module.
ACE_Thread_Mutex g_netMutex;
int g_nNetUsers = 0;

void DecodeCallback(int32_t, char *data, int32_t size, PLAYM4_FRAME_INFO *info, void *user, int32_t)
{
    if (!user) {
        ORX_LOG_ERROR("Hikdec Ptr is NULL!");
        return;
    }
    if (!info || !data)
        return;
    // The user pointer is the this that Init registered, so the decoder must outlive the port;
    // Stop closes the port before the object goes.
    static_cast<CHikdec *>(user)->DeliverFrame(reinterpret_cast<const uint8_t *>(data), size, *info);
}

int ReadConfig(COrxConfigure *conf, const char *key, int defaultValue)
{
    int value = defaultValue;
    if (conf)
        conf->GetOrxProfileInt(key, value);
    return value;
}

}  // namespace

IVdecode *CHikdecAllocator::NewDecoder() { return new (std::nothrow) CHikdec(); }

CHikdec::CHikdec() : m_clock(kClockArgument) {}

// A virtual call in a destructor runs this class's own UnInit. After an earlier UnInit it does
// nothing more, since the port is -1 and the network use is already given up.
CHikdec::~CHikdec() { UnInit(); }

void CHikdec::BuildStreamHeader(int32_t width, int32_t height, uint8_t header[PLAYM4_HEADER_SIZE])
{
    static const uint8_t kFixed[28] = {0x34, 0x48, 0x4B, 0x48, 0xFE, 0xB3, 0xD0, 0xD6, 0x08, 0x03,
                                       0x04, 0x20, 0,    0,    0,    0,    3,    0x10, 0x01, 0x10,
                                       0x01, 0x10, 0x10, 0x00, 0x80, 0x3E, 0x00, 0x00};
    std::memset(header, 0, PLAYM4_HEADER_SIZE);
    std::memcpy(header, kFixed, sizeof kFixed);
    // Width and height go in as 16 bits, low byte first: 1920 (0x0780) becomes 0x80, 0x07. Bits
    // above the sixteenth are lost, so sizes over 65535 do not fit. Bytes after index 33 stay zero
    // from the memset.
    header[28] = static_cast<uint8_t>(width & 0xFF);
    header[29] = static_cast<uint8_t>((width >> 8) & 0xFF);
    header[30] = static_cast<uint8_t>(height & 0xFF);
    header[31] = static_cast<uint8_t>((height >> 8) & 0xFF);
    header[32] = 0x11;
    header[33] = 0x10;
}

void CHikdec::TakeNetLibrary()
{
    if (m_bNetInUse)
        return;
    // The mutex stays held across NET_DVR_Init, so a second decoder cannot go on before the first
    // has finished initialising the library.
    ACE_Guard<ACE_Thread_Mutex> guard(g_netMutex);
    if (g_nNetUsers == 0)
        NET_DVR_Init();
    ++g_nNetUsers;
    m_bNetInUse = true;
}

void CHikdec::GiveUpNetLibrary()
{
    if (!m_bNetInUse)
        return;
    ACE_Guard<ACE_Thread_Mutex> guard(g_netMutex);
    // Only the last user cleans up: with two decoders the first call takes the count from 2 to 1
    // and leaves the library running.
    if (g_nNetUsers > 0 && --g_nNetUsers == 0)
        NET_DVR_Cleanup();
    m_bNetInUse = false;
}

// Makes all four calls even after one fails, so flag shows exactly which succeeded. Open and play
// working while display and sound fail gives 1 + 4 = 5. The result is true only when all four
// succeed; Decode writes the flag to its log.
bool CHikdec::OpenPort(uint8_t *header, uint32_t size, uint32_t buffer, uint32_t *flag)
{
    bool opened = PlayM4_OpenStream(m_nPort, header, size, buffer) != 0;
    bool display = PlayM4_SetDisplayBuf(m_nPort, 1) != 0;
    bool play = PlayM4_Play(m_nPort, nullptr) != 0;
    bool sound = PlayM4_PlaySoundShare(m_nPort) != 0;
    if (flag)
        *flag = (opened ? 1u : 0u) | (display ? 2u : 0u) | (play ? 4u : 0u) | (sound ? 8u : 0u);
    return opened && display && play && sound;
}

bool CHikdec::Init(int32_t codecId, AVCodecContext *, int32_t param1, int32_t param2, void *)
{
    // Taken before anything can fail, so a decoder whose Init returned false still needs UnInit,
    // or its destructor, to give the use back.
    TakeNetLibrary();

    COrxConfigure *conf = COrxConfigure::LazyInstance();
    int cache = ReadConfig(conf, "QVF_TS_CACHE", 400);
    int extra = ReadConfig(conf, "QVF_TS_CACHE_INCRESE_EXTRA", 300);
    int maxCache = ReadConfig(conf, "QVF_TS_MAX_CACHE", 2000);
    int late = ReadConfig(conf, "QVF_TS_CHECK_LATE_TIME", 500);
    int early = ReadConfig(conf, "QVF_TS_CHECK_EARLY_TIME", 500);
    m_nDebugFlags = static_cast<uint32_t>(tbasic_get_system_property(kDecoderDebugProperty));

    // The vendor's time stamps are in milliseconds.
    m_clock.SetSample(1000, 1000);
    m_clock.SetCacheTime(cache, maxCache, extra);
    m_clock.SetLateCheckTime(late);
    m_clock.SetEarlyCheckTime(early);
    m_clock.SetSessionID(m_nSessionID);

    // Each step runs only if the one before it succeeded. The callback is registered before the
    // port is opened and playing, so no output can come before there is a receiver.
    bool result = PlayM4_GetPort(&m_nPort) != 0;
    result = result && PlayM4_SetStreamOpenMode(m_nPort, PLAYM4_STREAM_REALTIME) != 0;
    result = result && PlayM4_SetDecCallBackMend(m_nPort, DecodeCallback, this) != 0;
    ORX_LOG_INFO("[%p] Tick[%u] SessionID[%d] StreamClockAddr[%p] get m_lPlayM4Port[%ld] hkRet[%d]",
                 static_cast<void *>(this), TuGetTickCount(), m_nSessionID, static_cast<void *>(&m_clock),
                 static_cast<long>(m_nPort), result ? 1 : 0);

    m_nEncodeType = codecId;
    // Here param1 and param2 are the picture's width and height. For other codes the port stays
    // unopened until Decode gets a header frame.
    if (result && codecId == HIKDEC_ENCODE_ASTAR) {
        uint8_t header[PLAYM4_HEADER_SIZE];
        BuildStreamHeader(param1, param2, header);
        result = OpenPort(header, sizeof header, HIKDEC_ASTAR_BUFFER, nullptr);
    }
    return result;
}

void CHikdec::UnInit()
{
    // The port goes first: the library's decode thread must have ended before the network library
    // may be cleaned up.
    Stop();
    GiveUpNetLibrary();
}

void CHikdec::Stop()
{
    if (m_nPort < 0)
        return;
    PlayM4_StopSoundShare(m_nPort);
    PlayM4_Stop(m_nPort);
    PlayM4_CloseStream(m_nPort);
    PlayM4_FreePort(m_nPort);
    ORX_LOG_INFO("hk stop SessionID[%d] m_lPlayM4Port[%ld]", m_nSessionID, static_cast<long>(m_nPort));
    // Marks the port as freed, which turns a second Stop into a no-op instead of freeing the same
    // port number twice.
    m_nPort = -1;
}

void CHikdec::ResetBuffer()
{
    if (!PlayM4_ResetSourceBuffer(m_nPort))
        ORX_LOG_ERROR("PlayM4_ResetSourceBuffer failed. SessionID[%d] m_lPlayM4Port[%ld]", m_nSessionID,
                      static_cast<long>(m_nPort));
}

bool CHikdec::Decode(const uint8_t *data, uint32_t size, uint64_t, uint32_t, int32_t frameType)
{
    bool result = true;
    uint32_t flag = 0;
    bool header = frameType == HIKDEC_FRAME_HEADER;
    // Code 4 frames carry a 4-byte prefix the library does not read.
    uint32_t skip = m_nEncodeType == HIKDEC_ENCODE_ASTAR ? 4 : 0;
    // In a code 4 stream the port is already open, so a header frame is fed as data, less its
    // prefix. Other codes open the port with it below. Frame types matching neither branch are
    // ignored and still return true.
    if (IsKeyFrameType(frameType) || frameType == FRAME_TYPE_P || (header && skip)) {
        // For code 4 a 4-byte frame fails here and a 5-byte frame feeds one byte; without this
        // check the unsigned size - skip would wrap to a huge length.
        if (!data || size <= skip)
            result = false;  // nothing left to feed
        else
            result = PlayM4_InputData(m_nPort, const_cast<uint8_t *>(data) + skip, size - skip) != 0;
    } else if (header) {
        result = OpenPort(const_cast<uint8_t *>(data), size, HIKDEC_STREAM_BUFFER, &flag);
    }
    // Until UpdatePTS has stamped the first picture, every frame is logged here, not just headers
    // and failures.
    if (!result || header || m_bLogFirstVideo.load())
        ORX_LOG_ERROR("hk decode SessionID[%d] FrameType[%d] EncodeType[%d] Flag[0x%X] decode m_lPlayM4Port[%ld]",
                      m_nSessionID, frameType, m_nEncodeType, flag, static_cast<long>(m_nPort));
    return result;
}

void CHikdec::DeliverFrame(const uint8_t *data, int32_t size, const PLAYM4_FRAME_INFO &info)
{
    // These members are set before UpdatePTS runs, because it takes no arguments and reads the
    // time stamp and output type from the object.
    m_llTimeStamp = static_cast<int64_t>(info.nStamp);  // sign-extended
    m_nClockRate = info.nFrameRate;
    bool picture = info.nType == PLAYM4_OUT_YV12;
    bool audio = info.nType == PLAYM4_OUT_AUDIO8K || info.nType == PLAYM4_OUT_AUDIO16;
    if (!picture && !audio) {
        ORX_LOG_ERROR("SessionID[%d] hk output type %d is not handed on, dropped", m_nSessionID, info.nType);
        return;
    }
    if (size <= 0) {
        ORX_LOG_ERROR("SessionID[%d] hk empty output of type %d, dropped", m_nSessionID, info.nType);
        return;
    }
    uint64_t area = 0;
    if (picture) {
        // The planes are read by the library's width and height: never past its buffer.
        area = uint64_t(uint32_t(std::max(info.nWidth, 0))) * uint64_t(uint32_t(std::max(info.nHeight, 0)));
        // YV12 needs one luma byte per pixel and two quarter-size chroma planes: 640x480 is 307200
        // + 2 * 76800 = 460800 bytes. A negative width or height counts as 0 and is dropped too.
        // The product is taken in 64 bits so that it cannot overflow.
        if (area == 0 || uint64_t(size) < area * 3 / 2) {
            ORX_LOG_ERROR("SessionID[%d] hk picture of %d bytes is short of %dx%d YV12, dropped", m_nSessionID, size,
                          info.nWidth, info.nHeight);
            return;
        }
    }
    uint32_t payload = picture ? static_cast<uint32_t>(area * 3 / 2) : static_cast<uint32_t>(size);
    // The frame object sits in front of the payload: never less room than it needs.
    size_t head = picture ? std::max<size_t>(m_nHeadroom > 0 ? size_t(m_nHeadroom) : 0, FrameHeadroom<CYUVFrame>())
                          : sizeof(CYUVFrame);
    void *block = RcAllocWithContext(nullptr, head + payload);
    if (!block) {
        ORX_LOG_ERROR("SessionID[%d] ORX_MALLOC failed, can not alloc memory", m_nSessionID);
        return;
    }
    uint8_t *out = static_cast<uint8_t *>(block) + head;
    if (picture) {
        m_nOutputFrameType = FRAME_TYPE_IDR;
        size_t luma = size_t(area), chroma = size_t(area / 4);
        std::memcpy(out, data, luma);
        std::memcpy(out + luma, data + luma + chroma, chroma);  // U: the library's second chroma plane
        std::memcpy(out + luma + chroma, data + luma, chroma);  // V: its first
    } else {
        m_nOutputFrameType = FRAME_TYPE_NONE;
        std::memcpy(out, data, payload);
        // A rate below 8000 is not taken as a sample rate; the output type supplies 8000 or 16000
        // instead.
        if (m_nClockRate < 8000)
            m_nClockRate = info.nType == PLAYM4_OUT_AUDIO8K ? 8000 : 16000;
    }
    // The object is built at the start of the block and m_pData points into the same block, so
    // both share one lifetime.
    CYUVFrame *frame = ConstructFrameInBlock<CYUVFrame>(block);
    frame->m_pData = out;
    frame->m_nDataLen = payload;
    frame->m_nWidth = frame->m_nStride = static_cast<uint32_t>(info.nWidth);
    frame->m_nHeight = static_cast<uint32_t>(info.nHeight);
    // Audio carries PIC_I420 as well; m_nFrameType is what tells it from a picture, NONE against
    // IDR.
    frame->m_nType = PIC_I420;
    frame->m_nFrameType = m_nOutputFrameType;
    frame->m_ullTimeStamp = static_cast<uint64_t>(m_llTimeStamp);
    frame->m_nClockRate = picture ? 90000u : static_cast<uint32_t>(m_nClockRate);
    frame->m_nPts = UpdatePTS();
    if (m_pCallback)
        m_pCallback(frame, m_pUser);  // the callback takes the frame's reference
    else
        frame->Release();
}

// Converts the stored stamp to a local tick and adds the clock's cache time, so the frame is due
// that much later. The clock takes 32-bit stamps, so the upper half of the 64-bit one is cut off,
// and the sum wraps like the tick count.
uint32_t CHikdec::UpdatePTS()
{
    uint32_t now = TuGetTickCount();
    int late = 0;
    uint32_t stamp = static_cast<uint32_t>(m_llTimeStamp);
    if (m_nOutputFrameType == FRAME_TYPE_IDR) {
        uint32_t pts = m_clock.GetVideoPTS(stamp, now, nullptr, &late);
        uint32_t cache = static_cast<uint32_t>(m_clock.GetCacheTime());
        if ((m_nDebugFlags & kDebugPtsLog) || m_bLogFirstVideo.load()) {
            ORX_LOG_INFO("[%p] hk UpdatePTS SessionID[%d] nVideoPts[%u+%u] nTimeStamp[%llu] Tick[%u] Late[%d]",
                         static_cast<void *>(this), m_nSessionID, pts, cache,
                         static_cast<unsigned long long>(m_llTimeStamp), now, late);
            // Also ends the per-frame logging in Decode, which runs on another thread; hence the
            // atomic.
            m_bLogFirstVideo.store(false);
        }
        m_nPts = pts + cache;
    } else {
        uint32_t pts = m_clock.GetAudioPTS(stamp, now, nullptr, &late);
        uint32_t cache = static_cast<uint32_t>(m_clock.GetCacheTime());
        if ((m_nDebugFlags & kDebugPtsLog) || m_bLogFirstAudio) {
            ORX_LOG_INFO("[%p] hk UpdatePTS SessionID[%d] m_nAudioPts[%u+%u] nTimeStamp[%llu] Tick[%u] Late[%d]",
                         static_cast<void *>(this), m_nSessionID, pts, cache,
                         static_cast<unsigned long long>(m_llTimeStamp), now, late);
            m_bLogFirstAudio = false;
        }
        m_nPts = pts + cache;
    }
    return m_nPts;
}
