// The entry shared by the play plug-ins (decoders, drawers, the sound player): the plug-in
// object makes its allocator once and hands it to every play-chain manager task (type 15264)
// by a synchronous control message {allocator id, allocator}. A plug-in is
//     struct CMyTraits {
//         typedef IVdecodeAllocator Interface;  // the kind's allocator interface
//         typedef CMyAllocator Allocator;       // made with new, owned by the plug-in object
//         static const int32_t kId = 0;
//         static const uint32_t kCode = EN_REGISTER_DECODER_ALLOCATOR;
//         static const char *NoManagerText() { return "..."; }
//         static const char *PostFailureText() { return "..."; }
//     };
//     class CMyPlugin : public CPlayPlugIn<CMyTraits> {};
//     ORX_PLAY_PLUGIN_ENTRY(CMyPlugin)
//
// Ownership: the registration record and the message live on OnInit's stack; the manager
// copies the values during the call, and the kernel's registry drops a message whose sender
// gave up. The allocator stays with the plug-in object (OnExit frees nothing: the managers'
// maps still point to it) until the object is destroyed.
//
// Threads: OnInit runs on the plug-in manager's thread and blocks on each manager task (at
// most 6 seconds each); the allocator has no state, so any chain may use it from any thread.
#ifndef QVF_PLUGIN_API_PLAY_PLUGIN_ENTRY_H_
#define QVF_PLUGIN_API_PLAY_PLUGIN_ENTRY_H_

#include <cstdint>
#include <new>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_task.h"
#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin_api/vdecode_interface.h"

enum { QVF_PLAY_CHAIN_MANAGER_TASK_TYPE = 15264, QVF_ALLOCATOR_REGISTER_TIMEOUT_S = 6 };

template <class Traits>
class CPlayPlugIn : public IOrxPlugIn {
public:
    typedef typename Traits::Interface Interface;
    typedef typename Traits::Allocator Allocator;

    CPlayPlugIn() : m_pAllocator(nullptr) {}
    CPlayPlugIn(const CPlayPlugIn &other) : IOrxPlugIn(), m_pAllocator(other.m_pAllocator) {}
    CPlayPlugIn &operator=(const CPlayPlugIn &other)
    {
        m_pAllocator = other.m_pAllocator;
        return *this;
    }
    ~CPlayPlugIn()
    {
        delete m_pAllocator;
        m_pAllocator = nullptr;
    }

    int OnInit() override
    {
        if (!m_pAllocator)
            m_pAllocator = new (std::nothrow) Allocator();
        if (!m_pAllocator)
            return -1;
        std::vector<IOrxTask *> managers;
        CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(managers, QVF_PLAY_CHAIN_MANAGER_TASK_TYPE);
        if (managers.empty()) {
            ORX_LOG_ERROR("%s", Traits::NoManagerText());
            return -1;
        }
        for (IOrxTask *manager : managers) {
            CAllocatorRegistration record{Traits::kId, static_cast<Interface *>(m_pAllocator)};
            CSynchCtrlMsg msg(Traits::kCode, &record, nullptr, QVF_ALLOCATOR_REGISTER_TIMEOUT_S);
            if (manager->PostOrxMessage(&msg, false) != 0) {
                ORX_LOG_ERROR("%s", Traits::PostFailureText());
                return -1;
            }
        }
        return 0;
    }
    int OnExit() override { return 0; }

    Allocator *GetAllocator() const { return m_pAllocator; }

private:
    Allocator *m_pAllocator;
};

// The plug-in's exported entry: a new plug-in object, null when memory runs out.
#define ORX_PLAY_PLUGIN_ENTRY(PluginClass) \
    extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn() { return new (std::nothrow) PluginClass(); }

#endif  // QVF_PLUGIN_API_PLAY_PLUGIN_ENTRY_H_
