// acap_dsound's plug-in entry: offers the microphone allocator to the capture-allocator
// registry. The class bears the camera library's name, as the registry has always seen it.
#include "qvf/plugin/acap_dsound/acap_dsound.h"
#include "qvf/plugin_api/capture_plugin_entry.h"

class CCaptureVideoDsPlugin : public CCapturePlugIn<ICaptureAudioAllocator, CCaptureAudioDsAllocator> {};

ORX_CAPTURE_PLUGIN_ENTRY(CCaptureVideoDsPlugin)
