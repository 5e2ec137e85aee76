#include "qvf/plugin/broadcast/broadcast_plugin.h"

#include <new>

#include "orx/container/orx_service_container.h"
#include "orx/log/orx_log.h"
#include "qvf/plugin/broadcast/broadcast_client.h"
#include "qvf/plugin/broadcast/broadcast_server.h"
#include "qvf/plugin/broadcast/udp_source_service.h"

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
    (void)Register(client, "CBroadcastClientFactory");
    // The UDP source registers last; its result is the plug-in's.
    CUDPServiceFactory source;
    const int rc = Register(source, "CUDPServiceFactory");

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
