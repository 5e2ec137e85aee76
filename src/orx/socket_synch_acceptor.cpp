/*
 * Opens listening TCP sockets and passes each accepted connection to OnAccept. For a service, open
 * saves the address and registers the acceptor with its container, whose thread runs OnInit to
 * create the socket and watch it; the result comes back through m_nInitResult. Readiness then
 * leads through handle_input to Accept, and a hard failure there stops the watching until a timer
 * reopens the socket. CSocketAsynchAcceptor takes the same socket steps directly, with neither
 * container nor retry.
 */
#include "orx/socket_synch_acceptor.h"

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/log/orx_log.h"
#include "orx/base/orx_socket.h"
#include "orx/container/orx_service_container.h"

#include <ace/INET_Addr.h>
#include <ace/OS_NS_errno.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_sys_socket.h>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace {

// Connections the kernel may hold ready until accept takes them; Linux lowers this to its own
// limit if that is smaller.
const int kListenBacklog = 1024;

int SetNonBlocking(ACE_HANDLE handle)
{
    int flags = ACE_OS::fcntl(handle, F_GETFL, 0);
    if (flags == -1)
        return -1;
    return ACE_OS::fcntl(handle, F_SETFL, flags | O_NONBLOCK) == -1 ? -1 : 0;
}

// ip "" listens on every local address.
int MakeAddr(ACE_INET_Addr &addr, unsigned short port, const char *ip)
{
    if (!ip || !*ip)
        return addr.set(port, static_cast<ACE_UINT32>(INADDR_ANY));
    return addr.set(port, ip, 1, AF_INET);
}

// Close keeping the errno of the failure being reported.
void CloseKeepErrno(ACE_HANDLE handle)
{
    // Closing may overwrite errno, which CSocketAsynchAcceptor::Open promises to its caller.
    int saved = errno;
    OrxCloseSocket(handle);
    errno = saved;
}

} // namespace

// ---------------------------------------------------------------------------------------
// COrxAcceptor

COrxAcceptor::COrxAcceptor() : m_nInitResult(1), m_retryTimer(this) {}

COrxAcceptor::~COrxAcceptor() {}

int COrxAcceptor::open(unsigned short port, const std::string &ip)
{
    if (port == 0)
        return -1;
    SaveAddr(port, ip);
    // The container has to exist before a service can be registered with it.
    if (RegistOrxAcceptorServiceContainer(nullptr) != 0)
        return -1;
    // Only 0 counts as success below, so if OnInit did not run, the 1 left here makes open return
    // -1.
    m_nInitResult = 1;
    // The factory creates nothing: it returns this acceptor, and it lives only until open returns.
    COrxAcceptorFactory factory(this);
    if (RegistOrxService(&factory, ORX_ACCEPTOR_SERVICE_CONTAINER_TYPE) != 0)
        return -1;
    // The container has run OnInit by now; a socket that could not be opened fails the
    // open instead of passing for a listener.
    return m_nInitResult == 0 ? 0 : -1;
}

// Only watches the handle. CSocketSynchAcceptor replaces this with a version that opens the socket
// first.
int COrxAcceptor::OnInit()
{
    m_nInitResult = RegistHandler(this, ORX_ACCEPT_MASK) == 0 ? 0 : -1;
    return m_nInitResult;
}

int COrxAcceptor::OnExit()
{
    CancelTimer(&m_retryTimer);
    return COrxService::OnExit();
}

int COrxAcceptor::handle_input()
{
    // Accept also returns 0 when nothing is pending, so only errors such as running out of
    // descriptors get here. The connection then stays pending and the socket stays ready.
    if (Accept() != 0) {
        // Stop watching until the retry, so a failing accept cannot spin the reactor.
        UnRegistHandler(this, ORX_ALL_EVENTS_MASK);
        // Cancelling first keeps a single retry pending. The delay is counted in timer ticks, so 2
        // means about two seconds at one tick a second.
        CancelTimer(&m_retryTimer);
        SetTimer(&m_retryTimer, RETRY_TICKS, false);
    }
    return 0;
}

int COrxAcceptor::handle_output() { return 0; }

int COrxAcceptor::handle_exception() { return 0; }

int COrxAcceptor::handle_close() { return OnExit(); }

