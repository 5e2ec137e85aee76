#include "orx/plugin/orx_plugin_manager.h"

#include "orx/configure/orx_configure.h"
#include "orx/configure/orx_configure_manager.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/base/orx_node_state.h"
#include "orx/orx_comm_func.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log.h"
#include "orx/db/per/persistence.h"

#include <ace/Guard_T.h>
#include <ace/DLL_Manager.h>

#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <vector>

// One row of T_PLUGIN as the manager reads it.
class COrxPerPlugIn : public CPerRecord<COrxPerPlugIn> {
public:
    COrxPerPlugIn() : CPerRecord<COrxPerPlugIn>("T_PLUGIN"), m_strPlugInName("PLUGIN_NAME") {}

    int BindSelect(CPerSelect &helper) { return PerBindSelectFields(helper, m_strPlugInName); }
    int PerBind(CDBReader &reader) { return PerBindFields(reader, m_strPlugInName); }

    CPerColumn<COrxString> m_strPlugInName;
};

namespace {

// The rows in use of this node type for one node id, in PRI order.
class COrxPerPlugInCriterion : public CSelectCriterion {
public:
    explicit COrxPerPlugInCriterion(short nodeId)
        : m_nNodeType(COrxNodeState::NodeType()), m_nNodeID(nodeId), m_nInUse(1)
    {
    }
    void ApplyTo(CPerSelect &helper) override
    {
        CDBCriterion criterion = (helper["NODE_TYPE"] == &m_nNodeType);
        criterion & (helper["NODE_ID"] == &m_nNodeID);
        criterion & (helper["INUSE"] == &m_nInUse);
        helper.Selector().Where(criterion);
        helper.OrderByAsc("PRI");
    }

private:
    int m_nNodeType;
    int m_nNodeID;
    int m_nInUse;
};

const unsigned kMaxPlugInName = 128;

// Keeps log lines one line long whatever the table holds.
COrxString Printable(const char *text)
{
    COrxString out;
    for (const char *p = text; *p && out.length() < 256; ++p)
        out += (*p >= 0x20 && *p < 0x7f) ? *p : '?';
    return out;
}

// Plug-in objects live for the program's life, as their modules do: one may still run code of
// its own after the node stopped it, and some free themselves in OnExit. The manager's end
// leaves them here, in a table that is never freed.
struct CKeptPlugIns {
    std::mutex mutex;
    std::vector<IOrxPlugIn *> plugins;
};

CKeptPlugIns &KeptPlugIns()
{
    static CKeptPlugIns *kept = new CKeptPlugIns;
    return *kept;
}

} // namespace

COrxPlugInManager::COrxPlugInManager() : m_bExited(false)
{
    SetTaskType(PLUGIN_MANAGER_TASK_TYPE);
    SetTaskID(PLUGIN_MANAGER_TASK_ID);
}

COrxPlugInManager::~COrxPlugInManager()
{
    CKeptPlugIns &kept = KeptPlugIns();
    std::lock_guard<std::mutex> g(kept.mutex);
    kept.plugins.insert(kept.plugins.end(), m_loadOrder.begin(), m_loadOrder.end());
}

bool COrxPlugInManager::IsPlainPlugInName(const char *name)
{
    if (!name || !*name)
        return false;
    unsigned n = 0;
    for (const char *p = name; *p; ++p, ++n) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok || n >= kMaxPlugInName)
            return false;
    }
    return true;
}

COrxString COrxPlugInManager::PlugInPath(const char *workRoot, const char *name)
{
    COrxString path(workRoot);
    if (path.empty() || path[path.length() - 1] != '/')
        path += '/';
    path += "lib/plugin/";
    path += name;
    path += ".so";
    return path;
}

int COrxPlugInManager::OnInit()
{
    if (LoadPlugIns(COrxNodeState::NodeID()) == -1)
        return -1;
    return LoadPlugIns(0);
}

int COrxPlugInManager::LoadPlugIns(short nodeId)
{
    CPerCollection<COrxPerPlugIn> rows;
    COrxPerPlugInCriterion criterion(nodeId);
    if (COrxConfigure::LazyInstance()->PerSelect(rows, &criterion) != 0) {
        ORX_LOG_ERROR("can't read data from T_PLUGIN.");
        return -1;
    }
    for (COrxPerPlugIn *r = rows.GetFirst(); r; r = r->m_pNext)
        LoadPlugIn(*r);
    return 0;
}

