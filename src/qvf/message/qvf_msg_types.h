// Message type numbers and service addresses of the catalogue.
//
// Every peer of the SDK runs in the SDK's own node, so an address is this node's type and id
// with the task type and id of the service. Replies pair with requests by number (ReplyMsgType).
#ifndef QVF_MESSAGE_QVF_MSG_TYPES_H_
#define QVF_MESSAGE_QVF_MSG_TYPES_H_

#include "orx/msg/orx_msg.h"
#include "qvf/message/qvf_msg_export.h"

enum EQvfTransportMsgType {
    QVF_MSG_DELIVERY_ERROR = 31, // CDeliveryErrorMsg, gateway -> SDK task
    QVF_MSG_KV_COMMON = 35       // CKvCommonMsg, carrier of server JSON, both ways
};

// Task types of the services the SDK talks to; each runs as task id 1 unless noted.
enum EQvfTaskType {
    QVF_TASK_SDK = 15257,           // CTTask: source of every message the SDK builds
    QVF_TASK_CAPTURE_CHAIN = 15258, // task id: the capture chain id (1 for the main capture)
    QVF_TASK_PLAY_CHAIN = 15264,
    QVF_TASK_SERVER_GATEWAY = 15275,
    QVF_TASK_LAN_SERVER = 15279,
    QVF_TASK_LAN_CLIENT = 15280,
    QVF_TASK_CRYPTO = 15289
};

namespace QVF_MSG {

// (this node, taskType, taskId).
QVF_MSG_API COrxMsgAddr ServiceAddr(short taskType, short taskId = 1);

// The message type that answers a request type, or 0 when the numbering gives none:
// server families + 2 (54519 none); stream URLs, playback and media addresses + 1 (4632 -> 4634, 422 none);
// local requests + 1, the play control 45008 -> 45368.
QVF_MSG_API int ReplyMsgType(int requestType);

} // namespace QVF_MSG

#endif // QVF_MESSAGE_QVF_MSG_TYPES_H_
