// playchain.so's plug-in object: OnInit registers the play-chain manager's factory with one
// message-queue service container, which makes the service (15264, 1) and runs it.
#ifndef QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_PLUGIN_H_
#define QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_PLUGIN_H_

#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin/playchain/playchain.h"

class CPlaychainPlugIn : public IOrxPlugIn {
public:
    int OnInit() override;
    int OnExit() override { return 0; }

private:
    // The containers use the factory during the registration only; it lives with the plug-in.
    CPlaychainFactory m_factory;
};

#endif  // QVF_PLUGIN_PLAYCHAIN_PLAYCHAIN_PLUGIN_H_
