// The capture parameters of one capture chain as its capture services read them: the video
// capture service's fields, then the audio capture service's; the chain fills them from its
// start request. The video service writes the negotiated width, height and frame rate back.
#ifndef QVF_PLUGIN_API_CAPTURE_PARAMETERS_H_
#define QVF_PLUGIN_API_CAPTURE_PARAMETERS_H_

#include <cstdint>

#include "orx/base/orx_string.h"
#include "orx/codec/orx_codec/orx_list.h"
#include "platform/window/orx_window.h"

// Voiced microphone frames for the host, on the capture thread; the buffer is valid during
// the call only.
typedef void (*PfnCapturePcmCallback)(void *pcm, unsigned bytes, unsigned sampleRate, unsigned channels, void *user);

struct CCaptureParameters {
    int32_t m_nCameraId = 0;
    int32_t m_nFrameRate = 0;     // written back
    int32_t m_nX = 0;             // capture rectangle of a screen capture
    int32_t m_nY = 0;
    int32_t m_nWidth = 0;         // written back
    int32_t m_nHeight = 0;        // written back
    int32_t m_nCaptureType = 4;   // a picture-type number
    int32_t m_nOrientation = 0;   // bits 0xF0 ask for a mirrored local preview
    OrxHwnd m_hWnd = 0;           // window to capture, 0 the whole screen
    ORX_CODEC::COrxList<unsigned int> m_listFilterWins;  // windows left out of a screen capture
    int32_t m_nParam1 = 0;
    int32_t m_nParam2 = 0;
    int32_t m_nParam3 = 0;
    COrxString m_strDevice;
    COrxString m_strOsd;          // an FFmpeg filter-graph description (one drawtext)
    int32_t m_nAudioDevice = 0;  // 0 the default capture device, n >= 1 the n-th of the list
    int32_t m_nBitsPerSample = 16;
    int32_t m_nChannels = 1;
    int32_t m_nSampleRate = 8000;
    int32_t m_nAecm = 1;  // echo cancellation on
    int32_t m_nAgc = 0;   // gain control on
    int32_t m_nNs = 0;    // noise suppression on
    PfnCapturePcmCallback m_pfnPcmCallback = nullptr;
    void *m_pPcmUser = nullptr;
};

#endif  // QVF_PLUGIN_API_CAPTURE_PARAMETERS_H_
