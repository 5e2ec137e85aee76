// What a player node holds for the SDK's play tests, in a node booted in the test process: the
// play-chain manager at (15264, 1) with the real decoder, drawer and sound player handed to it
// as their plug-ins would, and the check that a chain's tasks are gone. One per program (a node
// starts once per process); the manager and its allocators live to the end of the program.
#ifndef TESTS_QVF_SDK_KVPLAYER_SDK_SDK_PLAY_NODE_H_
#define TESTS_QVF_SDK_KVPLAYER_SDK_SDK_PLAY_NODE_H_

#include <functional>
#include <utility>

#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "qvf/message/qvf_chain_msg.h"
#include "qvf/plugin/dsplay/dsplay.h"
#include "qvf/plugin/ffdec/ffdec.h"
#include "qvf/plugin/gdipaint/gdi_draw.h"
#include "qvf/plugin/playchain/playchain.h"
#include "support/orx_test_tasks.h"

namespace sdktest {

// The play-chain manager with a control code that runs a step on its thread.
class CManager : public CPlaychain {
public:
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override
    {
        if (orx_test::RunClosure(msg))
            return 0;
        return CPlaychain::OnCtrlMsg(msg);
    }
};

class CManagerFactory : public IOrxServiceFactory {
public:
    COrxService *CreateOrxService() override
    {
        manager = new CManager;
        manager->SetTaskType(15264);
        manager->SetTaskID(1);
        return manager;
    }
    CManager *manager = nullptr;
};

inline bool ChainTasksGone(int chainId)
{
    for (short type : {short(15274), short(15277), short(15266), short(15267), short(15268), short(15269)})
        if (CDispatcherCenter::LazyInstance()->GetOrxTask(type, static_cast<short>(chainId)))
            return false;
    return true;
}

struct PlayNode {
    CManagerFactory *factory = nullptr;
    CFfdecAllocator *ffdec = nullptr;
    CGDIDrawAllocator *gdi = nullptr;
    CDsplayAllocator *dsplay = nullptr;

    // Registers the manager and hands it the decoder, drawer and sound player: true when done.
    bool Start()
    {
        factory = new CManagerFactory;
        ffdec = new CFfdecAllocator;
        gdi = new CGDIDrawAllocator;
        dsplay = new CDsplayAllocator;
        if (RegistOneOrxMqOrxService(factory) != 0 || !factory->manager)
            return false;
        return OnManagerThread([this] {
            CAllocatorRegistration decoder{0, ffdec};
            CAsyncCtrlMsg d(EN_REGISTER_DECODER_ALLOCATOR, &decoder);
            factory->manager->OnCtrlMsg(&d);
            CAllocatorRegistration drawer{1, gdi};
            CAsyncCtrlMsg g(EN_REGISTER_DRAW_ALLOCATOR, &drawer);
            factory->manager->OnCtrlMsg(&g);
            CAllocatorRegistration player{0, dsplay};
            CAsyncCtrlMsg p(EN_REGISTER_SOUND_ALLOCATOR, &player);
            factory->manager->OnCtrlMsg(&p);
        });
    }
    bool Ready() const { return factory && factory->manager; }
    bool OnManagerThread(std::function<void()> step)
    {
        return Ready() && orx_test::RunOn(factory->manager, std::move(step)) == 0;
    }
    // Ends the manager's chains (the node's exit would do it later).
    void Stop()
    {
        if (Ready())
            OnManagerThread([this] { factory->manager->OnExit(); });
    }
};

} // namespace sdktest

#endif // TESTS_QVF_SDK_KVPLAYER_SDK_SDK_PLAY_NODE_H_
