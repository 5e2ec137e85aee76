/*
 * Keeps one process-wide record of the node's identity, exit flag and folders, reached through
 * State(). Identity and flags are separate atomics, so asking for them takes no lock; the folder
 * strings share one mutex and are handed out as copies. SetWorkRoot derives the three folders from
 * the root, so all four change together under that mutex.
 */
#include "orx/base/orx_node_state.h"

#include <atomic>
#include <mutex>

namespace {

struct CNodeState {
    std::atomic<bool> known{false};
    std::atomic<int16_t> type{0};
    std::atomic<int16_t> id{0};
    std::atomic<bool> exiting{false};
    std::mutex pathMutex;
    std::string root;  // guarded by pathMutex, as are the three folders
    std::string conf;
    std::string log;
    std::string plugin;
};

// Made once and never destroyed: tasks may still ask while the process unloads.
CNodeState &State()
{
    static CNodeState *state = new CNodeState;
    return *state;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

bool COrxNodeState::IsKnown() { return State().known.load(std::memory_order_acquire); }

int16_t COrxNodeState::NodeType() { return State().type.load(std::memory_order_acquire); }

int16_t COrxNodeState::NodeID() { return State().id.load(std::memory_order_acquire); }

// An id of 0 stands for every node of the type: on node (3, 7) both (3, 0) and (3, 7) match, (3,
// 8) does not.
bool COrxNodeState::IsOwnNode(int16_t type, int16_t id)
{
    CNodeState &s = State();
    return type == s.type.load(std::memory_order_acquire) && (id == 0 || id == s.id.load(std::memory_order_acquire));
}

bool COrxNodeState::IsExiting() { return State().exiting.load(std::memory_order_acquire); }

std::string COrxNodeState::WorkRoot()
{
    std::lock_guard<std::mutex> guard(State().pathMutex);
    return State().root;
}

std::string COrxNodeState::ConfDir()
{
    std::lock_guard<std::mutex> guard(State().pathMutex);
    return State().conf;
}

std::string COrxNodeState::LogDir()
{
    std::lock_guard<std::mutex> guard(State().pathMutex);
    return State().log;
}

std::string COrxNodeState::PlugInDir()
{
    std::lock_guard<std::mutex> guard(State().pathMutex);
    return State().plugin;
}

void COrxNodeState::SetIdentity(int16_t type, int16_t id)
{
    State().type.store(type, std::memory_order_release);
    State().id.store(id, std::memory_order_release);
}

void COrxNodeState::SetExiting(bool exiting) { State().exiting.store(exiting, std::memory_order_release); }

void COrxNodeState::SetWorkRoot(const char *root)
{
    std::string trimmed = root ? root : "";
    // The length test keeps a lone separator, so "/" stays the root and gives "/conf/", while
    // "/opt/app//" becomes "/opt/app" and gives "/opt/app/conf/".
    while (trimmed.length() > 1 && IsSeparator(trimmed.back()))
        trimmed.pop_back();
    const std::string base = trimmed.empty() || IsSeparator(trimmed.back()) ? trimmed : trimmed + '/';
    CNodeState &s = State();
    std::lock_guard<std::mutex> guard(s.pathMutex);
    s.root = trimmed;
    // Without a root the folders stay empty rather than becoming relative paths such as "conf/".
    s.conf = trimmed.empty() ? std::string() : base + "conf/";
    s.log = trimmed.empty() ? std::string() : base + "log/";
    s.plugin = trimmed.empty() ? std::string() : base + "lib/plugin/";
}

// The release store pairs with the acquire in IsKnown: a thread that sees true also sees the
// identity stored before this call.
void COrxNodeState::SetKnown(bool known) { State().known.store(known, std::memory_order_release); }

void COrxNodeState::Reset()
{
    SetKnown(false);
    SetIdentity(0, 0);
    SetExiting(false);
    SetWorkRoot(nullptr);
}
