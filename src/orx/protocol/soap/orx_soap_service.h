// SOAP 1.1 and 1.2 over the HTTP client and the nested HTTP server.
//
// COrxClientSoapService posts envelopes that its host wrote with an AXIOM writer and hands
// each 200 response to the request's procedure as an XML reader; a non-200 response whose
// body is a real SOAP fault (an Envelope whose Body holds a Fault element) goes to the fault
// procedure instead, and the request's procedure is then told HTTP_CLIENT_ERR_STATUS. Any
// other response fails the request like a plain HTTP client does.
//
// CServerSoapService hands each request body to the routed URL procedure as an XML reader.
// The procedure answers with SendSoapResponseImpl, or fails with -1 after describing why
// (HTTP_XML_COMMON::SetErrorInfo); the service then sends a fault with status 500 in the
// request's version: SOAP 1.2 exactly when the request's Content-Type was
// "application/soap+xml" with a parameter, else SOAP 1.1. The request's charset, when it is a
// plain charset name, is echoed in the response's Content-Type and XML declaration.
//
// Procedures receive context records valid during the call; the services free the readers
// after it. Each service owns one axutil environment from OnInit to OnExit and the fault
// procedure (made with new). Threads: as the HTTP services below them (one reactor thread,
// no locks).
#ifndef ORX_PROTOCOL_SOAP_ORX_SOAP_SERVICE_H_
#define ORX_PROTOCOL_SOAP_ORX_SOAP_SERVICE_H_

#include <cstdint>
#include <string>

#include "orx/base/orx_export.h"
#include "orx/base/orx_string.h"
#include "orx/protocol/http/orx_http_client.h"
#include "orx/protocol/http/orx_http_server_service.h"
#include "platform/axiom/axiom.h"

// A client request: SOAP 1.2 or 1.1, and the SOAPAction header's value (none when empty).
class ORX_API CClientSoapReq : public CClientHttpReq {
public:
    CClientSoapReq() : m_bSoap12(false) {}

    bool m_bSoap12;
    COrxString m_strSoapAction;
};

// What IClientUrlProc::OnResponse gets from the SOAP client.
struct CClientSoapContext {
    axiom_xml_reader *m_pReader;
    axutil_env_t *m_pEnv;
    CClientOrxHttpHandler *m_pConn;
};

// What IServerUrlProc::OnRequest gets from the SOAP server.
struct CServerSoapContext {
    axiom_xml_reader *m_pReader;
    axutil_env_t *m_pEnv;
    COrxServerHttpHandler *m_pConn;
};

class ORX_API COrxClientSoapService : public CClientHttpOrxService {
public:
    COrxClientSoapService();
    ~COrxClientSoapService() override;

    // OnBindHttpProc (non-zero gives -1), the environment, then OnBindSoapProc (true).
    int OnInit() override;
    // The fault procedure and the environment go, then the HTTP client's exit.
    int OnExit() override;

    virtual int OnBindSoapProc(bool bind)
    {
        (void)bind;
        return 0;
    }
    virtual void NoBodySoapProcessFunc(CClientSoapReq *req);

    // Posts the writer's document (copied): "SOAPAction" when the request has one, then
    // "Content-Type" with the version's media type and the request's charset, then what
    // SendHttpRequest adds. Takes the request; the writer stays the caller's. 0, or -1 (the
    // request's procedure has been told, the request is gone).
    int SendSoapRequestImpl(axiom_xml_writer *writer, axutil_env_t *env, CClientSoapReq *req,
                            const PROT_COMM::COrxIpAddr &remote, const PROT_COMM::COrxIpAddr *local = nullptr);
    axutil_env_t *GetEnv() const { return m_pEnv; }

protected:
    // Takes the procedure (deleted at exit); a second call deletes the first.
    void SetFaultProc(IClientUrlProc *proc);

    int OnHttpResponseImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length) override;
    int OnHttpResponseNotWholeBodyImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length) override;
    int OnHttpResponseNoBodyImpl(CClientOrxHttpHandler *conn) override;

private:
    int SoapResponseProc(CClientOrxHttpHandler *conn, const char *body, uint32_t length, bool io);

    IClientUrlProc *m_pFaultProc;
    axutil_env_t *m_pEnv;
};

class ORX_API CServerSoapService : public CNestServerHttpOrxService {
public:
    CServerSoapService();
    ~CServerSoapService() override;

    // The environment, then OnBindSoapProc (true).
    int OnInit() override;
    int OnExit() override;

    // The connection's URL procedure's OnRequest with a CServerSoapContext.
    virtual int OnSoapRequest(axiom_xml_reader *reader, axutil_env_t *env, COrxServerHttpHandler *conn);
    virtual int OnBindSoapProc(bool bind)
    {
        (void)bind;
        return 0;
    }
    // A fault in the request's version with the description, status 500.
    virtual void SendOrxSoapFault(COrxServerHttpHandler *conn, const COrxString &description);

    // Answers the request with the writer's document (not copied): 200 "OK" when success,
    // else 500 "Internal Server Error". No writer: the connection is closed; -1.
    int SendSoapResponseImpl(axiom_xml_writer *writer, axutil_env_t *env, COrxServerHttpHandler *conn, bool success);
    axutil_env_t *GetEnv() const { return m_pEnv; }

    // The request's charset when it is a plain charset name (quotes removed), else empty.
    static std::string RequestCharset(const COrxServerHttpHandler *conn);

protected:
    int OnHttpRequestImpl(COrxServerHttpHandler *conn) override;
    int OnHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) override;
    int OnContHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn) override;
    int OnHttpRequestNoBodyImpl(COrxServerHttpHandler *conn) override;

private:
    int SoapRequestProc(COrxServerHttpHandler *conn, bool io);
    int SendSoapResponse(axiom_xml_writer *writer, axutil_env_t *env, COrxServerHttpHandler *conn, bool success,
                         bool withCharset);
    static bool IsSoap12(const COrxString &contentType);

    axutil_env_t *m_pEnv;
};

#endif
