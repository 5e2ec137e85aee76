// CPlayAppManager: the application manager of the node the SDK boots inside its host process
// (node type 1831, id 1). Its OnInit writes the build's revision line, turns the node's four
// debug-flag keys into the common library's system properties 130..133 (129 is always -1) and
// starts the common library's ticks.
//
// SdkBootNode: boots that node once per process on a thread of its own, as a host program runs
// a node (Init, then Run_Loop until the process ends or SdkStopNode), with the work root the parent
// of the program's folder. The first call waits for Init's result at most waitMs, later calls not
// at all: 0 when the node is up, 1 while it is still booting, -1 when Init failed (for good).
#ifndef QVF_SDK_KVPLAYER_SDK_PLAY_APP_MANAGER_H_
#define QVF_SDK_KVPLAYER_SDK_PLAY_APP_MANAGER_H_

#include "orx/orx_appmanager.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_export.h"

#include <string>

class KVP_SDK_API CPlayAppManager : public COrxAppManager {
public:
    enum { SDK_NODE_TYPE = 1831, SDK_NODE_ID = 1 };

    // The process's one object, made on first use under the global singleton lock.
    static CPlayAppManager *instance();

protected:
    int OnInit() override;
};

// The work root of a program at path: its folder's parent ("/app/bin/host" gives "/app");
// "" when the path has fewer than two folders.
KVP_SDK_API std::string SdkWorkRootOf(const std::string &programPath);

KVP_SDK_API int SdkBootNode(int waitMs);

// Stops the node SdkBootNode started (its tasks and its log end in order) and waits for it at
// most waitMs: 0 when it has stopped or none runs, -1 when it did not stop in time. Once per
// process; nothing of the SDK may be used afterwards.
KVP_SDK_API int SdkStopNode(int waitMs);

#endif  // QVF_SDK_KVPLAYER_SDK_PLAY_APP_MANAGER_H_
