// The rtcsvc plug-in: makes the RTC service task (15286, 1) when the node starts it, unless a
// chain already made it through CRtcsvc::GetInstance.
#include "orx/log/orx_log.h"
#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin/rtcsvc/rtcsvc.h"

namespace {

class CRtcsvcPlugIn final : public IOrxPlugIn {
public:
    int OnInit() override
    {
        if (!CRtcsvc::GetInstance())
            ORX_LOG_ERROR("RegistOrxTask CRtcsvc failed");
        return 0;
    }
    int OnExit() override
    {
        delete this;
        return 0;
    }
};

} // namespace

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn()
{
    return new CRtcsvcPlugIn;
}
