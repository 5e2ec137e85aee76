// What the RTC service gives its socket handlers: where received units go, how failures are
// reported and how a handler's reactor events are changed.
//
// Threads: every call comes on the reactor thread, except that none is made while a handler
// holds a lock of its own. Send failures of SendHandlerMessage are not reported through here:
// the caller gets -1 and reports after releasing its send lock (the reset then runs on the
// reactor thread, never under that lock).
#ifndef QVF_PLUGIN_RTCSVC_RTC_SOCKET_OWNER_H_
#define QVF_PLUGIN_RTCSVC_RTC_SOCKET_OWNER_H_

#include <cstdint>

namespace PROT_COMM {
class COrxIpAddr;
}
class CServiceHandler;
class CRtcUdpHandler;

class IRtcSocketOwner {
public:
    virtual ~IRtcSocketOwner() {}
    // A datagram at buffer + 64; the owner takes the buffer's reference.
    virtual void OnUdpReceive(CRtcUdpHandler *handler, uint8_t *buffer, const PROT_COMM::COrxIpAddr &source) = 0;
    // A media frame (header included) at buffer + 64; the owner takes the reference.
    virtual void OnTcpReceive(uint32_t type, uint8_t *buffer, uint32_t size) = 0;
    // Any other frame: the body, read in place (valid during the call).
    virtual void OnKvpMessage(uint32_t type, const uint8_t *body, uint32_t len, int flag) = 0;
    virtual void OnReadError(CServiceHandler *handler) = 0;
    virtual void OnSendError(CServiceHandler *handler) = 0;
    virtual void OnSendReady(CServiceHandler *handler) { (void)handler; }
    // Adds/removes reactor events of a handler (ORX_*_MASK bits).
    virtual int RegisterEvents(CServiceHandler *handler, unsigned long mask) = 0;
    virtual int UnregisterEvents(CServiceHandler *handler, unsigned long mask) = 0;
};

#endif
