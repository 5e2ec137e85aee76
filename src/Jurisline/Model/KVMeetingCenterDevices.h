// KVCaptureDeviceProbe: whether this machine has a camera and a microphone, asked by the meeting
// centre when its own capture fails, to say which device is missing. The default reads Qt
// Multimedia's device lists; a test installs its own probe. GUI thread only.
#ifndef JURISLINE_MODEL_KVMEETINGCENTERDEVICES_H_
#define JURISLINE_MODEL_KVMEETINGCENTERDEVICES_H_

class KVCaptureDeviceProbe {
public:
    virtual ~KVCaptureDeviceProbe() = default;
    // QCameraInfo::availableCameras lists one or more.
    virtual bool hasCamera() const;
    // QAudioDeviceInfo::availableDevices lists one or more audio inputs.
    virtual bool hasAudioInput() const;
};

#endif // JURISLINE_MODEL_KVMEETINGCENTERDEVICES_H_
