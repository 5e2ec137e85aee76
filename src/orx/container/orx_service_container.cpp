/*
 * Runs services inside container threads and provides the functions that create containers and
 * place services in them. A registration posts a synchronous request with the factory; the
 * container's thread then creates the service, enters it in the dispatcher and calls its OnInit.
 * Later messages go through the container's queue, tagged with the service's pointer. Under
 * m_tableMutex, m_hosted holds the services still allocated, m_quit those already stopped, and
 * m_services one initialised service per task type. The mutex is released before calling into a
 * service, because services call back into the container.
 */
#include "orx/container/orx_service_container.h"

#include <ace/Guard_T.h>

#include <atomic>
#include <new>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/base/orx_node_state.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log.h"

namespace {

// Message type of the query that asks a task or service which message types it serves.
const int kMsgTypeQuery = ORX_MSG_TYPE_QUERY;
// Seconds a registration waits for each container.
const int kRegistTimeOut = 6;

// Goes up in the container constructor and down in the destructor, for both kinds of container
// together.
std::atomic<int> g_nLiveContainers{0};

// Round-robin position of RegistOneOrxService per task type. Made once and never destroyed:
// registrations may still run while the process unloads.
struct CRoundRobinList {
    ACE_Thread_Mutex mutex;
    std::map<int16_t, int16_t> next;
};

CRoundRobinList &RoundRobinList()
{
    // The language makes this initialisation thread-safe, so two first callers get the same list.
    static CRoundRobinList *list = new CRoundRobinList;
    return *list;
}

// Posts the code-8 request to one container and waits for its thread: 0 when the service
// was made and started there, -1 otherwise.
int PostRegistRequest(IOrxTask *container, IOrxServiceFactory *factory, short taskType)
{
    // Lives on this stack frame; the container's thread writes m_nResult into it while the
    // synchronous post waits.
    COrxServiceRegistRequest request(factory);
    CSynchCtrlMsg msg(EN_CREATE_SERVICE_MSG, &request, nullptr, kRegistTimeOut);
    // At the head of the queue, so it is taken before everything already waiting.
    if (container->PostOrxMessage(&msg, false) != 0) {
        ORX_LOG_ERROR("Failed to push queue at container:%d.", taskType);
        return -1;
    }
    // The container's log lines tell why a registration failed.
    return request.m_nResult == 0 ? 0 : -1;
}

} // namespace

// ---------------------------------------------------------------- CServiceContainer

int OrxLiveServiceContainerCount()
{
    return g_nLiveContainers.load();
}

template <class T>
CServiceContainer<T>::CServiceContainer()
{
    g_nLiveContainers.fetch_add(1);
}

template <class T>
CServiceContainer<T>::~CServiceContainer()
{
    {
        // Only the lookup table is emptied here; the services themselves are freed earlier, in
        // OnExit.
        ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
        m_services.clear();
    }
    g_nLiveContainers.fetch_sub(1);
}

template <class T>
int CServiceContainer<T>::RegistOrxService(IOrxServiceFactory *factory)
{
    // Does the work in the calling thread, whereas the free functions post a request so that the
    // container's thread does it.
    return OnRegistOrxService(factory);
}

template <class T>
int CServiceContainer<T>::ForwardServiceOrxMessage(COrxService *service, CSynchCtrlMsg *msg, bool append)
{
    // Marks the message as meant for this service; OnCtrlMsg reads the pointer back and forwards
    // the message.
    msg->SetReservedPtr(service);
    return T::PostOrxMessage(msg, append);
}

template <class T>
int CServiceContainer<T>::ForwardServiceOrxMessage(COrxService *service, CAsyncCtrlMsg *msg, bool append)
{
    msg->SetReservedPtr(service);
    return T::PostOrxMessage(msg, append);
}

