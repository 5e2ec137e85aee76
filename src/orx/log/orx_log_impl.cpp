#include "orx/log/orx_log_impl.h"

#include "orx/codec/orx_codec/orx_datetime.h"
#include "orx/base/orx_clock.h"
#include "orx/msg/orx_ctrl_msg.h"
#include "orx/log/orx_log_agent.h"
#include "orx/log/orx_log_block.h"

#include <ace/OS_Memory.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// The batch of a thread that is not a task. Its own thread appends; the daemon the lines
// were formatted for takes them, on its wake-ups and before it closes its files. The lock is
// the thread's own, so it is contended only while a daemon takes the lines.
const unsigned PLAIN_BATCH = 60 * 1024;           // text bytes of a block, below mmap's threshold
const unsigned PLAIN_MAX_READY = 128;             // full blocks a thread may have waiting (7.5 MiB)
const std::chrono::milliseconds PLAIN_MAX_AGE(20); // a line older than this wakes the daemon

struct CPlainEntry {
    char *m_pBlock;         // length and type set
    COrxLogImpl *m_pOwner;  // the daemon the lines are for
};

struct CPlainAgent {
    std::mutex m_mutex;
    COrxLogImpl *m_pOwner = nullptr;        // the daemon of the lines in m_pCur
    char *m_pCur[4] = {nullptr, nullptr, nullptr, nullptr};
    unsigned m_nUsed[4] = {0, 0, 0, 0};
    std::chrono::steady_clock::time_point m_tFirst; // the oldest line in m_pCur
    bool m_bHasCur = false;
    std::vector<CPlainEntry> m_ready;       // full blocks, oldest first
    bool m_bWakePosted = false;
    bool m_bDead = false;                   // its thread has ended
    CPlainAgent *m_pPrev = nullptr;
    CPlainAgent *m_pNext = nullptr;

    // Under m_mutex: the block being filled for type t goes to the ready list.
    void Retire(int t)
    {
        char *b = m_pCur[t];
        if (b == nullptr)
            return;
        OrxLogBlock::SetLength(b, static_cast<int32_t>(m_nUsed[t]));
        OrxLogBlock::SetType(b, t);
        m_ready.push_back(CPlainEntry{b, m_pOwner});
        m_pCur[t] = nullptr;
        m_nUsed[t] = 0;
    }
    void RetireAll()
    {
        for (int t = 0; t < 4; ++t)
            Retire(t);
        m_bHasCur = false;
    }
    bool Empty() const { return m_ready.empty() && !m_bHasCur; }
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
        ACE_OS::free(b);
    for (const CPlainEntry &e : a->m_ready)
        ACE_OS::free(e.m_pBlock);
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
    if (n > 0)
        m_files.Append(OrxLogBlock::Type(text), OrxLogBlock::Text(text), static_cast<uint32_t>(n), OrxNow());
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
    // "date time, GRADE, file,line: " put together from pieces, the time stamp cached.
    const CStamp &stamp = StampFor(OrxNow());
    const char *gradeText = GetLogInformation(static_cast<LOG_GRADE>(grade));
    const char *fileName = GetNoPathFileName(file, fileLength);
    char digits[16];
    int nd = std::snprintf(digits, sizeof digits, "%d", line);
    const char *end = t_line + OrxLogBlock::MAX_CHARS;
    char *p = t_line;
    p = Put(p, end, stamp.m_text, stamp.m_nLength);
    p = Put(p, end, ", ", 2);
    p = Put(p, end, gradeText, std::strlen(gradeText));
    p = Put(p, end, ", ", 2);
    p = Put(p, end, fileName, std::strlen(fileName));
    p = Put(p, end, ",", 1);
    p = Put(p, end, digits, nd > 0 ? static_cast<size_t>(nd) : 0);
    p = Put(p, end, ": ", 2);
    unsigned prefixLen;
    if (p != nullptr) {
        prefixLen = static_cast<unsigned>(p - t_line);
    } else {
        // A prefix longer than a line: cut as the formatted form would be.
        int n = std::snprintf(t_line, OrxLogBlock::MAX_CHARS + 1, "%s, %s, %s,%d: ", stamp.m_text, gradeText,
                              fileName, line);
        prefixLen = n < 0 ? 0 : static_cast<unsigned>(n);
        if (prefixLen > OrxLogBlock::MAX_CHARS)
            prefixLen = OrxLogBlock::MAX_CHARS;
    }
    unsigned n = OrxLogBlock::FormatLineV(t_line, prefixLen, fmt, ap);
    if (OrxLogLineHook hook = g_lineHook.load(std::memory_order_acquire))
        hook(type, t_line, n);
    // A task thread gathers its lines in its agent, any other thread in a batch of its own.
    if (CLogAgent *agent = GetLogAgent()) {
        if (agent->AppendStatement(type, t_line, n))
            return;
    } else if (AppendPlain(type, t_line, n)) {
        return;
    }
    PostBlock(t_line, type, n);
}

