/*
 * Streams audio and video between nodes of a LAN over UDP, in both directions. When viewing, a
 * play request opens one audio and one video port, asks the device to send there, and passes the
 * arriving RTP through a demultiplexer to decoders and renderers, by way of a crypto task when
 * encrypted. When publishing, encoded frames are packed once and the packets go to the connected
 * viewers. Plays are kept by session id, viewers by IP, and one timer polls both. A play must
 * exist before its publish notify arrives, and a start-stream request must precede frames, since
 * it creates the packetizer.
 */
#include "qvf/plugin/broadcast/udp_source_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <ace/OS_NS_stdlib.h>
#include <ace/OS_NS_sys_time.h>

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/orx_comm_func.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/lib/mediademux/media_source_demux.h"
#include "qvf/lib/common/rc_alloc.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/message/qvf_msg_build.h"
#include "qvf/rtc_common/encoded_frame.h"

namespace {

const int kTraceLevel = 48;

// Release callbacks handed to the crypto task with a decrypt request. Video frames come from
// malloc and use FreeBlock, audio packets are Rc blocks and use RcReleaseBlock; a mix-up would
// return memory to the wrong allocator.
void FreeBlock(void *p) { ACE_OS::free(p); }
void RcReleaseBlock(void *p) { RcRelease(p); }

// The same line to the trace and to the platform log at INFO.
#define USS_TRACE_LOG(fmt, ...)                         \
    do {                                                \
        tbaisc_printf(kTraceLevel, fmt, ##__VA_ARGS__); \
        ORX_LOG_INFO(fmt, ##__VA_ARGS__);               \
    } while (0)

// A packetizer that builds every packet 8 bytes into its own buffer, so the link header goes in
// front of the packet without a copy.
template <class Base> class CHeadRoomPacketizer : public Base {
public:
    CHeadRoomPacketizer(uint32_t videoType, uint32_t audioType) : Base(0, videoType, audioType) {}

protected:
    // Protected, so outside code cannot delete a packetizer directly; the service gives it up with
    // Release().
    ~CHeadRoomPacketizer() override {}
    // Returns a place for a packet of the given length, with HEADER_BYTES free before it. A
    // 1400-byte packet needs 1408 bytes of room. The same buffer serves the next call too, and
    // growing it may move it, so a pointer from an earlier call must not be kept.
    uint8_t *PacketSpace(size_t length) override
    {
        if (m_room.size() < length + CUDPSourceHandler::HEADER_BYTES)
            m_room.resize(length + CUDPSourceHandler::HEADER_BYTES);
        return m_room.data() + CUDPSourceHandler::HEADER_BYTES;
    }

private:
    // Sized ahead so that a packet of up to RTP_MAX_PACKET + 64 bytes needs no resize.
    std::vector<uint8_t> m_room = std::vector<uint8_t>(RTP_MAX_PACKET + 64 + CUDPSourceHandler::HEADER_BYTES);
};

// The audio types whose payload type the packetizer knows; others keep its default.
uint32_t PacketizerAudioType(uint32_t audioType)
{
    switch (audioType) {
    case 1:
    case 12:
    case 2:
    case 3:
        return audioType;
    default:
        return 0;
    }
}

// The frame's payload lies inside the block it came in.
bool FrameInsideBlock(const void *block)
{
    // The block's size is checked before the frame's fields are read, because a block shorter than
    // CEncodedFrame would put those fields outside its memory.
    if (!RcIsBlock(block) || RcGetSize(const_cast<void *>(block)) < sizeof(CEncodedFrame))
        return false;
    const auto *frame = static_cast<const CEncodedFrame *>(block);
    const auto *base = static_cast<const uint8_t *>(block);
    // The lower bound is tested first, since a pointer before the block would give a negative
    // distance. The sum is made in 64 bits so that it cannot wrap: offset 16 plus length
    // 0xFFFFFFF8 stays above 4 GiB and fails, where 32 bits would give 8 and pass.
    return frame->m_pData >= base &&
           static_cast<uint64_t>(frame->m_pData - base) + frame->m_nOffset + frame->m_nLength <=
               RcGetSize(const_cast<void *>(block));
}

} // namespace

CUDPSourceService::CUDPSourceService()
    : m_strLocalIP("0.0.0.0"),
      m_nPort(DEFAULT_PORT),
      m_nKcpConv(0),
      m_nEncrypt(0),
      m_nAudioFrameLogTick(0),
      m_nVideoFrameLogTick(0),
      m_bVideoKeyFrame(false),
      m_uiAddr(0, 0, 0, 0),
      m_nDemuxCheckTick(0),
      m_nQosTick(0),
      m_pPacketizer(nullptr),
      m_bPacketizerEncrypted(false),
      m_bTimerRunning(false)
{
    // The configured port replaces the default when the lookup returns 0. OpenRecvHandler steps
    // m_nPort before it binds, so the first port tried is one above this value, or PORT_FIRST if
    // that step passes PORT_LAST.
    if (COrxConfigure *conf = COrxConfigure::LazyInstance()) {
        int value = 0;
        if (conf->GetOrxProfileInt("QVF_BROADCAST_LISTEN_PORT", value) == 0)
            m_nPort = value;
    }
}

// Local cleanup without messages to the devices: EndPlaySource gets false here, where OnExit uses
// true. After OnExit the maps are already empty and the packetizer is what remains.
CUDPSourceService::~CUDPSourceService()
{
    for (auto &entry : m_mapPlaySource)
        EndPlaySource(entry.second, false);
    m_mapPlaySource.clear();
    CloseAllSenders();
    if (m_pPacketizer)
        m_pPacketizer->Release();
}

int CUDPSourceService::OnInit()
{
    ORX_LOG_WARNING("CUDPSourceService::OnInit tick[%u]", TuGetTickCount());
    const int rc = CMsecTimerTask<COrxService>::OnInit();
    // The crypto task's address does not depend on the play, so it is built once and used for
    // audio packets and video frames alike.
    m_cryptoAddr = Here(CRYPTO_TASK_TYPE, 1);
    return rc;
}

// The timer goes first so that no poll runs on handlers being closed. The plays end before the
// base class exits, because ending them sends stop messages through this service.
int CUDPSourceService::OnExit()
{
    StopTimer();
    EndAllPlaySources();
    CloseAllSenders();
    return CMsecTimerTask<COrxService>::OnExit();
}

void CUDPSourceService::EndAllPlaySources()
{
    // Each device is told to stop publishing to this node.
    for (auto &entry : m_mapPlaySource)
        EndPlaySource(entry.second, true);
    m_mapPlaySource.clear();
}

// A default-constructed address supplies the node type and node id, so the result names a task on
// this same node.
COrxMsgAddr CUDPSourceService::Here(short taskType, short taskId) const
{
    const COrxMsgAddr self;
    return COrxMsgAddr(self.GetNodeType(), self.GetNodeID(), taskType, taskId);
}

// Returns the result of SendTypedMsg, with 0 for success. When the record carries a pointer, a
// non-zero result means the receiver did not get it, and the caller must still free it; the media
// senders below all follow this rule.
template <class T> int CUDPSourceService::Send(const T &rec, const COrxMsgAddr &to)
{
    const int rc = SendTypedMsg(this, rec, to);
    if (rc != 0)
        ORX_LOG_WARNING("%p send orx message failed, task type:%d, task id:%d, msg type:%d", static_cast<void *>(this),
                        to.GetTaskType(), to.GetTaskID(), static_cast<int>(T::kMsgType));
    return rc;
}

// ServeOrxMsg decodes the body into the matching record type and calls the lambda, where overload
// resolution picks the OnOrxService for that type. A new message therefore needs both an entry in
// this type list and an overload. The flag tells a handler's own result apart from a message that
// reached no handler.
int CUDPSourceService::OnOrxServiceMessage(COrxMsg *msg)
{
    const int type = msg->GetMsgType();
    // Handed on to each handler, as the record alone does not say whom to answer; the start-stream
    // handler replies to it.
    const COrxMsgAddr from = msg->GetSrcMsgAddr();
    bool known = false;
    const int rc = QVF_MSG::ServeOrxMsg<CCmMsgDecryptRsp, CInitMediaRsp, CResetStreamReq, CStopPlayRsp,
                                        CPlayLanUDPStreamReq, CQvfPublishInitNotify, CQvfLanUDPPublishStopped,
                                        CQvfStartStreamReq, CStopPublishToLanViewerReq, CPublishToLanViewerReq>(
        msg, [&](auto &rec) {
            known = true;
            return OnOrxService(rec, from);
        });
    // A type of none of them, or a body that did not decode.
    if (!known && type != ORX_MSG_TYPE_QUERY)
        return -1;
    return rc;
}

// ---------------------------------------------------------------- viewing side

int CUDPSourceService::OpenRecvSocket(const COrxString &ip, int32_t port)
{
    return ORX::OpenPort(ip, static_cast<uint16_t>(port));
}

// Opens one receiving port and has it watched for input. On success m_nPort and m_nKcpConv hold
// the port and conversation number just taken, and the caller must read them before the next call
// moves them on. Null means the play has no usable handler.
CUDPSourceHandler *CUDPSourceService::OpenRecvHandler(int32_t sessionId, uint32_t bufferSize)
{
    // One full turn of the port range at most: a node without a free port answers the play
    // with a failure instead of holding its reactor.
    const int32_t attempts = PORT_LAST - PORT_FIRST + 1;
    int sock = -1;
    for (int32_t i = 0; i < attempts && sock < 0; ++i) {
        // The search goes on from the last port taken instead of starting over. With a range of
        // 9000 to 9002 and m_nPort at 9001, the tries are 9002, 9000 and 9001.
        ++m_nPort;
        if (m_nPort > static_cast<int32_t>(PORT_LAST))
            m_nPort = PORT_FIRST;
        sock = OpenRecvSocket(m_strLocalIP, m_nPort);
    }
    if (sock < 0) {
        ORX_LOG_ERROR("CUDPSourceService no free port on %s for SessionID[%d]", m_strLocalIP.c_str(), sessionId);
        return nullptr;
    }
    // Stepped only once a port is open, so the audio and video handlers of a play get different
    // numbers. The publisher has to use the same number on its end, which is why the view request
    // carries it.
    ++m_nKcpConv;
    USS_TRACE_LOG("CUDPSourceService open %s:%d, kcp %d, tick[%u]", m_strLocalIP.c_str(), m_nPort,
                  static_cast<int>(m_nKcpConv), TuGetTickCount());
    // The session id travels as the handler's context. Going through uint32_t keeps a negative id
    // from being sign-extended to 64 bits; OnUDPMediaMsg casts back the same way, so -1 becomes
    // 0xFFFFFFFF and then -1 again.
    CUDPSourceHandler *handler =
        CUDPSourceHandler::Create(this, sock, m_nKcpConv, static_cast<uintptr_t>(static_cast<uint32_t>(sessionId)),
                                  bufferSize);
    if (!handler)
        return nullptr;
    handler->SetServer(true);
    if (RegistHandler(handler, ORX_READ_MASK) != 0) {
        ORX_LOG_ERROR("CUDPSourceService cannot watch the socket of port %d", m_nPort);
        // Released directly and not through CloseHandler, since the registration failed and there
        // is nothing to unregister.
        handler->ReleaseServiceHandler();
        return nullptr;
    }
    return handler;
}

// Null for an unknown session. The pointer leads into the map and dies with the entry, so code
// that may have let the map change must look the session up again.
CUDPSourceService::LocalPlaySource *CUDPSourceService::FindPlaySource(int32_t sessionId)
{
    auto it = m_mapPlaySource.find(sessionId);
    return it == m_mapPlaySource.end() ? nullptr : &it->second;
}

// Asks the chain manager to stop a play but leaves the map entry alone; the callers end and erase
// it themselves. A CStopPlayRsp arriving afterwards finds no entry, which its handler accepts.
void CUDPSourceService::SendStopPlay(int32_t sessionId)
{
    CStopPlayReq stop;
    stop.m_nServiceSessionID = sessionId;
    stop.m_nBxnSessionID = -1;
    Send(stop, Here(PLAY_CHAIN_MANAGER_TYPE, 1));
}

// Frees what a play owns but not its map entry, which the caller must erase or clear. With
// stopView the device is also asked to stop sending; without it the play ends on this node alone.
void CUDPSourceService::EndPlaySource(LocalPlaySource &source, bool stopView)
{
    if (stopView) {
        CQvfStopViewCaptureDeviceReq req;
        req.m_strIP = source.m_strIP;
        req.m_nAudioPort = source.m_nAudioPort;
        Send(req, Here(CLIENT_TASK_TYPE, 1));
    }
    if (source.m_pDemuxer) {
        // Detached from the service before it is released, so that nothing the demultiplexer does
        // while shutting down can call back into a play that is ending.
        source.m_pDemuxer->SetService(nullptr);
        source.m_pDemuxer->Release();
        delete source.m_pDemuxer;
        source.m_pDemuxer = nullptr;
    }
    CloseHandler(source.m_pAudioHandler);
    CloseHandler(source.m_pVideoHandler);
}

// Starts a play in two stages. This one opens the ports, records the play and asks the device to
// send; the answer to the requester goes out at once and does not mean that media flows. Decoders,
// renderers and the demultiplexer are set up later, when CQvfPublishInitNotify brings the stream's
// parameters.
int CUDPSourceService::OnOrxService(CPlayLanUDPStreamReq &rec, const COrxMsgAddr &)
{
    const int32_t id = rec.m_nServiceSessionID;
    USS_TRACE_LOG("CUDPSourceService receive CPlayLanUDPStreamReq from play scm, SessionID[%d] aecm[%d] ip[%s] "
                  "nDecryptSessionId[%u] tick[%u]",
                  id, rec.m_nAecm, rec.m_strServerIP.c_str(), static_cast<uint32_t>(rec.m_nDecryptSessionID),
                  TuGetTickCount());
    // One address for the whole service: a later play request overwrites it, and the notice that a
    // remote publisher stopped goes to the latest requester.
    m_uiAddr = Here(static_cast<short>(rec.m_nRequesterTaskType), static_cast<short>(rec.m_nRequesterTaskID));
    CStartPlayRsp rsp;
    rsp.m_nServiceSessionID = id;
    rsp.m_nEncrypt = m_nEncrypt != 0 ? 1 : 0;

    // One play per device: the chain of the earlier one is stopped, the device keeps publishing.
    for (auto it = m_mapPlaySource.begin(); it != m_mapPlaySource.end();) {
        if (it->second.m_strIP == rec.m_strServerIP) {
            SendStopPlay(it->first);
            EndPlaySource(it->second, false);
            it = m_mapPlaySource.erase(it);
        } else {
            ++it;
        }
    }

    CUDPSourceHandler *audio = OpenRecvHandler(id, CUDPSourceHandler::SEND_BUFFER);
    // Copied now because the next OpenRecvHandler changes both members. If audio gets port 9001
    // and conversation 5, video may get 9002 and 6, and the members then describe the video
    // handler.
    const int32_t audioPort = m_nPort;
    const uint32_t audioConv = m_nKcpConv;
    CUDPSourceHandler *video = audio ? OpenRecvHandler(id, CUDPSourceHandler::VIEW_VIDEO_BUFFER) : nullptr;
    // Both ports or none. CloseHandler accepts null, so whichever handler did open is closed, and
    // no map entry has been made yet. Earlier plays of the same device have already been ended at
    // this point.
    if (!audio || !video) {
        rsp.m_nCode = -1;
        USS_TRACE_LOG("CUDPSourceService send CStartPlayRsp failed to ui, SessionID[%d] tick[%u]", id,
                      TuGetTickCount());
        ORX_LOG_ERROR("CUDPSourceService send CStartPlayRsp failed to ui, SessionID[%d] tick[%u]", id,
                      TuGetTickCount());
        Send(rsp, m_uiAddr);
        CloseHandler(audio);
        CloseHandler(video);
        return -1;
    }

    // The loop above matched by device; this finds a play with the same session id but another
    // device. Its handlers and demultiplexer must be freed before the entry is reused, or the new
    // pointers would overwrite the last reference to them.
    auto old = m_mapPlaySource.find(id);
    if (old != m_mapPlaySource.end()) {
        EndPlaySource(old->second, false);
        m_mapPlaySource.erase(old);
    }
    LocalPlaySource &source = m_mapPlaySource[id];
    source.m_strIP = rec.m_strServerIP;
    source.m_nAudioPort = audioPort;
    source.m_nAudioConv = audioConv;
    // The members now hold the port and conversation number of the video handler, the last one
    // opened.
    source.m_nVideoPort = m_nPort;
    source.m_nVideoConv = m_nKcpConv;
    source.m_nAecm = rec.m_nAecm;
    source.m_hWnd.m_ptr = rec.m_hWnd.m_ptr;
    source.m_pAudioHandler = audio;
    source.m_pVideoHandler = video;
    source.m_nDecryptSessionID = static_cast<uint32_t>(rec.m_nDecryptSessionID);
    // One chain number picks the two decoders and two renderers of this play: the same task id
    // under four task types.
    const short chain = static_cast<short>(rec.m_nChainID);
    source.m_videoDecoderAddr = Here(VIDEO_DECODER_TYPE, chain);
    source.m_audioDecoderAddr = Here(AUDIO_DECODER_TYPE, chain);
    source.m_videoRenderAddr = Here(VIDEO_RENDER_TYPE, chain);
    source.m_audioRenderAddr = Here(AUDIO_RENDER_TYPE, chain);

    CQvfViewCaptureDeviceReq view;
    view.m_strIP = rec.m_strServerIP;
    view.m_strUrl = rec.m_strUrl;
    view.m_nAudioPort = source.m_nAudioPort;
    view.m_nAudioConv = static_cast<int32_t>(source.m_nAudioConv);
    view.m_nVideoPort = source.m_nVideoPort;
    view.m_nVideoConv = static_cast<int32_t>(source.m_nVideoConv);
    // The entry is complete before the device is asked to send, so the publish notify that follows
    // can be matched to it by audio port.
    Send(view, Here(CLIENT_TASK_TYPE, 1));
    USS_TRACE_LOG("CUDPSourceService send CStartPlayRsp to ui, SessionID[%d] tick[%u]", id, TuGetTickCount());
    Send(rsp, m_uiAddr);
    return 0;
}

// Second stage of a play: passes the stream's parameters to the decoders and renderers and creates
// the demultiplexer. A repeated notify sends the parameters again but keeps a demultiplexer that
// already exists.
int CUDPSourceService::OnOrxService(CQvfPublishInitNotify &rec, const COrxMsgAddr &)
{
    const uint32_t now = TuGetTickCount();
    USS_TRACE_LOG("CUDPSourceService receive CQvfPublishInitNotify from local server, tick[%u] a port %d, v port %d",
                  now, rec.m_nAudioPort, rec.m_nVideoPort);
    RestartTimer();
    // Zero means no check was ever timed. Without this, the first timer call would measure from
    // tick 0 and most likely find the check due at once.
    if (m_nDemuxCheckTick == 0)
        m_nDemuxCheckTick = now;
    int32_t id = 0;
    LocalPlaySource *source = nullptr;
    // The notify carries no session id. The audio port is the link, as this node chose it and sent
    // it to the device in the view request.
    for (auto &entry : m_mapPlaySource) {
        if (entry.second.m_nAudioPort == rec.m_nAudioPort) {
            id = entry.first;
            source = &entry.second;
            break;
        }
    }
    if (!source) {
        ORX_LOG_ERROR("CQvfPublishInitNotify can not find play SessionID for port %d", rec.m_nAudioPort);
        return 0;
    }
    // Replaces the id from the play request. From here on a non-zero value sends audio packets and
    // video frames through the crypto task.
    source->m_nDecryptSessionID = rec.m_nEncryptSessionID;

    CInitMediaReq init;
    init.m_nServiceSessionID = id;
    int32_t videoType = static_cast<int32_t>(rec.m_nVideoType);
    // VIDEO_TYPE_ENCRYPTED is what an encrypting publisher announces in place of the real type.
    // The decoder receives frames after decryption, so type 1 is passed on instead, both in the
    // init request and to the demultiplexer.
    if (rec.m_nEncryptSessionID != 0 && rec.m_nVideoType == VIDEO_TYPE_ENCRYPTED) {
        videoType = 1;
        USS_TRACE_LOG("SessionID[%d] videotype is ST_H264_ENCRYPTED, encrypt %d", id,
                      static_cast<int>(rec.m_nEncryptSessionID));
    }
    // RTP reserves payload types 8 and 0 for A-law and mu-law. 97 here and 96 for video lie in the
    // dynamic range, which has no fixed meaning, so sender and receiver must use the same numbers.
    int32_t audioPayload = 97;
    if (rec.m_nAudioType == 2)
        audioPayload = 8;
    else if (rec.m_nAudioType == 3)
        audioPayload = 0;
    init.m_nVideoType = videoType;
    init.m_nAudioType = static_cast<int32_t>(rec.m_nAudioType);
    init.m_nVideoSampleRate = static_cast<int32_t>(rec.m_nVideoSample);
    init.m_nAudioSampleRate = static_cast<int32_t>(rec.m_nAudioSample);
    init.m_nAudioEnable = 1;
    init.m_nVideoEnable = 1;
    init.m_bOption3 = source->m_nAecm != 0;
    init.m_nFlags = INIT_MEDIA_FLAGS;
    init.m_nChannels = static_cast<int32_t>(rec.m_nChannel);
    init.m_nBufferSize = static_cast<int32_t>(rec.m_nBitRate);
    init.m_nFrameRate = static_cast<int32_t>(rec.m_nFps);
    init.m_hWnd = source->m_hWnd;
    init.m_nParam1 = static_cast<int32_t>(rec.m_nSrcWidth);
    init.m_nParam2 = static_cast<int32_t>(rec.m_nSrcHeight);
    init.m_nVideoPayloadType = 96;
    init.m_nAudioPayloadType = audioPayload;
    init.m_bHasAudio = true;
    init.m_nPassInt = rec.m_nReserved;
    USS_TRACE_LOG("SessionID[%d] CUDPSourceService Send initMediaReq to decoder and render, tick[%u]", id, now);
    // Sent before a new demultiplexer is created, so for a new play the init requests are on their
    // way before any frame can follow them.
    Send(init, source->m_videoDecoderAddr);
    Send(init, source->m_audioDecoderAddr);
    Send(init, source->m_videoRenderAddr);
    Send(init, source->m_audioRenderAddr);

    // Until this exists, OnUDPMediaMsg counts arriving bytes but has nowhere to put the packets.
    // If the allocation fails, the play stays in that state and the next notify tries again.
    if (!source->m_pDemuxer) {
        auto *demuxer = new (std::nothrow) CMediaSourceDemuxer;
        if (!demuxer)
            return 0;
        // Configured in full before Init and SetPlaying, and stored in the play last, so packets
        // never reach a half-configured demultiplexer.
        demuxer->SetService(this);
        demuxer->SetSessionId(static_cast<uint32_t>(id));
        demuxer->SetMobileStream(false);
        demuxer->SetDecryptSessionId(rec.m_nEncryptSessionID);
        // Read from the same flag word the init request carried, so demultiplexer and decoders
        // work from one setting.
        demuxer->SetUseNetEq((INIT_MEDIA_FLAGS & 0x2000) != 0);
        CVideoMediaInfo video;
        video.m_nFomart = static_cast<uint32_t>(videoType);
        video.m_nClockRate = rec.m_nVideoSample;
        video.m_nPayload = 96;
        CAudioMediaInfo audio;
        audio.m_nFomart = rec.m_nAudioType;
        audio.m_nSampleRate = rec.m_nAudioSample;
        audio.m_nChannels = rec.m_nChannel;
        audio.m_nPayload = static_cast<uint32_t>(audioPayload);
        demuxer->SetMediaInfo(video, audio);
        USS_TRACE_LOG("SessionID[%d] SetAVInfo video f %d, s %d, p %d, audio f %d, s %d, p %d", id, videoType,
                      static_cast<int>(rec.m_nVideoSample), 96, static_cast<int>(rec.m_nAudioType),
                      static_cast<int>(rec.m_nAudioSample), audioPayload);
        demuxer->Init();
        demuxer->SetPlaying(true);
        source->m_pDemuxer = demuxer;
    }
    return 0;
}

// Takes one message from a play's socket; the context is the session id given in OpenRecvHandler.
// Encryption is handled at different points: audio is decrypted packet by packet before the
// demultiplexer, while video goes in as it is and SendVideoData has the whole frame decrypted.
int CUDPSourceService::OnUDPMediaMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context)
{
    const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(context));
    LocalPlaySource *source = FindPlaySource(id);
    if (!source) {
        tbaisc_printf(kTraceLevel, "DecodeMsg unknown nPlaySessionID %d", id);
        return -1;
    }
    const char *packet = reinterpret_cast<const char *>(body);
    if (type == CUDPSourceHandler::MSG_VIDEO_RTP) {
        source->m_nRecvBytes += length;
        if (source->m_pDemuxer)
            source->m_pDemuxer->InputRtp(packet, length, CMediaSourceDemuxer::KIND_VIDEO);
    } else if (type == CUDPSourceHandler::MSG_AUDIO_RTP) {
        source->m_nRecvBytes += length;
        // The packet is copied and sent to the crypto task; it reaches the demultiplexer later,
        // from the CCmMsgDecryptRsp handler.
        if (source->m_nDecryptSessionID != 0)
            ProcessEncryptedData(const_cast<char *>(packet), length, source->m_nDecryptSessionID);
        else if (source->m_pDemuxer)
            source->m_pDemuxer->InputRtp(packet, length, CMediaSourceDemuxer::KIND_AUDIO);
    } else {
        tbaisc_printf(kTraceLevel, "DecodeMsg unknown type %d", static_cast<int>(type));
        return -1;
    }
    // The demultiplexer may have called back into the map: find the session again.
    source = FindPlaySource(id);
    if (!source)
        return 0;
    const uint32_t now = TuGetTickCount();
    // The first packet only starts the period. Reports are driven by arriving packets, so a silent
    // stream sends none. The unsigned difference holds when the tick wraps: 50 minus 4294967246
    // gives 100.
    if (source->m_nReportTick == 0) {
        source->m_nReportTick = now;
    } else if (now - source->m_nReportTick >= REPORT_MS) {
        source->m_nReportTick = now;
        ++source->m_nReportSeq;
        SendReceiverReport(*source, now);
    }
    return 0;
}

