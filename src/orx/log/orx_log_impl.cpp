#include "orx/log/orx_log_impl.h"

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/base/orx_clock.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log_agent.h"
#include "orx/log/orx_log_block.h"

#include <ace/OS_Memory.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

std::atomic<COrxLogImpl *> COrxLogImpl::m_pLogDemonImpl{nullptr};

namespace {

// Orders publishing against unpublishing, so that only the published daemon uses the gate.
std::mutex g_publishMutex;

int ProfileMissing(const char *, int &) { return -1; }
std::atomic<OrxProfileIntFn> g_profileInt{&ProfileMissing};
std::atomic<OrxLogLineHook> g_lineHook{nullptr};

// Lines the daemon's queue refused, by log type; the daemon adds them to its lost-lines
// count, which it writes into that type's file, so no line goes missing without a trace.
std::atomic<uint64_t> g_refusedLines[4];

uint64_t CountLines(const char *text, int32_t length)
{
    const char *p = text;
    const char *end = p + (length > 0 ? length : 0);
    uint64_t lines = 0;
    while (p < end) {
        const void *nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        ++lines;
        if (nl == nullptr)
            break;
        p = static_cast<const char *>(nl) + 1;
    }
    return lines ? lines : 1;
}

// A block may hold a batch of lines: each of them counts.
void CountRefused(const char *block)
{
    g_refusedLines[OrxLogBlock::Type(block) & 3].fetch_add(
        CountLines(OrxLogBlock::Text(block), OrxLogBlock::Length(block)), std::memory_order_relaxed);
}

const unsigned PERIOD_TIMER_TICKS = 60;

// Each thread formats its lines here before they are copied into their block.
thread_local char t_line[OrxLogBlock::LINE_TEXT];

// The time stamp of a thread's statements, made again only when the second changes: the
// local-time call (and its time-zone lock) runs at most once a second per thread.
struct CStamp {
    int64_t m_nSecond = INT64_MIN;
    unsigned m_nLength = 0;
    char m_text[32];
};
thread_local CStamp t_stamp;

const CStamp &StampFor(int64_t now)
{
    CStamp &s = t_stamp;
    if (now != s.m_nSecond) {
        struct tm t;
        COrxGetTime::get_time(now, t);
        int n = std::snprintf(s.m_text, sizeof s.m_text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                              t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        s.m_nLength = n < 0 ? 0 : (static_cast<unsigned>(n) < sizeof s.m_text ? static_cast<unsigned>(n) : sizeof s.m_text - 1);
        s.m_nSecond = now;
    }
    return s;
}

// Appends text at p when it fits before end; the new position, or null.
char *Put(char *p, const char *end, const char *text, size_t n)
{
    if (p == nullptr || static_cast<size_t>(end - p) < n)
        return nullptr;
    std::memcpy(p, text, n);
    return p + n;
}

// Writes the decimal digits of v at p; their count.
unsigned PutInt(char *p, int v)
{
    char tmp[12];
    unsigned n = 0;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    unsigned k = 0;
    if (v < 0)
        p[k++] = '-';
    while (n > 0)
        p[k++] = tmp[--n];
    return k;
}

// Formats a statement's line at out (room for MAX_CHARS + 2 bytes): "date time, GRADE,
// file,line: " put together from pieces, the time stamp cached, then the text, formatted once.
// The line's bytes, CR LF included.
unsigned FormatStatement(char *out, int grade, const char *file, unsigned fileLength, int line, const char *fmt,
                         va_list ap)
{
    const CStamp &stamp = StampFor(OrxNow());
    const char *gradeText = GetLogInformation(static_cast<LOG_GRADE>(grade));
    const char *fileName = GetNoPathFileName(file, fileLength);
    char digits[16];
    const unsigned nd = PutInt(digits, line);
    const char *end = out + OrxLogBlock::MAX_CHARS;
    char *p = out;
    p = Put(p, end, stamp.m_text, stamp.m_nLength);
    p = Put(p, end, ", ", 2);
    p = Put(p, end, gradeText, std::strlen(gradeText));
    p = Put(p, end, ", ", 2);
    p = Put(p, end, fileName, std::strlen(fileName));
    p = Put(p, end, ",", 1);
    p = Put(p, end, digits, nd);
    p = Put(p, end, ": ", 2);
    unsigned prefixLen;
    if (p != nullptr) {
        prefixLen = static_cast<unsigned>(p - out);
    } else {
        // A prefix longer than a line: cut as the formatted form would be.
        int n = std::snprintf(out, OrxLogBlock::MAX_CHARS + 1, "%s, %s, %s,%d: ", stamp.m_text, gradeText,
                              fileName, line);
        prefixLen = n < 0 ? 0 : static_cast<unsigned>(n);
        if (prefixLen > OrxLogBlock::MAX_CHARS)
            prefixLen = OrxLogBlock::MAX_CHARS;
    }
    return OrxLogBlock::FormatLineV(out, prefixLen, fmt, ap);
}

// The batch of a thread that is not a task. Its own thread formats each line straight into
// the block it fills, without a lock, and publishes how far the block holds whole lines; the
// daemon the lines are for writes them from there, on its wake-ups and before it closes its
// files. The thread takes its lock once per block (to hand a full one over and take the next)
// and the daemon while it takes lines, so the lock is contended only then.
const unsigned PLAIN_BATCH = 64 * 1024 - OrxLogBlock::HEADER; // text bytes of a block
const unsigned LINE_ROOM = OrxLogBlock::MAX_CHARS + 2;          // the longest line, CR LF included
const unsigned PLAIN_MAX_READY = 128;                           // full blocks a thread may have waiting (8 MiB)
const int64_t PLAIN_MAX_AGE_MS = 20;                            // a line older than this wakes the daemon
const size_t POOL_MAX = 32;                                     // written blocks kept for reuse (2 MiB)

// Written blocks go back to a pool shared by every thread: no block is allocated, faulted in
// and given back to the system again for every 64 KiB of lines. A plain array, never
// destroyed: threads end (and give their blocks back) after the statics' destructors ran,
// and a block in the pool stays reachable until the process ends.
std::mutex g_poolMutex;
char *g_pool[POOL_MAX];
size_t g_poolCount = 0;

char *TakePoolBlock()
{
    {
        std::lock_guard<std::mutex> g(g_poolMutex);
        if (g_poolCount > 0)
            return g_pool[--g_poolCount];
    }
    return static_cast<char *>(ACE_OS::malloc(OrxLogBlock::HEADER + PLAIN_BATCH));
}

void GivePoolBlock(char *b)
{
    if (b == nullptr)
        return;
    {
        std::lock_guard<std::mutex> g(g_poolMutex);
        if (g_poolCount < POOL_MAX) {
            g_pool[g_poolCount++] = b;
            return;
        }
    }
    ACE_OS::free(b);
}

// A coarse monotonic clock in milliseconds: enough for the hand-over age, and cheap.
int64_t CoarseMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct CPlainEntry {
    char *m_pBlock;         // length and type set
    COrxLogImpl *m_pOwner;  // the daemon the lines are for
    unsigned m_nTaken;      // text bytes the daemon already wrote
};

struct CPlainAgent {
    std::mutex m_mutex;
    // Changed by the thread under m_mutex; the thread reads them without it.
    COrxLogImpl *m_pOwner = nullptr;        // the daemon of the lines in m_pCur
    char *m_pCur[4] = {nullptr, nullptr, nullptr, nullptr};
    // The thread's own: where its next line goes.
    unsigned m_nUsed[4] = {0, 0, 0, 0};
    int64_t m_tFirst = 0;                   // the oldest line not yet announced (0: none)
    // Whole lines in m_pCur[t]: stored by the thread after each line, read by the daemon.
    std::atomic<unsigned> m_nCommitted[4] = {{0}, {0}, {0}, {0}};
    // Under m_mutex.
    unsigned m_nTaken[4] = {0, 0, 0, 0};    // bytes of m_pCur[t] the daemon wrote
    std::vector<CPlainEntry> m_ready;       // full blocks, oldest first
    std::atomic<bool> m_bWakePosted{false}; // the daemon has been asked to take the lines
    bool m_bDead = false;                   // its thread has ended
    CPlainAgent *m_pPrev = nullptr;
    CPlainAgent *m_pNext = nullptr;

    // Under m_mutex: the block being filled for type t goes to the ready list (to the pool
    // when the daemon already wrote all of it).
    void Retire(int t)
    {
        char *b = m_pCur[t];
        if (b == nullptr)
            return;
        const unsigned used = m_nUsed[t];
        OrxLogBlock::SetLength(b, static_cast<int32_t>(used));
        OrxLogBlock::SetType(b, t);
        if (m_nTaken[t] >= used)
            GivePoolBlock(b);
        else
            m_ready.push_back(CPlainEntry{b, m_pOwner, m_nTaken[t]});
        m_pCur[t] = nullptr;
        m_nUsed[t] = 0;
        m_nTaken[t] = 0;
        m_nCommitted[t].store(0, std::memory_order_relaxed);
    }
    void RetireAll()
    {
        for (int t = 0; t < 4; ++t)
            Retire(t);
    }
    // Under m_mutex.
    bool Empty() const
    {
        if (!m_ready.empty())
            return false;
        for (int t = 0; t < 4; ++t)
            if (m_pCur[t] && m_nCommitted[t].load(std::memory_order_acquire) > m_nTaken[t])
                return false;
        return true;
    }
};

// Every agent of an ordinary thread, alive or ended with lines left.
std::mutex g_plainMutex;
CPlainAgent *g_plainHead = nullptr;

void PlainLink(CPlainAgent *a)
{
    a->m_pNext = g_plainHead;
    if (g_plainHead)
        g_plainHead->m_pPrev = a;
    g_plainHead = a;
}

void PlainUnlink(CPlainAgent *a)
{
    if (a->m_pPrev)
        a->m_pPrev->m_pNext = a->m_pNext;
    else
        g_plainHead = a->m_pNext;
    if (a->m_pNext)
        a->m_pNext->m_pPrev = a->m_pPrev;
}

void PlainFree(CPlainAgent *a)
{
    for (char *b : a->m_pCur)
        GivePoolBlock(b);
    for (const CPlainEntry &e : a->m_ready)
        GivePoolBlock(e.m_pBlock);
    delete a;
}

// The thread's agent; at the thread's end what remains is handed to its daemon.
struct CPlainHolder {
    CPlainAgent *m_pAgent = nullptr;
    bool m_bEnded = false;
    ~CPlainHolder();
};
thread_local CPlainHolder t_plain;

CPlainAgent *PlainAgent()
{
    if (t_plain.m_pAgent || t_plain.m_bEnded)
        return t_plain.m_pAgent;
    auto *a = new (std::nothrow) CPlainAgent;
    if (a == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> g(g_plainMutex);
    PlainLink(a);
    t_plain.m_pAgent = a;
    return a;
}

// Asks the daemon to take the lines gathered for it: a text message without a block.
void PostWake(COrxLogImpl *d)
{
    CAsyncCtrlMsg msg(EN_LOG_TEXT_MSG, nullptr);
    (void)d->PostOrxMessage(&msg, true);
}

// Under a->m_mutex, when the block of type t is full: when the daemon has not yet taken the
// full block handed over before (it lags behind) and the files are free, the thread writes
// its waiting blocks and this one itself, in order, and keeps the block for its next lines.
// false: the block is to be handed over.
bool HelpWrite(CPlainAgent *a, COrxLogImpl *d, int t)
{
    bool behind = false;
    for (const CPlainEntry &e : a->m_ready)
        behind = behind || e.m_pOwner == d;
    if (!behind || !d->TryLockFiles())
        return false;
    size_t keep = 0;
    for (size_t i = 0; i < a->m_ready.size(); ++i) {
        const CPlainEntry e = a->m_ready[i];
        if (e.m_pOwner != d) {
            a->m_ready[keep++] = e;
            continue;
        }
        const int32_t n = OrxLogBlock::Length(e.m_pBlock);
        if (n > static_cast<int32_t>(e.m_nTaken))
            d->WriteLocked(OrxLogBlock::Type(e.m_pBlock), OrxLogBlock::Text(e.m_pBlock) + e.m_nTaken,
                           static_cast<unsigned>(n) - e.m_nTaken);
        GivePoolBlock(e.m_pBlock);
    }
    a->m_ready.resize(keep);
    d->WriteLocked(t, OrxLogBlock::Text(a->m_pCur[t]) + a->m_nTaken[t], a->m_nUsed[t] - a->m_nTaken[t]);
    d->UnlockFiles();
    a->m_nUsed[t] = 0;
    a->m_nTaken[t] = 0;
    a->m_nCommitted[t].store(0, std::memory_order_relaxed);
    return true;
}

// Room for one line of type t for daemon d in the thread's block: null when the thread has
// too many full blocks waiting (or none can be had). *wake tells that a block was handed over.
char *PlainRoom(CPlainAgent *a, COrxLogImpl *d, int t, bool *wake)
{
    if (a->m_pOwner == d && a->m_pCur[t] && PLAIN_BATCH - a->m_nUsed[t] >= LINE_ROOM)
        return OrxLogBlock::Text(a->m_pCur[t]) + a->m_nUsed[t];
    std::lock_guard<std::mutex> g(a->m_mutex);
    if (a->m_pOwner != d) {
        // Lines for an earlier daemon stay for it; the next ones are for this one.
        a->RetireAll();
        a->m_pOwner = d;
        a->m_tFirst = 0;
        a->m_bWakePosted.store(false, std::memory_order_relaxed);
    }
    if (a->m_pCur[t] && PLAIN_BATCH - a->m_nUsed[t] < LINE_ROOM && !HelpWrite(a, d, t)) {
        a->Retire(t);
        *wake = true;
    }
    if (a->m_pCur[t] == nullptr) {
        // The daemon is far behind (or has not started): the line is refused.
        char *b = a->m_ready.size() < PLAIN_MAX_READY ? TakePoolBlock() : nullptr;
        if (b == nullptr)
            return nullptr;
        a->m_pCur[t] = b;
        a->m_nUsed[t] = 0;
    }
    return OrxLogBlock::Text(a->m_pCur[t]);
}

// The line of n bytes at the room PlainRoom gave is whole; wakes the daemon when a block was
// handed over or the oldest line waited long enough.
void PlainCommit(CPlainAgent *a, COrxLogImpl *d, int t, unsigned n, bool wake)
{
    a->m_nUsed[t] += n;
    a->m_nCommitted[t].store(a->m_nUsed[t], std::memory_order_release);
    if (a->m_bWakePosted.load(std::memory_order_relaxed)) {
        a->m_tFirst = 0;
        return;
    }
    const int64_t now = CoarseMs();
    if (a->m_tFirst == 0)
        a->m_tFirst = now;
    else if (now - a->m_tFirst > PLAIN_MAX_AGE_MS)
        wake = true;
    if (!wake)
        return;
    a->m_tFirst = 0;
    a->m_bWakePosted.store(true, std::memory_order_relaxed);
    // This daemon is alive: the statement holds a use of it.
    PostWake(d);
}

CPlainHolder::~CPlainHolder()
{
    CPlainAgent *a = m_pAgent;
    m_bEnded = true; // statements of later thread-exit code post their lines alone
    if (a == nullptr)
        return;
    m_pAgent = nullptr;
    COrxLogImpl *owner = nullptr;
    {
        std::lock_guard<std::mutex> g(g_plainMutex);
        std::lock_guard<std::mutex> ga(a->m_mutex);
        a->RetireAll();
        if (a->Empty()) {
            PlainUnlink(a);
        } else {
            // Left for the daemons its lines are for; the last one to take them frees it.
            a->m_bDead = true;
            owner = a->m_pOwner;
            a = nullptr;
        }
    }
    if (a)
        PlainFree(a);
    // The published daemon is alive while the use lasts; another one takes its own lines.
    COrxLogImpl::Use use(false);
    if (owner && use.Get() == owner)
        PostWake(owner);
}

// A statement that finds no sink makes the daemon: its queue holds the early lines.
IOrxLogSink *MakeDaemonSink()
{
    COrxLogImpl::Use use(true);
    return use.Get();
}

struct CSinkMakerInstaller {
    CSinkMakerInstaller() { OrxLogSetSinkMaker(&MakeDaemonSink); }
};
const CSinkMakerInstaller g_sinkMakerInstaller;

} // namespace

void OrxLogPlainThreadIdle()
{
    CPlainAgent *a = t_plain.m_pAgent;
    // Nothing gathered since the last wake.
    if (a == nullptr || a->m_tFirst == 0)
        return;
    a->m_tFirst = 0;
    if (a->m_bWakePosted.load(std::memory_order_relaxed))
        return;
    COrxLogImpl::Use use(false);
    COrxLogImpl *d = use.Get();
    // Lines for an earlier daemon were handed over when this one took the thread's lines.
    if (d == nullptr || a->m_pOwner != d)
        return;
    a->m_bWakePosted.store(true, std::memory_order_relaxed);
    PostWake(d);
}

void OrxLogSetProfileReader(OrxProfileIntFn fn) { g_profileInt.store(fn ? fn : &ProfileMissing); }

void OrxLogSetLineHook(OrxLogLineHook hook) { g_lineHook.store(hook); }

COrxLogImpl::COrxLogImpl() : m_periodTimer(this), m_nPeriodTimerTicks(PERIOD_TIMER_TICKS)
{
    SetTaskType(ORX_LOG_TASK_TYPE);
    SetTaskID(0);
}

COrxLogImpl::~COrxLogImpl()
{
    // No new use can find this daemon, and no post can enter its queue; what is queued is
    // written, then the uses that found it earlier are waited for.
    Unpublish();
    Deactivate();
    DrainLeft();
    WaitForUses();
    // No statement can gather lines for this daemon any more: the last of them are written.
    std::lock_guard<std::mutex> g(m_filesMutex);
    DrainPlainAgents();
    m_files.FlushPending();
    m_files.CloseAll();
}

void COrxLogImpl::Unpublish()
{
    // Statements must not reach a daemon that is going away; the next one makes a new one.
    std::lock_guard<std::mutex> g(g_publishMutex);
    COrxLogImpl *self = this;
    if (m_pLogDemonImpl.compare_exchange_strong(self, nullptr))
        OrxLogUnregisterSink(this);
    m_files.AttachGate(nullptr);
}

COrxLogImpl *COrxLogImpl::create() { return new (std::nothrow) COrxLogImpl(); }

void COrxLogImpl::instance(COrxLogImpl *daemon)
{
    std::lock_guard<std::mutex> g(g_publishMutex);
    COrxLogImpl *old = m_pLogDemonImpl.load(std::memory_order_seq_cst);
    // A published daemon is alive here: its deletion unpublishes under this mutex first.
    if (old && old != daemon)
        old->m_files.AttachGate(nullptr);
    if (daemon)
        daemon->m_files.AttachGate(&OrxLogProcessGate());
    m_pLogDemonImpl.store(daemon, std::memory_order_seq_cst);
    OrxLogRegisterSink(daemon);
}

COrxLogImpl::Use::Use(bool create) : m_pDaemon(m_pLogDemonImpl.load(std::memory_order_seq_cst))
{
    // m_use entered the statements' grace period before the daemon was read.
    if (m_pDaemon == nullptr && create)
        m_pDaemon = LazyCreate();
}

COrxLogImpl::Use::~Use() = default;

void COrxLogImpl::WaitForUses() { OrxLogWaitForSinkUses(); }

void COrxLogImpl::DrainLeft()
{
    COrxMsgBlock block;
    while (TakeLeftBlock(block))
        FreeLeftBlock(block);
    std::lock_guard<std::mutex> g(m_filesMutex);
    m_files.FlushPending();
}

void COrxLogImpl::FreeLeftBlock(const COrxMsgBlock &block)
{
    if (block.GetBlockType() != EN_ASYNC_CTRL_MSG_BLOCK || block.GetMsgType() != EN_LOG_TEXT_MSG) {
        COrxMqThreadTask::FreeLeftBlock(block);
        return;
    }
    // A line still queued is written while the files are open.
    char *text = static_cast<char *>(block.GetData());
    if (!text)
        return;
    int32_t n = OrxLogBlock::Length(text);
    if (n > 0) {
        std::lock_guard<std::mutex> g(m_filesMutex);
        m_files.Append(OrxLogBlock::Type(text), OrxLogBlock::Text(text), static_cast<uint32_t>(n), OrxNow());
    }
    ACE_OS::free(text);
}

COrxLogImpl *COrxLogImpl::LazyCreate()
{
    Lock();
    COrxLogImpl *d = m_pLogDemonImpl.load(std::memory_order_acquire);
    if (d == nullptr) {
        d = create();
        if (d)
            instance(d);
    }
    UnLock();
    return d;
}

int COrxLogImpl::PostLogBlock(char *block)
{
    // Until the thread runs nothing empties the queue: keep a bounded number of lines.
    if (!IsThreadStarted() &&
        m_nWaitingLines.fetch_add(1, std::memory_order_relaxed) >= MAX_WAITING_LINES)
        return -1;
    CAsyncCtrlMsg msg(EN_LOG_TEXT_MSG, block);
    return PostOrxMessage(&msg, true);
}

void COrxLogImpl::CountLost(int type, const char *text, unsigned length)
{
    g_refusedLines[type & 3].fetch_add(CountLines(text, static_cast<int32_t>(length)), std::memory_order_relaxed);
}

void COrxLogImpl::PostToCurrent(char *block)
{
    Use use(true);
    if (use.Get() == nullptr) {
        ACE_OS::free(block);
    } else if (use.Get()->PostLogBlock(block) != 0) {
        CountRefused(block);
        ACE_OS::free(block);
    }
}

int COrxLogImpl::PostOrxMessage(CAsyncCtrlMsg *msg, bool append)
{
    // The thread task's post without its failure line, which would only come back here.
    COrxMsgBlock block = COrxMsgBlock::FromCtrlMsg(*msg);
    return EncodeMessage(block, append) == -1 ? -1 : 0;
}

void COrxLogImpl::PostLine(char *line, int type, unsigned prefixLen, const char *fmt, va_list ap)
{
    unsigned n = OrxLogBlock::FormatLineV(line, prefixLen, fmt, ap);
    if (OrxLogLineHook hook = g_lineHook.load(std::memory_order_acquire))
        hook(type, line, n);
    PostBlock(line, type, n);
}

void COrxLogImpl::PostBlock(const char *line, int type, unsigned n)
{
    // The block holds just this line: small blocks cost the allocator far less than blocks
    // of the full line size when one thread makes them and another frees them.
    char *block = static_cast<char *>(ACE_OS::malloc(OrxLogBlock::HEADER + n));
    if (block == nullptr)
        return;
    std::memcpy(OrxLogBlock::Text(block), line, n);
    OrxLogBlock::SetLength(block, static_cast<int32_t>(n));
    OrxLogBlock::SetType(block, type);
    if (PostLogBlock(block) != 0) {
        CountRefused(block);
        ACE_OS::free(block);
    }
}

void COrxLogImpl::Log(char type, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    PostLine(t_line, static_cast<unsigned char>(type), 0, fmt, ap);
    va_end(ap);
}

void COrxLogImpl::WriteStatement(int type, int grade, const char *file, unsigned fileLength, int line,
                                 const char *fmt, va_list ap)
{
    const OrxLogLineHook hook = g_lineHook.load(std::memory_order_acquire);
    // A task thread gathers its lines in its agent.
    if (CLogAgent *agent = GetLogAgent()) {
        unsigned n = FormatStatement(t_line, grade, file, fileLength, line, fmt, ap);
        if (hook)
            hook(type, t_line, n);
        if (!agent->AppendStatement(type, t_line, n))
            PostBlock(t_line, type, n);
        return;
    }
    // Any other thread formats the line straight into a batch of its own.
    const int t = type & 3;
    CPlainAgent *a = PlainAgent();
    bool wake = false;
    char *out = a ? PlainRoom(a, this, t, &wake) : nullptr;
    char *text = out ? out : t_line;
    unsigned n = FormatStatement(text, grade, file, fileLength, line, fmt, ap);
    if (hook)
        hook(type, text, n);
    if (out)
        PlainCommit(a, this, t, n, wake);
    else if (a)
        CountLost(t, text, n); // refused: the daemon is far behind
    else
        PostBlock(text, type, n);
}

void COrxLogImpl::DrainPlainAgents()
{
    std::vector<char *> written;
    bool any = false;
    const int64_t now = OrxNow();
    std::lock_guard<std::mutex> g(g_plainMutex);
    for (CPlainAgent *a = g_plainHead; a != nullptr;) {
        CPlainAgent *next = a->m_pNext;
        bool gone;
        {
            // In each thread's order: its full blocks, then what its current blocks hold. The
            // lines go from the blocks to the files as they are.
            std::lock_guard<std::mutex> ga(a->m_mutex);
            size_t keep = 0;
            for (size_t i = 0; i < a->m_ready.size(); ++i) {
                const CPlainEntry &e = a->m_ready[i];
                if (e.m_pOwner != this) {
                    a->m_ready[keep++] = e;
                    continue;
                }
                if (!any) {
                    TakeRefusedCounts();
                    any = true;
                }
                const int32_t n = OrxLogBlock::Length(e.m_pBlock);
                if (n > static_cast<int32_t>(e.m_nTaken))
                    m_files.Append(OrxLogBlock::Type(e.m_pBlock), OrxLogBlock::Text(e.m_pBlock) + e.m_nTaken,
                                   static_cast<uint32_t>(n) - e.m_nTaken, now);
                written.push_back(e.m_pBlock);
            }
            a->m_ready.resize(keep);
            if (a->m_pOwner == this) {
                for (int t = 0; t < 4; ++t) {
                    const char *b = a->m_pCur[t];
                    if (b == nullptr)
                        continue;
                    const unsigned committed = a->m_nCommitted[t].load(std::memory_order_acquire);
                    if (committed <= a->m_nTaken[t])
                        continue;
                    if (!any) {
                        TakeRefusedCounts();
                        any = true;
                    }
                    m_files.Append(t, OrxLogBlock::Text(b) + a->m_nTaken[t], committed - a->m_nTaken[t], now);
                    a->m_nTaken[t] = committed;
                }
                a->m_bWakePosted.store(false, std::memory_order_relaxed);
            }
            gone = a->m_bDead && a->Empty();
        }
        if (gone) {
            PlainUnlink(a);
            PlainFree(a);
        }
        a = next;
    }
    for (char *b : written)
        GivePoolBlock(b);
}

bool COrxLogImpl::TryLockFiles()
{
    if (!IsThreadStarted() || !m_filesMutex.try_lock())
        return false;
    TakeRefusedCounts();
    return true;
}

void COrxLogImpl::WriteLocked(int type, const char *text, unsigned n)
{
    if (n > 0)
        m_files.Append(type, text, n, OrxNow());
}

void COrxLogImpl::UnlockFiles() { m_filesMutex.unlock(); }

void COrxLogImpl::TakeRefusedCounts()
{
    for (int t = 0; t < 4; ++t)
        if (g_refusedLines[t].load(std::memory_order_relaxed) != 0)
            m_files.Record(t).m_nDropped += g_refusedLines[t].exchange(0, std::memory_order_relaxed);
}

int COrxLogImpl::InitLogFiles(const std::vector<CLogTypeInfo> &types, const std::string &workRoot)
{
    std::vector<std::string> unlisted;
    if (m_files.PrepareFiles(types, workRoot, unlisted) != 0)
        return -1;
    m_bThreadStarted.store(true, std::memory_order_release);
    if (COrxMqThreadTask::Init() != 0) {
        m_bThreadStarted.store(false, std::memory_order_release);
        std::lock_guard<std::mutex> g(m_filesMutex);
        m_files.CloseAll();
        return -1;
    }
    // Logging works; only the earlier backups of such a folder are not managed.
    for (const std::string &folder : unlisted)
        ORX_LOG_WARNING("Failed to list the log folder %s, errno:%d; its earlier backups are not counted.",
                        folder.c_str(), errno);
    return 0;
}

COrxLogImpl *COrxLogImpl::InitNodeLog(const std::string &workRoot, int nodeType, int nodeId)
{
    Use use(true);
    COrxLogImpl *d = use.Get();
    if (d == nullptr)
        return nullptr;
    if (d->InitLogFiles(OrxNodeLogTypes(workRoot, nodeType, nodeId), workRoot) != 0) {
        std::printf("Failed to init log\n");
        std::fflush(stdout);
        d->m_files.SetEnabled(false);
    }
    return d;
}

int COrxLogImpl::Exit() { return IsThreadStarted() ? COrxMqThreadTask::Exit() : 0; }

int COrxLogImpl::Exit_i() { return IsThreadStarted() ? COrxMqThreadTask::Exit_i() : 0; }

int COrxLogImpl::OnInit()
{
    int rc = COrxMqThreadTask::OnInit();
    if (rc != 0)
        return rc;
    OrxProfileIntFn read = g_profileInt.load();
    int archive = 0;
    if (read("LOG_ARCHIVE_SWITCH", archive) != 0)
        archive = 0;
    int periodSwitch = 0;
    bool present = read("LOG_CREATE_LOG_PERIORD_SWITCH", periodSwitch) == 0;
    int days = 1;
    if (present && read("LOG_CREATE_LOG_PERIORD", days) != 0)
        days = 1;
    bool period;
    {
        std::lock_guard<std::mutex> g(m_filesMutex);
        period = m_files.StartPeriod(OrxNow(), archive, present, periodSwitch, days);
    }
    if (period)
        SetTimer(&m_periodTimer, m_nPeriodTimerTicks, true);
    return 0;
}

int COrxLogImpl::OnExit()
{
    // Leave the statements' view now, well before the thread deletes this daemon.
    Unpublish();
    CancelTimer(&m_periodTimer);
    return COrxMqThreadTask::OnExit();
}

int COrxLogImpl::OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxLogImpl> *)
{
    std::lock_guard<std::mutex> g(m_filesMutex);
    m_files.PeriodCheck(OrxNow());
    return 0;
}

int COrxLogImpl::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
    std::unique_lock<std::mutex> files(m_filesMutex);
    if (msg->GetMsgType() != EN_LOG_TEXT_MSG) {
        // Ticks and parameter changes also take what ordinary threads gathered: no line
        // waits longer than a tick, and a synchronous sender finds its lines written.
        DrainPlainAgents();
        m_files.FlushPending();
    }
    switch (msg->GetMsgType()) {
    case EN_LOG_TEXT_MSG: {
        TakeRefusedCounts();
        char *block = static_cast<char *>(msg->GetData());
        // Without a block: ordinary threads have lines gathered for this daemon.
        if (block == nullptr)
            DrainPlainAgents();
        if (block) {
            int32_t n = OrxLogBlock::Length(block);
            if (n > 0)
                m_files.Append(OrxLogBlock::Type(block), OrxLogBlock::Text(block), static_cast<uint32_t>(n),
                               OrxNow());
            ACE_OS::free(block);
        }
        // Lines of a backlog go out together; none waits once the queue is empty.
        if (GetItemsInMQ() <= 0)
            m_files.FlushPending();
        return 0;
    }
    case EN_LOG_DAEMON_PARA_CHANGE_MSG: {
        const auto *list = static_cast<const CLogConfigChangeList *>(msg->GetData());
        if (list)
            for (const CLogConfigChangeInfo &c : *list)
                m_files.ApplyChange(c);
        return 0;
    }
    default:
        files.unlock();
        return COrxMqThreadTask::OnCtrlMsg(msg);
    }
}

void ExitOrxLogDaemon()
{
    COrxLogImpl::Use use(true);
    if (COrxLogImpl *d = use.Get())
        d->Exit();
}
