// Services: objects that behave like tasks (registered in the dispatcher, reached by messages,
// control messages and timers) but own no thread. A service lives in a service container, a
// thread task that hosts several services and runs all their handlers on its own thread; every
// task operation of a service is forwarded to its container.
#ifndef ORX_SERVICE_ORX_SERVICE_H_
#define ORX_SERVICE_ORX_SERVICE_H_

#include "orx/base/orx_export.h"
#include "orx/base/orx_thread_annotations.h"

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <set>

#include "orx/msg/orx_task.h"
#include "orx/service/orx_timer.h"

class COrxService;
class CConfigureChangeMessage;
class COrxConnectInfo;

// Makes services on a container's thread. The factory stays its caller's and must live until
// the containers have used it.
class ORX_API IOrxServiceFactory {
public:
    virtual COrxService *CreateOrxService() = 0;
};

// How a service reaches its container.
class ORX_API IServiceContainer {
public:
    virtual int RegistOrxService(IOrxServiceFactory *factory) = 0;
    virtual int ForwardServiceOrxMessage(COrxService *service, CSynchCtrlMsg *msg, bool append) = 0;
    virtual int ForwardServiceOrxMessage(COrxService *service, CAsyncCtrlMsg *msg, bool append) = 0;
    virtual int ForwardServiceOrxMessage(COrxService *service, COrxMsg *msg, bool append) = 0;
    virtual int OrxServiceRegistHandler(CServiceHandler *handler, unsigned long mask) = 0;
    virtual int OrxServiceUnRegistHandler(CServiceHandler *handler, unsigned long mask) = 0;
    virtual void OnServiceExit(COrxService *service) = 0;
    virtual short GetServiceContainerID() = 0;
    virtual COrxService *GetOrxService(short type) = 0;
    virtual int OrxServiceSetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat) = 0;
    virtual int OrxServiceCancelTimer(COrxServiceTimerHandler *handler) = 0;
    virtual void OrxServiceResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks) = 0;
    virtual int OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append) = 0;
    virtual int OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append) = 0;
    virtual int OrxServiceSendOrxMsg(COrxMsg *msg, bool append) = 0;
    virtual int OrxServiceGetItemsInMQ() const = 0;

    // A hosted service is being destroyed. A container forgets it here and, before it hands a
    // queued message or control message to a service, checks IsServiceAlive: a service is
    // freed ten ticks after it quits while messages for it may still wait in the queue.
    virtual void OnServiceDestroy(COrxService *service) { m_liveServices.Remove(service); }
    bool IsServiceAlive(COrxService *service) { return m_liveServices.Contains(service); }
    // The container calls it when it gives a service this container.
    void AddLiveService(COrxService *service) { m_liveServices.Add(service); }

protected:
    ~IServiceContainer() {}

private:
    // Guarded: a service may be destroyed on another thread than its container's.
    class CLiveSet {
    public:
        void Add(COrxService *s)
        {
            ACE_Guard<ACE_Thread_Mutex> g(m_mutex);
            m_set.insert(s);
        }
        void Remove(COrxService *s)
        {
            ACE_Guard<ACE_Thread_Mutex> g(m_mutex);
            m_set.erase(s);
        }
        bool Contains(COrxService *s)
        {
            ACE_Guard<ACE_Thread_Mutex> g(m_mutex);
            return m_set.count(s) != 0;
        }

    private:
        ACE_Thread_Mutex m_mutex;
        std::set<COrxService *> m_set;
    };

    CLiveSet m_liveServices;
};

class ORX_API COrxService : public IOrxTask {
public:
    COrxService();
    // Cancels a pending delete timer and tells the container.
    ~COrxService() override;

    // Exit: code 32 through the container (while the node exits: a synchronous code 4 that
    // waits at most 6 seconds for the container's thread).
    int Exit() override;
    int Exit_i() override;

    int PostOrxMessage(CSynchCtrlMsg *msg, bool append) override;
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override;
    int PostOrxMessage(COrxMsg *msg, bool append) override;
    int SetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat) override;
    int CancelTimer(COrxServiceTimerHandler *handler) override;
    void ResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks) override;
    int RegistHandler(CServiceHandler *handler, unsigned long mask) override;
    int UnRegistHandler(CServiceHandler *handler, unsigned long mask) override;

    // Hooks, run on the container's thread.
    virtual int OnInit() { return 0; }
    // Leaves the dispatcher and the container; while the node runs, the service is destroyed
    // ten ticks later.
    virtual int OnExit();
    virtual int OnOrxServiceMessage(COrxMsg *msg)
    {
        (void)msg;
        return 0;
    }
    virtual int OnCtrlMsg(CAsyncCtrlMsg *msg);
    virtual void OnConfigureChange(CConfigureChangeMessage *change) { (void)change; }
    virtual void OnConnected(const COrxConnectInfo &info) { (void)info; }
    virtual void OnDisConnected(const COrxConnectInfo &info) { (void)info; }

    IServiceContainer *GetServiceContainer() const { return m_pContainer; }
    void SetServiceContainer(IServiceContainer *container) { m_pContainer = container; }

    // The delete timer fired: the service destroys itself.
    int OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxService> *timer);

    bool IsDeletePending() const { return m_deleteTimer.IsValidTimerHandler(); }

protected:
    int SendOrxMessage(COrxMsg *msg, bool append = true);
    int SendOrxMessage(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append = true);
    int SendOrxMessage(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append = true);
    // The caller holds the dispatcher's write lock (OnExit takes it). 0. The singleton's lock
    // cannot be named in a REQUIRES here, so the analysis is left to that caller.
    int OnQuit_i() NO_THREAD_SAFETY_ANALYSIS;

private:
    COrxServiceTimerHandlerUpCaller<COrxService> m_deleteTimer;
    IServiceContainer *m_pContainer;
};

#endif
