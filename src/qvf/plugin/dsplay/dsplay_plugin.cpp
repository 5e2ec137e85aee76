// dsplayd: registers the sound player's allocator as sound allocator id 0 with every
// play-chain manager task.
#include "qvf/plugin/dsplay/dsplay.h"
#include "qvf/plugin_api/play_plugin_entry.h"

namespace {

struct CDsplayTraits {
    typedef IAudioRenderAllocator Interface;
    typedef CDsplayAllocator Allocator;
    static const int32_t kId = 0;
    static const uint32_t kCode = EN_REGISTER_SOUND_ALLOCATOR;
    static const char *NoManagerText() { return "QVF_PLAY_SERVICE_MANAGER_TYPE still not start"; }
    static const char *PostFailureText() { return "Failed to push queue at EN_REGISTER_SOUND_ALLOCATOR."; }
};

}  // namespace

class CDsplayPlugin : public CPlayPlugIn<CDsplayTraits> {};

ORX_PLAY_PLUGIN_ENTRY(CDsplayPlugin)
