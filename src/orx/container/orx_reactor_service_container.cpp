// Reactor service containers of a task type.
#include "orx/configure/orx_configure.h"
#include "orx/container/orx_service_container.h"
#include "orx/dispatcher/dispatcher_center.h"
#include "orx/log/orx_log.h"

#include <vector>

int RegistOrxReactorServiceContainer(IOrxServiceContainerFactory *factory, short taskType, int count)
{
    CDispatcherCenter *dispatcher = CDispatcherCenter::LazyInstance();
    if (!dispatcher)
        return -1;
    std::vector<IOrxTask *> tasks;
    dispatcher->GetOrxTaskListByType(tasks, taskType);
    // Existing containers of the type settle the matter, whatever factory and count the caller
    // passed.
    if (!tasks.empty())
        return 0;

    // A count of 0 or less, such as the -1 from RegistReactorOrxService, means that the number
    // comes from the configuration and overwrites the parameter; a positive count skips the
    // database.
    if (count <= 0) {
        COrxConfigure *configure = COrxConfigure::LazyInstance();
        if (!configure ||
            configure->GetOrxProfileInt("ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM", count) != 0) {
            ORX_LOG_ERROR("Failed to read T_ORX_PARAM_CONFIG table and CONFIGNAME = "
                          "ORX_EXTERNAL_CORRESPOND_SERVICE_CONTAINER_NUM");
            return -1;
        }
        if (count <= 0) {
            ORX_LOG_ERROR("There is lack of 'SERVICE_CONTAINER_NUM' configuration  item at T_ORX_PARAM_CONFIG");
            return -1;
        }
    }
    COrxReactorServiceContainerFactory reactorFactory;
    // The local factory stands in when the caller passes null; either one is used only during this
    // call.
    return RegistOrxServiceContainer(factory ? factory : &reactorFactory, taskType, static_cast<short>(count));
}