void CUDPSourceService::SendReceiverReport(LocalPlaySource &source, uint32_t)
{
    // Reports return to the publisher over the audio conversation, whichever kind of packet
    // triggered them.
    if (!source.m_pAudioHandler)
        return;
    // Header, empty text, then eight big-endian words.
    uint8_t message[CUDPSourceHandler::HEADER_BYTES + 4 + 8 * 4];
    uint8_t *p = message + CUDPSourceHandler::HEADER_BYTES;
    auto put = [&p](uint32_t v) {
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
        p += 4;
    };
    // The publisher only differences the time, so the wall clock cut to 32 bits serves.
    const uint64_t wall = static_cast<uint64_t>(ACE_OS::gettimeofday().get_msec());
    // This zero is the empty text; the eight puts after it are the eight words. With the 8-byte
    // header that makes 8 + 4 + 32 = 44 bytes. The order is fixed by the publisher's
    // RtcDecodeStreamStat, so a word may change its value but not its place.
    put(0);
    put(0xFFFFFFFFu);
    // A running total in thousands of bytes, rounded down: 2500999 bytes are reported as 2500. It
    // is not reset between reports.
    put(source.m_nRecvBytes / 1000);
    put(0);
    put(0);
    put(0);
    put(0);
    put(source.m_nReportSeq);
    put(static_cast<uint32_t>(wall));
    CUDPSourceHandler::WriteHeader(message, sizeof message, CUDPSourceHandler::MSG_RECEIVER_REPORT);
    source.m_pAudioHandler->Send(message, sizeof message);
}

