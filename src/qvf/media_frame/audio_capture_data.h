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

#endif  // QVF_MEDIA_FRAME_AUDIO_CAPTURE_DATA_H_
