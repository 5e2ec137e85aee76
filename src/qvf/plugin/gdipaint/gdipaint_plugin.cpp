// gdipaintd: registers the GDI drawer's allocator as drawer allocator id 1 with every play-chain
// manager task.
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/plugin_api/play_plugin_entry.h"

namespace {

struct CGdiPaintTraits {
    typedef IDrawAllocator Interface;
    typedef CGDIDrawAllocator Allocator;
    static const int32_t kId = 1;
    static const uint32_t kCode = EN_REGISTER_DRAW_ALLOCATOR;
    static const char *NoManagerText() { return "QVF_PLAY_SERVICE_MANAGER_TYPE still not start"; }
    static const char *PostFailureText() { return "Failed to push queue at EN_REGISTER_DRAW_ALLOCATOR."; }
};

}  // namespace

class CGdiPaintPlugin : public CPlayPlugIn<CGdiPaintTraits> {};

ORX_PLAY_PLUGIN_ENTRY(CGdiPaintPlugin)