// Sends one encrypted audio packet for decryption, leaving its first 12 bytes, the fixed RTP
// header, in clear. A 172-byte packet asks for 160 bytes to be decrypted. Anything shorter than 12
// is dropped, because length - 12 would wrap to a huge unsigned number.
void CUDPSourceService::ProcessEncryptedData(char *packet, uint32_t length, uint32_t decryptSessionId)
{
    if (!packet || length < 12)
        return;
    // The request is answered later by a message, when the receive buffer may hold other data, so
    // the packet gets a block of its own.
    void *block = RcAllocWithContext(nullptr, length);
    if (!block)
        return;
    std::memcpy(block, packet, length);
    CCmMsgDecryptReq req;
    req.m_nDataKind = QVF_CRYPTO_DATA_AUDIO;
    // The whole packet comes back with the response, which takes the RTP header from it. The head
    // room asks for 12 free bytes before the decrypted data, where that header will go.
    req.m_pUserData.m_ptr = block;
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&RcReleaseBlock);
    req.m_nHeadRoom = 12;
    req.m_pData.m_ptr = static_cast<char *>(block) + 12;
    req.m_nDataLen = length - 12;
    req.m_nCryptoSessionID = decryptSessionId;
    if (Send(req, m_cryptoAddr) != 0)
        RcRelease(block);
}

