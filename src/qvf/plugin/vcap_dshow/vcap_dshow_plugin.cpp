// vcap_dshow's plug-in entry: offers the camera allocator to the capture-allocator registry.
#include "qvf/plugin/vcap_dshow/vcap_dshow.h"
#include "qvf/plugin_api/capture_plugin_entry.h"

class CCaptureVideoDsPlugin : public CCapturePlugIn<ICaptureVideoAllocator, CCaptureVideoDsAllocator> {};

ORX_CAPTURE_PLUGIN_ENTRY(CCaptureVideoDsPlugin)
