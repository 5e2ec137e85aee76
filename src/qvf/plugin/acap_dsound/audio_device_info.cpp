#include "qvf/plugin/acap_dsound/audio_device_info.h"

#include "orx/log/orx_log.h"
#include "platform/pcmin/pcm_in.h"

bool CAudioDeviceInfo::GetCaptureVolume(int &volume)
{
    double scalar = 0;
    if (!PcmInGetCaptureLevel(&scalar)) {
        ORX_LOG_ERROR("capture audio, GetDefaultAudioEndpoint failed");
        return false;
    }
    // Truncated, but a level a rounding error below a whole percent reads as that percent, so
    // writing the reading back does not lower the level by one at every start.
    volume = static_cast<int>(scalar * 100.0 + 1e-6);
    return true;
}

bool CAudioDeviceInfo::SetCaptureVolume(int volume)
{
    if (!PcmInSetCaptureLevel(static_cast<float>(volume / 100.0))) {
        ORX_LOG_ERROR("capture audio, SetMasterVolumeLevel failed");
        return false;
    }
    return true;
}

bool CAudioDeviceInfo::SetCaptureMute(bool mute)
{
    if (!PcmInSetCaptureMute(mute)) {
        ORX_LOG_ERROR("capture audio, GetDefaultAudioEndpoint failed");
        return false;
    }
    return true;
}

void CAudioDeviceInfo::PrepareCaptureLevel()
{
    SetCaptureMute(false);
    int volume = 0;
    GetCaptureVolume(volume);
    SetCaptureVolume(volume != 0 ? volume : 50);
}
