#include "orx/log/orx_log.h"
#include "orx/log/orx_log_block.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

std::atomic<COrxLogGate *> g_pOrxLogGate{nullptr};

namespace {

// Constant-initialized and never destroyed: statements of any thread may read it at any time.
COrxLogGate g_processGate;
std::atomic<IOrxLogSink *> g_sink{nullptr};
std::atomic<OrxLogSinkMaker> g_sinkMaker{nullptr};
std::mutex g_sinkMutex;

// Uses of the registered sink count in the slot of the epoch they started in. Waiting moves
// the epoch on and waits for the old slot to empty: later uses see the sink gone, and uses
// that keep coming cannot hold the wait up. Each thread counts on a record of its own, so
// statements of different threads share no written cache line; records are never freed,
// and a record whose thread ended serves the next new thread.
struct alignas(64) CUseRecord {
    std::atomic<int> m_nUses[2] = {{0}, {0}};
    std::atomic<bool> m_bTaken{true};
    CUseRecord *m_pNext = nullptr; // set before the record is published, then constant
};
std::atomic<uint64_t> g_useEpoch{0};
std::atomic<CUseRecord *> g_useRecords{nullptr};
// For threads whose record is gone (statements of their last thread-exit code) or none could
// be had.
CUseRecord g_sharedUses;
std::mutex g_graceMutex;

CUseRecord *TakeUseRecord()
{
    for (CUseRecord *r = g_useRecords.load(std::memory_order_acquire); r; r = r->m_pNext) {
        bool taken = false;
        if (!r->m_bTaken.load(std::memory_order_relaxed) &&
            r->m_bTaken.compare_exchange_strong(taken, true, std::memory_order_acquire))
            return r;
    }
    auto *r = new (std::nothrow) CUseRecord;
    if (r == nullptr)
        return &g_sharedUses;
    CUseRecord *head = g_useRecords.load(std::memory_order_relaxed);
    do
        r->m_pNext = head;
    while (!g_useRecords.compare_exchange_weak(head, r, std::memory_order_seq_cst, std::memory_order_relaxed));
    return r;
}

struct CUseHolder {
    CUseRecord *m_pRecord = nullptr;
    bool m_bEnded = false;
    ~CUseHolder()
    {
        m_bEnded = true;
        if (m_pRecord && m_pRecord != &g_sharedUses)
            m_pRecord->m_bTaken.store(false, std::memory_order_release);
        m_pRecord = nullptr;
    }
};
thread_local CUseHolder t_uses;

CUseRecord *MyUseRecord()
{
    if (t_uses.m_pRecord)
        return t_uses.m_pRecord;
    if (t_uses.m_bEnded)
        return &g_sharedUses;
    t_uses.m_pRecord = TakeUseRecord();
    return t_uses.m_pRecord;
}

} // namespace

COrxLogGate &OrxLogProcessGate() { return g_processGate; }

void OrxLogRegisterSink(IOrxLogSink *sink)
{
    std::lock_guard<std::mutex> g(g_sinkMutex);
    g_sink.store(sink, std::memory_order_seq_cst);
    g_pOrxLogGate.store(sink ? &g_processGate : nullptr, std::memory_order_seq_cst);
}

bool OrxLogUnregisterSink(IOrxLogSink *sink)
{
    std::lock_guard<std::mutex> g(g_sinkMutex);
    IOrxLogSink *self = sink;
    if (!g_sink.compare_exchange_strong(self, nullptr))
        return false;
    g_pOrxLogGate.store(nullptr, std::memory_order_seq_cst);
    return true;
}

void OrxLogWaitForSinkUses()
{
    std::lock_guard<std::mutex> g(g_graceMutex);
    unsigned old = static_cast<unsigned>(g_useEpoch.fetch_add(1, std::memory_order_seq_cst) & 1);
    // A record published after this read counts only uses that see the new epoch.
    CUseRecord *head = g_useRecords.load(std::memory_order_seq_cst);
    for (CUseRecord *r = &g_sharedUses;;) {
        while (r->m_nUses[old].load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
        r = r == &g_sharedUses ? head : r->m_pNext;
        if (r == nullptr)
            break;
    }
}

void OrxLogSetSinkMaker(OrxLogSinkMaker maker) { g_sinkMaker.store(maker); }

COrxLogSinkUse::COrxLogSinkUse()
{
    CUseRecord *r = MyUseRecord();
    for (;;) {
        uint64_t e = g_useEpoch.load(std::memory_order_seq_cst);
        m_nSlot = static_cast<unsigned>(e & 1);
        r->m_nUses[m_nSlot].fetch_add(1, std::memory_order_seq_cst);
        if (g_useEpoch.load(std::memory_order_seq_cst) == e)
            break;
        r->m_nUses[m_nSlot].fetch_sub(1, std::memory_order_release);
    }
    m_pRecord = r;
    m_pSink = g_sink.load(std::memory_order_seq_cst);
}

COrxLogSinkUse::~COrxLogSinkUse()
{
    static_cast<CUseRecord *>(m_pRecord)->m_nUses[m_nSlot].fetch_sub(1, std::memory_order_release);
}

COrxLogGate *OrxLogGateCreate()
{
    OrxLogSinkMaker make = g_sinkMaker.load();
    if (!make || !make())
        return nullptr;
    return &g_processGate;
}

void OrxLogStatement(int type, int grade, const char *file, unsigned fileLength, int line, const char *fmt, ...)
{
    COrxLogSinkUse use;
    IOrxLogSink *sink = use.Get();
    if (sink == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    sink->WriteStatement(type, grade, file, fileLength, line, fmt, ap);
    va_end(ap);
}

static const char *const g_gradeText[6] = {"ERROR", "ERROR", "WARNING", "INFO", "FINE", "OFF"};

const char *GetLogInformation(LOG_GRADE grade)
{
    unsigned g = static_cast<unsigned>(grade);
    return g < 6 ? g_gradeText[g] : "OFF";
}

const char *GetNoPathFileName(const char *path, unsigned length)
{
    if (path == nullptr)
        return "";
    for (unsigned i = length; i >= 1; --i) {
        if (path[i] == '\\' || path[i] == '/')
            return path + i + 1;
    }
    return path;
}

namespace OrxLogBlock {

unsigned FormatLineV(char *out, unsigned prefixLen, const char *fmt, va_list ap)
{
    unsigned n = prefixLen < MAX_CHARS ? prefixLen : MAX_CHARS;
    if (n < MAX_CHARS && fmt != nullptr) {
        char *p = out + n;
        const unsigned room = MAX_CHARS + 1 - n; // the NUL included
        *p = '\0';
        int r = std::vsnprintf(p, room, fmt, ap);
        if (r < 0)
            n += static_cast<unsigned>(strnlen(p, room - 1));
        else
            n += static_cast<unsigned>(r) < room - 1 ? static_cast<unsigned>(r) : room - 1;
    }
    if (std::memchr(out, '\r', n) || std::memchr(out, '\n', n)) {
        char esc[MAX_CHARS];
        unsigned m = 0;
        for (unsigned i = 0; i < n && m < MAX_CHARS; ++i) {
            char c = out[i];
            if (c == '\r' || c == '\n') {
                if (m + 2 > MAX_CHARS)
                    break;
                esc[m++] = '\\';
                esc[m++] = c == '\r' ? 'r' : 'n';
            } else {
                esc[m++] = c;
            }
        }
        std::memcpy(out, esc, m);
        n = m;
    }
    out[n] = '\r';
    out[n + 1] = '\n';
    return n + 2;
}

} // namespace OrxLogBlock