// Takes over a malloc'ed buffer with a CRawVideoFrameHead in front of the payload; length counts
// the payload alone. Each path either frees the buffer or passes it on, to the decoder when the
// play is not encrypted and to the crypto task otherwise.
void CUDPSourceService::SendVideoData(uint64_t timeStamp, char *buffer, uint32_t length, uint32_t frameType,
                                      uint32_t pts, int sessionId)
{
    if (!buffer)
        return;
    LocalPlaySource *source = FindPlaySource(sessionId);
    if (!source) {
        ACE_OS::free(buffer);
        return;
    }
    // Types 1 and 2 are the key frames, as in PackFrame. Frames before the first one are dropped,
    // since a decoder cannot start from a picture that depends on ones it never received.
    if (frameType == 1 || frameType == 2)
        source->m_bWaitIFrame = false;
    if (source->m_bWaitIFrame) {
        ORX_LOG_INFO("[%p] SessionID[%u] waiting for I frame TimeStamp[%llu] Tick[%u]", static_cast<void *>(this),
                     static_cast<uint32_t>(sessionId), static_cast<unsigned long long>(timeStamp), TuGetTickCount());
        ACE_OS::free(buffer);
        return;
    }
    // Filled for encrypted frames as well: the decrypt response does not bring the type, time
    // stamp and pts back, so its handler copies them from this header.
    CRawVideoFrameHead *head = CRawVideoFrameHead::Of(buffer);
    *head = CRawVideoFrameHead();
    head->nSize = length;
    head->nFrameType = frameType;
    head->ullTimeStamp = timeStamp;
    head->nPts = pts;
    if (source->m_nDecryptSessionID == 0) {
        CRawVideoFrameMsg msg;
        msg.m_nServiceSessionID = sessionId;
        msg.m_pFrame.m_ptr = buffer;
        if (Send(msg, source->m_videoDecoderAddr) != 0) {
            ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawVideoFrameMsg to Decoder Error!", static_cast<void *>(this),
                          sessionId);
            ACE_OS::free(buffer);
        }
        return;
    }
    CCmMsgDecryptReq req;
    req.m_nDataKind = QVF_CRYPTO_DATA_VIDEO;
    req.m_pUserData.m_ptr = buffer;
    req.m_pfnRelease.m_ptr = reinterpret_cast<void *>(&FreeBlock);
    req.m_nHeadRoom = sizeof(CRawVideoFrameHead);
    req.m_pData.m_ptr = CRawVideoFrameHead::Payload(buffer);
    req.m_nDataLen = length;
    req.m_nCryptoSessionID = source->m_nDecryptSessionID;
    if (Send(req, m_cryptoAddr) != 0)
        ACE_OS::free(buffer);
}

