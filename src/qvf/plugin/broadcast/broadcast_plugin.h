// The LAN plug-in's entry (lib/plugin/lancast.so). The node loads the module, calls
// CreateOrxPlugIn and then OnInit, which registers the plug-in's services in the reactor
// container (task type 2), each through a factory that lives only for the call: the broadcast
// server (15279, 1) first, then the broadcast client (15280, 1), then the UDP source (15281, 1).
// A failed registration is logged; only the last one decides OnInit's result, so a node whose
// server could not start still finds and views devices. The services belong to their container, which stops them; OnExit does
// nothing. A plug-in whose OnInit fails frees itself, as the node leaves it alone.
#ifndef QVF_PLUGIN_BROADCAST_BROADCAST_PLUGIN_H_
#define QVF_PLUGIN_BROADCAST_BROADCAST_PLUGIN_H_

#include "orx/plugin/orx_plugin.h"

// Final: OnInit may delete this object, which is never a base.
class ORX_PLUGIN_EXPORT CBroadcastPlugIn final : public IOrxPlugIn {
public:
    CBroadcastPlugIn() = default;
    CBroadcastPlugIn(const CBroadcastPlugIn &) = default;
    CBroadcastPlugIn &operator=(const CBroadcastPlugIn &) = default;
    ~CBroadcastPlugIn() = default;

    int OnInit() override;
    int OnExit() override;
};

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn();

#endif // QVF_PLUGIN_BROADCAST_BROADCAST_PLUGIN_H_
