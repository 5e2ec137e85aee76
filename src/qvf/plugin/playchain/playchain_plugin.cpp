/*
 * Creates the plug-in object, null when memory runs out, and registers its factory at init,
 * logging the outcome and returning the registration's code unchanged.
 */
#include "qvf/plugin/playchain/playchain_plugin.h"

#include <new>

#include "orx/container/orx_service_container.h"
#include "orx/log/orx_log.h"

int CPlaychainPlugIn::OnInit()
{
    const int rc = RegistOneOrxMqOrxService(&m_factory);
    if (rc == 0)
        ORX_LOG_FINE("Service Chain Manager Plugin init successfully");
    else
        ORX_LOG_ERROR("Service Chain Manager Plugin init failed");
    return rc;
}

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn() { return new (std::nothrow) CPlaychainPlugIn; }
