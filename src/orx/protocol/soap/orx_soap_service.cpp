/*
 * Carries SOAP messages over HTTP in both directions. The client copies a written document into a
 * POST request, and later gives the response, as an XML reader, to the request's procedure or to
 * the fault procedure. The server wraps each request body in a reader, runs the routed procedure
 * and turns a result of -1 into a fault response. Each service shares one axutil environment among
 * its readers, so OnInit must succeed before messages flow. A result of 1 on the client side means
 * that more of the body is awaited.
 */
#include "orx/protocol/soap/orx_soap_service.h"

#include <ace/OS_Memory.h>

#include <cstring>

#include "orx/base/orx_mem_alloc.h"
#include "orx/log/orx_log.h"
#include "orx/protocol/soap/orx_http_xml_common.h"
#include "orx/protocol/soap/orx_soap_fault.h"

namespace {

const char kSoap11Type[] = "text/xml";
const char kSoap12Type[] = "application/soap+xml";

// Explicit ranges keep the test independent of the locale. Quotes, blanks, semicolons and line
// ends are outside the set, so an accepted name cannot end a header line or an XML attribute.
bool IsCharsetChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':' || c == '+';
}

}  // namespace

// ---------------------------------------------------------------- COrxClientSoapService

COrxClientSoapService::COrxClientSoapService() : m_pFaultProc(nullptr), m_pEnv(nullptr) {}

COrxClientSoapService::~COrxClientSoapService()
{
    // Covers an object destroyed without OnExit; after OnExit both pointers are null and nothing
    // is freed twice.
    delete m_pFaultProc;
    if (m_pEnv)
        OrxFreeEnv(m_pEnv);
}

int COrxClientSoapService::OnInit()
{
    if (OnBindHttpProc() != 0)
        return -1;
    // The environment must exist before OnBindSoapProc, whose override may already use GetEnv. If
    // that binding fails, the environment stays until OnExit or the destructor.
    m_pEnv = OrxCreateEnv();
    if (!m_pEnv)
        return -1;
    return OnBindSoapProc(true);
}

int COrxClientSoapService::OnExit()
{
    delete m_pFaultProc;
    m_pFaultProc = nullptr;
    if (m_pEnv)
        OrxFreeEnv(m_pEnv);
    m_pEnv = nullptr;
    return CClientHttpOrxService::OnExit();
}

void COrxClientSoapService::SetFaultProc(IClientUrlProc *proc)
{
    // Setting the same procedure again must not delete it. Null removes the current one, after
    // which non-200 responses are plain failures.
    if (proc != m_pFaultProc)
        delete m_pFaultProc;
    m_pFaultProc = proc;
}

void COrxClientSoapService::NoBodySoapProcessFunc(CClientSoapReq *req)
{
    (void)req;
    ORX_LOG_WARNING("Soap body is null, not processed.");
}

int COrxClientSoapService::SendSoapRequestImpl(axiom_xml_writer *writer, axutil_env_t *env, CClientSoapReq *req,
                                               const PROT_COMM::COrxIpAddr &remote,
                                               const PROT_COMM::COrxIpAddr *local)
{
    if (!req)
        return -1;
    const char *xml = writer ? axiom_xml_writer_get_xml(writer, env) : nullptr;
    const unsigned size = writer ? axiom_xml_writer_get_xml_size(writer, env) : 0;
    // The request needs its own bytes because the writer stays with the caller. An empty document
    // leaves copy null without being an error: the request then goes out without a body.
    void *copy = (xml && size) ? ACE_OS::malloc(size) : nullptr;
    if (!writer || (xml && size && !copy)) {
        // The procedure is told before the release, since its pointer is read from the request.
        // The caller must not use the request after this.
        if (req->m_pUrlProc)
            req->m_pUrlProc->OnError(HTTP_CLIENT_ERR_SEND);
        ReleaseHttpReq(req);
        return -1;
    }
    req->m_strMethod = "POST";
    if (req->m_strSoapAction.length() != 0)
        req->PushKeyValue(COrxString("SOAPAction"), req->m_strSoapAction);
    // For a 1.1 request with charset "utf-8" this gives "text/xml; charset=utf-8".
    COrxString type(req->m_bSoap12 ? kSoap12Type : kSoap11Type);
    type += "; charset=";
    type += req->m_strCharset;
    req->PushKeyValue(COrxString("Content-Type"), type);
    req->FreeBody();
    if (copy) {
        std::memcpy(copy, xml, size);
        req->GetBodyRef() = ORX_CODEC::COrxBlob(static_cast<unsigned char *>(copy), size);
    }
    return SendHttpRequest(req, remote, local) == 0 ? 0 : -1;
}