int COrxPlugInManager::LoadPlugIn(const COrxPerPlugIn &record)
{
    const COrxString &name = record.m_strPlugInName.m_value;
    if (m_plugins.find(name) != m_plugins.end())
        return 0;
    IOrxPlugIn *plugin = nullptr;
    if (OpenPlugIn(record, plugin) != 0) {
        ORX_LOG_ERROR("failed to load plugin:%s.", Printable(name.c_str()).c_str());
        return -1;
    }
    m_plugins[name] = plugin;
    m_loadOrder.push_back(plugin);
    ORX_LOG_INFO("Load plugin:%s successfully.", name.c_str());
    return 0;
}

int COrxPlugInManager::OpenPlugIn(const COrxPerPlugIn &record, IOrxPlugIn *&plugin)
{
    const std::string folder = COrxNodeState::PlugInDir();
    if (folder.empty()) {
        ORX_LOG_ERROR("can't get work directory");
        return -1;
    }
    const char *name = record.m_strPlugInName.m_value.c_str();
    // The name comes from the configuration database: it may only name a file directly
    // inside lib/plugin.
    if (!IsPlainPlugInName(name)) {
        ORX_LOG_ERROR("Refused plugin name:%s, only letters, digits, '_' and '-' are allowed.",
                      Printable(name).c_str());
        return -1;
    }
    COrxString path(folder.c_str(), static_cast<unsigned>(folder.length()));
    path += name;
    path += ".so";

    // A plug-in stays mapped for the process's life (RTLD_NODELETE): its process-lifetime tables
    // and a thread still leaving at exit must not meet unmapped code or data.
    ACE_DLL_Handle::ERROR_STACK errors;
    ACE_DLL_Handle *dll = ACE_DLL_Manager::instance(1024)->open_dll(
        path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, ACE_SHLIB_INVALID_HANDLE, &errors);
    if (!dll) {
        ACE_TString why;
        if (errors.is_empty() || errors.top(why) != 0)
            why = "unknown error";
        ORX_LOG_ERROR("Can't open the plugin:%s, error info:%s.", path.c_str(), why.c_str());
        return -1;
    }
    PFN_CreateOrxPlugIn create = reinterpret_cast<PFN_CreateOrxPlugIn>(dll->symbol("CreateOrxPlugIn", true));
    if (!create) {
        ORX_LOG_ERROR("Don't find the CreateOrxPlugIn interface of plugin:%s.", path.c_str());
        return -1;
    }
    plugin = create();
    if (!plugin) {
        ORX_LOG_ERROR("Can't create plugin:%s.", path.c_str());
        return -1;
    }
    if (plugin->OnInit() != 0) {
        ORX_LOG_ERROR("Failed to initialize plugin:%s.", path.c_str());
        return -1;
    }
    return 0;
}

void COrxPlugInManager::OnConfigureChange(CConfigureChangeMessage *change)
{
    if (!change)
        return;
    // An empty list means every table may have changed.
    if (!change->m_names.empty() && !change->Names("T_PLUGIN"))
        return;
    if (m_bExited)
        return;
    if (LoadPlugIns(COrxNodeState::NodeID()) != 0 || LoadPlugIns(0) != 0)
        ORX_LOG_WARNING("Failed to flush T_PLUGIN.");
}

int COrxPlugInManager::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    if (msg->GetMsgType() == EN_PLUGIN_EXIT_MSG) {
        CallOnExit();
        return 0;
    }
    return COrxService::OnCtrlMsg(msg);
}

void COrxPlugInManager::CallOnExit()
{
    if (m_bExited)
        return;
    m_bExited = true;
    for (auto it = m_loadOrder.rbegin(); it != m_loadOrder.rend(); ++it)
        (*it)->OnExit();
}

int COrxPlugInManager::ExitPlugIns()
{
    CDispatcherCenter *disp = CDispatcherCenter::LazyInstance();
    IOrxTask *task = nullptr;
    {
        COrxDispatcherReadGuard guard(disp->GetRWLock());
        task = disp->FindOrxTask(PLUGIN_MANAGER_TASK_TYPE, PLUGIN_MANAGER_TASK_ID);
    }
    if (!task)
        return -1;
    // Synchronous, so every plug-in has stopped before the node's tasks are told to exit.
    CSynchCtrlMsg msg(EN_PLUGIN_EXIT_MSG, nullptr, nullptr, 6);
    return task->PostOrxMessage(&msg, true);
}

COrxService *CPlugInManagerFactory::CreateOrxService()
{
    m_bCreated = true;
    return new (std::nothrow) COrxPlugInManager;
}
