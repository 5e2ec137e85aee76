// HTTP services whose bodies are JSON documents, read with the platform's streaming reader
// (SJsonReader) made over the body where it lies in the connection's receive buffer (no
// copy; string reads unescape in place). Neither service looks at Content-Type.
//
// CClientHttpJsonService hands every response with a body to the request's procedure,
// whatever its status, as a CHttpJsonRspContext; a response without body fails the request
// (the procedure is told, OnResponse is not called).
//
// CServerHttpJsonService hands each request body to the routed URL procedure as a
// CHttpJsonReqContext. The procedure answers by itself when it succeeds; when it fails it
// describes why in the context's error text and returns -1, and the service answers
// 500 "Internal Server Error" with the error document
//   {"Version":"10","ResultCode":"10001","Description":"<error text>"}
// written by the JSON writer (the text escaped), or without body when the text is empty.
// A request without body is closed without response.
//
// Readers live during the procedure's call only. Threads: as the HTTP services below them.
#ifndef ORX_PROTOCOL_JSON_ORX_HTTP_JSON_SERVICE_H_
#define ORX_PROTOCOL_JSON_ORX_HTTP_JSON_SERVICE_H_

#include <cstdint>
#include <string>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/codec/json_codec/json_codec.h"
#include "orx/protocol/http/orx_http_client.h"
#include "orx/protocol/http/orx_http_server_service.h"

// What IClientUrlProc::OnResponse gets from the JSON client.
struct CHttpJsonRspContext {
    SJsonReader *m_pReader;
    CClientHttpReq *m_pReq;
};

// What IServerUrlProc::OnRequest gets from the JSON server; the error text is empty on entry.
struct CHttpJsonReqContext {
    SJsonReader *m_pReader;
    COrxServerHttpHandler *m_pConn;
    COrxString *m_pError;
};

class ORX_API CClientHttpJsonService : public CClientHttpOrxService {
public:
    // OnBindHttpProc (-1 gives -1), then OnBindJsonProc (true), whose answer is not looked at.
    int OnInit() override;
    virtual int OnBindJsonProc(bool bind)
    {
        (void)bind;
        return 0;
    }

protected:
    int OnHttpResponseImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length) override;
    // An empty first read waits; later reads hand over all bytes received so far.
    int OnHttpResponseNotWholeBodyImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length) override;
    int OnHttpResponseNoBodyImpl(CClientOrxHttpHandler *conn) override;
    // -1 without reader, else OnHttpJsonResponse.
    int HttpJsonResponseProc(SJsonReader *reader, CClientOrxHttpHandler *conn);
    // The request's procedure's OnResponse with {reader, request}.
    int OnHttpJsonResponse(SJsonReader *reader, CClientOrxHttpHandler *conn);
};

class ORX_API CServerHttpJsonService : public CNestServerHttpOrxService {
public:
    enum { FAILURE_STATUS = 500 };

    // OnBindJsonProc (true); 0 whatever it answers.
    int OnInit() override;
    virtual int OnBindJsonProc(bool bind)
    {
        (void)bind;
        return 0;
    }

    // The failure answer: FAILURE_STATUS with the error document, or without body when the
    // text is empty.
    void SendErrorResponse(COrxServerHttpHandler *conn, COrxString &error);
    // The error document's bytes for a text.
    static std::string ErrorDocument(const COrxString &error);

protected:
    int OnHttpRequestImpl(COrxServerHttpHandler *conn) override;
    int OnHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) override;
    int OnContHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) override;
    int OnHttpRequestNoBodyImpl(COrxServerHttpHandler *conn) override;
    // The connection's URL procedure's OnRequest with {reader, connection, error text}.
    int OnHttpJsonRequest(SJsonReader *reader, COrxServerHttpHandler *conn, COrxString &error);

private:
    int JsonRequestProc(COrxServerHttpHandler *conn);
};

#endif
