/*
 * Supplies the non-template part of message building: allocating and addressing a message, pairing
 * a request number with its reply, and two warnings. The header's BuildOrxMsg passes NewRecordMsg
 * the encoded size of a record, then writes the body into the message it gets back. Nothing here
 * keeps state between calls.
 */
#include "qvf/message/qvf_msg_build.h"

#include "orx/log/orx_log.h"
#include "qvf/message/qvf_msg_types.h"

namespace QVF_MSG {

void LogOrxMsgDecodeError(int msgType) { ORX_LOG_WARNING("decode msg error,  msg type:%d", msgType); }

void LogUnknownOrxMsg(const COrxMsg *msg)
{
    const COrxMsgAddr &src = msg->GetSrcMsgAddr();
    ORX_LOG_WARNING("unknow msg type:%d, src[%d:%d:%d:%d]", msg->GetMsgType(), src.GetNodeType(), src.GetNodeID(),
                    src.GetTaskType(), src.GetTaskID());
}

COrxMsg *NewRecordMsg(uint64_t bodyLen, int msgType, short srcTaskType, short srcTaskId, const COrxMsgAddr &dest)
{
    // The header's length field is a signed 32-bit value holding 24 + the body.
    if (bodyLen > uint64_t(0x7FFFFFFF) - ORX_MSG_WIRE_HEADER_LEN)
        return nullptr;
    // The check above makes this narrowing to unsigned lossless.
    COrxMsg *msg = ORX::NewOrxMsg(static_cast<unsigned>(bodyLen));
    if (!msg)
        return nullptr;
    COrxMsgAddr src; // this node
    src.SetTaskType(srcTaskType);
    src.SetTaskID(srcTaskId);
    msg->SetSrcMsgAddr(src);
    msg->SetDesMsgAddr(dest);
    msg->SetMsgType(msgType);
    return msg;
}

COrxMsgAddr ServiceAddr(short taskType, short taskId)
{
    COrxMsgAddr addr;
    addr.SetTaskType(taskType);
    addr.SetTaskID(taskId);
    return addr;
}

int ReplyMsgType(int requestType)
{
    // The exceptions come before the ranges because two of them lie inside one: 45008 would
    // otherwise give 45009, and 54519 would give 54521 instead of 0.
    switch (requestType) {
    case 383:
    case 418:
    case 584:
    case 4714:
        return requestType + 1;
    case 4632:
        return 4634;
    case 45008:
        return 45368;
    case 54519: // the text to several users is never answered
        return 0;
    default:
        break;
    }
    // Both ends are inclusive: 54033 gives 54035, while 54034 matches no range and ends at 0.
    if ((requestType >= 54001 && requestType <= 54033) || (requestType >= 54301 && requestType <= 54357) ||
        (requestType >= 54401 && requestType <= 54519) || (requestType >= 55205 && requestType <= 55270) ||
        requestType == 55711 || (requestType >= 55401 && requestType <= 55475))
        return requestType + 2;
    if (requestType >= 45002 && requestType <= 45464)
        return requestType + 1;
    return 0;
}

} // namespace QVF_MSG
