/*
 * Links the life of the crypto service task to that of the plug-in. The factory makes the plug-in,
 * OnInit hands a new task to the dispatcher, and OnExit takes it back. The task pointer is set
 * only after a successful registration, so a failed OnInit, which also returns 0, leaves null and
 * OnExit has nothing to stop.
 */
#include "qvf/plugin/cryptosvc/cryptosvc_plugin.h"

#include <new>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/lib/common/tbasic.h"
#include "qvf/plugin/cryptosvc/cryptosvc.h"

int CCryptosvcPlugIn::OnInit()
{
    CCryptosvc *task = new (std::nothrow) CCryptosvc;
    if (!task) {
        ORX_LOG_ERROR("CCryptosvcPlugIn: no memory for the crypto service");
        return 0;
    }
    task->SetTaskType(QVF_CRYPTO_MODULE_SERVICE_TYPE);
    task->SetTaskID(QVF_CRYPTO_MODULE_SERVICE_ID);
    const int rc = CDispatcherCenter::LazyInstance()->RegistOrxTask(task, QVF_CRYPTO_MODULE_SERVICE_TYPE,
                                                                    QVF_CRYPTO_MODULE_SERVICE_ID, true);
    if (rc != 0) {
        // The dispatcher refused it before starting anything: the task is still ours.
        ORX_LOG_ERROR("CCryptosvcPlugIn: RegistOrxTask(%d, %d) failed, %d", QVF_CRYPTO_MODULE_SERVICE_TYPE,
                      QVF_CRYPTO_MODULE_SERVICE_ID, rc);
        delete task;
        return 0;
    }
    m_pCryptosvc = task;
    return 0;
}

int CCryptosvcPlugIn::OnExit()
{
    ORX_LOG_INFO("CCryptosvcPlugIn::OnExit()");
    tbaisc_printf(48, "CCryptosvcPlugIn::OnExit()");
    if (m_pCryptosvc) {
        CDispatcherCenter *d = CDispatcherCenter::LazyInstance();
        // The pair is unregistered only while it still leads to this task, so another task's
        // registration stays.
        if (d && d->GetOrxTask(QVF_CRYPTO_MODULE_SERVICE_TYPE, QVF_CRYPTO_MODULE_SERVICE_ID) == m_pCryptosvc)
            d->UnRegistOrxTask(QVF_CRYPTO_MODULE_SERVICE_TYPE, QVF_CRYPTO_MODULE_SERVICE_ID, false);
        // Its thread deletes it once it has exited.
        m_pCryptosvc->SyncExit();
        m_pCryptosvc = nullptr;
    }
    // Matches the new in CreateOrxPlugIn; no member may be touched after it.
    delete this;
    return 0;
}

extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn()
{
    return new (std::nothrow) CCryptosvcPlugIn;
}
