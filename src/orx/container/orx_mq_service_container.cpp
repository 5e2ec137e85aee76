// The node's message-queue service containers (task type 1).
#include "orx/configure/orx_configure.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"

#include <vector>

int RegistOrxMqServiceContainer()
{
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (!dispatcher)
        return -1;
    std::vector<IOrxTask *> tasks;
    dispatcher->GetOrxTaskListByType(tasks, ORX_MQ_SERVICE_CONTAINER_TYPE);
    // Containers that already exist make this a successful no-op, so it can be called before each
    // registration. The configured number is read only when there are none.
    if (!tasks.empty())
        return 0;

    int count = 0;
    COrxConfigure *configure = COrxConfigure::LazyInstance();
    if (!configure || configure->GetOrxProfileInt("ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM", count) != 0) {
        ORX_LOG_ERROR("Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = "
                      "ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM");
        return -1;
    }
    // GetOrxProfileInt succeeds with 0 for text without leading digits, so a row with an unusable
    // value ends here and not in the branch above.
    if (count <= 0) {
        ORX_LOG_ERROR("There is lack of 'ORX_INNER_CORRESPOND_SERVICE_CONTAINER_NUM' configuration  "
                      "item at T_ORX_PARAM_CONFIG");
        return -1;
    }
    // May live on the stack: the call below uses it just to create the containers and does not
    // keep it.
    COrxMqServiceContainerFactory factory;
    return RegistOrxServiceContainer(&factory, ORX_MQ_SERVICE_CONTAINER_TYPE, static_cast<short>(count));
}
