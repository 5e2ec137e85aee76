#include "orx/log/orx_log.h"
#include "orx/log/orx_log_block.h"

#include <cstdio>
#include <mutex>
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
// that keep coming cannot hold the wait up.
std::atomic<uint64_t> g_useEpoch{0};
std::atomic<int> g_uses[2] = {{0}, {0}};
std::mutex g_graceMutex;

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
    while (g_uses[old].load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void OrxLogSetSinkMaker(OrxLogSinkMaker maker) { g_sinkMaker.store(maker); }

COrxLogSinkUse::COrxLogSinkUse()
{
    for (;;) {
        uint64_t e = g_useEpoch.load(std::memory_order_seq_cst);
        m_nSlot = static_cast<unsigned>(e & 1);
        g_uses[m_nSlot].fetch_add(1, std::memory_order_seq_cst);
        if (g_useEpoch.load(std::memory_order_seq_cst) == e)
            break;
        g_uses[m_nSlot].fetch_sub(1, std::memory_order_release);
    }
    m_pSink = g_sink.load(std::memory_order_seq_cst);
}

COrxLogSinkUse::~COrxLogSinkUse() { g_uses[m_nSlot].fetch_sub(1, std::memory_order_release); }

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