template <class T>
int CServiceContainer<T>::ForwardServiceOrxMessage(COrxService *service, COrxMsg *msg, bool append)
{
    // Data messages carry the service in the local pointer, which OnOrxServiceMessage reads and
    // clears.
    msg->SetLocalPtr(service);
    return T::PostOrxMessage(msg, append);
}

template <class T>
void CServiceContainer<T>::OnServiceExit(COrxService *service)
{
    if (!service)
        return;
    ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
    // Remembers the stop, so that FreeHostedServices does not call OnExit a second time. The
    // service stays in m_hosted until it is destroyed.
    if (m_hosted.count(service) != 0)
        m_quit.insert(service);
    // During process exit the lookup entry is left in place; OnServiceDestroy or the container's
    // OnExit removes it.
    if (COrxNodeState::IsExiting())
        return;
    // Only its own entry: a second service of the type never had one.
    auto it = m_services.find(service->GetTaskType());
    if (it != m_services.end() && it->second == service)
        m_services.erase(it);
}

template <class T>
void CServiceContainer<T>::OnServiceDestroy(COrxService *service)
{
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
        m_hosted.erase(service);
        m_quit.erase(service);
        // Compares pointers alone, so nothing is read from a service that is on its way out.
        for (auto it = m_services.begin(); it != m_services.end(); ++it) {
            if (it->second == service) {
                m_services.erase(it);
                break;
            }
        }
    }
    // Called after the block above has released the table mutex.
    IServiceContainer::OnServiceDestroy(service);
}

template <class T>
short CServiceContainer<T>::GetServiceContainerID()
{
    return this->GetTaskID();
}

template <class T>
COrxService *CServiceContainer<T>::GetOrxService(short taskType)
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
    auto it = m_services.find(taskType);
    // The lock covers the lookup and not the later use of the pointer. With several services of
    // one type this is the first whose OnInit succeeded.
    return it == m_services.end() ? nullptr : it->second;
}

template <class T>
size_t CServiceContainer<T>::GetServiceCount()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
    // Counts task types, not objects: a second service of the same type is hosted but adds nothing
    // here.
    return m_services.size();
}

template <class T>
int CServiceContainer<T>::OrxServiceSetTimer(COrxServiceTimerHandler *handler, unsigned interval, bool repeat)
{
    return T::SetTimer(handler, interval, repeat);
}

template <class T>
int CServiceContainer<T>::OrxServiceCancelTimer(COrxServiceTimerHandler *handler)
{
    return T::CancelTimer(handler);
}

template <class T>
void CServiceContainer<T>::OrxServiceResetTimerInterval(COrxServiceTimerHandler *handler, unsigned interval)
{
    T::ResetTimerInterval(handler, interval);
}

template <class T>
int CServiceContainer<T>::OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, short taskType, int16_t &index, bool append)
{
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (!dispatcher)
        return -1;
    // Keeps the target registered from the lookup to the post, as unregistering needs the write
    // lock.
    COrxDispatcherReadGuard guard(dispatcher->GetRWLock());
    return dispatcher->PostCtrlMsgToTypeTask(msg, taskType, index, append);
}

template <class T>
int CServiceContainer<T>::OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append)
{
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (!dispatcher)
        return -1;
    COrxDispatcherReadGuard guard(dispatcher->GetRWLock());
    return dispatcher->PostCtrlMsgToTask(msg, pair.m_nTaskType, pair.m_nTaskID, append);
}

template <class T>
int CServiceContainer<T>::OrxServiceSendOrxMsg(COrxMsg *msg, bool append)
{
    return T::SendOrxMessage(msg, append);
}

