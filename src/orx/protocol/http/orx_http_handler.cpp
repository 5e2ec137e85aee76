/*
 * Moves bytes between one connection's stream and its parser. A readable event reads straight into
 * the parser's buffer and commits the count, which runs the subclass's parse callbacks; a writable
 * event pushes out what an earlier send left over. Failures reach the subclass through its On...
 * notices, while the event methods themselves return 0. There is one buffer for unsent bytes and a
 * later partial send replaces its content, so a pending rest has to be finished before another
 * message is sent.
 */
#include "orx/protocol/http/orx_http_handler.h"

#include <cerrno>
#include <memory>
#include <new>

#include "orx/base/orx_socket.h"
#include "orx/log/orx_log.h"
#include "orx/log/orx_log_rate.h"
#include "orx/stream_io.h"

namespace {

// With peer set the remote end is asked, otherwise the local end; the four address getters at the
// end go through here.
void AddressOf(ACE_HANDLE sock, bool peer, COrxString &addr, uint16_t &port)
{
    CClientHttpReq probe;  // its address queries read a socket
    probe.m_hSocket = sock;
    if (peer) {
        probe.GetRemotIpAddr(addr);
        port = probe.GetRemotIpPort();
    } else {
        probe.GetLocalIpAddr(addr);
        port = probe.GetLocalIpPort();
    }
}

} // namespace

int CHandleStream::Recv(char *buffer, uint32_t size) { return StreamRecv(buffer, size, m_hSocket); }

int CHandleStream::Send(const char *data, uint32_t length) { return SendOrxMessage(data, length, m_hSocket); }

COrxHttpHandler::COrxHttpHandler(IHandleStream *stream) : m_pStream(stream), m_nRestPos(0), m_bReleased(false) {}

COrxHttpHandler::~COrxHttpHandler()
{
    if (m_pStream) {
        // An invalid handle means there is no socket left to close. The handle is read before the
        // stream that holds it is deleted.
        if (m_pStream->GetHandle() != ACE_INVALID_HANDLE)
            OrxCloseSocket(m_pStream->GetHandle());
        delete m_pStream;
        m_pStream = nullptr;
    }
}

int COrxHttpHandler::get_handle() const { return m_pStream ? m_pStream->GetHandle() : ACE_INVALID_HANDLE; }

int COrxHttpHandler::handle_input()
{
    if (m_bReleased || !m_pStream)
        return 0;
    char scratch[2048];
    // A finished response takes no more bytes, but the socket is still read: the data lands in
    // scratch and is discarded, and a close by the peer still shows up as n < 0.
    const bool drop = GetState() == STATE_DONE && !IsRequestMode();
    char *dst = drop ? scratch : GetReadPtr();
    const uint32_t room = drop ? static_cast<uint32_t>(sizeof scratch) : GetReadRoom();
    // A full buffer behind a finished request is no parse failure, so this test must come before
    // the general one below.
    if (dst && room == 0 && GetState() == STATE_DONE) {
        OnInputFull();
        return 0;
    }
    if (!dst || room == 0) {
        ORX_LOG_PEER(ORX_LOG_WARNING, "Failed to handle the message: no room to read.");
        OnProcError();
        return 0;
    }
    const int n = m_pStream->Recv(dst, room);
    if (n == 0)
        return 0;
    if (n < 0) {
        COrxString peer;
        GetRemotIpAddr(peer);
        ORX_LOG_PEER(ORX_LOG_FINE, "Failed to read the message from [%s:%d], the connection was closed by remote.", peer.c_str(),
                     GetRemotIpPort());
        OnReadError();
        return 0;
    }
    if (drop)
        return 0;
    // Commit runs callbacks that may release this handler. OnParseResult acts only on PARSE_ERROR,
    // so a stopped parse causes no further notice.
    OnParseResult(Commit(static_cast<uint32_t>(n)));
    return 0;
}

void COrxHttpHandler::ParseHeld()
{
    // Inside a parse the parser's own loop picks up the held requests after a Reset, so nothing is
    // started here.
    if (m_bReleased || IsParsing())
        return;
    OnParseResult(Resume());
}