// Takes over an Rc block and builds the CAudioFrame inside it. The samples must already lie
// FrameHeadroom bytes into the block, or constructing the frame would overwrite them.
void CUDPSourceService::SendAudioData(char *buffer, uint32_t length, uint64_t timeStamp, uint32_t pts, int sessionId,
                                      int extension)
{
    if (!buffer)
        return;
    LocalPlaySource *source = FindPlaySource(sessionId);
    if (!source) {
        RcRelease(buffer);
        return;
    }
    CAudioFrame *frame = ConstructFrameInBlock<CAudioFrame>(buffer);
    frame->m_pData = reinterpret_cast<uint8_t *>(buffer) + FrameHeadroom<CAudioFrame>();
    frame->m_nDataLen = length;
    frame->m_ullTimeStamp = timeStamp;
    frame->m_nPts = pts;
    frame->m_nExtension = extension;
    frame->m_nClockRate = m_streamParams.m_nAudioSample;
    frame->m_nChannels = static_cast<int32_t>(m_streamParams.m_nChannel);
    frame->m_nBitsPerSample = 16;
    CRawAudioFrameMsg msg;
    msg.m_nServiceSessionID = sessionId;
    msg.m_pFrame.m_ptr = frame;
    if (Send(msg, source->m_audioDecoderAddr) != 0) {
        ORX_LOG_INFO("[%p] SessionID[%d] Send AudioFrameCache to decoder Error!", static_cast<void *>(this),
                     sessionId);
        // The block now holds a live frame, so it is given back through the frame; before the
        // construction, the unknown-session path uses RcRelease.
        frame->Release();
    }
}

// Takes over an Rc block with a whole RTP packet and sends it straight to the audio renderer, past
// the decoder. The block is released here if the session is unknown or the send fails.
void CUDPSourceService::SendRtpAudioData(char *packet, uint32_t length, int sessionId)
{
    if (!packet)
        return;
    LocalPlaySource *source = FindPlaySource(sessionId);
    if (!source) {
        RcRelease(packet);
        return;
    }
    CRawRtpAudioDataMsg msg;
    msg.m_nServiceSessionID = sessionId;
    msg.m_pPacket.m_ptr = packet;
    msg.m_nLength = length;
    if (Send(msg, source->m_audioRenderAddr) != 0) {
        ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawRtpAudioDataMsg to audio Render failed", static_cast<void *>(this),
                      sessionId);
        RcRelease(packet);
    }
}

// Passes the request to both decoders of the play. An unknown session is ignored and still returns
// 0, so the caller cannot tell the two apart; SendGetMediaInfoRsp behaves alike.
int CUDPSourceService::SendResetStreamReq(CResetStreamReq &req)
{
    if (LocalPlaySource *source = FindPlaySource(req.m_nServiceSessionID)) {
        Send(req, source->m_videoDecoderAddr);
        Send(req, source->m_audioDecoderAddr);
    }
    return 0;
}

int CUDPSourceService::SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp)
{
    if (LocalPlaySource *source = FindPlaySource(rsp.m_nServiceSessionID)) {
        Send(rsp, source->m_videoDecoderAddr);
        Send(rsp, source->m_audioDecoderAddr);
    }
    return 0;
}

// Receives the decrypted data together with the buffer from the request, and must dispose of both
// on every path. Video continues to the decoder as a finished frame; audio goes back into the
// demultiplexer as a plain RTP packet.
int CUDPSourceService::OnOrxService(CCmMsgDecryptRsp &rsp, const COrxMsgAddr &)
{
    auto *output = static_cast<char *>(rsp.m_pData.m_ptr);
    auto *encrypted = static_cast<char *>(rsp.m_pUserData.m_ptr);
    int32_t id = 0;
    LocalPlaySource *source = nullptr;
    // The response has no play session id, so the play is found by its decrypt session. None may
    // be left, as a play can end while its data is being decrypted.
    for (auto &entry : m_mapPlaySource) {
        if (entry.second.m_nDecryptSessionID == rsp.m_nSessionID) {
            id = entry.first;
            source = &entry.second;
            break;
        }
    }
    // Audio packets are Rc blocks; video frames came from malloc. Any other kind is not ours:
    // what it carries is given back all the same.
    const bool video = rsp.m_nDataKind == QVF_CRYPTO_DATA_VIDEO;
    const bool audio = rsp.m_nDataKind == QVF_CRYPTO_DATA_AUDIO;
    if (!source || (!video && !audio)) {
        ORX_LOG_ERROR("CCmMsgDecryptRsp error ");
        if (output)
            RcRelease(output);
        if (encrypted) {
            if (video)
                ACE_OS::free(encrypted);
            else
                RcRelease(encrypted);
        }
        return 0;
    }
    if (video) {
        if (output) {
            // Read from the encrypted buffer, where SendVideoData wrote it. Without that buffer
            // the default values stand in for type and times.
            CRawVideoFrameHead old;
            if (encrypted)
                old = *CRawVideoFrameHead::Of(encrypted);
            CRawVideoFrameHead *head = CRawVideoFrameHead::Of(output);
            *head = CRawVideoFrameHead();
            // The length comes from the response and not from the old header, which holds the
            // encrypted length.
            head->nSize = rsp.m_nDataLen;
            head->nFrameType = old.nFrameType;
            head->ullTimeStamp = old.ullTimeStamp;
            head->nPts = old.nPts;
            // The decrypted frame is an Rc block, unlike the malloc'ed frames SendVideoData sends
            // directly. The mark tells the receiver which way to release it.
            head->nReleaseKind = CRawVideoFrameHead::RELEASE_RC;
            CRawVideoFrameMsg msg;
            msg.m_nServiceSessionID = id;
            msg.m_pFrame.m_ptr = output;
            if (Send(msg, source->m_videoDecoderAddr) != 0) {
                ORX_LOG_ERROR("[%p] SessionID[%d] Send CRawVideoFrameMsg to video Decoder failed",
                              static_cast<void *>(this), id);
                RcRelease(output);
            }
        }
        if (encrypted)
            ACE_OS::free(encrypted);
        return 0;
    }
    if (output) {
        CMediaSourceDemuxer *demuxer = source->m_pDemuxer;
        if (demuxer && encrypted) {
            // The RTP header travelled in clear; put it back in front of the payload.
            std::memcpy(output, encrypted, 12);
            // The packet is plain now: the demultiplexer must not send it for decryption again.
            const uint32_t decrypt = demuxer->GetDecryptSessionId();
            demuxer->SetDecryptSessionId(0);
            // The length covers the restored header: 160 decrypted bytes make a packet of 172.
            demuxer->InputRtp(output, rsp.m_nDataLen + 12, CMediaSourceDemuxer::KIND_AUDIO);
            // Put back at once, because the demultiplexer is shared with video, whose packets
            // still arrive encrypted.
            demuxer->SetDecryptSessionId(decrypt);
        }
        RcRelease(output);
    }
    if (encrypted)
        RcRelease(encrypted);
    return 0;
}

// Nothing waits for this answer, but the overload must exist because the type is in the dispatch
// list; returning 0 marks the message as handled.
int CUDPSourceService::OnOrxService(CInitMediaRsp &, const COrxMsgAddr &) { return 0; }

// The demultiplexer's clock is moved to the new reference before the video decoder hears of the
// reset. A play without a demultiplexer has no clock to move, and then nothing is forwarded.
int CUDPSourceService::OnOrxService(CResetStreamReq &rec, const COrxMsgAddr &)
{
    LocalPlaySource *source = FindPlaySource(rec.m_nServiceSessionID);
    if (source && source->m_pDemuxer) {
        source->m_pDemuxer->ResetStreamClock(static_cast<int>(rec.m_nCacheTime), rec.m_nRefTimeStamp, rec.m_nRefPts);
        Send(rec, source->m_videoDecoderAddr);
    }
    return 0;
}

// Ends a play once its chain has stopped, and tells the device to stop sending. The entry may be
// gone already when the stop came from SendStopPlay.
int CUDPSourceService::OnOrxService(CStopPlayRsp &rec, const COrxMsgAddr &)
{
    USS_TRACE_LOG("CUDPSourceService receive CStopPlayRsp from play scm, SessionID[%d] tick[%u]",
                  rec.m_nServiceSessionID, TuGetTickCount());
    auto it = m_mapPlaySource.find(rec.m_nServiceSessionID);
    if (it != m_mapPlaySource.end()) {
        EndPlaySource(it->second, true);
        m_mapPlaySource.erase(it);
    }
    // The timer serves viewing and publishing together, so it may stop only when both maps are
    // empty.
    if (m_mapSender.empty() && m_mapPlaySource.empty())
        StopTimer();
    return 0;
}

