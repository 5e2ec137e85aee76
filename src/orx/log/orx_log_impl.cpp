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
#include <mutex>
#include <new>
#include <thread>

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
    // A task thread gathers its lines; any other thread hands each line over alone.
    if (CLogAgent *agent = GetLogAgent()) {
        if (agent->AppendStatement(type, t_line, n))
            return;
    }
    PostBlock(t_line, type, n);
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
    if (msg->GetMsgType() != EN_LOG_TEXT_MSG)
        m_files.FlushPending();
    switch (msg->GetMsgType()) {
    case EN_LOG_TEXT_MSG: {
        for (int t = 0; t < 4; ++t)
            if (g_refusedLines[t].load(std::memory_order_relaxed) != 0)
                m_files.Record(t).m_nDropped += g_refusedLines[t].exchange(0, std::memory_order_relaxed);
        char *block = static_cast<char *>(msg->GetData());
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
