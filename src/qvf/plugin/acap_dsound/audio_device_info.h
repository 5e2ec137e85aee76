// CAudioDeviceInfo: the capture endpoint's level and mute switch, as whole percentages, over
// the PCM input layer's endpoint (the default card's "Capture" control, or the stored one).
// No state; make one on the stack for a sequence of calls. Any thread.
#ifndef QVF_PLUGIN_ACAP_DSOUND_AUDIO_DEVICE_INFO_H_
#define QVF_PLUGIN_ACAP_DSOUND_AUDIO_DEVICE_INFO_H_

#include "qvf/plugin/acap_dsound/acap_dsound_export.h"

class QVF_ACAP_DSOUND_API CAudioDeviceInfo {
public:
    // The level x 100, truncated; volume is left as it was on failure.
    bool GetCaptureVolume(int &volume);
    bool SetCaptureVolume(int volume);
    bool SetCaptureMute(bool mute);

    // Before capture starts: unmute, then write the level back, or 50 when it reads 0. The
    // results are not used: a failure leaves the endpoint as it was.
    void PrepareCaptureLevel();
};

#endif  // QVF_PLUGIN_ACAP_DSOUND_AUDIO_DEVICE_INFO_H_