template <class T>
void CServiceContainer<T>::FreeHostedServices()
{
    // All are stopped before any is freed: a service's exit may still reach another one (an
    // HTTP service hands its connections back to their dispatcher). One that quit already (its
    // delete timer pending) is not stopped again; one that another's exit or destructor freed
    // has left the table by itself.
    std::vector<COrxService *> running;
    {
        // Collects the pointers under the lock and calls OnExit without it: a service that reports
        // back through OnServiceExit takes this same mutex, which is not recursive.
        ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
        for (COrxService *service : m_hosted)
            if (m_quit.count(service) == 0)
                running.push_back(service);
    }
    for (COrxService *service : running) {
        {
            ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
            // Looks again before each call, because an earlier OnExit may have changed the tables.
            // If stopping A destroys B, B has left m_hosted and its stale pointer in the list is
            // skipped.
            if (m_hosted.count(service) == 0 || m_quit.count(service) != 0)
                continue;
        }
        service->OnExit();
    }
    // Starts from the first entry each time rather than keeping an iterator, since one destructor
    // may remove further services from the set.
    for (;;) {
        COrxService *service;
        {
            ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
            if (m_hosted.empty())
                break;
            service = *m_hosted.begin();
        }
        // Deleted with the mutex released, because OnServiceDestroy locks it.
        delete service;
        ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
        // Usually gone by now, and erasing a missing key does nothing; were the entry still there,
        // the next round would delete the same pointer again.
        m_hosted.erase(service);
        m_quit.erase(service);
    }
}

template <class T>
int CServiceContainer<T>::OnExit()
{
    // The services go first, while the timers and the reactor they use still exist; none may
    // outlive the container that its pointer names.
    FreeHostedServices();
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
        m_services.clear();
    }
    return T::OnExit();
}

template <class T>
int CServiceContainer<T>::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    // A reserved pointer means that the message is for one service and not for the container.
    if (COrxService *service = static_cast<COrxService *>(msg->GetReservedPtr())) {
        // A service that was destroyed after the message was queued gets nothing.
        return IsServiceAlive(service) ? service->OnCtrlMsg(msg) : 0;
    }
    if (msg->GetMsgType() == EN_CREATE_SERVICE_MSG) {
        auto *request = static_cast<COrxServiceRegistRequest *>(msg->GetData());
        // A missing request or factory ends as null here, which OnRegistOrxService logs and
        // refuses with -1.
        const int rc = OnRegistOrxService(request ? request->m_pFactory : nullptr);
        if (request)
            request->m_nResult = rc;
        // The loop goes on whatever the registration gave; the sender reads the result.
        return 0;
    }
    return T::OnCtrlMsg(msg);
}

template <class T>
int CServiceContainer<T>::OnOrxServiceMessage(COrxMsg *msg)
{
    auto *service = static_cast<COrxService *>(msg->GetLocalPtr());
    // In a query the local pointer is a list of message types and not a service, so it must not be
    // used as one. Without a pointer there is no service to deliver to.
    if (!service || msg->GetMsgType() == kMsgTypeQuery)
        return 0;
    // Cleared before delivery, because a service takes a set local pointer as the sign of a query:
    // COrxConfigureManager would return at once and miss the message.
    msg->SetLocalPtr(nullptr);
    if (!IsServiceAlive(service))
        return 0;
    return service->OnOrxServiceMessage(msg);
}

