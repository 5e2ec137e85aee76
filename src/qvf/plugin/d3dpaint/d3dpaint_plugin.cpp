// d3dpaint: registers the Direct3D 9 drawer's allocator as drawer allocator id 0 with every
// play-chain manager task.
#include "qvf/plugin/d3dpaint/d3d9_draw.h"
#include "qvf/plugin_api/play_plugin_entry.h"

namespace {

struct CD3dPaintTraits {
    typedef IDrawAllocator Interface;
    typedef CD3D9DrawAllocator Allocator;
    static const int32_t kId = 0;
    static const uint32_t kCode = EN_REGISTER_DRAW_ALLOCATOR;
    static const char *NoManagerText() { return "QVF_PLAY_SERVICE_MANAGER_TYPE still not start"; }
    static const char *PostFailureText() { return "Failed to push queue at EN_REGISTER_DRAW_ALLOCATOR."; }
};

}  // namespace

class CD3dPaintPlugin : public CPlayPlugIn<CD3dPaintTraits> {};

ORX_PLAY_PLUGIN_ENTRY(CD3dPaintPlugin)