bool COrxLogImpl::AppendPlain(int type, const char *line, unsigned n)
{
    CPlainAgent *a = PlainAgent();
    if (a == nullptr || n > PLAIN_BATCH)
        return false;
    const int t = type & 3;
    const auto now = std::chrono::steady_clock::now();
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(a->m_mutex);
        if (a->m_pOwner != this) {
            // Lines for an earlier daemon stay for it; these are for this one.
            a->RetireAll();
            a->m_pOwner = this;
            a->m_bWakePosted = false;
        }
        if (a->m_pCur[t] && a->m_nUsed[t] + n > PLAIN_BATCH) {
            a->Retire(t);
            wake = true;
        }
        if (a->m_pCur[t] == nullptr) {
            char *b = a->m_ready.size() < PLAIN_MAX_READY
                          ? static_cast<char *>(ACE_OS::malloc(OrxLogBlock::HEADER + PLAIN_BATCH))
                          : nullptr;
            if (b == nullptr) {
                // The daemon is far behind (or has not started): refused, and counted.
                CountLost(t, line, n);
                return true;
            }
            a->m_pCur[t] = b;
            a->m_nUsed[t] = 0;
        }
        std::memcpy(OrxLogBlock::Text(a->m_pCur[t]) + a->m_nUsed[t], line, n);
        a->m_nUsed[t] += n;
        if (!a->m_bHasCur) {
            a->m_bHasCur = true;
            a->m_tFirst = now;
        } else if (now - a->m_tFirst > PLAIN_MAX_AGE) {
            wake = true;
        }
        if (!wake || a->m_bWakePosted)
            return true;
        a->m_bWakePosted = true;
    }
    // This daemon is alive: the statement holds a use of it.
    PostWake(this);
    return true;
}

void COrxLogImpl::DrainPlainAgents()
{
    std::vector<char *> blocks;
    {
        std::lock_guard<std::mutex> g(g_plainMutex);
        for (CPlainAgent *a = g_plainHead; a != nullptr;) {
            CPlainAgent *next = a->m_pNext;
            bool gone;
            {
                std::lock_guard<std::mutex> ga(a->m_mutex);
                size_t keep = 0;
                for (size_t i = 0; i < a->m_ready.size(); ++i) {
                    if (a->m_ready[i].m_pOwner == this)
                        blocks.push_back(a->m_ready[i].m_pBlock);
                    else
                        a->m_ready[keep++] = a->m_ready[i];
                }
                a->m_ready.resize(keep);
                if (a->m_pOwner == this) {
                    for (int t = 0; t < 4; ++t) {
                        char *b = a->m_pCur[t];
                        if (b == nullptr || a->m_nUsed[t] == 0)
                            continue;
                        // The block being filled goes as it is; the thread takes a new one.
                        OrxLogBlock::SetLength(b, static_cast<int32_t>(a->m_nUsed[t]));
                        OrxLogBlock::SetType(b, t);
                        blocks.push_back(b);
                        a->m_pCur[t] = nullptr;
                        a->m_nUsed[t] = 0;
                    }
                    a->m_bHasCur = false;
                    a->m_bWakePosted = false;
                }
                gone = a->m_bDead && a->Empty();
            }
            if (gone) {
                PlainUnlink(a);
                PlainFree(a);
            }
            a = next;
        }
    }
    if (blocks.empty())
        return;
    TakeRefusedCounts();
    const int64_t now = OrxNow();
    for (char *b : blocks) {
        int32_t n = OrxLogBlock::Length(b);
        if (n > 0)
            m_files.Append(OrxLogBlock::Type(b), OrxLogBlock::Text(b), static_cast<uint32_t>(n), now);
        ACE_OS::free(b);
    }
}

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
    if (m_files.StartPeriod(OrxNow(), archive, present, periodSwitch, days))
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
    m_files.PeriodCheck(OrxNow());
    return 0;
}

int COrxLogImpl::OnCtrlMsg(CAsyncCtrlMsg *msg)
{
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
        return COrxMqThreadTask::OnCtrlMsg(msg);
    }
}

void ExitOrxLogDaemon()
{
    COrxLogImpl::Use use(true);
    if (COrxLogImpl *d = use.Get())
        d->Exit();
}
