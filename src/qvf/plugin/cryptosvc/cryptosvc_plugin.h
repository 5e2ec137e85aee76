// The crypto-module plug-in (lib/plugin/cryptosvc.so): its OnInit makes the service task and
// registers it as (15289, 1); a node where that pair is taken keeps the plug-in without a task.
// OnExit stops the task (its thread deletes it) and frees the plug-in.
#ifndef QVF_PLUGIN_CRYPTOSVC_CRYPTOSVC_PLUGIN_H_
#define QVF_PLUGIN_CRYPTOSVC_CRYPTOSVC_PLUGIN_H_

#include "orx/plugin/orx_plugin.h"

class CCryptosvc;

class CCryptosvcPlugIn : public IOrxPlugIn {
public:
    CCryptosvcPlugIn() : m_pCryptosvc(nullptr) {}
    CCryptosvcPlugIn(const CCryptosvcPlugIn &) = default;
    CCryptosvcPlugIn &operator=(const CCryptosvcPlugIn &) = default;
    virtual ~CCryptosvcPlugIn() = default;

    int OnInit() override;
    int OnExit() override;

    CCryptosvc *GetTask() const { return m_pCryptosvc; }

private:
    CCryptosvc *m_pCryptosvc;
};

#endif
