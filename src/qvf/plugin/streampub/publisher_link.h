// The publisher's TCP link to a media server: the non-blocking connector with its connect timer,
// the connected socket's handler that cuts the Kvp frames, and the QoS timer.
//
// CPublisherHandler cuts the frames of its reads with KvpCutFrame: a length outside 8 bytes
// to 10 MiB fails the link (OnReadError); type 21 is dropped; every other frame goes to the
// owner's OnKvpMessage in place. Its buffer starts at 256 bytes and grows, in steps of 64, to
// the largest frame seen (10 MiB at most).
//
// Threads: everything on the publisher's task thread (its reactor).
#ifndef QVF_PLUGIN_STREAMPUB_PUBLISHER_LINK_H_
#define QVF_PLUGIN_STREAMPUB_PUBLISHER_LINK_H_

#include <cstdint>
#include <vector>

#include "orx/base/orx_string.h"
#include "orx/service/orx_service_handler.h"
#include "orx/service/orx_timer.h"
#include "orx/socket_asynch_connector.h"
#include "qvf/message/qvf_capture_msg.h"
#include "qvf/plugin/streampub/streampub_export.h"

class CPublisher;

// What the link's socket handler tells its owner.
class IPublisherLinkOwner {
public:
    virtual ~IPublisherLinkOwner() {}
    // One whole frame (never type 21); body points into the handler's buffer.
    virtual int OnKvpMessage(int msgType, const char *body, uint32_t length, uint32_t unused) = 0;
    virtual void OnLinkReadError(CServiceHandler *handler) = 0;
    virtual void OnLinkSendReady(CServiceHandler *handler) = 0;
    // Takes the handler out of the owner's reactor (all events, no close call).
    virtual void DropFromReactor(CServiceHandler *handler) = 0;
};

// Decodes a server message body by its frame type into its record and calls handle(record):
// handle's result, -1 when the body does not decode, -2 for a type the link does not take.
template <class Handle>
int ReadServerMessage(int msgType, const char *body, uint32_t length, Handle &&handle)
{
    auto serve = [&](auto rec) { return QVF_MSG::DecodeBinary(rec, body, length) == 0 ? handle(rec) : -1; };
    switch (msgType) {
    case CQvfStreamInitRsp::kMsgType:
        return serve(CQvfStreamInitRsp());
    case CQvfSetSynPoint::kMsgType:
        return serve(CQvfSetSynPoint());
    case CQvfStreamInitExRsp::kMsgType:
        return serve(CQvfStreamInitExRsp());
    case CQvfDualStreamInitRsp::kMsgType:
        return serve(CQvfDualStreamInitRsp());
    case CBBRStreamInitRsp::kMsgType:
        return serve(CBBRStreamInitRsp());
    default:
        return -2;
    }
}

enum {
    PUBLISHER_CONNECT_TICKS = 5,   // connect retry, timer driver ticks (a second each)
    PUBLISHER_QOS_TICKS = 3,       // QoS report
    PUBLISHER_FIRST_READ = 256,
    PUBLISHER_SEND_BUFFER = 32768,
    PUBLISHER_SEND_WAIT_MS = 3000  // a control message waits this long for send room in all
};

// A timer of the publisher: its expiry calls the owner's OnTimer with itself.
class QVF_STREAMPUB_API CPublisherTimer : public COrxServiceTimerHandler {
public:
    explicit CPublisherTimer(CPublisher *owner) : m_pOwner(owner) {}
    int OnTimeOut() override;

private:
    CPublisher *m_pOwner;
};

class QVF_STREAMPUB_API CPublisherHandler : public CServiceHandler {
public:
    CPublisherHandler(IPublisherLinkOwner *owner, int socket);

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override { return m_nSocket; }

    // Leaves the reactor (all events) and closes the socket; callbacks stop at once.
    void Close();
    bool IsClosed() const { return m_bClosed; }
    uint32_t GetCapacity() const { return static_cast<uint32_t>(m_buffer.size()); }
    uint32_t GetHeld() const { return m_nFill; }

    // Cuts and dispatches the frames in the buffer after new bytes; false when the link failed
    // (the owner was told). Public for the fuzz target.
    bool SplitFrames();
    // Appends bytes as if read (the fuzz target's entry); false when they do not fit.
    bool Feed(const char *data, uint32_t length);

protected:
    void Destroy() override { delete this; }

private:
    ~CPublisherHandler() override;

    IPublisherLinkOwner *m_pOwner;
    int m_nSocket;
    std::vector<char> m_buffer;
    uint32_t m_nFill = 0;
    bool m_bClosed = false;
};

class QVF_STREAMPUB_API CPublisherConnector : public CSocketAsynchConnector {
public:
    explicit CPublisherConnector(CPublisher *owner);

    void SetTarget(const COrxString &ip, uint16_t port)
    {
        m_strServerIP = ip;
        m_nServerPort = port;
    }
    const COrxString &GetServerIP() const { return m_strServerIP; }
    uint16_t GetServerPort() const { return m_nServerPort; }
    // 0 connected at once, 1 under way, -1 failed (no socket kept).
    int ConnectTarget();
    // The connected socket, handed over; -1 without one.
    int TakeSocket();
    void CloseSocket();
    bool HasSocket() const { return get_handle() >= 0; }
    CPublisherTimer &GetTimer() { return m_timer; }

    CPublisherHandler *GetHandler() const { return m_pHandler; }
    void SetHandler(CPublisherHandler *handler) { m_pHandler = handler; }

    int OnConnected() override;
    int OnConnectFailed() override { return 0; }  // the connect timer tries again

protected:
    void Destroy() override { delete this; }

private:
    ~CPublisherConnector() override;

    CPublisher *m_pOwner;
    CPublisherTimer m_timer;
    COrxString m_strServerIP;
    uint16_t m_nServerPort = 0;
    CPublisherHandler *m_pHandler = nullptr;  // one reference, the publisher's
};

#endif
