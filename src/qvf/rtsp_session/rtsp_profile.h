// The node profile's integers as both RTSP clients' media objects read them. Inline, so that
// a build of the media objects alone (the fuzz targets) needs nothing more of this library.
#ifndef QVF_RTSP_SESSION_RTSP_PROFILE_H_
#define QVF_RTSP_SESSION_RTSP_PROFILE_H_

#include "orx/configure/orx_configure.h"

namespace rtspsession {

// The profile's integer of key, fallback when there is no profile or no such key.
inline int ProfileInt(const char *key, int fallback)
{
    int value = fallback;
    if (COrxConfigure *conf = COrxConfigure::instance())
        conf->GetOrxProfileInt(key, value);
    return value;
}

} // namespace rtspsession

#endif
