/*
 * Opens one IPv4 TCP connection without waiting for it and turns the reactor's callbacks into
 * OnConnected or OnConnectFailed. The text overload of Connect parses addresses and passes them to
 * the other, which creates, binds and connects the socket. The handle is stored only when the
 * result is 0 or 1; on failure the new socket is closed and the stored handle is unchanged. After
 * that, closing the stored handle is up to the derived class or its user.
 */
#include "orx/socket_asynch_connector.h"

#include "orx/log/orx_log.h"
#include "orx/base/orx_socket.h"

#include <ace/OS_NS_errno.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_string.h>
#include <ace/OS_NS_sys_socket.h>

#include <cerrno>

namespace {

int LastError()
{
    return errno;
}

int MakeAddr(ACE_INET_Addr &addr, const char *ip, unsigned short port)
{
    // With port 8080 the ip holds just the host; with port 0 it must carry both, as in
    // "localhost:8080".
    if (port != 0)
        return addr.set(port, ip, 1, AF_INET);
    return addr.set(ip, AF_INET);
}

} // namespace

CSocketAsynchConnector::CSocketAsynchConnector() : m_handle(ACE_INVALID_HANDLE) {}

CSocketAsynchConnector::~CSocketAsynchConnector() {}

int CSocketAsynchConnector::Connect(const char *ip, unsigned short port, const char *localIp, unsigned short localPort)
{
    ACE_INET_Addr remote;
    if (!ip || MakeAddr(remote, ip, port) != 0) {
        ORX_LOG_WARNING("Failed to connect to %s:%d with local addr:%s:%d errno:%d, description:%s.",
                        ip ? ip : "", port, localIp ? localIp : "", localPort, EINVAL, ACE_OS::strerror(EINVAL));
        return -1;
    }
    // sap_any is the marker for no bind; the system then picks the local address and port, and
    // localPort is ignored.
    if (!localIp || !*localIp)
        return Connect(remote, ACE_Addr::sap_any);
    ACE_INET_Addr local;
    if (MakeAddr(local, localIp, localPort) != 0) {
        ORX_LOG_WARNING("Failed to bind socket:%d with local addr:%s:%d, errno:%d, description:%s.", -1, localIp,
                        localPort, EINVAL, ACE_OS::strerror(EINVAL));
        return -1;
    }
    return Connect(remote, local);
}

int CSocketAsynchConnector::Connect(const ACE_INET_Addr &remote, const ACE_Addr &local)
{
    char remoteIp[INET_ADDRSTRLEN] = "";
    remote.get_host_addr(remoteIp, sizeof remoteIp);
    char localIp[INET_ADDRSTRLEN] = "";
    unsigned short localPort = 0;
    // Anything other than sap_any is cast to ACE_INET_Addr below, so callers must pass one of
    // these two.
    const bool bindLocal = local != ACE_Addr::sap_any;
    if (bindLocal) {
        const ACE_INET_Addr &inet = static_cast<const ACE_INET_Addr &>(local);
        inet.get_host_addr(localIp, sizeof localIp);
        localPort = inet.get_port_number();
    }

    ACE_HANDLE h = ACE_OS::socket(AF_INET, SOCK_STREAM, 0);
    if (h == ACE_INVALID_HANDLE) {
        // Saved first, because logging may itself change errno.
        int err = LastError();
        ORX_LOG_WARNING("Failed to open socket, errno:%d, description:%s.", err, ACE_OS::strerror(err));
        return -1;
    }
    // Allows binding a fixed local port while an earlier connection from it is still in TIME_WAIT.
    int one = 1;
    if (ACE_OS::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one) != 0) {
        ORX_LOG_WARNING("Failed to reuse addr.");
        OrxCloseSocket(h);
        return -1;
    }
    if (bindLocal && ACE_OS::bind(h, reinterpret_cast<sockaddr *>(local.get_addr()), local.get_size()) != 0) {
        int err = LastError();
        ORX_LOG_WARNING("Failed to bind socket:%d with local addr:%s:%d, errno:%d, description:%s.", h, localIp,
                        localPort, err, ACE_OS::strerror(err));
        OrxCloseSocket(h);
        return -1;
    }
    // Must come before connect, which would otherwise block until the handshake ends. Reading the
    // flags first keeps the others that are set.
    int flags = ACE_OS::fcntl(h, F_GETFL, 0);
    if (flags == -1 || ACE_OS::fcntl(h, F_SETFL, flags | O_NONBLOCK) == -1) {
        int err = LastError();
        ORX_LOG_WARNING("Failed to setflags socket:%d, errno:%d, description:%s.", h, err, ACE_OS::strerror(err));
        OrxCloseSocket(h);
        return -1;
    }
    for (;;) {
        if (ACE_OS::connect(h, reinterpret_cast<sockaddr *>(remote.get_addr()), remote.get_size()) == 0) {
            m_handle = h;
            return 0;
        }
        int err = LastError();
        // An interrupted connect carries on in the kernel. The repeated call then reports EALREADY
        // while it is under way, giving 1, or EISCONN once it is done, giving 0.
        if (err == EINTR) {
            ORX_LOG_WARNING("EINTR error, fd:%d, errno:%d, description:%s.", h, err, ACE_OS::strerror(err));
            continue;
        }
        if (err == EISCONN) { // an interrupted attempt that completed meanwhile
            m_handle = h;
            return 0;
        }
        if (err == EINPROGRESS || err == EWOULDBLOCK || err == EALREADY) {
            m_handle = h;
            return 1;
        }
        ORX_LOG_WARNING("Failed to connect to %s:%d with local addr:%s:%d errno:%d, description:%s.", remoteIp,
                        remote.get_port_number(), localIp, localPort, err, ACE_OS::strerror(err));
        OrxCloseSocket(h);
        return -1;
    }
}

// The outcome of a connect shows as writability, so input is only logged and nothing is read.
int CSocketAsynchConnector::handle_input()
{
    ORX_LOG_ERROR("socket input");
    return 0;
}

// The socket becomes writable when the attempt ends, whether it worked or not, so its state is
// checked before success is reported.
int CSocketAsynchConnector::handle_output()
{
    if (IsSocketValide())
        return OnConnected();
    int err = LastError();
    ORX_LOG_ERROR("socket err, errno:%d, description:%s", err, ACE_OS::strerror(err));
    return handle_exception();
}

// Failed attempts and closes both end here, and the result of OnConnectFailed goes back to the
// reactor. The socket is not closed on this path.
int CSocketAsynchConnector::handle_exception()
{
    int err = LastError();
    ORX_LOG_ERROR("socket err, errno:%d, description:%s", err, ACE_OS::strerror(err));
    return OnConnectFailed();
}

// Does not check whether OnConnected has already run, so a connector still registered after
// connecting can get OnConnectFailed as well.
int CSocketAsynchConnector::handle_close()
{
    ORX_LOG_ERROR("socket close");
    return handle_exception();
}
