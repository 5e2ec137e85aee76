// Socket helpers shared by the protocol layer and the common functions.
#ifndef ORX_BASE_ORX_SOCKET_H_
#define ORX_BASE_ORX_SOCKET_H_

#include "orx/base/orx_export.h"

#include <ace/config-lite.h>

// Closes a socket handle: 0, or -1 with errno set.
ORX_API int OrxCloseSocket(ACE_HANDLE sock);

#endif
