// CAdecodeService: the audio decoder of one play chain, task (15267, chain id).
//
// The chain's source sends CInitMediaReq, then one CRawAudioFrameMsg per compressed frame. The
// audio type picks the decoder (AAC 1/11/13, G.711 2/3, Opus 12; PCM 6 passes through); each
// frame becomes a new CAudioFrame of 16-bit PCM for the audio renderer (15269, chain id).
// Play-time and stream-reset requests go on to the renderer, a media-information answer gets
// its audio part and goes on to the play-chain manager. Above normal speed audio is dropped.
//
// Threads: every handler runs on the service's own thread, one message at a time; the four
// addresses are written by the play-chain manager before it registers the task.
//
// Ownership: a CRawAudioFrameMsg carries one reference to its frame, which this service
// releases (or, for PCM, passes on); a decoded frame's reference travels with the 45268 message
// and is released here only when that send fails. A codec context in CInitMediaReq is freed at
// once (only the video decoder uses one). The service owns the decoder (deleted by
// OnExit, or by the destructor of a service that never ran) and the PCM dump file.
//
// Time: ticks are the common library's (TuGetTickCount), compared by unsigned difference.
#ifndef QVF_PLUGIN_ADECODE_ADECODE_SERVICE_H_
#define QVF_PLUGIN_ADECODE_ADECODE_SERVICE_H_

#include <cstdint>
#include <cstdio>

#include "orx/orx_thread_task.h"
#include "qvf/lib/mediautil/media_codes.h"
#include "qvf/media_frame/media_frame.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"
#include "qvf/plugin/adecode/adecode_export.h"
#include "qvf/plugin_api/iadecode.h"

class QVF_ADECODE_API CAdecodeService : public COrxMqThreadTask {
public:
    enum { TASK_TYPE = 15267, AUDIO_RENDER_TASK_TYPE = 15269 };

    // Debug bits (system property 132, for the session of property 129 or every session).
    enum {
        ADEC_DEBUG_RAW_LOG = 0x01,
        ADEC_DEBUG_DECODED_LOG = 0x02,
        ADEC_DEBUG_PCM_DUMP = 0x04,  // also the decoder's input dump at initialisation
        ADEC_DEBUG_LAW_DUMP = 0x08   // the decoder's input dump after a G.711 law change
    };

    CAdecodeService();
    ~CAdecodeService() override;
    CAdecodeService(const CAdecodeService &) = delete;
    CAdecodeService &operator=(const CAdecodeService &) = delete;

    // Written by the play-chain manager before registration.
    void SetRenderAddr(const COrxMsgAddr &a) { m_addrRender = a; }
    void SetRequesterAddr(const COrxMsgAddr &a) { m_addrRequester = a; }
    void SetManagerAddr(const COrxMsgAddr &a) { m_addrManager = a; }

    int OnInit() override;
    int OnExit() override;
    int OnOrxServiceMessage(COrxMsg *msg) override;

    int OnOrxService(CInitMediaReq &req, const COrxMsgAddr &from);
    int OnOrxService(CRawAudioFrameMsg &msg, const COrxMsgAddr &from);
    int OnOrxService(CSetPlaybackSpeedReq &req, const COrxMsgAddr &from);
    int OnOrxService(CSetPlayTimeReq &req, const COrxMsgAddr &from);
    int OnOrxService(CGetMediaInfoRsp &rsp, const COrxMsgAddr &from);
    int OnOrxService(CResetStreamReq &req, const COrxMsgAddr &from);

    // Sends the frame (its reference) to the renderer: 0, or -1 after releasing it.
    int SendDecodedAudioFrame(CAudioFrame *frame);

    // State, for the chain's diagnostics and tests (service thread only).
    IAdecode *GetDecoder() const { return m_pDecoder; }
    int32_t GetAudioType() const { return m_nAudioType; }
    const StMediaTypeInfo &GetMediaTypeInfo() const { return m_mediaTypeInfo; }
    int32_t GetChannels() const { return m_nChannels; }
    uint32_t GetDebugFlags() const { return m_nDebugFlags; }
    bool IsDumping() const { return m_pDump != nullptr; }

    // The offset of an LATM payload behind its length prefix: 1 + the leading 0xFF bytes.
    static int GetLatmDataOffset(const uint8_t *payload, uint32_t length);

private:
    int MallocAudioFrameforPCM(CAudioFrame *source, const uint8_t *pcm, uint32_t length, CAudioFrame *&out);
    static StMediaTypeInfo GetMediaTypeInfo(int32_t code, EMediaType kind);
    void EnableAudioDump(bool on);
    IAdecode *CreateDecoder(int32_t type);
    void DeleteDecoder();
    bool LogCondition(const CAudioFrame &frame, uint32_t now) const;
    void FreeLeftBlock(const COrxMsgBlock &block) override;

    COrxMsgAddr m_addrReply;
    COrxMsgAddr m_addrRender;
    COrxMsgAddr m_addrRequester;
    COrxMsgAddr m_addrManager;
    uint32_t m_nDebugFlags = 0;
    int32_t m_nSessionID = 0;
    int32_t m_nAudioType = 0;
    StMediaTypeInfo m_mediaTypeInfo = kAudioDecodeDefault;
    IAdecode *m_pDecoder = nullptr;
    int32_t m_nSampleRate = 8000;
    int32_t m_nChannels = 0;
    bool m_bLatmConfigPresent = false;
    uint32_t m_nLastFrameLogTick = 0;
    double m_fSpeed = 1.0;
    FILE *m_pDump = nullptr;
};

#endif  // QVF_PLUGIN_ADECODE_ADECODE_SERVICE_H_
