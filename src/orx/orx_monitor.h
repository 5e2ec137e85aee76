// COrxMonitor: the node's watchdog task (task type 10, id 1). Tasks register with it when
// they start and answer its heartbeat requests; one that lets 18 checks pass unanswered
// stops the node. Each check also rewrites the watch-dog file WatchDog/<exe> beside the
// executable, whose modification time tells an outside observer that the node is alive.
#ifndef ORX_ORX_MONITOR_H_
#define ORX_ORX_MONITOR_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_string.h"
#include "orx/orx_thread_task.h"

#include <cstdint>
#include <iterator>
#include <list>
#include <unordered_map>
#include <vector>

class ORX_API COrxMonitor : public COrxMqThreadTask {
public:
    enum {
        MONITOR_TASK_TYPE = 10,
        MONITOR_TASK_ID = 1,
        CHECK_INTERVAL_TICKS = 10,
        MAX_LOST_CHECKS = 18
    };

    COrxMonitor();
    ~COrxMonitor() override;

    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;

    // Expiry of the check timer.
    int OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxMonitor> *timer);

    // The watch-dog file for an executable path; empty when the path has no folder part.
    static COrxString WatchDogFolder(const char *exePath);
    static COrxString WatchDogFile(const char *exePath);

private:
    struct Entry {
        short type;
        short id;
        int lost;
    };

    void Check();
    void WriteWatchDog();

    static uint32_t Key(short type, short id)
    {
        return static_cast<uint32_t>(static_cast<uint16_t>(type)) << 16 | static_cast<uint16_t>(id);
    }

    // Watched tasks in the order they registered, with an index by (type, id) beside them so
    // a registration or a heartbeat reply costs one lookup.
    std::list<Entry> m_tasks;
    std::unordered_map<uint32_t, std::list<Entry>::iterator> m_index;
    COrxServiceTimerHandlerUpCaller<COrxMonitor> m_checkTimer;
    COrxString m_watchDogPath;
};

// Creates and starts the node's monitor; -1 when one is registered already or the
// registration fails.
ORX_API int RegistOrxMonitor();

#endif
