// The meeting core's values and messages, one header for each kind: the values (the meeting,
// its participants and the streams shown on screen), the request records the meeting centre
// keeps until their answer, the answers and the notifications.
#ifndef JURISLINE_MODEL_KVMEETINGINTERFACE_H_
#define JURISLINE_MODEL_KVMEETINGINTERFACE_H_

#include "Jurisline/Model/KVMeetingInterfaceNotices.h"
#include "Jurisline/Model/KVMeetingInterfaceRequests.h"
#include "Jurisline/Model/KVMeetingInterfaceResponses.h"
#include "Jurisline/Model/KVMeetingInterfaceValues.h"

#endif // JURISLINE_MODEL_KVMEETINGINTERFACE_H_