int COrxClientSoapService::OnHttpResponseImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length)
{
    return SoapResponseProc(conn, body, length, false);
}

int COrxClientSoapService::OnHttpResponseNotWholeBodyImpl(CClientOrxHttpHandler *conn, const char *body,
                                                          uint32_t length)
{
    // Nothing to parse yet; 1 asks for more, as in SoapResponseProc.
    if (length == 0)
        return 1;
    return SoapResponseProc(conn, body, length, true);
}

int COrxClientSoapService::OnHttpResponseNoBodyImpl(CClientOrxHttpHandler *conn)
{
    (void)conn;
    return -1;
}

int COrxClientSoapService::SoapResponseProc(CClientOrxHttpHandler *conn, const char *body, uint32_t length, bool io)
{
    IClientUrlProc *proc = conn->GetUrlProc();
    if (!proc) {
        conn->MarkAnswered();
        return 0;
    }
    // Only a real Fault element makes a failed response a fault: the word in an error page
    // does not.
    IClientUrlProc *target = nullptr;
    // Status alone decides here: a 200 response goes to the request's procedure even if its body
    // holds a Fault.
    if (proc->GetStatusCode() == 200)
        target = proc;
    else if (m_pFaultProc && HTTP_XML_COMMON::HasSoapFault(body, length, m_pEnv))
        target = m_pFaultProc;
    else if (io && m_pFaultProc)
        return 1;  // a body without length may still bring its Fault
    // For example, a complete 404 error page in HTML has no Fault element, so the request fails
    // with the status error and the page is never handed on.
    if (!target) {
        conn->TellFailure(HTTP_CLIENT_ERR_STATUS);
        return -1;
    }
    axiom_xml_reader *reader = io ? HTTP_XML_COMMON::CreateXmlReaderForIO(body, length, m_pEnv)
                                  : HTTP_XML_COMMON::CreateXmlReaderForMemory(body, length, m_pEnv);
    if (!reader) {
        conn->TellFailure(HTTP_CLIENT_ERR_PARSE);
        return -1;
    }
    CClientSoapContext context{reader, m_pEnv, conn};
    // Marked before the call and taken back below if the procedure returns 1. The fault
    // procedure's case is left unmarked, because TellFailure still has to reach the request's own
    // procedure.
    if (target == proc)
        conn->MarkAnswered();
    const int rc = target->OnResponse(&context);
    // The context is a local and its reader ends here, so a procedure must keep neither after it
    // returns.
    axiom_xml_reader_free(reader, m_pEnv);
    // A fault procedure that returns 1 is still waiting, so the request's procedure is not told of
    // the failure yet.
    if (rc == 1) {
        if (target == proc && !conn->IsReleased())
            conn->MarkAnswered(false);  // it waits for more of a body without length
    } else if (target != proc) {
        // The fault procedure had the answer; the request's own procedure learns it failed.
        conn->TellFailure(HTTP_CLIENT_ERR_STATUS);
    }
    return rc;
}

// ---------------------------------------------------------------- CServerSoapService

CServerSoapService::CServerSoapService() : m_pEnv(nullptr) {}

CServerSoapService::~CServerSoapService()
{
    if (m_pEnv)
        OrxFreeEnv(m_pEnv);
}