// Polls both handlers of each play on every timer call, and checks the streams once DEMUX_CHECK_MS
// has passed. The session is looked up again after each poll, because a poll may deliver data and
// change the map.
void CUDPSourceService::PollPlaySources(uint32_t now)
{
    const bool check = now - m_nDemuxCheckTick >= DEMUX_CHECK_MS;
    bool checked = false;
    // Ids first: a poll step can end nothing, but stay safe against the map changing under us.
    std::vector<int32_t> ids;
    ids.reserve(m_mapPlaySource.size());
    for (auto &entry : m_mapPlaySource)
        ids.push_back(entry.first);
    for (int32_t id : ids) {
        LocalPlaySource *source = FindPlaySource(id);
        if (source && source->m_pAudioHandler)
            source->m_pAudioHandler->Poll();
        source = FindPlaySource(id);
        if (source && source->m_pVideoHandler)
            source->m_pVideoHandler->Poll();
        source = FindPlaySource(id);
        if (source && check) {
            checked = true;
            if (source->m_pDemuxer)
                source->m_pDemuxer->CheckStream();
        }
    }
    // Advanced only if a play was there to check; with none, the check stays due.
    if (checked)
        m_nDemuxCheckTick = now;
}

// ---------------------------------------------------------------- publishing side

int CUDPSourceService::OnOrxService(CQvfStartStreamReq &rec, const COrxMsgAddr &from)
{
    // m_nEncrypt is both a switch and a value: non-zero selects the encrypting packetizer, and the
    // number itself goes to viewers as the encrypt session id. The parameters stored here are also
    // what later viewers are told about the stream.
    m_streamParams = rec.m_rtcStreamParams;
    m_nEncrypt = rec.m_nEncrypt;
    Send(CQvfStartStreamRsp(), from);
    // A new start request replaces the packetizer but leaves the viewers connected; they receive
    // the packets of the new one.
    if (m_pPacketizer)
        m_pPacketizer->Release();
    const uint32_t audioType = PacketizerAudioType(m_streamParams.m_nAudioType);
    if (m_nEncrypt != 0)
        m_pPacketizer = new CHeadRoomPacketizer<CCMPacketizer>(m_streamParams.m_nVideoType, audioType);
    else
        m_pPacketizer = new CHeadRoomPacketizer<CRtpPacketizer>(m_streamParams.m_nVideoType, audioType);
    m_bPacketizerEncrypted = m_pPacketizer && m_nEncrypt != 0;
    return 0;
}

// Close-on-exec keeps the socket from being inherited by programs this process starts. It has no
// address yet; OpenSendHandler connects it.
int CUDPSourceService::CreateSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

CUDPSourceHandler *CUDPSourceService::OpenSendHandler(const COrxString &ip, int32_t port, int32_t conv)
{
    // The address and port come from a peer: a conversation goes nowhere else than a real one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Tested on the full integer, since the cast above cuts to 16 bits: port 70000 would pass as
    // 4464. Text that is not a dotted IPv4 address fails as well, before a socket is opened.
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
        return nullptr;
    const int sock = CreateSocket();
    if (sock < 0)
        return nullptr;
    CUDPSourceHandler *handler =
        CUDPSourceHandler::Create(this, sock, static_cast<uint32_t>(conv), 0, CUDPSourceHandler::SEND_BUFFER);
    if (!handler)
        return nullptr;
    handler->SetServer(false);
    // The handler's own address becomes its context, which is possible only after Create.
    // OnUDPReportMsg compares it with the stored handlers to find the viewer a report came from.
    handler->SetContext(reinterpret_cast<uintptr_t>(handler));
    // The result is not checked: an unreachable viewer shows as unacknowledged data.
    ::connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (RegistHandler(handler, ORX_READ_MASK) != 0) {
        // No conversation runs without its input.
        ORX_LOG_ERROR("CUDPSourceService cannot watch the socket to %s:%d", ip.c_str(), port);
        handler->ReleaseServiceHandler();
        return nullptr;
    }
    return handler;
}

// Unregisters before releasing, so the reactor cannot call a handler that is gone. The caller's
// pointer is set to null, which makes a second close do nothing.
void CUDPSourceService::CloseHandler(CUDPSourceHandler *&handler)
{
    if (!handler)
        return;
    UnRegistHandler(handler, ORX_ALL_EVENTS_MASK);
    handler->ReleaseServiceHandler();
    handler = nullptr;
}

void CUDPSourceService::CloseSender(SenderInfo &sender)
{
    CloseHandler(sender.m_pAudioHandler);
    CloseHandler(sender.m_pVideoHandler);
}

void CUDPSourceService::CloseAllSenders()
{
    for (auto &entry : m_mapSender)
        CloseSender(entry.second);
    m_mapSender.clear();
}

void CUDPSourceService::RestartTimer()
{
    // Cancelled first, so that another viewer or play restarts the one timer instead of adding a
    // second.
    CancelMsecTimer(this);
    SetMsecTimer(this, TIMER_TICKS, true);
    m_bTimerRunning = true;
}

void CUDPSourceService::StopTimer()
{
    CancelMsecTimer(this);
    m_bTimerRunning = false;
}

// Connects one viewer and announces the stream to it. A viewer is known by its IP alone, so a new
// request from the same IP replaces the earlier connection.
int CUDPSourceService::OnOrxService(CPublishToLanViewerReq &rec, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CUDPSourceService receive CPublishToLanViewerReq from local server, viewer %s",
                 rec.m_strViewerIP.c_str());
    auto old = m_mapSender.find(rec.m_strViewerIP);
    if (old != m_mapSender.end()) {
        CloseSender(old->second);
        m_mapSender.erase(old);
    }
    CUDPSourceHandler *audio = OpenSendHandler(rec.m_strViewerIP, rec.m_nAudioPort, rec.m_nAudioConv);
    if (audio)
        USS_TRACE_LOG("CUDPSourceService connect audio %s:%d, handler %p, kcp id %d, tick[%u]",
                      rec.m_strViewerIP.c_str(), rec.m_nAudioPort, static_cast<void *>(audio), rec.m_nAudioConv,
                      TuGetTickCount());
    CUDPSourceHandler *video = OpenSendHandler(rec.m_strViewerIP, rec.m_nVideoPort, rec.m_nVideoConv);
    if (video) {
        // Starts the report period afresh, so the next quality report comes a full period after
        // this viewer joined.
        m_nQosTick = TuGetTickCount();
        USS_TRACE_LOG("CUDPSourceService connect %s:%d, handler %p, kcp id %d, tick[%u]", rec.m_strViewerIP.c_str(),
                      rec.m_nVideoPort, static_cast<void *>(video), rec.m_nVideoConv, TuGetTickCount());
    }
    if (!audio || !video) {
        CloseHandler(audio);
        CloseHandler(video);
        ORX_LOG_ERROR("cannot create send handler to viewer %s:%d:%d, kcp %d,%d", rec.m_strViewerIP.c_str(),
                      rec.m_nAudioPort, rec.m_nVideoPort, rec.m_nAudioConv, rec.m_nVideoConv);
        return 0;
    }
    // An entry is made only when both handlers exist. OnRtpCallback and OnTimeOut rely on this and
    // use the two pointers without a null test.
    SenderInfo &sender = m_mapSender[rec.m_strViewerIP];
    sender.m_pAudioHandler = audio;
    sender.m_pVideoHandler = video;
    RestartTimer();

    CQvfPublishInitNotify notify;
    notify.m_nFps = m_streamParams.m_nFps;
    notify.m_nSrcWidth = m_streamParams.m_nSrcWidth;
    notify.m_nSrcHeight = m_streamParams.m_nSrcHeight;
    notify.m_nBitRate = m_streamParams.m_nBitRate;
    // An encrypted stream announces this marker in place of its real video type; the viewer's
    // notify handler turns it into type 1.
    notify.m_nVideoType = m_nEncrypt != 0 ? static_cast<uint32_t>(VIDEO_TYPE_ENCRYPTED) : m_streamParams.m_nVideoType;
    notify.m_nVideoSample = m_streamParams.m_nVideoSample;
    notify.m_nAudioType = m_streamParams.m_nAudioType;
    notify.m_nBitsPerSample = m_streamParams.m_nBitsPerSample;
    notify.m_nChannel = m_streamParams.m_nChannel;
    notify.m_nAudioSample = m_streamParams.m_nAudioSample;
    notify.m_strIP = rec.m_strViewerIP;
    // The viewer's own ports are sent back to it, as the audio port is how it finds the play this
    // notify belongs to.
    notify.m_nAudioPort = rec.m_nAudioPort;
    notify.m_nVideoPort = rec.m_nVideoPort;
    notify.m_nEncryptSessionID = m_nEncrypt;
    Send(notify, Here(CLIENT_TASK_TYPE, 1));
    Send(CQvfSetSynPoint(), Here(CAPTURE_TASK_TYPE, 1));
    USS_TRACE_LOG("Send CQvfPublishInitNotify to client, then send to viewer %s:%d:%d, kcp %d,%d, encrypt %d",
                  rec.m_strViewerIP.c_str(), rec.m_nAudioPort, rec.m_nVideoPort, rec.m_nAudioConv, rec.m_nVideoConv,
                  static_cast<int>(m_nEncrypt));
    return 0;
}

