// vcap_screen's plug-in entry: offers the screen source's allocator to the capture-allocator
// registry, and the allocator itself.
#include <new>

#include "qvf/plugin/vcap_screen/capture_desktop_windows.h"
#include "qvf/plugin_api/capture_plugin_entry.h"

ICaptureVideo *CCaptureDesktopWindowsAllocator::CreateCapture()
{
    return new (std::nothrow) CCaptureDesktopWindows();
}

class CVcapScreenPlugin : public CCapturePlugIn<ICaptureVideoAllocator, CCaptureDesktopWindowsAllocator> {};

ORX_CAPTURE_PLUGIN_ENTRY(CVcapScreenPlugin)
