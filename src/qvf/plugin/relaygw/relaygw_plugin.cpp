/*
 * Creates the gateway task on first use and hands it to the shared dispatcher, passing a refusal
 * code back to the caller.
 */
#include "qvf/plugin/relaygw/relaygw_plugin.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "qvf/plugin/relaygw/relaygw.h"

#include <new>

int CRelaygwPlugIn::OnInit()
{
    if (!m_pRelaygw)
        m_pRelaygw = new (std::nothrow) CRelaygw;
    if (!m_pRelaygw) {
        ORX_LOG_ERROR("qvf gateway init failed");
        return -1;
    }
    m_pRelaygw->SetTaskType(CRelaygw::RELAYGW_TASK_TYPE);
    m_pRelaygw->SetTaskID(CRelaygw::RELAYGW_TASK_ID);
    int rc = CDispatcherCenter::LazyInstance()->RegistOrxTask(m_pRelaygw, CRelaygw::RELAYGW_TASK_TYPE,
                                                              CRelaygw::RELAYGW_TASK_ID, true);
    if (rc != 0) {
        // A task the dispatcher refused is still ours.
        delete m_pRelaygw;
        // Cleared so that a repeated OnInit allocates a new gateway instead of registering the
        // deleted one.
        m_pRelaygw = nullptr;
        ORX_LOG_ERROR("qvf gateway init failed");
        return rc;
    }
    ORX_LOG_INFO("qvf gateway init successfully");
    return 0;
}

// Unmangled, so the entry can be looked up by name; null when allocation fails.
extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn()
{
    return new (std::nothrow) CRelaygwPlugIn;
}
