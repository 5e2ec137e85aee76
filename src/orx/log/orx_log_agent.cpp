/*
 * Gathers a thread's log lines in memory and passes them to the log daemon in blocks. Log formats
 * lines into one slot buffer per type, while AppendStatement copies ready lines into a separate
 * batch per type; both end in COrxLogImpl::PostToCurrent. The free functions find the agent
 * through a thread-local pointer, so its buffers need no lock. InitOrxLogAgent has to run on a
 * thread before they have an agent to work on, and ExitOrxLogAgent posts what is still waiting.
 * Ticks and block starts drive the flushes and the cached time.
 */
#include "orx/log/orx_log_agent.h"

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/base/orx_clock.h"
#include "orx/log/orx_log_block.h"
#include "orx/log/orx_log_impl.h"
#include "platform/thread/orx_thread_id.h"

#include <ace/OS_Memory.h>

#include <cstring>

namespace {

// One per thread, zeroed on first use: the thread's agent and its system thread id.
struct thread_log_agent_wrapper_type {
    CLogAgent *m_pAgent;
    uint32_t m_nThreadID;
};

thread_local thread_log_agent_wrapper_type t_wrapper = {nullptr, 0};

} // namespace

CLogAgent::CLogAgent(COrxLogImpl *daemon) : m_pDaemon(daemon), m_tCurTime(OrxNow()) {}

CLogAgent::~CLogAgent()
{
    FlushStatements();
    // FlushStatements posts copies of the lines, so the gathering blocks still belong to the agent
    // and must be freed here.
    for (Batch &b : m_batches)
        ACE_OS::free(b.m_pBlock);
    for (int t = 1; t <= 3; ++t)
        if (m_slots[t].m_nType != 0)
            FlushSlot(m_slots[t]);
    // Log does not look at m_nType, so a slot still at type 0 can own a buffer that the loop above
    // did not post.
    for (Slot &s : m_slots) {
        if (s.m_pBuffer) {
            ACE_OS::free(s.m_pBuffer);
            s.m_pBuffer = nullptr;
        }
    }
}

void CLogAgent::LoadFromDaemon()
{
    // The process's current daemon: the one this agent started with may have exited.
    COrxLogImpl::Use use(true);
    m_pDaemon = use.Get();
    // Without a daemon the slots keep what they held; on a new agent that is type 0, which
    // FlushLog passes over.
    if (m_pDaemon == nullptr)
        return;
    const CLogFileSet &files = m_pDaemon->Files();
    for (int t = 1; t <= 3; ++t) {
        Slot &s = m_slots[t];
        files.CopyTypeInfo(t, s.m_nType, s.m_strName, s.m_nBufferedIoGrade);
        s.m_nGrade = static_cast<LOG_GRADE>(files.GetGrade(t));
    }
}

void CLogAgent::FlushSlot(Slot &s)
{
    if (s.m_pBuffer == nullptr)
        return;
    char *block = s.m_pBuffer;
    // The slot lets go of the block before it is posted, so the next Log call allocates a fresh
    // one.
    s.m_pBuffer = nullptr;
    OrxLogBlock::SetLength(block, static_cast<int32_t>(s.m_nUsed));
    OrxLogBlock::SetType(block, s.m_nType);
    s.m_nUsed = 0;
    COrxLogImpl::PostToCurrent(block);
}

void CLogAgent::FlushLog()
{
    FlushStatements();
    for (int t = 1; t <= 3; ++t)
        if (m_slots[t].m_nType != 0)
            FlushSlot(m_slots[t]);
}

namespace {
// Text bytes of a statement block: small enough to come from the heap, not from mmap.
const unsigned STATEMENT_BATCH = 60 * 1024;
}