int CServerSoapService::OnInit()
{
    m_pEnv = OrxCreateEnv();
    if (!m_pEnv)
        return -1;
    return OnBindSoapProc(true);
}

int CServerSoapService::OnExit()
{
    if (m_pEnv)
        OrxFreeEnv(m_pEnv);
    m_pEnv = nullptr;
    return CNestServerHttpOrxService::OnExit();
}

bool CServerSoapService::IsSoap12(const COrxString &contentType)
{
    // sizeof counts the terminating zero, hence 21 - 1 = 20 characters. The match is exact and
    // case-sensitive; any other type is treated as SOAP 1.1.
    return contentType.length() == sizeof kSoap12Type - 1 &&
           std::memcmp(contentType.c_str(), kSoap12Type, sizeof kSoap12Type - 1) == 0;
}

std::string CServerSoapService::RequestCharset(const COrxServerHttpHandler *conn)
{
    // The value runs to the next parameter; it goes back into a header and a declaration,
    // so only a plain charset name is taken.
    std::string cs(conn->GetCharset().c_str(), conn->GetCharset().length());
    // The cut comes before the quotes are removed: "utf-8" in quotes followed by "; a=b" first
    // loses the parameter, then the quotes, leaving utf-8.
    const size_t end = cs.find_first_of("; \t");
    if (end != std::string::npos)
        cs.erase(end);
    // The size test keeps a lone quote from counting as both ends; it stays in the name and is
    // refused by the character check.
    if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"')
        cs = cs.substr(1, cs.size() - 2);
    if (cs.empty() || cs.size() > HTTP_XML_COMMON::MAX_ENCODING_NAME)
        return std::string();
    // One bad character rejects the whole name rather than being dropped, since a shortened name
    // could mean another charset.
    for (char c : cs)
        if (!IsCharsetChar(c))
            return std::string();
    return cs;
}

int CServerSoapService::OnHttpRequestImpl(COrxServerHttpHandler *conn)
{
    conn->SetHandedOver(true);
    return SoapRequestProc(conn, false);
}

int CServerSoapService::OnHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn)
{
    conn->SetHandedOver(true);
    return SoapRequestProc(conn, true);
}

int CServerSoapService::OnContHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn)
{
    // A continued body takes the same path as its first part: each call makes a new reader over
    // the request's body as it stands then.
    conn->SetHandedOver(true);
    return SoapRequestProc(conn, true);
}

int CServerSoapService::OnHttpRequestNoBodyImpl(COrxServerHttpHandler *conn)
{
    (void)conn;
    ORX_LOG_ERROR("There is no body in soap message.");
    return -1;
}

int CServerSoapService::OnSoapRequest(axiom_xml_reader *reader, axutil_env_t *env, COrxServerHttpHandler *conn)
{
    IServerUrlProc *proc = conn->GetUrlProc();
    // The -1 makes SoapRequestProc answer with a fault, just as a failing procedure does.
    if (!proc)
        return -1;
    CServerSoapContext context{reader, env, conn};
    return proc->OnRequest(&context);
}

int CServerSoapService::SoapRequestProc(COrxServerHttpHandler *conn, bool io)
{
    // The environment is shared by all requests, so a description left by an earlier one would
    // otherwise appear in this request's fault.
    HTTP_XML_COMMON::ClearErrorInfo(m_pEnv);
    const ORX_CODEC::COrxBlob &body = conn->GetServerHttpReqRef().GetBodyRef();
    const char *text = reinterpret_cast<const char *>(body.m_pData);
    axiom_xml_reader *reader = io ? HTTP_XML_COMMON::CreateXmlReaderForIO(text, body.m_nLen, m_pEnv)
                                  : HTTP_XML_COMMON::CreateXmlReaderForMemory(text, body.m_nLen, m_pEnv);
    // Starts as a failure, so a body for which no reader can be made takes the same fault path as
    // a procedure returning -1.
    int rc = -1;
    if (reader) {
        rc = OnSoapRequest(reader, m_pEnv, conn);
        axiom_xml_reader_free(reader, m_pEnv);
    }
    // Any other result is passed on unchanged, and no fault is sent; the procedure has to see to
    // the answer itself.
    if (rc != -1)
        return rc;
    const COrxString description(HTTP_XML_COMMON::GetErrorInfo(m_pEnv));
    ORX_LOG_ERROR("Failed to decode the soap xml body, description:%s.", description.c_str());
    SendOrxSoapFault(conn, description);
    // The fault is the answer, so the HTTP layer gets 0 and not the procedure's -1.
    return 0;
}

