// A small service container for the service tests: hosts services on a message-queue or
// reactor task, forwards to them and checks that a service is still alive before it hands
// one a queued message.
#ifndef TESTS_ORX_SERVICE_TEST_CONTAINER_H_
#define TESTS_ORX_SERVICE_TEST_CONTAINER_H_

#include <map>

#include "support/orx_test_tasks.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/orx_appmanager.h"
#include "orx/service/orx_service.h"

namespace orx_test {

// Queues work for hosted services on the Base task and delivers it on that task's own thread. A
// service is announced as live, registered with the dispatcher when it has a type and an id,
// started, then entered in a map by type. The forwarding overloads stamp the target service's
// pointer into the message before posting it to Base. The message handlers read the pointer back
// and ask IsServiceAlive before they dereference it, because the service may have gone while the
// message was queued; such messages are counted and swallowed.
template <class Base>
class CTestContainer : public Base, public IServiceContainer {
public:
    ~CTestContainer() override { m_services.clear(); }

    // On the container's thread: makes, registers and starts a service. 0 or -1.
    int Host(IOrxServiceFactory *factory)
    {
        COrxService *service = factory ? factory->CreateOrxService() : nullptr;
        if (!service)
            return -1;
        AddLiveService(service);
        service->SetServiceContainer(this);
        // A service whose type or id is 0 skips the dispatcher but is still started and entered in
        // the map.
        if (service->GetTaskType() != 0 && service->GetTaskID() != 0) {
            if (CDispatcherCenter::LazyInstance()->RegistOrxTask(service, service->GetTaskType(),
                                                                 service->GetTaskID(), false) != 0) {
                delete service;
                return -1;
            }
        }
        if (service->OnInit() != 0) {
            service->OnExit();
            return -1;
        }
        // emplace keeps an existing entry, so a second service of the same type also gets 0 here
        // while GetOrxService goes on returning the first.
        m_services.emplace(service->GetTaskType(), service);
        return 0;
    }

    int RegistOrxService(IOrxServiceFactory *factory) override { return Host(factory); }
    int ForwardServiceOrxMessage(COrxService *service, CSynchCtrlMsg *msg, bool append) override
    {
        msg->SetReservedPtr(service);
        return this->PostOrxMessage(msg, append);
    }
    int ForwardServiceOrxMessage(COrxService *service, CAsyncCtrlMsg *msg, bool append) override
    {
        msg->SetReservedPtr(service);
        return this->PostOrxMessage(msg, append);
    }
    int ForwardServiceOrxMessage(COrxService *service, COrxMsg *msg, bool append) override
    {
        // COrxMsg carries its target in the local pointer, control messages in the reserved
        // pointer; the two receiving handlers must read the matching one.
        msg->SetLocalPtr(service);
        return this->PostOrxMessage(msg, append);
    }
    int OrxServiceRegistHandler(CServiceHandler *handler, unsigned long mask) override
    {
        return this->RegistHandler(handler, mask);
    }
    int OrxServiceUnRegistHandler(CServiceHandler *handler, unsigned long mask) override
    {
        return this->UnRegistHandler(handler, mask);
    }
    void OnServiceExit(COrxService *service) override
    {
        auto it = m_services.find(service->GetTaskType());
        // The pointer is compared as well as the type: a service that shares its type with the
        // entered one must not remove that entry when it exits.
        if (it != m_services.end() && it->second == service)
            m_services.erase(it);
    }
    short GetServiceContainerID() override { return this->GetTaskID(); }
    COrxService *GetOrxService(short type) override
    {
        auto it = m_services.find(type);
        return it == m_services.end() ? nullptr : it->second;
    }
    int OrxServiceSetTimer(COrxServiceTimerHandler *handler, unsigned int ticks, bool repeat) override
    {
        return this->SetTimer(handler, ticks, repeat);
    }
    int OrxServiceCancelTimer(COrxServiceTimerHandler *handler) override { return this->CancelTimer(handler); }
    void OrxServiceResetTimerInterval(COrxServiceTimerHandler *handler, unsigned int ticks) override
    {
        this->ResetTimerInterval(handler, ticks);
    }
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, short type, int16_t &index, bool append) override
    {
        return this->SendOrxMessage(msg, type, index, append);
    }
    int OrxServiceSendOrxMsg(CAsyncCtrlMsg *msg, const COrxTypeIDPair &pair, bool append) override
    {
        return this->SendOrxMessage(msg, pair, append);
    }
    int OrxServiceSendOrxMsg(COrxMsg *msg, bool append) override { return this->SendOrxMessage(msg, append); }
    int OrxServiceGetItemsInMQ() const override { return 0; }

    // Messages discarded because their service was no longer alive; atomic so that a test can read
    // it from another thread.
    std::atomic<int> dropped{0};

    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (RunClosure(msg))
            return 0;
        // A control message without a service pointer is meant for the task itself and falls
        // through to Base.
        if (auto *service = static_cast<COrxService *>(msg->GetReservedPtr())) {
            if (!IsServiceAlive(service)) {
                ++dropped;
                return 0;
            }
            return service->OnCtrlMsg(msg);
        }
        return Base::OnCtrlMsg(msg);
    }
    int OnOrxServiceMessage(COrxMsg *msg) override
    {
        auto *service = static_cast<COrxService *>(msg->GetLocalPtr());
        if (!service || msg->GetMsgType() == ORX_MSG_TYPE_QUERY)
            return 0;
        // The routing pointer is taken off before delivery, so the service does not receive the
        // container's mark.
        msg->SetLocalPtr(nullptr);
        if (!IsServiceAlive(service)) {
            ++dropped;
            return 0;
        }
        return service->OnOrxServiceMessage(msg);
    }
    int OnExit() override
    {
        m_services.clear();
        return Base::OnExit();
    }

private:
    // Holds plain pointers: erasing or clearing entries does not delete the services.
    std::map<short, COrxService *> m_services;
};

// Makes one service object handed in by the test.
class CHandOverFactory : public IOrxServiceFactory {
public:
    explicit CHandOverFactory(COrxService *service) : m_pService(service) {}
    // Each call returns the same object, so one factory serves one hosting.
    COrxService *CreateOrxService() override { return m_pService; }

private:
    COrxService *m_pService;
};

} // namespace orx_test

#endif