int COrxAcceptor::OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxAcceptor> *)
{
    // The virtual OnInit builds a new listening socket instead of reusing the one that failed.
    if (OnInit() != 0) {
        OnExit();
        // Set after OnExit because COrxAcceptor::OnExit cancels this timer; the other order would
        // end the retries. They go on until OnInit succeeds.
        SetTimer(&m_retryTimer, RETRY_TICKS, false);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// CSocketSynchAcceptor

CSocketSynchAcceptor::CSocketSynchAcceptor() : m_nPort(0), m_hListen(ACE_INVALID_HANDLE) {}

CSocketSynchAcceptor::~CSocketSynchAcceptor() {}

int CSocketSynchAcceptor::SaveAddr(unsigned short port, const std::string &ip)
{
    // GetIpAddress returns a reference to m_strIp, so a caller may pass the member itself. A new
    // address takes effect when the socket is next opened.
    if (&ip != &m_strIp)
        m_strIp = ip;
    m_nPort = port;
    return 0;
}

int CSocketSynchAcceptor::get_handle() const { return m_hListen; }

unsigned short CSocketSynchAcceptor::GetBoundPort() const
{
    ACE_INET_Addr addr;
    // On input the length is the room in the buffer, on output the size of the address written. If
    // port 0 was bound and the kernel chose 40123, this returns 40123 while GetPortNo returns 0.
    int len = static_cast<int>(addr.get_size());
    if (m_hListen == ACE_INVALID_HANDLE ||
        ACE_OS::getsockname(m_hListen, reinterpret_cast<sockaddr *>(addr.get_addr()), &len) != 0)
        return 0;
    addr.set_size(len);
    return addr.get_port_number();
}

ACE_HANDLE CSocketSynchAcceptor::OpenSocket()
{
    ACE_HANDLE h = ACE_OS::socket(AF_INET, SOCK_STREAM, 0);
    if (h == ACE_INVALID_HANDLE) {
        ORX_LOG_ERROR("Failed to create socket, last_error:%d.", errno);
        return ACE_INVALID_HANDLE;
    }
    // Lets a restart or retry bind the same port while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    if (ACE_OS::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one) != 0) {
        ORX_LOG_ERROR("Failed to setsockopt, last_error:%d.", errno);
        CloseKeepErrno(h);
        return ACE_INVALID_HANDLE;
    }
    ACE_INET_Addr addr;
    // An address that cannot be parsed skips bind and is logged with the same message.
    if (MakeAddr(addr, m_nPort, m_strIp.c_str()) != 0 ||
        ACE_OS::bind(h, reinterpret_cast<sockaddr *>(addr.get_addr()), addr.get_size()) != 0) {
        ORX_LOG_ERROR("Failed to bind, last_error:%d.", errno);
        CloseKeepErrno(h);
        return ACE_INVALID_HANDLE;
    }
    if (ACE_OS::listen(h, kListenBacklog) != 0) {
        ORX_LOG_ERROR("Failed to listen, last_error:%d.", errno);
        CloseKeepErrno(h);
        return ACE_INVALID_HANDLE;
    }
    // Non-blocking so that a connection that vanished between the readiness report and
    // accept cannot block the reactor thread.
    SetNonBlocking(h);
    return h;
}

void CSocketSynchAcceptor::CloseSocket()
{
    if (m_hListen != ACE_INVALID_HANDLE) {
        OrxCloseSocket(m_hListen);
        // Resetting the handle makes a repeated call harmless; the kernel may already have given
        // the old number to another socket.
        m_hListen = ACE_INVALID_HANDLE;
    }
}

int CSocketSynchAcceptor::OnInit()
{
    // A retry reopens: leave the reactor and close the old socket first.
    if (m_hListen != ACE_INVALID_HANDLE) {
        // The full mask includes the don't-call bit that OnExit strips, so handle_close does not
        // run OnExit in the middle of a reopen.
        UnRegistHandler(this, ORX_ALL_EVENTS_MASK);
        CloseSocket();
    }
    m_hListen = OpenSocket();
    if (m_hListen == ACE_INVALID_HANDLE) {
        ORX_LOG_WARNING("Failed to open the socket(%s:%d)!", m_strIp.c_str(), m_nPort);
        m_nInitResult = -1;
        return -1;
    }
    ORX_LOG_FINE("Open the socket(%s:%d) successfully.", m_strIp.c_str(), m_nPort);
    // If this fails the socket stays open in m_hListen, and the next OnInit or OnExit closes it.
    int ret = RegistHandler(this, ORX_ACCEPT_MASK);
    m_nInitResult = ret == 0 ? 0 : -1;
    return ret;
}

int CSocketSynchAcceptor::OnExit()
{
    // Unregistering calls handle_close, which comes back here once and finds nothing
    // left to do.
    ACE_HANDLE h = m_hListen;
    // Cleared before unregistering: with handle 7, the nested call finds no handle and closes
    // nothing, and the outer call closes 7 once.
    m_hListen = ACE_INVALID_HANDLE;
    if (GetServiceContainer())
        UnRegistHandler(this, ORX_ALL_EVENTS_MASK & ~ORX_DONT_CALL_MASK);
    if (h != ACE_INVALID_HANDLE)
        OrxCloseSocket(h);
    return 0;
}

int CSocketSynchAcceptor::Accept()
{
    for (;;) {
        ACE_HANDLE h = ACE_OS::accept(m_hListen, nullptr, nullptr);
        if (h != ACE_INVALID_HANDLE) {
            // On Linux an accepted socket does not inherit the listener's non-blocking flag.
            SetNonBlocking(h);
            // From here the socket belongs to OnAccept, whose result is not looked at. One
            // connection is taken per call.
            OnAccept(h);
            return 0;
        }
        int err = errno;
        if (err == EINTR)
            continue;
        // Nothing pending any more, or the peer gave up before we took it.
        if (err == EWOULDBLOCK || err == EAGAIN || err == ECONNABORTED || err == EPROTO)
            return 0;
        ORX_LOG_ERROR("accept failed, errno:%d", err);
        return -1;
    }
}

// ---------------------------------------------------------------------------------------
// CSocketAsynchAcceptor

CSocketAsynchAcceptor::CSocketAsynchAcceptor() : m_hListen(ACE_INVALID_HANDLE), m_nPort(0) {}

CSocketAsynchAcceptor::CSocketAsynchAcceptor(const CSocketAsynchAcceptor &other)
    : CServiceHandler(other), m_hListen(other.m_hListen), m_nPort(other.m_nPort)
{
}

// Also closes a handle given through set_handle, so whoever passes one gives it up.
CSocketAsynchAcceptor::~CSocketAsynchAcceptor()
{
    if (m_hListen != ACE_INVALID_HANDLE)
        OrxCloseSocket(m_hListen);
}

int CSocketAsynchAcceptor::Open(unsigned short port, const char *ip)
{
    m_nPort = port;
    ACE_HANDLE h = ACE_OS::socket(AF_INET, SOCK_STREAM, 0);
    if (h == ACE_INVALID_HANDLE)
        return -1;
    int one = 1;
    ACE_INET_Addr addr;
    // The first failing step skips the rest, so errno names that step.
    if (ACE_OS::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one) != 0 ||
        MakeAddr(addr, port, ip) != 0 ||
        ACE_OS::bind(h, reinterpret_cast<sockaddr *>(addr.get_addr()), addr.get_size()) != 0 ||
        ACE_OS::listen(h, kListenBacklog) != 0) {
        CloseKeepErrno(h);
        return -1;
    }
    SetNonBlocking(h);
    // The old listener is closed only once the new one is listening, so a failed Open leaves it in
    // place.
    if (m_hListen != ACE_INVALID_HANDLE)
        OrxCloseSocket(m_hListen);
    m_hListen = h;
    return 0;
}

// Small writes then go out without waiting for earlier data to be acknowledged. handle_input does
// not call this, so an OnAccept that wants it must.
int CSocketAsynchAcceptor::SetNoDelay(ACE_HANDLE handle)
{
    int one = 1;
    return ACE_OS::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one) == 0
               ? 0
               : -1;
}

int CSocketAsynchAcceptor::handle_input()
{
    ACE_HANDLE h;
    // Only an interrupted call is repeated; any other failure returns 0 and leaves the handler
    // registered.
    do {
        h = ACE_OS::accept(m_hListen, nullptr, nullptr);
    } while (h == ACE_INVALID_HANDLE && errno == EINTR);
    if (h == ACE_INVALID_HANDLE)
        return 0; // the error stays in errno
    SetNonBlocking(h);
    OnAccept(h);
    return 0;
}
