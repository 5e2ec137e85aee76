// A test library for flat hosts that cannot build the camera layer's objects (python3's ctypes):
// one C entry that makes a file camera, loaded before the SDK so that the SDK lists it.
#include "platform/camera/camera.h"

// Makes the file camera name over the folder (see CFileCamera). It is never deleted: it stays
// listed to the end of the process, and no destructor runs after the camera layer's own.
// 0, or -1 for a null argument.
extern "C" __attribute__((visibility("default"))) int FlatTestAddFileCamera(const char *name, const char *folder)
{
    if (!name || !folder)
        return -1;
    new orxcam::CFileCamera(name, folder);
    return 0;
}
