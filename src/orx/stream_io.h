// One-shot and send-all socket I/O for whole platform messages and byte streams.
#ifndef ORX_STREAM_IO_H_
#define ORX_STREAM_IO_H_

#include "orx/base/orx_export.h"

#include <ace/config-lite.h>

// One send of the whole buffer: the bytes sent (possibly fewer than len, 0 when the socket
// buffer is full or the call would block), or -1 on an invalid handle or an error.
ORX_API int SendOrxMessage(const void *data, unsigned int len, ACE_HANDLE handle);

// Sends all len bytes, waiting while the socket would block; an interrupted call resumes
// after the bytes already sent. 0, or -1 on an error or when the peer closed.
ORX_API int SendOrxMessage_n(const void *data, unsigned int len, ACE_HANDLE handle);

// One receive: the bytes read, 0 when nothing can be read now (would block or interrupted),
// -1 when the peer closed or on an error.
ORX_API int StreamRecv(void *buf, unsigned int size, ACE_HANDLE handle);

#endif
