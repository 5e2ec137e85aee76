#include "qvf/plugin/broadcast/broadcast_plugin.h"

#include <new>

#include "orx/container/orx_service_container.h"
#include "orx/log/orx_log.h"
#include "qvf/plugin/broadcast/broadcast_client.h"
#include "qvf/plugin/broadcast/broadcast_server.h"

namespace {

// The reactor service container that hosts the plug-in's services.
const short kReactorContainerType = 2;

int Register(IOrxServiceFactory &factory, const char *name)
{
    const int rc = RegistOneReactorOrxService(&factory, kReactorContainerType);
    if (rc != 0)
        ORX_LOG_ERROR("%s init failed", name);
    else
        ORX_LOG_FINE("%s init successfully", name);
    return rc;
}

} // namespace

int CBroadcastPlugIn::OnInit()
{
    // The server starts before the client; a failure of either is only logged here.
    CBroadcastServerFactory server;
    (void)Register(server, "CBroadcastServerFactory");
    CBroadcastClientFactory client;
    int rc = Register(client, "CBroadcastClientFactory");

    // The UDP source service (15281, 1) registers here, last, and its result becomes the
    // plug-in's: until then the client's is.

    if (rc != 0)
        delete this;
    return rc;
}

int CBroadcastPlugIn::OnExit()
{
    return 0;
}

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn()
{
    return new (std::nothrow) CBroadcastPlugIn;
}
