// The wire form of one platform message on a long connection: the 24-byte big-endian header
// that COrxMsg::HtonHeader builds (total length L, type, source and destination addresses),
// then L - 24 body bytes; and the rule that cuts such frames from a byte stream.
#ifndef ORX_PROTOCOL_LONG_CONNECT_ORX_MSG_FRAME_H_
#define ORX_PROTOCOL_LONG_CONNECT_ORX_MSG_FRAME_H_

#include "orx/base/orx_export.h"

class COrxMsg;

namespace ORX {

enum {
    // A platform message frame carries at most this many bytes, header included, unless
    // the node sets another cap.
    ORX_MSG_MAX_FRAME_LEN = 10 * 1024 * 1024,
    // No cap may exceed what a read buffer can hold.
    ORX_MSG_MAX_FRAME_CAP = 16 * 1024 * 1024
};

// The cap on a received frame's length (the node's "ORX_MAX_MSG_FRAME_LEN"), clamped to 24 ..
// ORX_MSG_MAX_FRAME_CAP; 0 or less restores ORX_MSG_MAX_FRAME_LEN. Any thread.
ORX_API void OrxSetMaxMsgFrameLen(int bytes);
ORX_API int OrxGetMaxMsgFrameLen();

// The long connection's frame rule over offered bytes (the contract of OnGetMessage):
// 0 with count -1024 before the length is complete, 0 with the missing bytes (negative) for a
// partial frame, -1 for a length below 24 or above the cap (OrxGetMaxMsgFrameLen) or no memory, and
// 0 with count L for a whole frame, whose message (host header, local word 0) is put in msg;
// the caller owns it.
ORX_API int OrxCutMsgFrame(const char *buffer, int length, int &count, COrxMsg *&msg);

} // namespace ORX

#endif
