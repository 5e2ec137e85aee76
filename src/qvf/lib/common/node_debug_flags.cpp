// The hosted nodes' debug switches, read from the node's profile. Apart from the rest of the
// common library so that what compiles tbasic.cpp alone (the fuzz targets) needs no configuration.
#include "qvf/lib/common/tbasic.h"

#include "orx/configure/orx_configure.h"

namespace {

enum {
    kPropDebugSession = 129,
    kPropCaptureDebug = 130,
    kPropTsDebug = 131,
    kPropDsDebug = 132,
    kPropRsDebug = 133,
};

int NodeProfileFlag(const char *key)
{
    int value = 0;
    COrxConfigure *conf = COrxConfigure::LazyInstance();
    if (!conf || conf->GetOrxProfileInt(key, value) != 0)
        return 0;
    return value;
}

}  // namespace

void tbasic_apply_node_debug_flags()
{
    tbasic_set_system_property(kPropDebugSession, -1);
    tbasic_set_system_property(kPropCaptureDebug, NodeProfileFlag("QVF_CAPTURE_DEBUG_FLAG"));
    tbasic_set_system_property(kPropTsDebug, NodeProfileFlag("QVF_TS_DEBUG_FLAG"));
    tbasic_set_system_property(kPropDsDebug, NodeProfileFlag("QVF_DS_DEBUG_FLAG"));
    tbasic_set_system_property(kPropRsDebug, NodeProfileFlag("QVF_RS_DEBUG_FLAG"));
}
