#include "platform/glvideo/gl_video.h"

// Filled in below.
IVideoDevice *CreateGlVideoDevice() { return nullptr; }
