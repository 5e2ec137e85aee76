// vcap_file's allocator and plug-in entry: offers the packet-file source's allocator to the
// capture-allocator registry.
#include <new>

#include "qvf/plugin/vcap_file/capture_cap_file.h"
#include "qvf/plugin_api/capture_plugin_entry.h"

ICaptureVideo *CCaptureCapFileAllocator::CreateCapture()
{
    return new (std::nothrow) CCaptureCapFile();
}

class CCaptureCapFilePlugin : public CCapturePlugIn<ICaptureVideoAllocator, CCaptureCapFileAllocator> {};

ORX_CAPTURE_PLUGIN_ENTRY(CCaptureCapFilePlugin)
