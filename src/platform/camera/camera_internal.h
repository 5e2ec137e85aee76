// The V4L2 side of the camera layer, for the layer's own files.
#ifndef PLATFORM_CAMERA_CAMERA_INTERNAL_H_
#define PLATFORM_CAMERA_CAMERA_INTERNAL_H_

#include <memory>
#include <vector>

#include "platform/camera/camera.h"

namespace orxcam {

// Capture nodes under /dev in node order; false when /dev cannot be read.
bool V4l2List(std::vector<SCameraInfo> *list);
std::unique_ptr<ICameraDevice> V4l2Open(const SCameraInfo &info, int *result);

// Frames per second of a frame duration in 100 ns (as DirectShow's durations are read).
inline uint32_t RateOfDuration(int64_t duration)
{
    return duration > 0 ? static_cast<uint32_t>(10000000 / duration) : 0;
}

}  // namespace orxcam

#endif  // PLATFORM_CAMERA_CAMERA_INTERNAL_H_
