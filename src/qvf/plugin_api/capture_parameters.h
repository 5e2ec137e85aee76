// The capture parameters of one capture chain as its capture services read them. So far the
// audio capture service's fields; the chain fills them from its start request.
#ifndef QVF_PLUGIN_API_CAPTURE_PARAMETERS_H_
#define QVF_PLUGIN_API_CAPTURE_PARAMETERS_H_

#include <cstdint>

// Voiced microphone frames for the host, on the capture thread; the buffer is valid during
// the call only.
typedef void (*PfnCapturePcmCallback)(void *pcm, unsigned bytes, unsigned sampleRate, unsigned channels, void *user);

struct CCaptureParameters {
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
