// The payload of control message 45308: one captured PCM chunk from the audio capture service to
// each audio encoder. The record is made with ACE_OS::malloc and holds one reference on the PCM
// block (an Rc block of the common library); the receiver releases the block with RcRelease and
// frees the record with ACE_OS::free, also when it does not encode the chunk.
#ifndef QVF_MEDIA_FRAME_AUDIO_CAPTURE_DATA_H_
#define QVF_MEDIA_FRAME_AUDIO_CAPTURE_DATA_H_

#include <cstdint>

enum { AUDIO_CAPTURE_DATA_MSG = 45308 };

struct CAudioCaptureData {
    void *pPcm;            // 16-bit interleaved samples
    uint32_t nBytes;       // bytes of PCM
    uint32_t nTimeStamp;   // capture time in ms (TuGetTickCount)
    uint32_t nReserved1;   // not filled
    uint32_t nReserved2;   // not filled
    uint32_t nEnergy;      // mean square of the samples
};

// The payloads of the audio capture service's reports to its capture-chain manager, control
// messages 45065 (the microphone level) and 45070 (voice activity changed): heap blocks made
// with ACE_OS::malloc that the receiver frees with ACE_OS::free (the sender, when the post fails).
enum { AUDIO_LEVEL_MSG = 45065, AUDIO_VAD_MSG = 45070, AUDIO_LEVEL_SCALE = 100 };

struct CAudioLevelData {
    int32_t nLevel;  // 0 .. nScale
    int32_t nScale;  // always AUDIO_LEVEL_SCALE
};

// The fields of the notice CAudioVadActivityNotify, in host order.
struct CAudioVadData {
    int32_t m_nSessionId;    // -1: the microphone, no play session
    int32_t m_nVadActivity;  // 1 voice, 0 none
};

#endif  // QVF_MEDIA_FRAME_AUDIO_CAPTURE_DATA_H_