void COrxHttpHandler::OnParseResult(int rc)
{
    if (rc != PARSE_ERROR)
        return;
    // The received text may carry credentials: only the reason is logged.
    ORX_LOG_PEER(ORX_LOG_WARNING, "Failed to handle the message. (%s, status %d)", GetParseError() ? GetParseError() : "",
                    GetErrorStatus());
    OnProcError();
}

int COrxHttpHandler::handle_output()
{
    if (m_bReleased || !m_pStream)
        return 0;
    if (m_rest.empty()) {
        OnFinishSend();
        return 0;
    }
    // Sending resumes at m_nRestPos. With 1000 bytes kept and 600 written, the next event offers
    // the remaining 400.
    const uint32_t left = static_cast<uint32_t>(m_rest.size()) - m_nRestPos;
    const int n = m_pStream->Send(m_rest.data() + m_nRestPos, left);
    if (n < 0) {
        ORX_LOG_PEER(ORX_LOG_WARNING, "Failed to send the message, last error code:%d.", errno);
        OnSendError();
        return 0;
    }
    m_nRestPos += static_cast<uint32_t>(n);
    if (m_nRestPos < m_rest.size())
        return 0;
    // The rest is cleared before the notice, because OnFinishSend may send again and fill m_rest
    // anew.
    m_rest.clear();
    m_nRestPos = 0;
    OnFinishSend();
    return 0;
}

int COrxHttpHandler::handle_exception()
{
    OnProcError();
    return 0;
}

int COrxHttpHandler::handle_close()
{
    OnProcError();
    return 0;
}

int COrxHttpHandler::SendOrxHttpHandlerMessage(const char *data, uint32_t length)
{
    if (!m_pStream)
        return -1;
    const int n = m_pStream->Send(data, length);
    if (n < 0) {
        ORX_LOG_PEER(ORX_LOG_WARNING, "Failed to send the message.");
        return -1;
    }
    if (static_cast<uint32_t>(n) == length)
        return 0;
    // The unsent tail is copied, since EncodeAndSend frees its buffer on return. With length 500
    // and n 200, 300 bytes are kept; with n 0, the whole message is.
    m_rest.assign(data + n, data + length);
    m_nRestPos = 0;
    return 1;
}

int COrxHttpHandler::SendHttpRsp(CHttpRsp &rsp)
{
    // The flag comes from the request and Reset clears it, so the response has to be sent before
    // the Reset.
    if (IsChunkedModule())
        rsp.SetChunked(true);
    return EncodeAndSend(rsp);
}

int COrxHttpHandler::EncodeAndSend(CHttpRsp &rsp)
{
    // Pushed before GetSize so that the buffer size covers this header too.
    rsp.PushKeyValue("Connection", IsKeepAlive() ? "keep-alive" : "close");
    const int size = rsp.GetSize();
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
    if (!buf)
        return -1;
    const int len = rsp.Encode(buf.get());
    return SendOrxHttpHandlerMessage(buf.get(), static_cast<uint32_t>(len));
}

void COrxHttpHandler::SendErrorRsp(unsigned code)
{
    CHttpRsp rsp;
    rsp.m_strVersion = "HTTP/1.1";
    rsp.SetResultCode(code);
    // Cleared before encoding, because EncodeAndSend derives the "Connection" value from this
    // flag.
    SetKeepAlive(false);
    (void)EncodeAndSend(rsp);  // no body: never chunked, whatever the request was
}

void COrxHttpHandler::GetRemotIpAddr(COrxString &addr) const
{
    uint16_t port;
    AddressOf(get_handle(), true, addr, port);
}

uint16_t COrxHttpHandler::GetRemotIpPort() const
{
    COrxString addr;
    uint16_t port = 0;
    AddressOf(get_handle(), true, addr, port);
    return port;
}

void COrxHttpHandler::GetLocalIpAddr(COrxString &addr) const
{
    uint16_t port;
    AddressOf(get_handle(), false, addr, port);
}

uint16_t COrxHttpHandler::GetLocalIpPort() const
{
    COrxString addr;
    uint16_t port = 0;
    AddressOf(get_handle(), false, addr, port);
    return port;
}
