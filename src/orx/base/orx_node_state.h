// The node-state face: which node this process runs, whether that node is exiting, and
// where its work root and its conf/, log/ and lib/plugin/ folders are. The application
// manager fills it (at argument parsing and whenever its state changes); messages, queues,
// tasks, the log, the configuration and the plug-in manager only read it, so none of them
// needs the application manager.
//
// While no application manager is current (tools, most tests) the node is unknown: type and
// id read 0, the node is not exiting and there is no work root.
// Every call may come from any thread: identity and the exiting flag are atomics (SetExiting
// is safe inside a signal handler), the paths are copied out under a mutex.
#ifndef ORX_BASE_ORX_NODE_STATE_H_
#define ORX_BASE_ORX_NODE_STATE_H_

#include <cstdint>
#include <string>

#include "orx/base/orx_export.h"

class ORX_API COrxNodeState {
public:
    // True while an application manager publishes its state here.
    static bool IsKnown();
    static int16_t NodeType();
    static int16_t NodeID();
    // Is (type, id) this node: the type matches and the id is this node's or 0 (any node of
    // the type). The rule the router and the containers share.
    static bool IsOwnNode(int16_t type, int16_t id);
    static bool IsExiting();

    // The work root without trailing separators (a lone separator stays: it names the file
    // system's root); empty when there is none.
    static std::string WorkRoot();
    // "<work root>/conf/", "<work root>/log/", "<work root>/lib/plugin/"; empty without a
    // work root. Derived once, when the work root is set.
    static std::string ConfDir();
    static std::string LogDir();
    static std::string PlugInDir();

    // Writers, for the application manager.
    static void SetIdentity(int16_t type, int16_t id);
    static void SetExiting(bool exiting);
    static void SetWorkRoot(const char *root);
    // Publishes a node (known) or forgets it: unknown, (0, 0), not exiting, no work root.
    static void SetKnown(bool known);
    static void Reset();
};

#endif // ORX_BASE_ORX_NODE_STATE_H_