int CUDPSourceService::OnOrxService(CStopPublishToLanViewerReq &rec, const COrxMsgAddr &)
{
    ORX_LOG_INFO("CUDPSourceService receive CStopPublishToLanViewerReq from local server, viewer %s",
                 rec.m_strViewerIP.c_str());
    auto it = m_mapSender.find(rec.m_strViewerIP);
    if (it != m_mapSender.end()) {
        CloseSender(it->second);
        m_mapSender.erase(it);
    }
    if (m_mapSender.empty() && m_mapPlaySource.empty())
        StopTimer();
    return 0;
}

// One message type for two directions, told apart by m_bActive: set, a remote device stopped and
// local plays end; clear, the local capture stopped and the viewers are told and disconnected.
int CUDPSourceService::OnOrxService(CQvfLanUDPPublishStopped &rec, const COrxMsgAddr &)
{
    if (rec.m_bActive) {
        // A remote publisher stopped: every play of that device ends.
        USS_TRACE_LOG("CUDPSourceService receive CQvfLanUDPPublishStopped from local server, remote ip: %s, tick[%u]",
                      rec.m_strSessionID.c_str(), TuGetTickCount());
        for (auto it = m_mapPlaySource.begin(); it != m_mapPlaySource.end();) {
            // In this message m_strSessionID holds the device's IP, not a play session id, so it
            // is compared with the address of each play.
            if (it->second.m_strIP == rec.m_strSessionID) {
                SendStopPlay(it->first);
                EndPlaySource(it->second, true);
                it = m_mapPlaySource.erase(it);
            } else {
                ++it;
            }
        }
        Send(rec, m_uiAddr);
        return 0;
    }
    USS_TRACE_LOG("CUDPSourceService receive CQvfLanUDPPublishStopped from capture, ip: %s, tick[%u]",
                  rec.m_strSessionID.c_str(), TuGetTickCount());
    Send(rec, Here(SERVER_TASK_TYPE, 1));
    // A copy, because the id field is rewritten for each viewer with that viewer's IP, the key of
    // its entry.
    CQvfLanUDPPublishStopped notice = rec;
    for (auto &entry : m_mapSender) {
        notice.m_strSessionID = entry.first;
        Send(notice, Here(CLIENT_TASK_TYPE, 1));
        CloseSender(entry.second);
    }
    m_mapSender.clear();
    return 0;
}

// ---------------------------------------------------------------- frames and packets

int CUDPSourceService::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    // Other messages, null included, go to the base class. For the two frame types the data block
    // passes to OnFrame, which releases it.
    if (!msg || (msg->GetMsgType() != static_cast<int>(CTRL_VIDEO_FRAME) &&
                 msg->GetMsgType() != static_cast<int>(CTRL_AUDIO_FRAME)))
        return CMsecTimerTask<COrxService>::OnCtrlMsg(msg);
    OnFrame(msg->GetData(), msg->GetMsgType() == static_cast<int>(CTRL_VIDEO_FRAME));
    return 0;
}

// Takes over the block and releases it at the end, whether or not it was sent. The packetizer
// hands the frame on to OnRtpCallback, so the release has to come after packing.
void CUDPSourceService::OnFrame(void *block, bool video)
{
    if (!block)
        return;
    auto *frame = static_cast<CEncodedFrame *>(block);
    const uint32_t now = TuGetTickCount();
    uint32_t &logTick = video ? m_nVideoFrameLogTick : m_nAudioFrameLogTick;
    if (now - logTick > FRAME_LOG_MS) {
        USS_TRACE_LOG("receve CEncodedFrame %s TimeStamp %u, viewer size %u", video ? "video" : "audio",
                      frame->m_nTimeStamp, static_cast<unsigned>(m_mapSender.size()));
        logTick = now;
    }
    // Without a viewer the frame is not packed at all. A frame whose payload reaches outside its
    // block is dropped, as the packetizer would read past the end.
    if (!m_mapSender.empty() && FrameInsideBlock(block)) {
        if (video)
            for (auto &entry : m_mapSender)
                entry.second.m_sendStat.AddEncoded(static_cast<int>(frame->m_nLength));
        PackFrame(frame);
    }
    RcRelease(block);
}

void CUDPSourceService::PackFrame(CEncodedFrame *frame)
{
    // There is no packetizer until the first CQvfStartStreamReq; frames before it are dropped.
    if (!m_pPacketizer)
        return;
    // Frame type 0 is audio and anything else is video, with 1 and 2 as key frames. The key-frame
    // flag is a member because audio frames are packed with the value of the latest video frame.
    if (frame->m_nFrameType != 0) {
        m_bVideoKeyFrame = frame->m_nFrameType == 1 || frame->m_nFrameType == 2;
        m_pPacketizer->PackVideoFrame(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, m_bVideoKeyFrame, this,
                                      frame);
    } else {
        m_pPacketizer->PackAudioFrame(frame->Payload(), frame->m_nLength, frame->m_nTimeStamp, m_bVideoKeyFrame, this,
                                      frame, frame->m_nAudioExt);
    }
}

// Called by the packetizer with each finished packet. The link header is written once and the same
// bytes go to each viewer, so packing costs the same for one viewer as for ten. The last argument
// is the frame given in PackFrame, which decides between the audio and video handlers.
void CUDPSourceService::OnRtpCallback(const uint8_t *packet, uint32_t length, uint16_t seq, uint32_t, uint32_t,
                                      void *frame)
{
    const auto *f = static_cast<const CEncodedFrame *>(frame);
    const bool video = f && f->m_nFrameType != 0;
    const uint32_t type = video ? CUDPSourceHandler::MSG_VIDEO_RTP : CUDPSourceHandler::MSG_AUDIO_RTP;
    // The packetizer built the packet HEADER_BYTES into its own buffer.
    uint8_t *message = const_cast<uint8_t *>(packet) - CUDPSourceHandler::HEADER_BYTES;
    // The message is the packet plus its header: 1200 bytes of RTP go out as 1208.
    const uint32_t total = length + CUDPSourceHandler::HEADER_BYTES;
    CUDPSourceHandler::WriteHeader(message, total, type);
    const uint32_t now = TuGetTickCount();
    for (auto &entry : m_mapSender) {
        SenderInfo &s = entry.second;
        uint32_t &logTick = video ? s.m_nVideoLogTick : s.m_nAudioLogTick;
        CUDPSourceHandler *handler = video ? s.m_pVideoHandler : s.m_pAudioHandler;
        if (now - logTick > FRAME_LOG_MS) {
            ORX_LOG_INFO("Send %s rtp to %s, seq %u, len %u, kcp %d", video ? "video" : "audio", entry.first.c_str(),
                         seq, total, static_cast<int>(handler->GetConv()));
            logTick = now;
        }
        handler->Send(message, total);
    }
}

