// The per-thread log agent of a task thread: copies of the log settings, the thread's cached
// current time and, per log type, an optional buffer that gathers lines into one hand-over.
#ifndef ORX_LOG_ORX_LOG_AGENT_H_
#define ORX_LOG_ORX_LOG_AGENT_H_

#include "orx/base/orx_export.h"
#include "orx/base/orx_clock.h"

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_file.h"

#include <atomic>
#include <cstdint>
#include <string>

class COrxLogImpl;

class ORX_API CLogAgent {
public:
    struct Slot {
        std::string m_strName;
        char *m_pBuffer = nullptr; // a log block; null while empty
        int m_nType = 0;           // 0 = unused
        unsigned m_nUsed = 0;      // text bytes in the buffer
        LOG_GRADE m_nGrade = static_cast<LOG_GRADE>(0);
        LOG_GRADE m_nBufferedIoGrade = LOG_GRADE_ERROR;
    };

    explicit CLogAgent(COrxLogImpl *daemon);
    ~CLogAgent();
    CLogAgent(const CLogAgent &) = delete;
    CLogAgent &operator=(const CLogAgent &) = delete;

    // Appends one line (formatted as the daemon's lines are) to the type's buffer; no grade
    // check. The buffer goes to the daemon when full or on FlushLog.
    void Log(char type, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    // Hands every used slot's buffer to the daemon.
    void FlushLog();
    // Flushes, copies the daemon's settings again, then applies the changes' buffered-write
    // grades (1 to 5; anything else gives 2).
    // A null list only flushes and copies.
    void ChangeLogPara(const CLogConfigChangeList *changes);
    // The slot's grade; its buffered-write grade goes to bufferedIoGrade.
    LOG_GRADE GetBothGrade(int type, LOG_GRADE &bufferedIoGrade) const;

    // Statement lines of this thread (ready lines, CR LF included), gathered per log type into
    // one block each. The task hands them to the daemon once it has handled the block it is
    // on, on a tick, or when the block is full. false when no block could be had: the caller
    // then posts the line alone.
    bool AppendStatement(int type, const char *line, unsigned length);
    void FlushStatements();
    bool HasStatements() const { return m_nBatched != 0; }
    // Set while statement lines wait, so the task asks for ticks until they are out.
    void SetPendingFlag(std::atomic<bool> *flag) { m_pPending = flag; }

    // Copies type, name, grade and buffered-write grade of types 1 to 3 from the daemon.
    void LoadFromDaemon();

    int64_t GetCurTime()
    {
        if (m_bTimeStale) {
            m_tCurTime = OrxNow();
            m_bTimeStale = false;
        }
        return m_tCurTime;
    }
    void SetCurTime(int64_t t)
    {
        m_tCurTime = t;
        m_bTimeStale = false;
    }
    void MarkTimeStale() { m_bTimeStale = true; }
    COrxLogImpl *GetDaemon() const { return m_pDaemon; }
    const Slot &GetSlot(int type) const { return m_slots[type & 3]; }

private:
    void FlushSlot(Slot &s);

    struct Batch {
        char *m_pBlock = nullptr;
        unsigned m_nUsed = 0;
    };

    Slot m_slots[4];
    Batch m_batches[4];
    unsigned m_nBatched = 0;
    std::atomic<bool> *m_pPending = nullptr;
    COrxLogImpl *m_pDaemon;
    int64_t m_tCurTime;
    bool m_bTimeStale = false;
};

// A task thread begins a block while no ticks keep its time: the statement lines go to the
// daemon, and the agent's time is read from the clock when next asked for.
ORX_API void OrxLogAgentOnBlock();

#endif
