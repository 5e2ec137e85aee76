// IRtspsrcService: how a media source of an RTSP source hands its output back to the service
// that owns it. The service packs each call into a message for one of the chain's services
// (decoders, renderers, the crypto module). Blocks passed in belong to the service from the
// call on; it frees or forwards every one of them.
//
// Every call runs on the owning service's task thread.
#ifndef QVF_LIB_MEDIADEMUX_RTSPSRC_INTERFACE_H_
#define QVF_LIB_MEDIADEMUX_RTSPSRC_INTERFACE_H_

#include <cstdint>

#include "qvf/message/qvf_chain_msg.h"
#include "qvf/message/qvf_local_msg.h"

// The demultiplexer's classes are the face of the module that links them (the RTSP source
// exports them; the LAN plug-in keeps them inside).
#define QVF_MEDIADEMUX_API __attribute__((visibility("default")))

class QVF_MEDIADEMUX_API IRtspsrcService {
public:
    virtual ~IRtspsrcService() {}
    virtual uint32_t GetPlayType() = 0;
    // The stream dried up: stop it and start it again from the stored start request.
    virtual int ReGetStream() = 0;
    virtual int SendResetStreamReq(CResetStreamReq &req) = 0;
    virtual int SendGetMediaInfoRsp(CGetMediaInfoRsp &rsp) = 0;
    // An encrypted audio RTP packet; the caller keeps its packet.
    virtual void ProcessEncryptedData(char *packet, uint32_t length, uint32_t decryptSessionId) = 0;
    // buffer: an Rc block with room for a CAudioFrame in front of the payload.
    virtual void SendAudioData(char *buffer, uint32_t length, uint64_t timeStamp, uint32_t pts, int sessionId,
                               int extension) = 0;
    // buffer: a block with the 40-byte raw video frame head in front (ACE_OS::malloc), or, for
    // a JPEG stream, an Rc block with room for a CVideoFrame in front.
    virtual void SendVideoData(uint64_t timeStamp, char *buffer, uint32_t length, uint32_t frameType, uint32_t pts,
                               int sessionId) = 0;
    // packet: an Rc block holding one RTP packet.
    virtual void SendRtpAudioData(char *packet, uint32_t length, int sessionId) = 0;
    virtual void MediaSourceErrorProc(uint32_t mediaSessionId, bool stop, int reserved) = 0;
    virtual void OnAudioTypeNotify(int audioType, int sessionId)
    {
        (void)audioType;
        (void)sessionId;
    }
};

#endif
