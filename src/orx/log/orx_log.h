// orx/log/ is the log: statements and their sink (this header), per-thread agents, blocks,
// files and the daemon task that writes them; it sits below everything that logs.
//
// Log statements of every deliverable go through these macros. A statement that does not
// pass its log type's grade costs a pointer test and two integer comparisons; one that
// passes goes to the registered sink (IOrxLogSink), which formats it on the calling thread.
// On a task thread the line is gathered in the thread's agent and handed over with the other
// lines of the block the task is handling. Logging is a leaf: the statements know only the
// sink interface. The log daemon registers
// itself as the sink when it is made (at boot, or earlier by the first statement: its queue
// then holds a bounded number of lines until its thread starts) and unregisters at exit.
#ifndef ORX_LOG_ORX_LOG_H_
#define ORX_LOG_ORX_LOG_H_

#include "orx/base/orx_export.h"

#include "orx/base/orx_global_lock.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

enum LOG_GRADE {
    LOG_GRADE_ERROR = 1,
    LOG_GRADE_WARNING = 2,
    LOG_GRADE_INFO = 3,
    LOG_GRADE_FINE = 4,
    LOG_GRADE_OFF = 5
};

// Log types: the run log, the interface log and the statistics log.
enum { ORX_LOG_RUN = 1, ORX_LOG_INTERFACE = 2, ORX_LOG_STATISTIC = 3 };

class CLogAgent;

// "ERROR", "WARNING", "INFO", "FINE", "OFF" (0 reads as "ERROR"; anything else as "OFF").
ORX_API const char *GetLogInformation(LOG_GRADE grade);
// The text after the last '/' or '\' of path[0, length]; the path itself when it has none.
ORX_API const char *GetNoPathFileName(const char *path, unsigned length);

// Hooks of the task threads, each called on the task's own thread.
// When a task thread starts: give the thread its agent with the current log settings.
ORX_API int InitOrxLogAgent();
// When a task thread's loop ends: flush and destroy the thread's agent (none: nothing).
ORX_API void ExitOrxLogAgent();
// On each timer tick, after the task's cached time was updated: flush the agent's buffers
// when bFlush (every tenth tick, the first included), then take curTime as its time.
ORX_API void OrxLogAgentOnTick(bool bFlush, int64_t curTime);
// The calling task thread's statement lines gathered in its agent go to the daemon now.
ORX_API void OrxLogAgentFlushStatements();
// The flag the calling thread's agent sets while statement lines wait (null: none).
ORX_API void OrxLogAgentSetPendingFlag(std::atomic<bool> *flag);
// Control code 13: apply the change list (a CLogConfigChangeList, or null) to the thread's
// agent when it has one, and delete the list.
ORX_API void OrxLogAgentChangeLogPara(void *pData);
// Deletes a code-13 change list without applying it.
ORX_API void OrxFreeLogConfigChangeList(void *pData);
// An ordinary (non-task) thread about to wait, e.g. its event loop going idle: the lines it
// gathered go to the daemon now instead of at the daemon's next tick (up to a second later).
ORX_API void OrxLogPlainThreadIdle();
// The node's last step of Exit: stop the log daemon (created first if none exists).
ORX_API void ExitOrxLogDaemon();

// The calling thread's agent (task threads only; null elsewhere).
ORX_API CLogAgent *GetLogAgent();
// The calling thread's system thread id, read once per thread.
ORX_API uint32_t GetThreadID();

// True when the run log's configured grade lets statements of this grade through.
ORX_API bool IsWriteRunLog(LOG_GRADE grade);

// What every statement tests: the enabled flag and the grade of each log type. The process's
// gate is one object that never dies (a statement may read it while a daemon goes away); the
// current daemon keeps its settings in it. Statements read it without a lock.
class ORX_API COrxLogGate {
public:
    constexpr COrxLogGate() : m_bEnabled(true), m_nGrade{0, 0, 0, 0} {}
    bool Passes(int type, int grade) const
    {
        return static_cast<unsigned>(type) < 4 && m_bEnabled.load(std::memory_order_relaxed) &&
               m_nGrade[type].load(std::memory_order_relaxed) >= grade;
    }
    bool IsEnabled() const { return m_bEnabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool on) { m_bEnabled.store(on, std::memory_order_relaxed); }
    int GetGrade(int type) const
    {
        return static_cast<unsigned>(type) < 4 ? m_nGrade[type].load(std::memory_order_relaxed) : 0;
    }
    void SetGrade(int type, int grade)
    {
        if (static_cast<unsigned>(type) < 4)
            m_nGrade[type].store(grade, std::memory_order_relaxed);
    }
    void CopyFrom(const COrxLogGate &other)
    {
        for (int t = 0; t < 4; ++t)
            SetGrade(t, other.GetGrade(t));
        SetEnabled(other.IsEnabled());
    }

private:
    std::atomic<bool> m_bEnabled;
    std::atomic<int> m_nGrade[4];
};

