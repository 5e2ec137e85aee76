// A sample plug-in: tells when the node starts and stops it.
#include "orx/log/orx_log.h"
#include "orx/plugin/orx_plugin.h"

#include <cstdio>

namespace {

class CSamplePlugIn final : public IOrxPlugIn {
public:
    int OnInit() override
    {
        std::printf("orx_sample_plugin: started.\n");
        // Flushed at once, since stdout is normally block-buffered when it goes to a file or pipe.
        std::fflush(stdout);
        ORX_LOG_INFO("sample plug-in started.");
        return 0;
    }
    int OnExit() override
    {
        std::printf("orx_sample_plugin: stopped.\n");
        std::fflush(stdout);
        ORX_LOG_INFO("sample plug-in stopped.");
        // Matches the new in CreateOrxPlugIn; the pointer must not be used after OnExit.
        delete this;
        return 0;
    }
};

} // namespace

// C linkage keeps the exported symbol name unmangled.
extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn()
{
    return new CSamplePlugIn;
}