template <class T>
int CServiceContainer<T>::OnRegistOrxService(IOrxServiceFactory *factory)
{
    if (!factory) {
        ORX_LOG_ERROR("service factory cann't be null.");
        return -1;
    }
    COrxService *service = factory->CreateOrxService();
    if (!service) {
        ORX_LOG_ERROR("create service failed.");
        return -1;
    }
    // The container link and the live entry come before OnInit, so the service can already reach
    // its container from there.
    service->SetServiceContainer(this);
    AddLiveService(service);
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
        // From here on the container's exit frees the service, even if a later step fails.
        m_hosted.insert(service);
    }

    const short type = service->GetTaskType();
    const short id = service->GetTaskID();
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    // A service with type or id 0 gets no dispatcher entry and is not asked for its message types.
    // The configuration manager, with 7 and 1, takes this branch.
    if (type != 0 && id != 0) {
        if (!dispatcher || dispatcher->RegistOrxTask(service, type, id, false) != 0) {
            ORX_LOG_ERROR("repeat service, type:%d, id:%d.", type, id);
            // Deleted without OnExit, since OnInit has not run yet.
            delete service;
            return -1;
        }
        // Ask the new service which message types it serves.
        ORX_CODEC::COrxList<int> types;
        COrxMsg *query = ORX::NewOrxMsg(1);
        if (query) {
            query->SetMsgType(kMsgTypeQuery);
            query->SetLocalPtr(&types);
            // Called directly and not queued, so the local list is filled when the call returns. A
            // service that adds nothing, such as the configuration manager, leaves it empty and no
            // message types are registered for it.
            service->OnOrxServiceMessage(query);
            ORX::FreeOrxMsg(query);
            if (!types.empty())
                dispatcher->RegMsgType(types, service, true);
        }
    }

    if (service->OnInit() == 0) {
        ACE_Guard<ACE_Thread_Mutex> guard(m_tableMutex);
        // Entered only after a successful OnInit, so GetOrxService does not hand out a service
        // that failed to start.
        m_services.emplace(type, service); // a service already there for the type stays
        return 0;
    }

    ORX_LOG_ERROR("initialize service(type:%d, version:%d) failed.", type, id);
    if (dispatcher) {
        // The test and the removal share one write lock, so the entry cannot change hands between
        // them.
        COrxDispatcherWriteGuard guard(dispatcher->GetRWLock());
        // Only the entry this service holds: a (type, 0) service never had one.
        if (id != 0 && dispatcher->FindOrxTask(type, id) == service)
            dispatcher->UnRegistOrxTask_i(type, id);
    }
    // Stopped but not deleted here: the service stays in m_hosted until it is destroyed or the
    // container exits.
    service->OnExit();
    return -1;
}

// The template bodies are in this source file, so a container over another base class needs its
// own line here or it will not link.
template class CServiceContainer<COrxMqThreadTask>;
template class CServiceContainer<COrxReactorThreadTask>;

// ---------------------------------------------------------------- the two kinds

int COrxMqServiceContainer::OrxServiceRegistHandler(CServiceHandler *, unsigned long)
{
    // A message-queue container has no reactor to attach handlers to, so both handler calls are
    // refused.
    return -1;
}

int COrxMqServiceContainer::OrxServiceUnRegistHandler(CServiceHandler *, unsigned long)
{
    return -1;
}

int COrxMqServiceContainer::OrxServiceGetItemsInMQ() const
{
    return GetItemsInMQ();
}

int COrxReactorServiceContainer::OrxServiceGetItemsInMQ() const
{
    return m_nRemain;
}

int COrxReactorServiceContainer::OrxServiceRegistHandler(CServiceHandler *handler, unsigned long mask)
{
    return RegistHandler(handler, mask);
}

int COrxReactorServiceContainer::OrxServiceUnRegistHandler(CServiceHandler *handler, unsigned long mask)
{
    return UnRegistHandler(handler, mask);
}

int COrxReactorServiceContainer::SendContainerOrxMessage(COrxMsg *msg, bool append)
{
    return OrxServiceSendOrxMsg(msg, append);
}

bool COrxReactorServiceContainer::IsSendToThisContainer(const COrxMsg::COrxMsgAddr &addr)
{
    // Without a known node there is nothing to compare the address with, so no address matches.
    if (!COrxNodeState::IsKnown())
        return false;
    // Task id 0 stands for all containers of the type: an address with type 5 and id 0 matches
    // containers 5/1 and 5/2, one with id 2 just the second.
    return COrxNodeState::IsOwnNode(addr.GetNodeType(), addr.GetNodeID()) &&
           addr.GetTaskType() == GetTaskType() && (addr.GetTaskID() == GetTaskID() || addr.GetTaskID() == 0);
}

IOrxTask *COrxMqServiceContainerFactory::CreateOrxServiceContainer()
{
    return new (std::nothrow) COrxMqServiceContainer;
}