// ---------------------------------------------------------------- link statistics and reports

CUDPSourceService::SenderInfo *CUDPSourceService::FindByVideoHandler(const CUDPSourceHandler *handler)
{
    // Looks at video handlers only. Audio handlers and those of the viewing side match nothing, so
    // the link callbacks below ignore them and the sending statistics describe the video link.
    for (auto &entry : m_mapSender)
        if (entry.second.m_pVideoHandler == handler)
            return &entry.second;
    return nullptr;
}

void CUDPSourceService::OnLinkOutput(CUDPSourceHandler *handler, int length, int xmit)
{
    if (SenderInfo *s = FindByVideoHandler(handler))
        s->m_sendStat.OnOutput(length, xmit);
}

void CUDPSourceService::OnLinkAcked(CUDPSourceHandler *handler, int length)
{
    if (SenderInfo *s = FindByVideoHandler(handler))
        s->m_sendStat.OnAcked(length);
}

void CUDPSourceService::OnLinkBlocked(CUDPSourceHandler *handler, int flag)
{
    // A negative flag says nothing about the backlog and leaves the statistics as they are; 0
    // reports it cleared and a positive value reports it present.
    if (flag < 0)
        return;
    if (SenderInfo *s = FindByVideoHandler(handler))
        s->m_sendStat.OnBacklog(flag != 0, TuGetTickCount());
}

// Receives what a viewer sends back. The context is a handler's address, and either handler of a
// viewer identifies it. An unknown sender or message type gives -1; a report that does not decode
// is dropped with 0.
int CUDPSourceService::OnUDPReportMsg(uint32_t type, const uint8_t *body, uint32_t length, uintptr_t context)
{
    const COrxString *ip = nullptr;
    SenderInfo *sender = nullptr;
    for (auto &entry : m_mapSender) {
        if (reinterpret_cast<uintptr_t>(entry.second.m_pAudioHandler) == context ||
            reinterpret_cast<uintptr_t>(entry.second.m_pVideoHandler) == context) {
            ip = &entry.first;
            sender = &entry.second;
            break;
        }
    }
    if (!sender)
        return -1;
    const uint32_t now = TuGetTickCount();
    tbaisc_printf(kTraceLevel, "tick %u, client receive from server %s, msg type %d, len %u", now, ip->c_str(),
                  static_cast<int>(type), length);
    if (type != CUDPSourceHandler::MSG_RECEIVER_REPORT) {
        tbaisc_printf(kTraceLevel, "client receive unknown type %d", static_cast<int>(type));
        return -1;
    }
    CRtcStreamStat stat;
    if (RtcDecodeStreamStat(body, length, stat)) {
        tbaisc_printf(kTraceLevel, "recv CRtcStreamStat tick %u, seq %u, ts %u, UpLinkReceived %u", now,
                      static_cast<uint32_t>(stat.number), static_cast<uint32_t>(stat.time),
                      static_cast<uint32_t>(stat.upR));
        // Stored with the local arrival tick beside the viewer's own time, since the clocks of the
        // two nodes are unrelated.
        sender->m_remoteStat.Push(stat, now);
    }
    return 0;
}

// ---------------------------------------------------------------- timer

int CUDPSourceService::OnTimeOut()
{
    const uint32_t now = TuGetTickCount();
    PollPlaySources(now);
    for (auto &entry : m_mapSender) {
        entry.second.m_pAudioHandler->Poll();
        entry.second.m_pVideoHandler->Poll();
    }
    // Strictly later: the sending statistics take a sample only when more than 2 s passed, so a
    // timer on time to the millisecond would never see one.
    if (now - m_nQosTick > QOS_MS) {
        if (!m_mapSender.empty())
            PostQos(now);
        // Advanced even when there is no viewer, so the period does not pile up while nobody
        // watches.
        m_nQosTick = now;
    }
    return 0;
}

// Sums up the sending quality in one record for the capture task. There must be at least one
// viewer, since the chosen one is used after the loop without a null test; OnTimeOut checks this.
void CUDPSourceService::PostQos(uint32_t now)
{
    auto *record = static_cast<uint32_t *>(ACE_OS::malloc(RTC_QOS_NOTICE_WORDS * sizeof(uint32_t)));
    if (!record)
        return;
    // Not every word is written below: 5 and 7 are skipped, and the first group stays empty
    // without a sample. Zeroing keeps leftover memory out of the notice.
    std::fill(record, record + RTC_QOS_NOTICE_WORDS, 0u);
    // The viewer with the lowest acknowledged rate: the stream must still reach it.
    const SenderInfo *slowest = nullptr;
    for (auto &entry : m_mapSender) {
        SenderInfo &s = entry.second;
        // Compute comes before Latest, so that a sample due now is already included in the
        // comparison.
        s.m_sendStat.Compute(now);
        const RtcQosEntry *e = s.m_sendStat.Latest();
        uint32_t diff[6] = {0, 0, 0, 0, 0, 0};
        s.m_remoteStat.Differences(now, 1.0f, diff);
        const uint32_t acked = e ? static_cast<uint32_t>(e->v[RTC_QOS_ACKED_RATE]) : 0;
        tbaisc_printf(kTraceLevel,
                      "qos tick %u, EncoderBitrate %u, AckedBitrate %u, LocalEstimated %u, plr %u, fps %u, "
                      "remote recvd %u, interval %u",
                      now, e ? static_cast<uint32_t>(e->v[RTC_QOS_ENCODED_RATE]) : 0, acked,
                      e ? static_cast<uint32_t>(e->v[RTC_QOS_SEND_RATE]) : 0,
                      e ? static_cast<uint32_t>(e->v[RTC_QOS_RETRANS_BYTES]) : 0,
                      e ? static_cast<uint32_t>(e->v[RTC_QOS_FRAME_RATE]) : 0, diff[1], diff[0]);
        // The first viewer is taken even without a sample, so there is always a choice; any viewer
        // with a sample then displaces one without. Rates of none, 900, 700 and 800 end with 700,
        // and on a tie the earlier viewer stays.
        const RtcQosEntry *chosen = slowest ? slowest->m_sendStat.Latest() : nullptr;
        if (!slowest || (e && (!chosen || acked < static_cast<uint32_t>(chosen->v[RTC_QOS_ACKED_RATE]))))
            slowest = &s;
    }
    // Null when no viewer has a sample yet; the rates then go out as zero.
    if (const RtcQosEntry *e = slowest->m_sendStat.Latest()) {
        record[0] = static_cast<uint32_t>(e->v[RTC_QOS_ENCODED_RATE]);
        record[1] = static_cast<uint32_t>(e->v[RTC_QOS_ACKED_RATE]);
        record[2] = static_cast<uint32_t>(e->v[RTC_QOS_SEND_RATE]);
        record[3] = static_cast<uint32_t>(e->v[RTC_QOS_RETRANS_BYTES]);
        record[4] = static_cast<uint32_t>(e->v[RTC_QOS_FRAME_RATE]);
        record[6] = static_cast<uint32_t>(e->v[RTC_QOS_IDLE]);
    }
    // The viewer's own figures start at word 8. The loop gives the same call six words, so the
    // record has to reach at least word 13.
    slowest->m_remoteStat.Differences(now, 1.0f, record + 8);
    CAsyncCtrlMsg msg(CTRL_QOS_NOTICE, record);
    // A record that was sent belongs to the receiver; after a failed send it is still ours to
    // free.
    if (SendOrxMessage(&msg, COrxTypeIDPair(CAPTURE_TASK_TYPE, 1), true) != 0)
        ACE_OS::free(record);
}

// ---------------------------------------------------------------- factory

COrxService *CUDPServiceFactory::CreateOrxService()
{
    // An allocation failure returns null instead of throwing, and the caller has to expect it.
    auto *service = new (std::nothrow) CUDPSourceService;
    if (!service)
        return nullptr;
    service->SetTaskType(15281);
    // Counted up before use and only for services that were created, so a failed attempt leaves no
    // gap in the task ids.
    service->SetTaskID(++m_nCount);
    return service;
}
