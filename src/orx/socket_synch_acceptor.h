// Listening services. COrxAcceptor is a service of the acceptor container (task type 3,
// id 1) whose handler part the container's reactor watches for pending connections;
// CSocketSynchAcceptor owns the listening socket and hands each accepted, non-blocking
// socket to OnAccept. CSocketAsynchAcceptor is a bare listening handler without a service.
#ifndef ORX_SOCKET_SYNCH_ACCEPTOR_H_
#define ORX_SOCKET_SYNCH_ACCEPTOR_H_

#include "orx/base/orx_export.h"

#include "orx/service/orx_service.h"
#include "orx/service/orx_service_handler.h"

#include <ace/config-lite.h>

#include <atomic>
#include <string>

class ORX_API COrxAcceptor : public COrxService, public CServiceHandler {
public:
    COrxAcceptor();
    COrxAcceptor(const COrxAcceptor &) = delete;
    COrxAcceptor &operator=(const COrxAcceptor &) = delete;
    ~COrxAcceptor() override;

    int OnInit() override;
    int OnExit() override;

    // Saves the address and hands the acceptor to the acceptor container, which opens it
    // on its thread. 0 when the acceptor listens; -1 when the port is 0, the container
    // could not take it, or it could not open its socket. After -1 the acceptor is the
    // caller's again.
    virtual int open(unsigned short port, const std::string &ip);
    virtual int SaveAddr(unsigned short port, const std::string &ip) = 0;
    virtual int Accept() = 0;

    int handle_input() override;
    int handle_output() override;
    int handle_exception() override;
    int handle_close() override;

    // Expiry of the retry timer.
    int OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxAcceptor> *timer);

    enum { RETRY_TICKS = 2 };

protected:
    // Result of the last OnInit on the container's thread: 1 not yet run, 0 listening,
    // -1 failed. open reads it once the container has answered.
    std::atomic<int> m_nInitResult;
    COrxServiceTimerHandlerUpCaller<COrxAcceptor> m_retryTimer;
};

class ORX_API CSocketSynchAcceptor : public COrxAcceptor {
public:
    CSocketSynchAcceptor();
    ~CSocketSynchAcceptor() override;

    int OnInit() override;
    int OnExit() override;
    int SaveAddr(unsigned short port, const std::string &ip) override;
    int Accept() override;
    int get_handle() const override;

    // Takes over one accepted, non-blocking socket.
    virtual int OnAccept(ACE_HANDLE handle) = 0;

    unsigned short GetPortNo() const { return m_nPort; }
    const std::string &GetIpAddress() const { return m_strIp; }
    // The port the socket is bound to (differs from GetPortNo only for port 0).
    unsigned short GetBoundPort() const;

private:
    // The acceptor lives as a service (its owner or its delete timer frees it), not by the
    // handler's reference count.
    void Destroy() override {}

    ACE_HANDLE OpenSocket();
    void CloseSocket();

    std::string m_strIp;
    unsigned short m_nPort;
    ACE_HANDLE m_hListen;
};

class ORX_API CSocketAsynchAcceptor : public CServiceHandler {
public:
    CSocketAsynchAcceptor();
    CSocketAsynchAcceptor(const CSocketAsynchAcceptor &other);
    ~CSocketAsynchAcceptor() override;

    // Opens the listening socket on ip:port; 0, or -1 with errno set.
    int Open(unsigned short port, const char *ip);
    // Turns Nagle's algorithm off; 0, or -1 with errno set.
    static int SetNoDelay(ACE_HANDLE handle);

    int handle_input() override;
    int get_handle() const override { return m_hListen; }
    void set_handle(ACE_HANDLE handle) { m_hListen = handle; }
    unsigned short GetPortNo() const { return m_nPort; }

    virtual int OnAccept(ACE_HANDLE handle) = 0;

private:
    ACE_HANDLE m_hListen;
    unsigned short m_nPort;
};

// Hands out one ready-made acceptor when the container asks for the service.
class ORX_API COrxAcceptorFactory : public IOrxServiceFactory {
public:
    explicit COrxAcceptorFactory(COrxAcceptor *acceptor) : m_pAcceptor(acceptor) {}
    COrxService *CreateOrxService() override { return m_pAcceptor; }

private:
    COrxAcceptor *m_pAcceptor;
};

#endif
