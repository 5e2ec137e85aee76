// Service containers: thread tasks that host services. A container makes its services from
// factories on its own thread, registers them in the dispatcher, forwards to them what is
// addressed to them and runs their handlers one at a time. Containers of one task type are
// registered under that type with ids 1, 2, 3, ...
#ifndef ORX_CONTAINER_ORX_SERVICE_CONTAINER_H_
#define ORX_CONTAINER_ORX_SERVICE_CONTAINER_H_

#include "orx/base/orx_export.h"

#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <set>

#include "orx/msg/orx_msg.h"
#include "orx/orx_reactor_thread_task.h"
#include "orx/msg/orx_task.h"
#include "orx/orx_thread_task.h"
#include "orx/service/orx_service.h"

// Task types of the kernel's containers.
enum {
    ORX_MQ_SERVICE_CONTAINER_TYPE = 1,
    ORX_ACCEPTOR_SERVICE_CONTAINER_TYPE = 3,
    ORX_OAM_SERVICE_CONTAINER_TYPE = 8,
};

// The data of a code-8 message (EN_CREATE_SERVICE_MSG): the factory, and the registration's
// result, written by the container's thread before it answers the synchronous message.
struct ORX_API COrxServiceRegistRequest {
    explicit COrxServiceRegistRequest(IOrxServiceFactory *factory) : m_pFactory(factory), m_nResult(-1) {}
    IOrxServiceFactory *m_pFactory;
    int m_nResult;
};

// Makes one container task, or null.
class ORX_API IOrxServiceContainerFactory {
public:
    virtual IOrxTask *CreateOrxServiceContainer() = 0;

protected:
    ~IOrxServiceContainerFactory() = default;
};

template <class T>
class ORX_API CServiceContainer : public T, public IServiceContainer {
public:
    CServiceContainer();
    ~CServiceContainer() override;

    // IServiceContainer
    int RegistOrxService(IOrxServiceFactory *factory) override;
    int ForwardServiceOrxMessage(COrxService *service, CSynchCtrlMsg *msg, bool append) override;
    int ForwardServiceOrxMessage(COrxService *service, CAsyncCtrlMsg *msg, bool append) override;
    int ForwardServiceOrxMessage(COrxService *service, COrxMsg *msg, bool append) override;
    void OnServiceExit(COrxService *service) override;
    short GetServiceContainerID() override;
    COrxService *GetOrxService(short taskType) override;
    int OrxServiceSetTimer(COrxServiceTimerHandler *handler, unsigned interval, bool repeat) override;
    int OrxServiceCancelTimer(COrxServiceTimerHandler *handler) override;
    void OrxServiceResetTimerInterval(COrxServiceTimerHandler *handler, unsigned interval) override;
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, short taskType, int16_t &index, bool append) override;
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append) override;
    int OrxServiceSendOrxMsg(COrxMsg *msg, bool append) override;
    void OnServiceDestroy(COrxService *service) override;

    // Number of services in the table (diagnostics and tests).
    size_t GetServiceCount();

protected:
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    int OnOrxServiceMessage(COrxMsg *msg) override;
    void OnIdle() override {}

private:
    int OnRegistOrxService(IOrxServiceFactory *factory);
    // Stops (OnExit, unless it ran already) and frees every service still hosted here.
    void FreeHostedServices();

    // The table is changed on the container's thread and, through OnServiceExit, on any
    // thread that makes a service quit: its own mutex keeps those apart.
    ACE_Thread_Mutex m_tableMutex;
    std::map<int16_t, COrxService *> m_services;
    // Every service made here and not yet destroyed (the table keeps one per type), and those
    // of them whose OnExit has run.
    std::set<COrxService *> m_hosted;
    std::set<COrxService *> m_quit;
};

class ORX_API COrxMqServiceContainer : public CServiceContainer<COrxMqThreadTask> {
public:
    // A message-queue container watches no sockets: -1.
    int OrxServiceRegistHandler(CServiceHandler *handler, unsigned long mask) override;
    int OrxServiceUnRegistHandler(CServiceHandler *handler, unsigned long mask) override;
    int OrxServiceGetItemsInMQ() const override;
};

class ORX_API COrxReactorServiceContainer : public CServiceContainer<COrxReactorThreadTask> {
public:
    int OrxServiceRegistHandler(CServiceHandler *handler, unsigned long mask) override;
    int OrxServiceUnRegistHandler(CServiceHandler *handler, unsigned long mask) override;
    int OrxServiceGetItemsInMQ() const override;

    int SendContainerOrxMessage(COrxMsg *msg, bool append);
    // The address is this node (node id 0 for any) and this container (task id 0 for any).
    bool IsSendToThisContainer(const COrxMsg::COrxMsgAddr &addr);
};

class ORX_API COrxMqServiceContainerFactory : public IOrxServiceContainerFactory {
public:
    IOrxTask *CreateOrxServiceContainer() override;
};

class ORX_API COrxReactorServiceContainerFactory : public IOrxServiceContainerFactory {
public:
    IOrxTask *CreateOrxServiceContainer() override;
};

// Containers that exist in the process (made and not yet destroyed by their threads).
ORX_API int OrxLiveServiceContainerCount();

// Registration functions: 0 on success, -1 on failure. Factories stay the caller's and must
// live until the containers have used them.

// Makes and registers count containers of the type (ids 1..count); all or nothing.
ORX_API int RegistOrxServiceContainer(IOrxServiceContainerFactory *factory, short taskType, short count);
// One service in every container of the type.
ORX_API int RegistOrxService(IOrxServiceFactory *factory, short taskType);
// One service in one container of the type, chosen round robin.
ORX_API int RegistOneOrxService(IOrxServiceFactory *factory, short taskType);
// The message-queue containers of type 1 (count from ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM).
ORX_API int RegistOrxMqServiceContainer();
ORX_API int RegistOrxMqOrxService(IOrxServiceFactory *factory);
ORX_API int RegistOneOrxMqOrxService(IOrxServiceFactory *factory);
// The OAM container (8, 1).
ORX_API int RegistOamServiceContainer(IOrxServiceContainerFactory *factory);
ORX_API int RegistOamOrxService(IOrxServiceFactory *factory);
// The acceptor container (3, 1).
ORX_API int RegistOrxAcceptorServiceContainer(IOrxServiceContainerFactory *factory);
ORX_API int RegistAcceptorOrxService(IOrxServiceFactory *factory);
// Reactor containers of a type; a count of 0 or less reads
// ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM.
ORX_API int RegistOrxReactorServiceContainer(IOrxServiceContainerFactory *factory, short taskType, int count);
ORX_API int RegistReactorOrxService(IOrxServiceFactory *factory, short taskType);
ORX_API int RegistOneReactorOrxService(IOrxServiceFactory *factory, short taskType);

#endif
