// The layer's shared part: the camera list over both kinds of device, opening by list entry,
// and the keep-awake of the display.
#include "platform/camera/camera.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/camera/camera_internal.h"
#include "platform/window/orx_window.h"

namespace orxcam {

// File cameras, in camera_file.cpp.
void FileCameraList(std::vector<SCameraInfo> *list);
std::unique_ptr<ICameraDevice> FileCameraOpen(const SCameraInfo &info, int *result);

std::string FourccText(uint32_t fourcc)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
        s += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return s;
}

bool CameraList(std::vector<SCameraInfo> *list)
{
    list->clear();
    const bool ok = V4l2List(list);
    FileCameraList(list);
    return ok;
}

std::unique_ptr<ICameraDevice> CameraOpen(const SCameraInfo &info, int *result)
{
    int rc = 0;
    std::unique_ptr<ICameraDevice> device = info.file ? FileCameraOpen(info, &rc) : V4l2Open(info, &rc);
    if (result)
        *result = device ? 0 : (rc < 0 ? rc : -ENODEV);
    return device;
}

namespace {

struct KeepAwake {
    std::mutex mutex;
    std::string tried;           // the display name last tried without success
    Display *display = nullptr;  // kept for the process: the suspension lasts as long as it
    int calls = 0;
};

KeepAwake &TheKeepAwake()
{
    static KeepAwake *k = new KeepAwake;  // lives as long as the process
    return *k;
}

}  // namespace

void CameraKeepDisplayAwake()
{
    KeepAwake &k = TheKeepAwake();
    std::lock_guard<std::mutex> g(k.mutex);
    const char *name = std::getenv("DISPLAY");
    if (!k.display && name && *name && k.tried != name) {
        k.tried = name;  // one try per display name, not one per sample
        k.display = orxwin::OpenDisplay();
        int event = 0, error = 0;
        if (k.display && XScreenSaverQueryExtension(k.display, &event, &error))
            XScreenSaverSuspend(k.display, True);
    }
    if (!k.display)
        return;
    XResetScreenSaver(k.display);
    XFlush(k.display);
    ++k.calls;
}

int CameraKeepAwakeCalls()
{
    KeepAwake &k = TheKeepAwake();
    std::lock_guard<std::mutex> g(k.mutex);
    return k.calls;
}

}  // namespace orxcam
