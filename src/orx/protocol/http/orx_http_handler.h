// COrxHttpHandler: the socket handler of one HTTP/1.x connection, base of the client and the
// server connection. It owns the socket through a small stream object, parses what arrives
// with COrxHttpParser (start line, header lines and body, each handed over once) and sends
// encoded messages, keeping the unsent rest until the socket can take it.
//
// Ownership and threads: reference counted (the owning service holds the first reference,
// the reactor one more around each event call); used only on the thread of the reactor task
// that hosts its service. A service that releases a handler marks it released first, so a
// parse in progress stops at once.
#ifndef ORX_PROTOCOL_HTTP_ORX_HTTP_HANDLER_H_
#define ORX_PROTOCOL_HTTP_ORX_HTTP_HANDLER_H_

#include <ace/config-lite.h>

#include <cstdint>
#include <vector>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/protocol/http/orx_http_base.h"
#include "orx/protocol/http/orx_http_parser.h"
#include "orx/service/orx_service_handler.h"

// The byte stream of a handler.
class ORX_API IHandleStream {
public:
    virtual ~IHandleStream() {}
    virtual int Open() { return 0; }
    virtual int Close() { return 0; }
    // Bytes read; 0 when nothing can be read now; -1 when the peer closed or the read failed.
    virtual int Recv(char *buffer, uint32_t size) = 0;
    // Bytes written; 0 when the socket would block; -1 on failure.
    virtual int Send(const char *data, uint32_t length) = 0;
    virtual ACE_HANDLE GetHandle() const = 0;
    virtual void SetHandle(ACE_HANDLE handle) = 0;
};

// A stream over one socket; the socket is closed by the handler that owns the stream.
class ORX_API CHandleStream : public IHandleStream {
public:
    explicit CHandleStream(ACE_HANDLE handle) : m_hSocket(handle) {}
    int Recv(char *buffer, uint32_t size) override;
    int Send(const char *data, uint32_t length) override;
    ACE_HANDLE GetHandle() const override { return m_hSocket; }
    void SetHandle(ACE_HANDLE handle) override { m_hSocket = handle; }

private:
    ACE_HANDLE m_hSocket;
};

class ORX_API COrxHttpHandler : public CServiceHandler, public COrxHttpParser {
public:
    // Takes the stream (and its socket).
    explicit COrxHttpHandler(IHandleStream *stream);
    // Closes the socket if still valid and deletes the stream.
    ~COrxHttpHandler() override;

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;
    int get_handle() const override;

    // Writes once: -1 failed, 0 all written, 1 the rest is kept (the caller registers write
    // interest; handle_output sends it and then calls OnFinishSend).
    int SendOrxHttpHandlerMessage(const char *data, uint32_t length);
    // Sends a response: chunked when the request was; "Connection" by the keep-alive flag.
    int SendHttpRsp(CHttpRsp &rsp);
    // A bodiless response with that status and "Connection: close".
    void SendErrorRsp(unsigned code);
    bool HasPendingSend() const { return !m_rest.empty(); }

    // Parses requests kept behind the last one (after a Reset outside a parse). The caller
    // holds a reference.
    void ParseHeld();

    void SetTcpKeepAlive() {}
    // The owning service let go of the handler: parsing stops, no further notices.
    void MarkReleased() { m_bReleased = true; }
    bool IsReleased() const { return m_bReleased; }

    void GetRemotIpAddr(COrxString &addr) const;
    uint16_t GetRemotIpPort() const;
    void GetLocalIpAddr(COrxString &addr) const;
    uint16_t GetLocalIpPort() const;

protected:
    virtual void OnReadError() = 0;
    virtual void OnSendError() = 0;
    // Parsing or a body operation failed (GetErrorStatus tells which status fits), or the
    // reactor reported an error.
    virtual void OnProcError() = 0;
    virtual void OnFinishSend() = 0;
    // The parser holds a message and as many pipelined bytes as it takes: stop reading until
    // the owner resets it.
    virtual void OnInputFull() { OnProcError(); }
    bool IsParseStopped() const override { return m_bReleased; }

    IHandleStream *m_pStream;

private:
    int EncodeAndSend(CHttpRsp &rsp);
    void OnParseResult(int rc);

    std::vector<char> m_rest;  // unsent bytes of the last message
    uint32_t m_nRestPos;
    bool m_bReleased;
};

#endif
