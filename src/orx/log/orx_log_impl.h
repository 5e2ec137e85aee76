// The log daemon: the one message-queue task of the process whose thread writes the log
// files. Statements format their lines on their own threads and post them here (code 16).
#ifndef ORX_LOG_ORX_LOG_IMPL_H_
#define ORX_LOG_ORX_LOG_IMPL_H_

#include "orx/base/orx_export.h"

#include "orx/log/orx_log.h"
#include "orx/log/orx_log_file.h"
#include "orx/orx_thread_task.h"
#include "orx/service/orx_timer.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

// Reads an integer node parameter: 0 with the value, or -1 when the key is missing.
typedef int (*OrxProfileIntFn)(const char *key, int &value);
// The daemon reads LOG_ARCHIVE_SWITCH, LOG_CREATE_LOG_PERIORD_SWITCH and
// LOG_CREATE_LOG_PERIORD through this reader when its thread starts. Until the node
// configuration installs one, every key is missing. Null restores that default.
ORX_API void OrxLogSetProfileReader(OrxProfileIntFn fn);

// Sees every line a statement or COrxLogImpl::Log formats (CR LF included), on the
// formatting thread, before it is posted. For tests; null removes it.
typedef void (*OrxLogLineHook)(int type, const char *line, unsigned length);
ORX_API void OrxLogSetLineHook(OrxLogLineHook hook);

// The daemon is the statements' sink (IOrxLogSink) while it is published (instance()).
class ORX_API COrxLogImpl : public COrxMqThreadTask, public IOrxLogSink {
public:
    // Lines that may wait for a daemon whose thread has not started; later ones are dropped.
    enum { MAX_WAITING_LINES = 4096 };

    // The process's daemon; null until created. Other threads use it only through a Use.
    static std::atomic<COrxLogImpl *> m_pLogDemonImpl;

    // Holds the published daemon for a short use from any thread: a daemon that is deleted
    // meanwhile waits until every Use that may have seen it has ended. Never blocks itself.
    class Use {
    public:
        // With create, makes the daemon when there is none.
        explicit Use(bool create);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        COrxLogImpl *Get() const { return m_pDaemon; }

    private:
        COrxLogSinkUse m_use;  // first: the grace period starts before the daemon is read
        COrxLogImpl *m_pDaemon;
    };

    // A new daemon (task type 0, id 0), or null.
    static COrxLogImpl *create();
    // Publishes the daemon to every statement; its settings become those of the process's
    // gate. The daemon it replaces keeps its own.
    static void instance(COrxLogImpl *daemon);
    // The daemon, created first when there is none (double check under Lock). The pointer
    // stays valid only while the caller knows the daemon cannot exit; otherwise take a Use.
    static COrxLogImpl *LazyInstance()
    {
        COrxLogImpl *d = m_pLogDemonImpl.load(std::memory_order_acquire);
        return d ? d : LazyCreate();
    }

    ~COrxLogImpl() override;

    // The sink's side of a statement: formats the line on the calling thread and posts it.
    void WriteStatement(int type, int grade, const char *file, unsigned fileLength, int line, const char *fmt,
                        va_list ap) override;

    // Formats one line (at most 4092 characters, then CR LF) and posts it; no grade check.
    void Log(char type, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    int GetLogGrade(int type) const { return m_files.GetGrade(type); }

    // Prepares the files of the given types and starts the daemon's thread. 0 or -1.
    int InitLogFiles(const std::vector<CLogTypeInfo> &types, const std::string &workRoot);
    // The node's log start (the application manager's InitLog): the three types of the node
    // under the work root, on the daemon that earlier statements may have created already
    // (their lines wait in its queue). Null when no daemon can be made; when the files
    // cannot be set up it prints "Failed to init log" and switches the log off.
    static COrxLogImpl *InitNodeLog(const std::string &workRoot, int nodeType, int nodeId);

    // Posts a log block (code 16) at the end of the queue: 0, or -1 (the caller keeps it).
    int PostLogBlock(char *block);
    // Posts it to the published daemon (made when there is none); frees it when refused.
    // Counts lines that could not be handed over as refused lines of the type.
    static void CountLost(int type, const char *text, unsigned length);
    static void PostToCurrent(char *block);
    // Formats a line at line (room for 4096 bytes) behind the prefixLen characters already
    // there, copies it into a block of its own and posts it.
    void PostLine(char *line, int type, unsigned prefixLen, const char *fmt, va_list ap);
    // Copies one finished line (n bytes, CR LF included) into a block of its own and posts it.
    void PostBlock(const char *line, int type, unsigned n);

    using COrxMqThreadTask::PostOrxMessage;
    int PostOrxMessage(CAsyncCtrlMsg *msg, bool append) override;

    // A daemon whose thread never started has nothing to stop.
    int Exit() override;
    int Exit_i() override;

    // For an ordinary thread that writes its full batches itself while this daemon lags behind:
    // TryLockFiles gives the files to the caller when they are free and the daemon's thread
    // has started (true), WriteLocked appends lines to them, UnlockFiles gives them back.
    bool TryLockFiles();
    void WriteLocked(int type, const char *text, unsigned n);
    void UnlockFiles();

    CLogFileSet &Files() { return m_files; }
    const CLogFileSet &Files() const { return m_files; }
    bool IsThreadStarted() const { return m_bThreadStarted.load(std::memory_order_acquire); }

    // The period timer's callback (every 60 ticks).
    int OnTimeOut(COrxServiceTimerHandlerUpCaller<COrxLogImpl> *timer);

protected:
    COrxLogImpl();

    int OnInit() override;
    int OnExit() override;
    int OnCtrlMsg(CAsyncCtrlMsg *msg) override;
    // Every tick: each one writes out what waits in the files.
    bool WantsTimerTick() override { return true; }
    void FreeLeftBlock(const COrxMsgBlock &block) override;

private:
    static COrxLogImpl *LazyCreate();
    void Unpublish();
    // Writes the lines that ordinary threads gathered for this daemon (on its own thread, or
    // once nothing can gather for it any more) and forgets agents of ended threads once empty.
    // With m_filesMutex held.
    void DrainPlainAgents();
    // Moves the refused-line counts into the files' lost-line counts. With m_filesMutex held.
    void TakeRefusedCounts();
    // Waits until no Use can still hold a daemon that is no longer published.
    static void WaitForUses();
    // Writes (while the files are open) and frees the lines still queued; lets the senders of
    // waiting synchronous messages go.
    void DrainLeft();

    CLogFileSet m_files;
    // Held by whoever writes the files: the daemon, or an ordinary thread writing its own
    // batches while the daemon lags.
    std::mutex m_filesMutex;
    COrxServiceTimerHandlerUpCaller<COrxLogImpl> m_periodTimer;
    unsigned m_nPeriodTimerTicks;
    std::atomic<bool> m_bThreadStarted{false};
    std::atomic<unsigned> m_nWaitingLines{0};
};

#endif