bool CLogAgent::AppendStatement(int type, const char *line, unsigned length)
{
    // 61440 bytes still fit an empty block; 61441 never would.
    if (length > STATEMENT_BATCH)
        return false;
    Batch &b = m_batches[type & 3];
    // With 61000 bytes gathered, a line of 500 would make 61500, above 61440, so the block is
    // posted first and the line opens a new one.
    if (b.m_pBlock && b.m_nUsed + length > STATEMENT_BATCH) {
        char *full = b.m_pBlock;
        b.m_pBlock = nullptr;
        OrxLogBlock::SetLength(full, static_cast<int32_t>(b.m_nUsed));
        OrxLogBlock::SetType(full, type & 3);
        b.m_nUsed = 0;
        COrxLogImpl::PostToCurrent(full);
    }
    if (b.m_pBlock == nullptr) {
        b.m_pBlock = static_cast<char *>(ACE_OS::malloc(OrxLogBlock::HEADER + STATEMENT_BATCH));
        if (b.m_pBlock == nullptr)
            return false;
        b.m_nUsed = 0;
    }
    std::memcpy(OrxLogBlock::Text(b.m_pBlock) + b.m_nUsed, line, length);
    b.m_nUsed += length;
    // Counts lines since the last FlushStatements. Posting a full block does not lower it, since
    // the current line still waits.
    ++m_nBatched;
    if (m_pPending)
        m_pPending->store(true, std::memory_order_relaxed);
    return true;
}

void CLogAgent::FlushStatements()
{
    if (m_nBatched == 0)
        return;
    m_nBatched = 0;
    for (int t = 0; t < 4; ++t) {
        Batch &b = m_batches[t];
        if (b.m_pBlock == nullptr)
            continue;
        if (b.m_nUsed == 0)
            continue;
        // The lines go in a block of their size; the gathering block stays for the next ones.
        const unsigned used = b.m_nUsed;
        // Reset before the allocation: if malloc fails, these lines are counted as lost and not
        // kept for another try.
        b.m_nUsed = 0;
        char *block = static_cast<char *>(ACE_OS::malloc(OrxLogBlock::HEADER + used));
        if (block == nullptr) {
            COrxLogImpl::CountLost(t, OrxLogBlock::Text(b.m_pBlock), used);
            continue;
        }
        std::memcpy(OrxLogBlock::Text(block), OrxLogBlock::Text(b.m_pBlock), used);
        OrxLogBlock::SetLength(block, static_cast<int32_t>(used));
        OrxLogBlock::SetType(block, t);
        COrxLogImpl::PostToCurrent(block);
    }
    if (m_pPending)
        m_pPending->store(false, std::memory_order_relaxed);
}

void CLogAgent::Log(char type, const char *fmt, ...)
{
    // Through unsigned char a negative type becomes a large number, which the range test refuses.
    unsigned t = static_cast<unsigned char>(type);
    if (t < 1 || t > 3)
        return;
    Slot &s = m_slots[t];
    // Flushes once m_nUsed passes 6291451 - 4101 = 6287350. A line adds at most 4094 bytes, so
    // m_nUsed stays below the mark and the unsigned subtraction cannot wrap.
    if (OrxLogBlock::AGENT_FLUSH_MARK - s.m_nUsed < OrxLogBlock::LINE_BLOCK)
        FlushSlot(s);
    if (s.m_pBuffer == nullptr) {
        s.m_pBuffer = static_cast<char *>(ACE_OS::malloc(OrxLogBlock::AGENT_BLOCK));
        if (s.m_pBuffer == nullptr)
            return;
        s.m_nUsed = 0;
    }
    va_list ap;
    va_start(ap, fmt);
    s.m_nUsed += OrxLogBlock::FormatLineV(OrxLogBlock::Text(s.m_pBuffer) + s.m_nUsed, 0, fmt, ap);
    va_end(ap);
}

void CLogAgent::ChangeLogPara(const CLogConfigChangeList *changes)
{
    FlushLog();
    // Must come before the list is applied, because it overwrites the buffered-write grades. The
    // log grade also comes from here; the loop below does not read it from the change.
    LoadFromDaemon();
    if (changes == nullptr)
        return;
    for (const CLogConfigChangeInfo &c : *changes) {
        for (int t = 1; t <= 3; ++t) {
            Slot &s = m_slots[t];
            if (s.m_strName == c.m_strLogTypeName)
                s.m_nBufferedIoGrade = c.m_nBufferedIoGrade >= 1 && c.m_nBufferedIoGrade <= 5
                                           ? static_cast<LOG_GRADE>(c.m_nBufferedIoGrade)
                                           : LOG_GRADE_WARNING;
        }
    }
}

