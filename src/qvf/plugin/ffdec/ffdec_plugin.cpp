// ffdecd: registers the FFmpeg decoder's allocator as decoder allocator id 0 with every
// play-chain manager task.
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin_api/play_plugin_entry.h"

namespace {

struct CFfdecTraits {
    typedef IVdecodeAllocator Interface;
    typedef CFfdecAllocator Allocator;
    static const int32_t kId = 0;
    static const uint32_t kCode = EN_REGISTER_DECODER_ALLOCATOR;
    static const char *NoManagerText() { return "QVF_PLAY_SERVICE_MANAGER_TYPE still not start"; }
    static const char *PostFailureText() { return "Failed to push queue at EN_REGISTER_DECODER_ALLOCATOR."; }
};

}  // namespace

class CFfdecPlugin : public CPlayPlugIn<CFfdecTraits> {};

ORX_PLAY_PLUGIN_ENTRY(CFfdecPlugin)
