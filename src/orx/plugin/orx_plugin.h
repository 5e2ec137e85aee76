// The contract between the node and its plug-ins. A plug-in is a shared object
// lib/plugin/<PLUGIN_NAME>.so under the work root that exports
//     extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn();
// returning a new plug-in object (null on failure). The node calls OnInit once on the OAM
// container's thread while it boots, and OnExit once when it stops, before its tasks exit.
// The node never deletes the object: a plug-in frees it in OnExit, or in a failing OnInit
// (the node does not touch an object whose OnInit failed).
#ifndef ORX_PLUGIN_ORX_PLUGIN_H_
#define ORX_PLUGIN_ORX_PLUGIN_H_

#include "orx/base/orx_export.h"

#define ORX_PLUGIN_EXPORT __attribute__((visibility("default")))

class ORX_API IOrxPlugIn {
public:
    // 0 = started; anything else = failed (the object is then left alone).
    virtual int OnInit() = 0;
    virtual int OnExit() { return 0; }

protected:
    // Not virtual: the node never deletes a plug-in through this interface.
    ~IOrxPlugIn() = default;
};

typedef IOrxPlugIn *(*PFN_CreateOrxPlugIn)();

#endif
