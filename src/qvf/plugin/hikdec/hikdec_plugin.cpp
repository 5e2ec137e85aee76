// hikdecd: registers the vendor decoder's allocator as decoder allocator id 1 with every
// play-chain manager task.
#include "qvf/plugin/hikdec/hikdec.h"
#include "qvf/plugin_api/play_plugin_entry.h"

namespace {

struct CHikdecTraits {
    typedef IVdecodeAllocator Interface;
    typedef CHikdecAllocator Allocator;
    static const int32_t kId = 1;
    static const uint32_t kCode = EN_REGISTER_DECODER_ALLOCATOR;
    static const char *NoManagerText() { return "container still not start"; }
    static const char *PostFailureText() { return "Failed to push queue at EN_REGISTER_DECODER_ALLOCATOR."; }
};

}  // namespace

class CHikdecPlugin : public CPlayPlugIn<CHikdecTraits> {};

ORX_PLAY_PLUGIN_ENTRY(CHikdecPlugin)
