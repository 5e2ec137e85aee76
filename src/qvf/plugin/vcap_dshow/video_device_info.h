// CVideoDeviceInfo: the camera source's list of cameras (the camera layer's list), rebuilt at
// every EnumDevices. The camera number is the position in it; a number past the end falls back
// to camera 0 with a WARNING, and an empty list gives nothing.
//
// Threads: the thread that drives the camera source.
#ifndef QVF_PLUGIN_VCAP_DSHOW_VIDEO_DEVICE_INFO_H_
#define QVF_PLUGIN_VCAP_DSHOW_VIDEO_DEVICE_INFO_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/camera/camera.h"

class CVideoDeviceInfo {
public:
    CVideoDeviceInfo() {}
    CVideoDeviceInfo(const CVideoDeviceInfo &) = delete;
    CVideoDeviceInfo &operator=(const CVideoDeviceInfo &) = delete;

    bool EnumDevices();
    // The camera at the index, opened; null when there is none or it cannot be opened.
    std::unique_ptr<orxcam::ICameraDevice> GetCaptureFilter(size_t index);
    // The name of the camera at the index, valid until the list is rebuilt; null without one.
    const char *GetDeviceName(size_t index);
    void Clear() { m_devices.clear(); }
    size_t Size() const { return m_devices.size(); }

private:
    // The index to use, or -1 (with the lines of the index rule).
    long Resolve(size_t index);

    std::vector<orxcam::SCameraInfo> m_devices;
};

#endif  // QVF_PLUGIN_VCAP_DSHOW_VIDEO_DEVICE_INFO_H_