void CServerSoapService::SendOrxSoapFault(COrxServerHttpHandler *conn, const COrxString &description)
{
    // The handler is looked up again by session; if none is found, no fault is sent.
    COrxServerHttpHandler *target = conn ? GetServerHttpHandler(conn->GetSessionID()) : nullptr;
    if (!target)
        return;
    const bool soap12 = IsSoap12(target->GetContentType());
    const std::string charset = RequestCharset(target);
    // Follows which attempt produced the document, so that Content-Type names the request's
    // charset only when the text was written in it.
    bool withCharset = !charset.empty();
    axiom_xml_writer *writer = WriteOrxSoapFault(m_pEnv, soap12, withCharset ? charset.c_str() : nullptr, description);
    if (!writer && withCharset) {
        // A charset the writer cannot encode to: the fault goes out in UTF-8, labelled so.
        withCharset = false;
        writer = WriteOrxSoapFault(m_pEnv, soap12, nullptr, description);
    }
    if (!writer)  // the description is not XML text
        writer = WriteOrxSoapFault(m_pEnv, soap12, nullptr, COrxString("Failed to decode the soap xml body."));
    // Called even with a null writer: SendSoapResponse then logs it and calls OnHttpSendErrorMsg.
    SendSoapResponse(writer, m_pEnv, target, false, withCharset);
    if (writer)
        axiom_xml_writer_free(writer, m_pEnv);
}

int CServerSoapService::SendSoapResponseImpl(axiom_xml_writer *writer, axutil_env_t *env,
                                             COrxServerHttpHandler *conn, bool success)
{
    // The request's charset is put in the header whenever it is usable, so the caller must have
    // written the document in what RequestCharset returns.
    return SendSoapResponse(writer, env, conn, success, true);
}

int CServerSoapService::SendSoapResponse(axiom_xml_writer *writer, axutil_env_t *env, COrxServerHttpHandler *conn,
                                         bool success, bool withCharset)
{
    if (!writer) {
        ORX_LOG_ERROR("xml_writer is null.");
        OnHttpSendErrorMsg(conn);
        return -1;
    }
    CHttpRsp rsp;
    rsp.m_strVersion = "HTTP/1.1";
    rsp.SetResultCode(success ? 200 : 500);
    COrxString type(IsSoap12(conn->GetContentType()) ? kSoap12Type : kSoap11Type);
    const std::string charset = withCharset ? RequestCharset(conn) : std::string();
    if (!charset.empty()) {
        type += "; charset=";
        type += charset.c_str();
    }
    rsp.PushKeyValue(COrxString("Content-Type"), type);
    const char *xml = axiom_xml_writer_get_xml(writer, env);
    const unsigned size = axiom_xml_writer_get_xml_size(writer, env);
    // The body borrows the writer's memory, so the writer must live until the send returns.
    rsp.GetBodyRef() = ORX_CODEC::COrxBlob(reinterpret_cast<unsigned char *>(const_cast<char *>(xml)), xml ? size : 0);
    const int rc = SendHttpNestResponse(rsp, conn);
    // Detached before rsp is destroyed, so that the text stays with the writer, which the caller
    // frees.
    rsp.GetBodyRef() = ORX_CODEC::COrxBlob();  // the writer's text
    return rc;
}