IOrxTask *COrxReactorServiceContainerFactory::CreateOrxServiceContainer()
{
    return new (std::nothrow) COrxReactorServiceContainer;
}

// ---------------------------------------------------------------- registration functions

int RegistOrxServiceContainer(IOrxServiceContainerFactory *factory, short taskType, short count)
{
    if (!factory)
        return -1;
    // Nothing asked for counts as success.
    if (count < 1)
        return 0;
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (!dispatcher)
        return -1;

    std::vector<IOrxTask *> made;
    bool ok = true;
    // The second test ends the loop when the short wraps: with a count of 32767 the id would turn
    // negative after the last round and stay below the count.
    for (short id = 1; id <= count && id > 0; ++id) {
        IOrxTask *container = factory->CreateOrxServiceContainer();
        if (!container) {
            ORX_LOG_ERROR("cann't create container.");
            ok = false;
            break;
        }
        container->SetTaskType(taskType);
        int rc;
        bool taken;
        {
            COrxDispatcherWriteGuard guard(dispatcher->GetRWLock());
            // Lookup and registration happen under one write lock, so no other thread can take the
            // key in between.
            taken = dispatcher->FindOrxTask(taskType, id) != nullptr;
            rc = taken ? -1 : dispatcher->RegistOrxTask_i(container, taskType, id, true);
            // A container refused after its Init may already be gone (the dispatcher told it
            // to exit): only the key is used from here on. Its entry is removed when it is
            // this container's, never another task's.
            if (rc != 0 && !taken && dispatcher->FindOrxTask(taskType, id) == container)
                dispatcher->UnRegistOrxTask_i(taskType, id);
        }
        if (rc != 0) {
            ORX_LOG_ERROR("regist forwarder container error, type:%d, id:%d.", taskType, id);
            // Refused before its Init: no thread owns it, so it is still ours to free.
            if (taken)
                delete container;
            ok = false;
            break;
        }
        // Only containers that were fully registered are collected, for the rollback below.
        made.push_back(container);
    }
    if (ok)
        return 0;

    // All or nothing: if the third of three containers fails, the first two are taken out of the
    // dispatcher and told to exit. While the process is exiting they are only taken out.
    const bool exiting = COrxNodeState::IsExiting();
    for (IOrxTask *container : made) {
        {
            COrxDispatcherWriteGuard guard(dispatcher->GetRWLock());
            // Removes the entry only if it still names this container; another task may hold the
            // key by now.
            if (dispatcher->FindOrxTask(container->GetTaskType(), container->GetTaskID()) == container)
                dispatcher->UnRegistOrxTask_i(container->GetTaskType(), container->GetTaskID());
        }
        // Called after the dispatcher's write lock has been released.
        if (!exiting)
            container->Exit();
    }
    return -1;
}

// The running containers of the type; false when there is none.
static bool StartedContainers(short taskType, std::vector<IOrxTask *> &containers)
{
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (!dispatcher)
        return false;
    // An empty list is an error here, since these callers need a container that already runs to
    // post to.
    dispatcher->GetOrxTaskListByType(containers, taskType);
    if (containers.empty()) {
        ORX_LOG_ERROR("container still not start");
        return false;
    }
    return true;
}

int RegistOrxService(IOrxServiceFactory *factory, short taskType)
{
    if (!factory)
        return -1;
    std::vector<IOrxTask *> containers;
    if (!StartedContainers(taskType, containers))
        return -1;
    for (IOrxTask *container : containers) {
        // Each container calls the factory for a service of its own. The first failure ends the
        // loop without undoing anything: if the second of three fails, the first keeps its service
        // and the third is not asked.
        if (PostRegistRequest(container, factory, taskType) != 0)
            return -1;
    }
    return 0;
}

