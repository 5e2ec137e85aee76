// The host starter's application manager: the node the starter boots. One per process, made on
// first use under the core's global lock and never deleted (the node's loop may run until the
// process ends). Internal to the starter library.
#ifndef QVF_WIN32_ORX_HOST_STARTER_ORX_HOST_STARTER_APP_H_
#define QVF_WIN32_ORX_HOST_STARTER_ORX_HOST_STARTER_APP_H_

#include "orx/orx_appmanager.h"

class COrxHostStarterAppManager : public COrxAppManager {
public:
    static COrxHostStarterAppManager *GetInstance();
    ~COrxHostStarterAppManager() override;

protected:
    // The base's start-up; -1 when it failed, else 0.
    int OnInit() override;

private:
    COrxHostStarterAppManager() = default;
};

#endif // QVF_WIN32_ORX_HOST_STARTER_ORX_HOST_STARTER_APP_H_
