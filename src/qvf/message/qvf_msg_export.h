// The export face of the message catalogue (qvfmessage): QVF_MSG_API marks what the SDK, the
// gateway and the media plug-ins call; the rest of the library stays internal to it.
#ifndef QVF_MESSAGE_QVF_MSG_EXPORT_H_
#define QVF_MESSAGE_QVF_MSG_EXPORT_H_

#define QVF_MSG_API __attribute__((visibility("default")))

#endif // QVF_MESSAGE_QVF_MSG_EXPORT_H_
