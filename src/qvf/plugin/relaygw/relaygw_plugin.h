// The gateway plug-in (lib/plugin/relaygw.so): its entry makes a CRelaygwPlugIn, whose OnInit
// creates the gateway and registers it as task (15275, 1). The gateway then lives as a task
// of the dispatcher; the plug-in object only points at it.
#ifndef QVF_PLUGIN_RELAYGW_RELAYGW_PLUGIN_H_
#define QVF_PLUGIN_RELAYGW_RELAYGW_PLUGIN_H_

#include "orx/plugin/orx_plugin.h"

class CRelaygw;

class CRelaygwPlugIn : public IOrxPlugIn {
public:
    CRelaygwPlugIn() : m_pRelaygw(nullptr) {}
    CRelaygwPlugIn(const CRelaygwPlugIn &) = default;
    CRelaygwPlugIn &operator=(const CRelaygwPlugIn &) = default;
    virtual ~CRelaygwPlugIn() = default;

    int OnInit() override;
    int OnExit() override { return 0; }

private:
    CRelaygw *m_pRelaygw;
};

#endif // QVF_PLUGIN_RELAYGW_RELAYGW_PLUGIN_H_
