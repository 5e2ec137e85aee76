/*
 * Keeps a snapshot of the attached cameras and opens or names one by its position. Both lookups
 * share one index rule, so they agree on the camera for a given number until the list is rebuilt.
 */
#include "qvf/plugin/vcap_dshow/video_device_info.h"

#include "orx/log/orx_log.h"

bool CVideoDeviceInfo::EnumDevices()
{
    Clear();
    std::vector<orxcam::SCameraInfo> list;
    const bool read = orxcam::CameraList(&list);
    // A failed read that still yielded cameras is accepted; the old list is already gone, so
    // either error leaves it empty.
    if (!read && list.empty()) {
        ORX_LOG_ERROR("Error Creating Device Enumerator");
        return false;
    }
    if (list.empty()) {
        ORX_LOG_ERROR("Sorry, you have no video capture hardware.\r\n\r\n");
        return false;
    }
    m_devices = std::move(list);
    return true;
}

long CVideoDeviceInfo::Resolve(size_t index)
{
    // With two cameras, index 1 stays 1 and index 5 becomes 0.
    if (index < m_devices.size())
        return static_cast<long>(index);
    if (m_devices.empty()) {
        ORX_LOG_ERROR("device list size is 0");
        return -1;
    }
    ORX_LOG_WARNING("the input index is larger than device num, so set index as 0");
    return 0;
}

std::unique_ptr<orxcam::ICameraDevice> CVideoDeviceInfo::GetCaptureFilter(size_t index)
{
    const long at = Resolve(index);
    if (at < 0)
        return nullptr;
    int rc = 0;
    std::unique_ptr<orxcam::ICameraDevice> camera = orxcam::CameraOpen(m_devices[static_cast<size_t>(at)], &rc);
    if (!camera)
        ORX_LOG_ERROR("fail to get video capture filter");
    return camera;
}

const char *CVideoDeviceInfo::GetDeviceName(size_t index)
{
    const long at = Resolve(index);
    return at < 0 ? nullptr : m_devices[static_cast<size_t>(at)].name.c_str();
}
