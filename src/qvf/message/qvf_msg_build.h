// Platform messages from records and back.
//
// DecodeOrxMsgAndCall reads a received message's body into its record and hands the record to
// the service's handler; a body that does not decode gets the one warning and -1.
//
// BuildOrxMsg makes a message of the record's type with its binary body; the caller owns it.
// SendTypedMsg builds and hands it to the sending task's SendOrxMessage(msg, true): 0 there
// means the receiver owns it; any other result frees it here and returns -1.
//
// The sending task is any type with GetTaskType(), GetTaskID() and SendOrxMessage(COrxMsg *,
// bool) (the SDK task; a double in tests). Build and send on that task's own thread.
#ifndef QVF_MESSAGE_QVF_MSG_BUILD_H_
#define QVF_MESSAGE_QVF_MSG_BUILD_H_

#include "orx/codec/orx_codec/orx_list.h"
#include "orx/msg/orx_msg.h"
#include "orx/orx_thread_task.h"
#include "qvf/message/qvf_msg_export.h"
#include "qvf/message/qvf_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace QVF_MSG {

// A message with bodyLen uninitialised body bytes, type msgType, source (this node, srcTaskType,
// srcTaskId) and destination dest; null when the body is too long or no memory can be had.
QVF_MSG_API COrxMsg *NewRecordMsg(uint64_t bodyLen, int msgType, short srcTaskType, short srcTaskId,
                                  const COrxMsgAddr &dest);

namespace detail {

// A record with its own wire form (fixed words, raw pointers) reads it with Decode(body, len).
template <class T, class = void>
struct HasOwnDecode : std::false_type {
};
template <class T>
struct HasOwnDecode<T, std::void_t<decltype(std::declval<T &>().Decode(std::declval<const unsigned char *>(),
                                                                         std::declval<uint32_t>()))>>
    : std::true_type {
};

} // namespace detail

// Reads the message's body into the record (by its own Decode where it has one): 0, or -1 when
// the body is short or refused.
template <class T>
int DecodeOrxMsgBody(const COrxMsg *msg, T &rec)
{
    if (!msg)
        return -1;
    if constexpr (detail::HasOwnDecode<T>::value)
        return rec.Decode(reinterpret_cast<const unsigned char *>(msg->GetMessageBodyPtr()), msg->GetBodyLen());
    else
        return DecodeBinary(rec, msg->GetMessageBodyPtr(), msg->GetBodyLen());
}

// The services' warning for a body that does not decode.
QVF_MSG_API void LogOrxMsgDecodeError(int msgType);
// The services' warning for a message type they do not handle, with its source address.
QVF_MSG_API void LogUnknownOrxMsg(const COrxMsg *msg);

// Records larger than this are decoded on the heap, off the handling thread's stack.
constexpr std::size_t kStackRecordBytes = 1024;

// DecodeOrxMsgBody that logs the services' one warning when the body does not decode.
template <class T>
int DecodeOrxMsgBodyLogged(const COrxMsg *msg, T &rec)
{
    if (DecodeOrxMsgBody(msg, rec) == 0)
        return 0;
    LogOrxMsgDecodeError(msg ? msg->GetMsgType() : 0);
    return -1;
}

// Decodes the message's body as a T and returns handle(rec); a body that does not decode is
// logged once and gives -1 without calling handle. The message stays with the caller.
template <class T, class Handler>
int DecodeOrxMsgAndCall(const COrxMsg *msg, Handler &&handle)
{
    if constexpr (sizeof(T) > kStackRecordBytes) {
        std::unique_ptr<T> rec(new T);
        return DecodeOrxMsgBodyLogged(msg, *rec) == 0 ? handle(*rec) : -1;
    } else {
        T rec;
        return DecodeOrxMsgBodyLogged(msg, rec) == 0 ? handle(rec) : -1;
    }
}

// A service's intake over the records Recs: a type query (with its list) gets their types; a
// message of one of them is decoded and handed to handle (DecodeOrxMsgAndCall); any other type
// is logged as unknown and gives 0. The message stays with the caller.
template <class... Recs, class Handler>
int ServeOrxMsg(const COrxMsg *msg, Handler &&handle)
{
    const int type = msg->GetMsgType();
    if (type == ORX_MSG_TYPE_QUERY && msg->GetLocalPtr()) {
        auto *list = static_cast<ORX_CODEC::COrxList<int> *>(msg->GetLocalPtr());
        (list->push_back(static_cast<int>(Recs::kMsgType)), ...);
        return 0;
    }
    int rc = 0;
    const bool known = ((type == Recs::kMsgType && (rc = DecodeOrxMsgAndCall<Recs>(msg, handle), true)) || ...);
    if (!known)
        LogUnknownOrxMsg(msg);
    return rc;
}

} // namespace QVF_MSG

template <class Task, class T>
COrxMsg *BuildOrxMsg(Task *task, const T &rec, const COrxMsgAddr &dest)
{
    COrxMsg *msg = QVF_MSG::NewRecordMsg(QVF_MSG::BinarySize(rec), T::kMsgType, task->GetTaskType(),
                                         task->GetTaskID(), dest);
    if (msg)
        QVF_MSG::EncodeBinary(rec, msg->GetMessageBodyPtr());
    return msg;
}

// append false: at the head of the receiver's queue, before what waits there.
template <class Task, class T>
int SendTypedMsg(Task *task, const T &rec, const COrxMsgAddr &dest, bool append = true)
{
    COrxMsg *msg = BuildOrxMsg(task, rec, dest);
    if (!msg)
        return -1;
    if (task->SendOrxMessage(msg, append) == 0)
        return 0;
    ORX::FreeOrxMsg(msg);
    return -1;
}

#endif // QVF_MESSAGE_QVF_MSG_BUILD_H_
