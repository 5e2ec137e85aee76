// COrxPlugInManager: the platform service (task type 6, id 1, in the OAM container) that
// loads the node's plug-ins listed in T_PLUGIN from lib/plugin under the work root, starts
// each with OnInit, loads rows added later when T_PLUGIN changes, and stops every loaded
// plug-in with OnExit when the node stops.
#ifndef ORX_PLUGIN_ORX_PLUGIN_MANAGER_H_
#define ORX_PLUGIN_ORX_PLUGIN_MANAGER_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"
#include "orx/plugin/orx_plugin.h"
#include "orx/service/orx_service.h"

#include <map>
#include <vector>

class COrxPerPlugIn;
class CConfigureChangeMessage;

class ORX_API COrxPlugInManager : public COrxService {
public:
    enum { PLUGIN_MANAGER_TASK_TYPE = 6, PLUGIN_MANAGER_TASK_ID = 1 };
    // Kernel control code: stop every loaded plug-in (sent by the application manager).
    enum { EN_PLUGIN_EXIT_MSG = 35 };

    COrxPlugInManager();
    ~COrxPlugInManager() override;

    int OnInit() override;
    void OnConfigureChange(CConfigureChangeMessage *change) override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

    // A plug-in name that can only name a file directly inside lib/plugin: 1 to 128
    // letters, digits, '_' or '-'.
    static bool IsPlainPlugInName(const char *name);
    // lib/plugin/<name>.so under the work root.
    static COrxString PlugInPath(const char *workRoot, const char *name);

    // Called on the node thread while the node stops: has the manager's thread call
    // OnExit of every loaded plug-in, newest first. 0, or -1 when there is no manager.
    static int ExitPlugIns();

private:
    int LoadPlugIns(short nodeId);
    int LoadPlugIn(const COrxPerPlugIn &record);
    int OpenPlugIn(const COrxPerPlugIn &record, IOrxPlugIn *&plugin);
    void CallOnExit();

    std::map<COrxString, IOrxPlugIn *> m_plugins;
    std::vector<IOrxPlugIn *> m_loadOrder;
    bool m_bExited;
};

class ORX_API CPlugInManagerFactory : public IOrxServiceFactory {
public:
    CPlugInManagerFactory() : m_bCreated(false) {}
    COrxService *CreateOrxService() override;
    // True once the container has asked for the manager (whatever its OnInit gave).
    bool IsCreated() const { return m_bCreated; }

private:
    bool m_bCreated;
};

#endif