// Where statements go. WriteStatement formats "date time, GRADE, file,line: " and the text
// into one line and delivers it; it checks no grade (the macros test the gate first). It may
// run on any thread at once.
class ORX_API IOrxLogSink {
public:
    virtual void WriteStatement(int type, int grade, const char *file, unsigned fileLength, int line,
                                const char *fmt, va_list ap) = 0;

protected:
    ~IOrxLogSink() = default;
};

// The gate every registered sink shares: its settings belong to the process, the current
// sink writes them. Constant-initialized and never destroyed.
ORX_API COrxLogGate &OrxLogProcessGate();
// Makes statements go to sink (null: nowhere) and opens the process gate to them.
ORX_API void OrxLogRegisterSink(IOrxLogSink *sink);
// Closes the gate and forgets sink when it is the registered one (true then). Statements that
// found it earlier may still run: OrxLogWaitForSinkUses waits for them.
ORX_API bool OrxLogUnregisterSink(IOrxLogSink *sink);
// Waits until no statement (no COrxLogSinkUse) can still hold a sink that was unregistered.
ORX_API void OrxLogWaitForSinkUses();
// Made when no sink is registered yet, to have one: returns what it made or found (or null).
typedef IOrxLogSink *(*OrxLogSinkMaker)();
ORX_API void OrxLogSetSinkMaker(OrxLogSinkMaker maker);

// Holds the registered sink for a short use from any thread: an unregistered sink is kept
// alive by its owner until every use that may have seen it has ended. Never blocks.
class ORX_API COrxLogSinkUse {
public:
    COrxLogSinkUse();
    ~COrxLogSinkUse();
    COrxLogSinkUse(const COrxLogSinkUse &) = delete;
    COrxLogSinkUse &operator=(const COrxLogSinkUse &) = delete;
    IOrxLogSink *Get() const { return m_pSink; }

private:
    unsigned m_nSlot;
    void *m_pRecord; // the counter record of the thread that made the use
    IOrxLogSink *m_pSink;
};

// The process's gate while a sink is registered; null until then (and while none is).
extern ORX_API std::atomic<COrxLogGate *> g_pOrxLogGate;
// Asks the sink maker for a sink when none is registered; the gate, or null.
ORX_API COrxLogGate *OrxLogGateCreate();

inline COrxLogGate *OrxLogGateGet()
{
    COrxLogGate *g = g_pOrxLogGate.load(std::memory_order_acquire);
    return g ? g : OrxLogGateCreate();
}

// Hands the statement to the registered sink (none: dropped). Checks no grade: the macros
// test the gate first.
ORX_API void OrxLogStatement(int type, int grade, const char *file, unsigned fileLength, int line,
                     const char *fmt, ...) __attribute__((format(printf, 6, 7)));

#define ORX_LOG(type, grade, fmt, ...)                                                         \
    do {                                                                                       \
        const COrxLogGate *orx_log_gate_ = OrxLogGateGet();                                    \
        if (orx_log_gate_ && orx_log_gate_->Passes((type), (grade)))                           \
            OrxLogStatement((type), (grade), __FILE__, sizeof(__FILE__) - 1, __LINE__, fmt,    \
                            ##__VA_ARGS__);                                                    \
    } while (0)

#define ORX_LOG_ERROR(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_ERROR, fmt, ##__VA_ARGS__)
#define ORX_LOG_WARNING(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_WARNING, fmt, ##__VA_ARGS__)
#define ORX_LOG_INFO(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_INFO, fmt, ##__VA_ARGS__)
#define ORX_LOG_FINE(fmt, ...) ORX_LOG(ORX_LOG_RUN, LOG_GRADE_FINE, fmt, ##__VA_ARGS__)

#endif
