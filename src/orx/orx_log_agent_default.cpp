// Weak defaults of the task threads' log hooks; the log daemon's own definitions replace them.
#include "orx_log.h"

__attribute__((weak)) int InitOrxLogAgent() { return 0; }

__attribute__((weak)) void ExitOrxLogAgent() {}

__attribute__((weak)) void OrxLogAgentOnTick(bool bFlush, int64_t curTime)
{
    (void)bFlush;
    (void)curTime;
}

__attribute__((weak)) void OrxLogAgentChangeLogPara(void *pData) { (void)pData; }

__attribute__((weak)) void OrxFreeLogConfigChangeList(void *pData) { (void)pData; }

__attribute__((weak)) void ExitOrxLogDaemon() {}
