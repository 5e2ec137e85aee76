// The entry shared by the capture plug-ins (microphone, camera, screen, packet file): the
// plug-in object makes its allocator once and offers it to every task of the capture-allocator
// registry (type 9029) by a synchronous control message EN_REGISTER_CAPTURE_ALLOCATOR whose data
// is the allocator itself. A plug-in is
//     class CMyPlugin : public CCapturePlugIn<ICaptureAudioAllocator, CMyAllocator> {};
//     ORX_CAPTURE_PLUGIN_ENTRY(CMyPlugin)
//
// Ownership: the allocator stays with the plug-in object for the life of the process (OnExit
// frees nothing: registries may still point to it). The capture services do not depend on the
// registration: they link the source libraries' allocators directly.
//
// Threads: OnInit runs on the plug-in manager's thread and blocks on each registry task (at
// most 6 seconds each).
#ifndef QVF_PLUGIN_API_CAPTURE_PLUGIN_ENTRY_H_
#define QVF_PLUGIN_API_CAPTURE_PLUGIN_ENTRY_H_

#include <new>
#include <vector>

#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/msg/orx_task.h"
#include "orx/plugin/orx_plugin.h"
#include "qvf/plugin_api/capture_audio_interface.h"

enum { QVF_CAPTURE_REGISTER_TIMEOUT_S = 6 };

template <class Interface, class Allocator>
class CCapturePlugIn : public IOrxPlugIn {
public:
    CCapturePlugIn() {}
    CCapturePlugIn(const CCapturePlugIn &) = delete;
    CCapturePlugIn &operator=(const CCapturePlugIn &) = delete;
    ~CCapturePlugIn() { delete m_pAllocator; }

    int OnInit() override
    {
        if (!m_pAllocator)
            m_pAllocator = new (std::nothrow) Allocator();
        if (!m_pAllocator)
            return -1;
        std::vector<IOrxTask *> registries;
        CDispatcherCenter::LazyInstance()->GetOrxTaskListByType(registries, QVF_CAPTURE_REGISTRY_TASK_TYPE);
        if (registries.empty()) {
            ORX_LOG_ERROR("container still not start");
            return -1;
        }
        for (IOrxTask *registry : registries) {
            CSynchCtrlMsg msg(EN_REGISTER_CAPTURE_ALLOCATOR, static_cast<Interface *>(m_pAllocator), nullptr,
                              QVF_CAPTURE_REGISTER_TIMEOUT_S);
            if (registry->PostOrxMessage(&msg, false) != 0) {
                ORX_LOG_ERROR("Failed to push queue at EN_REGISTER_CAPTURE_ALLOCATOR.");
                return -1;
            }
        }
        return 0;
    }
    int OnExit() override { return 0; }

    Allocator *GetAllocator() const { return m_pAllocator; }

private:
    Allocator *m_pAllocator = nullptr;
};

#define ORX_CAPTURE_PLUGIN_ENTRY(PluginClass) \
    extern "C" ORX_PLUGIN_EXPORT IOrxPlugIn *CreateOrxPlugIn() { return new (std::nothrow) PluginClass(); }

#endif  // QVF_PLUGIN_API_CAPTURE_PLUGIN_ENTRY_H_