LOG_GRADE CLogAgent::GetBothGrade(int type, LOG_GRADE &bufferedIoGrade) const
{
    const Slot &s = m_slots[type & 3];
    bufferedIoGrade = s.m_nBufferedIoGrade;
    return s.m_nGrade;
}

int InitOrxLogAgent()
{
    if (t_wrapper.m_pAgent != nullptr)
        return 0;
    CLogAgent *agent = new (std::nothrow) CLogAgent(nullptr);
    if (agent == nullptr)
        return -1;
    t_wrapper.m_pAgent = agent;
    agent->LoadFromDaemon();
    return 0;
}

void ExitOrxLogAgent()
{
    CLogAgent *agent = t_wrapper.m_pAgent;
    if (agent == nullptr)
        return;
    // Cleared before the delete, so code that looks for the thread's agent during the destructor's
    // flush finds none.
    t_wrapper.m_pAgent = nullptr;
    delete agent;
}

CLogAgent *GetLogAgent() { return t_wrapper.m_pAgent; }

void OrxLogAgentOnTick(bool bFlush, int64_t curTime)
{
    CLogAgent *agent = t_wrapper.m_pAgent;
    if (agent == nullptr)
        return;
    // FlushLog includes the statement lines, so they go out on every tick; the slot buffers go
    // only when bFlush is set.
    if (bFlush)
        agent->FlushLog();
    else
        agent->FlushStatements();
    agent->SetCurTime(curTime);
}

void OrxLogAgentOnBlock()
{
    if (CLogAgent *agent = t_wrapper.m_pAgent) {
        agent->FlushStatements();
        agent->MarkTimeStale();
    }
}

void OrxLogAgentFlushStatements()
{
    if (CLogAgent *agent = t_wrapper.m_pAgent)
        agent->FlushStatements();
}

void OrxLogAgentSetPendingFlag(std::atomic<bool> *flag)
{
    // The agent stores through this raw pointer on later appends and flushes, its destructor's
    // included, so the flag must outlive the agent or be replaced by null.
    if (CLogAgent *agent = t_wrapper.m_pAgent)
        agent->SetPendingFlag(flag);
}

void OrxLogAgentChangeLogPara(void *pData)
{
    // Takes ownership: the list is deleted even when the thread has no agent, so each call needs a
    // list of its own.
    auto *list = static_cast<CLogConfigChangeList *>(pData);
    if (list && t_wrapper.m_pAgent)
        t_wrapper.m_pAgent->ChangeLogPara(list);
    delete list;
}

void OrxFreeLogConfigChangeList(void *pData) { delete static_cast<CLogConfigChangeList *>(pData); }

uint32_t GetThreadID()
{
    if (t_wrapper.m_nThreadID == 0)
        t_wrapper.m_nThreadID = static_cast<uint32_t>(OrxGetCurrentThreadId());
    return t_wrapper.m_nThreadID;
}

bool IsWriteRunLog(LOG_GRADE grade)
{
    // The agent's copy changes only when the settings are loaded again, while a thread without an
    // agent reads the gate directly. A grade of 2 passes requests for 1 and 2 and refuses 3.
    if (CLogAgent *agent = t_wrapper.m_pAgent)
        return agent->GetSlot(ORX_LOG_RUN).m_nGrade >= grade;
    const COrxLogGate *gate = OrxLogGateGet();
    return gate != nullptr && gate->GetGrade(ORX_LOG_RUN) >= grade;
}

// The calling task thread's cached time; the clock on threads without an agent.
int64_t OrxThreadCachedTime()
{
    if (CLogAgent *agent = t_wrapper.m_pAgent)
        return agent->GetCurTime();
    return OrxNow();
}
