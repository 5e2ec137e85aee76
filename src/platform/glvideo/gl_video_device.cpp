#include "platform/glvideo/gl_video.h"

// No OpenGL device yet: drawer 0's Init fails on X windows, so users that try the drawers by
// ascending id fall back to the GDI drawer (id 1).
IVideoDevice *CreateGlVideoDevice() { return nullptr; }
