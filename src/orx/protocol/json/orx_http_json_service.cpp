/*
 * Puts a JSON reader over an HTTP body and passes it to the connection's URL procedure. A client
 * response runs through OnHttpResponseImpl and OnHttpJsonResponse to OnResponse; a server request
 * runs through JsonRequestProc to OnRequest, whose -1 becomes an error response. The reader is
 * freed and the context goes out of scope after the call, so a procedure must keep neither.
 */
#include "orx/protocol/json/orx_http_json_service.h"

#include <cstring>

// ---------------------------------------------------------------- CClientHttpJsonService

int CClientHttpJsonService::OnInit()
{
    if (OnBindHttpProc() == -1)
        return -1;
    (void)OnBindJsonProc(true);
    return 0;
}

int CClientHttpJsonService::OnHttpResponseImpl(CClientOrxHttpHandler *conn, const char *body, uint32_t length)
{
    // Without a procedure there is no one to take the response, so it counts as answered and is
    // not parsed.
    if (!conn->GetUrlProc()) {
        conn->MarkAnswered();
        return 0;
    }
    // The reader works on the receive buffer itself, which is the connection's own.
    SJsonReader *reader = create_json_reader(const_cast<char *>(body), length);
    const int rc = HttpJsonResponseProc(reader, conn);
    json_reader_free(reader);
    return rc;
}

int CClientHttpJsonService::OnHttpResponseNotWholeBodyImpl(CClientOrxHttpHandler *conn, const char *body,
                                                           uint32_t length)
{
    if (length == 0)
        return 1;
    return OnHttpResponseImpl(conn, body, length);
}

int CClientHttpJsonService::OnHttpResponseNoBodyImpl(CClientOrxHttpHandler *conn)
{
    (void)conn;
    return -1;
}

int CClientHttpJsonService::HttpJsonResponseProc(SJsonReader *reader, CClientOrxHttpHandler *conn)
{
    if (!reader)
        return -1;
    return OnHttpJsonResponse(reader, conn);
}

int CClientHttpJsonService::OnHttpJsonResponse(SJsonReader *reader, CClientOrxHttpHandler *conn)
{
    IClientUrlProc *proc = conn->GetUrlProc();
    if (!proc)
        return -1;
    CHttpJsonRspContext context{reader, conn->GetHttpReq()};
    // Marked before the call and taken back only when the procedure returns 1; a connection
    // released during the call is not marked again.
    conn->MarkAnswered();
    const int rc = proc->OnResponse(&context);
    if (rc == 1 && !conn->IsReleased())
        conn->MarkAnswered(false);  // it waits for more of a body without length
    return rc;
}

// ---------------------------------------------------------------- CServerHttpJsonService

int CServerHttpJsonService::OnInit()
{
    (void)OnBindJsonProc(true);
    return 0;
}

std::string CServerHttpJsonService::ErrorDocument(const COrxString &error)
{
    std::string out;
    SJsonWriter *w = create_json_writer();
    // Without a writer the document is empty, and SendErrorResponse still sends its 500 status.
    if (!w)
        return out;
    json_writer_write_start_token(w);
    json_writer_write_name("Version", 7, w);
    json_writer_write_string("10", 2, w);
    json_writer_write_comma(w);
    json_writer_write_name("ResultCode", 10, w);
    json_writer_write_string("10001", 5, w);
    json_writer_write_comma(w);
    json_writer_write_name("Description", 11, w);
    json_writer_write_string(error.c_str(), static_cast<unsigned>(error.length()), w);
    json_writer_write_end_token(w);
    // The text is the writer's, so it is copied before the writer is freed.
    out.assign(w->text, w->length);
    json_writer_free(w);
    return out;
}

void CServerHttpJsonService::SendErrorResponse(COrxServerHttpHandler *conn, COrxString &error)
{
    CHttpRsp rsp;
    rsp.m_strVersion = "HTTP/1.1";
    rsp.SetResultCode(FAILURE_STATUS);
    // Declared outside the branch because the body blob points into it, and the bytes must last
    // through the send.
    std::string document;
    if (error.length() != 0) {
        document = ErrorDocument(error);
        rsp.GetBodyRef() = ORX_CODEC::COrxBlob(reinterpret_cast<unsigned char *>(&document[0]),
                                               static_cast<uint32_t>(document.size()));
    }
    SendHttpNestResponse(rsp, conn);
    rsp.GetBodyRef() = ORX_CODEC::COrxBlob();  // the document is this function's
}

int CServerHttpJsonService::OnHttpJsonRequest(SJsonReader *reader, COrxServerHttpHandler *conn, COrxString &error)
{
    IServerUrlProc *proc = conn->GetUrlProc();
    // The error text is still empty here, so a missing procedure leads to a 500 response without
    // body.
    if (!proc)
        return -1;
    CHttpJsonReqContext context{reader, conn, &error};
    return proc->OnRequest(&context);
}

int CServerHttpJsonService::JsonRequestProc(COrxServerHttpHandler *conn)
{
    conn->SetHandedOver(true);
    ORX_CODEC::COrxBlob &body = conn->GetServerHttpReqRef().GetBodyRef();
    SJsonReader *reader = create_json_reader(reinterpret_cast<char *>(body.m_pData), body.m_nLen);
    // This -1 goes up to the base service, which logs it, and no error document is sent. A -1 from
    // the procedure is instead answered below and returned as 0.
    if (!reader)
        return -1;
    COrxString error;
    const int rc = OnHttpJsonRequest(reader, conn, error);
    json_reader_free(reader);
    if (rc != -1)
        return rc;
    SendErrorResponse(conn, error);
    return 0;
}

int CServerHttpJsonService::OnHttpRequestImpl(COrxServerHttpHandler *conn)
{
    const int rc = JsonRequestProc(conn);
    // A whole body has nothing more to wait for, so 1 becomes 0; passed on, it would make
    // DoHttpRequestProc remove the session and a later answer by id would find nothing.
    return rc == -1 ? -1 : 0;
}

int CServerHttpJsonService::OnHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn)
{
    return JsonRequestProc(conn);
}

int CServerHttpJsonService::OnContHttpRequestNotWholeBodyImpl(COrxServerHttpHandler *conn)
{
    return JsonRequestProc(conn);
}

int CServerHttpJsonService::OnHttpRequestNoBodyImpl(COrxServerHttpHandler *conn)
{
    (void)conn;
    // DoHttpRequestProc takes this as a failure: it logs and removes the session.
    return -1;
}
