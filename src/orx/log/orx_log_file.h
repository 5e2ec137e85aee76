// The log daemon's files: one record per log type, their preparation at boot, writing,
// backups by size and by period, and the archive of removed backups. Used only on the
// daemon's thread (and by InitLogFiles before that thread runs).
#ifndef ORX_LOG_ORX_LOG_FILE_H_
#define ORX_LOG_ORX_LOG_FILE_H_

#include "orx/base/orx_export.h"

#include "orx/log/orx_log.h"

#include <ace/Thread_Mutex.h>
#include <ace/os_include/os_fcntl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One log type as the application manager describes it at boot.
struct ORX_API CLogTypeInfo {
    int m_nType = 0;
    std::string m_strName;
    std::string m_strBaseName;
    std::string m_strFolder;
    uint32_t m_nMaxFileSize = 0;
    int m_nMaxBackupIndex = 0;
    LOG_GRADE m_nBufferedIoGrade = LOG_GRADE_WARNING;
};

// One log-parameter change (built by the configuration manager from its log table).
struct ORX_API CLogConfigChangeInfo {
    std::string m_strLogTypeName;
    uint32_t m_nMaxFileSize = 0;
    int m_nMaxBackupIndex = 0;
    int m_nBufferedIoGrade = 0;
    int m_nBufferSize = 0;
    int m_nLogGrade = 0;
};

// The list that control codes 200705 (to the daemon) and 13 (to every task) carry; made with
// new by the configuration manager and deleted with delete by whoever the code says.
typedef std::vector<CLogConfigChangeInfo> CLogConfigChangeList;

// The three log types of a node: "RUN", "INTERFACE", "STATISTIC" with base names
// log-T-N-run ... and folders <workRoot>/log/T-N/run ... (20 MiB, 20 backups, buffered-write
// grade 2). Only the part below the work root is lower-cased.
ORX_API std::vector<CLogTypeInfo> OrxNodeLogTypes(const std::string &workRoot, int nodeType, int nodeId);

struct ORX_API CLogFileRecord {
    int m_nType = 0;
    std::string m_strName;
    std::string m_strBaseName;
    std::string m_strFolder; // ends in '/'
    std::string m_strPath;   // folder + base + ".log"
    uint32_t m_nMaxFileSize = 0;
    int m_nMaxBackupIndex = 0;
    LOG_GRADE m_nBufferedIoGrade = LOG_GRADE_ERROR;
    ACE_HANDLE m_hFile = ACE_INVALID_HANDLE;
    uint32_t m_nCurSize = 0;
    std::vector<std::string> m_backups; // oldest first
    std::string m_pending;              // appended lines not yet written (see Append)
    uint64_t m_nDropped = 0;            // lines lost to failed writes, not yet reported
    int64_t m_tLastBackup = -1;
    int m_nLastBackupHour = 24;
};

// The records of types 1 to 3 and the rotation state. The enabled flag and the grades live
// in a gate of the set's own, or, while its daemon is the published one, in the process's
// gate that statements test (AttachGate).
class ORX_API CLogFileSet {
public:
    typedef int (*ListDirFn)(const std::string &folder, std::vector<std::string> &names);

    CLogFileSet();
    ~CLogFileSet();
    CLogFileSet(const CLogFileSet &) = delete;
    CLogFileSet &operator=(const CLogFileSet &) = delete;

    // Prepares records and files. -1 for a bad or repeated type (records so far stay) or a
    // file that cannot be opened (all files closed). A folder that cannot be listed is
    // skipped: its name is added to unlisted and the other types are still prepared.
    int PrepareFiles(const std::vector<CLogTypeInfo> &types, const std::string &workRoot,
                     std::vector<std::string> &unlisted);

    // Appends n bytes to the type's file and backs it up when it grows past its maximum.
    // The bytes written, or -1.
    int Write(int type, const char *text, uint32_t n, int64_t now);
    // As Write, but the bytes may wait in the type's pending text (at most PENDING_LIMIT) to
    // go out with the following ones in one write; FlushPending writes them. The size and the
    // backup boundaries are those of separate writes.
    int Append(int type, const char *text, uint32_t n, int64_t now);
    void FlushPending();
    // A piece of at least DIRECT_WRITE bytes is written at once (after what waits).
    enum { PENDING_LIMIT = 65536, DIRECT_WRITE = 16384 };

    // Applies one parameter change to the type whose name matches exactly.
    void ApplyChange(const CLogConfigChangeInfo &change);

    // Sets the archive switch and, with the period switch present and on and a period above
    // 0, the first due time (tomorrow 03:00 local + period days + 1 hour). True when the
    // period check is to run.
    bool StartPeriod(int64_t now, int archiveSwitch, bool periodSwitchPresent, int periodSwitch,
                     int periodDays);
    // The period check; due once the clock reaches the next due time.
    void PeriodCheck(int64_t now);

    void CloseAll();

    bool IsEnabled() const { return Gate().IsEnabled(); }
    void SetEnabled(bool on) { Gate().SetEnabled(on); }
    int GetGrade(int type) const { return Gate().GetGrade(type); }
    void SetGrade(int type, int grade) { Gate().SetGrade(type, grade); }
    bool Passes(int type, int grade) const { return Gate().Passes(type, grade); }
    // Moves the settings into gate and keeps them there; null moves them back into the
    // set's own gate. Callers serialize attaching and detaching.
    void AttachGate(COrxLogGate *gate);

    // What an agent copies of a type: its type (0 while unused), name and buffered-write
    // grade, read under the lock that PrepareFiles holds, since agents start on any thread.
    void CopyTypeInfo(int type, int &outType, std::string &name, LOG_GRADE &bufferedIoGrade) const;

    const CLogFileRecord &Record(int type) const { return m_records[type & 3]; }
    CLogFileRecord &Record(int type) { return m_records[type & 3]; }
    const std::string &ArchiveFolder() const { return m_strArchiveFolder; }
    int ArchiveSwitch() const { return m_nArchiveSwitch; }
    int64_t NextDueTime() const { return m_tNextDue; }

    // Tests replace the folder listing to see how an unreadable folder is handled.
    static void SetListDirForTest(ListDirFn fn);

    static std::string BackupName(const CLogFileRecord &r, int64_t t);

private:
    int Backup(CLogFileRecord &r, int64_t now);
    int WriteAll(CLogFileRecord &r, const char *text, uint32_t n);
    int FlushRecord(CLogFileRecord &r);
    // Counts the lines of text[0, n) that were lost; after a good write, writes the WARNING
    // line that tells how many were lost since the last one.
    static void CountDropped(CLogFileRecord &r, const char *text, uint32_t n);
    void ReportDropped(CLogFileRecord &r);
    int AfterGrowth(CLogFileRecord &r, int64_t now);
    void RemoveOldest(CLogFileRecord &r);
    static ACE_HANDLE OpenLog(const std::string &path);

    COrxLogGate &Gate() { return *m_pGate.load(std::memory_order_acquire); }
    const COrxLogGate &Gate() const { return *m_pGate.load(std::memory_order_acquire); }

    COrxLogGate m_ownGate;
    std::atomic<COrxLogGate *> m_pGate{&m_ownGate};
    mutable ACE_Thread_Mutex m_infoMutex;
    CLogFileRecord m_records[4];
    std::string m_strArchiveFolder;
    int m_nArchiveSwitch = 0;
    int64_t m_tNextDue = 0;
    int m_nPeriodDays = 0;
    int64_t m_tAnchor = 0;
};

#endif
