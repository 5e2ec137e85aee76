// Log statements of every deliverable go through these macros.
#ifndef ORX_LOG_H
#define ORX_LOG_H

enum LOG_GRADE {
    LOG_GRADE_ERROR = 1,
    LOG_GRADE_WARNING = 2,
    LOG_GRADE_INFO = 3,
    LOG_GRADE_FINE = 4,
    LOG_GRADE_OFF = 5
};

// Log types: the run log, the interface log and the statistics log.
enum { ORX_LOG_RUN = 1, ORX_LOG_INTERFACE = 2, ORX_LOG_STATISTIC = 3 };

// Interim sink until the log daemon exists: errors and warnings to stderr.
void OrxLogStatement(int type, int grade, const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Hooks of the task threads into the log (every task thread calls them on its own thread).
// orxcore carries do-nothing weak defaults until the log daemon and its agents exist.
#include <cstdint>
// When a task thread starts: give the thread its log agent with the current settings.
int InitOrxLogAgent();
// When a task thread's loop ends: flush and destroy the thread's agent (none: nothing).
void ExitOrxLogAgent();
// On each timer tick of a task thread, after the thread's cached time has been updated:
// flush the agent's buffers when bFlush (every tenth tick, the first included), then set the
// agent's current time to curTime (seconds since 1970-01-01 UTC).
void OrxLogAgentOnTick(bool bFlush, int64_t curTime);
// Control code 13: apply a log-parameter change list to the thread's agent (when it has one)
// and delete the list; pData is the list as the configuration manager sent it, or null.
void OrxLogAgentChangeLogPara(void *pData);
// Deletes a log-parameter change list (code 13) without applying it (services apply nothing).
void OrxFreeLogConfigChangeList(void *pData);
// The node's last step of Exit: stop the log daemon (created first if none exists).
void ExitOrxLogDaemon();

#define ORX_LOG(type, grade, fmt, ...) \
    OrxLogStatement((type), (grade), __FILE__, __LINE__, fmt, ##__VA_ARGS__)

#define ORX_LOG_ERROR(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, fmt, ##__VA_ARGS__)
#define ORX_LOG_WARNING(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_WARNING, fmt, ##__VA_ARGS__)
#define ORX_LOG_INFO(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, fmt, ##__VA_ARGS__)
#define ORX_LOG_FINE(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_FINE, fmt, ##__VA_ARGS__)

#endif