int RegistOneOrxService(IOrxServiceFactory *factory, short taskType)
{
    // The factory is not tested here; a null one is refused in the container and comes back as -1.
    std::vector<IOrxTask *> containers;
    if (!StartedContainers(taskType, containers))
        return -1;
    IOrxTask *chosen;
    {
        CRoundRobinList &list = RoundRobinList();
        ACE_Guard<ACE_Thread_Mutex> guard(list.mutex);
        int16_t &index = list.next[taskType];
        // The stored position may be past the end, after a full round or because there are fewer
        // containers than before. With three containers the choices are 0, 1, 2, then 0 again.
        if (index < 0 || static_cast<size_t>(index) >= containers.size())
            index = 0;
        chosen = containers[static_cast<size_t>(index)];
        // Moves on before the outcome is known, so a failed registration does not make the next
        // call pick the same container.
        ++index;
    }
    // Posted after the list mutex is released, so a slow registration does not hold up those of
    // other task types.
    return PostRegistRequest(chosen, factory, taskType);
}

int RegistOrxMqOrxService(IOrxServiceFactory *factory)
{
    // Makes the containers on the first call; later calls find them and go straight on to the
    // service.
    if (RegistOrxMqServiceContainer() != 0)
        return -1;
    return RegistOrxService(factory, ORX_MQ_SERVICE_CONTAINER_TYPE);
}

int RegistOneOrxMqOrxService(IOrxServiceFactory *factory)
{
    if (RegistOrxMqServiceContainer() != 0)
        return -1;
    return RegistOneOrxService(factory, ORX_MQ_SERVICE_CONTAINER_TYPE);
}

static bool IsTaskRegistered(short type, short id)
{
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    return dispatcher && dispatcher->GetOrxTask(type, id) != nullptr;
}

int RegistOamServiceContainer(IOrxServiceContainerFactory *factory)
{
    // Looking for id 1 is enough, because just one container of this type is made below.
    if (IsTaskRegistered(ORX_OAM_SERVICE_CONTAINER_TYPE, 1))
        return 0;
    COrxMqServiceContainerFactory mqFactory;
    return RegistOrxServiceContainer(factory ? factory : &mqFactory, ORX_OAM_SERVICE_CONTAINER_TYPE, 1);
}

int RegistOamOrxService(IOrxServiceFactory *factory)
{
    // Null selects the message-queue kind. To use another kind, call RegistOamServiceContainer
    // with its factory before the first service is registered, since an existing container is
    // kept.
    if (RegistOamServiceContainer(nullptr) != 0)
        return -1;
    return RegistOrxService(factory, ORX_OAM_SERVICE_CONTAINER_TYPE);
}

int RegistOrxAcceptorServiceContainer(IOrxServiceContainerFactory *factory)
{
    // As with the OAM container there is a single one with id 1, but the default kind is the
    // reactor container.
    if (IsTaskRegistered(ORX_ACCEPTOR_SERVICE_CONTAINER_TYPE, 1))
        return 0;
    COrxReactorServiceContainerFactory reactorFactory;
    return RegistOrxServiceContainer(factory ? factory : &reactorFactory,
                                     ORX_ACCEPTOR_SERVICE_CONTAINER_TYPE, 1);
}

int RegistAcceptorOrxService(IOrxServiceFactory *factory)
{
    if (RegistOrxAcceptorServiceContainer(nullptr) != 0)
        return -1;
    return RegistOrxService(factory, ORX_ACCEPTOR_SERVICE_CONTAINER_TYPE);
}

int RegistReactorOrxService(IOrxServiceFactory *factory, short taskType)
{
    // Null and -1 ask for default reactor containers in the configured number; if the type already
    // has containers, neither argument matters.
    if (RegistOrxReactorServiceContainer(nullptr, taskType, -1) != 0)
        return -1;
    return RegistOrxService(factory, taskType);
}

int RegistOneReactorOrxService(IOrxServiceFactory *factory, short taskType)
{
    if (RegistOrxReactorServiceContainer(nullptr, taskType, -1) != 0)
        return -1;
    // Differs from RegistReactorOrxService in placing a single service, in the container whose
    // turn it is.
    return RegistOneOrxService(factory, taskType);
}
