/*
 * Keeps one append-only file per log type and moves it to a time-stamped backup when it grows too
 * big or a period ends. PrepareFiles opens the files; after that Write sends text out directly,
 * while Append may let it wait in memory. Waiting text is written before anything newer, so lines
 * keep their order. Text that cannot be written is counted by lines, and the count is reported in
 * the same file after a later good write. Only the gate and the fields copied for agents are
 * guarded against other threads, so the remaining calls must not overlap.
 */
#include "orx/log/orx_log_file.h"

#include "orx/base/orx_clock.h"
#include "orx/codec/orx_codec/orx_datetime.h"

#include "orx/orx_comm_func.h"
#include "platform/fileops/platform_fileops.h"

#include <ace/Guard_T.h>
#include <ace/OS_NS_dirent.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_sys_stat.h>
#include <ace/OS_NS_unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

int ListDirSystem(const std::string &folder, std::vector<std::string> &names)
{
    ACE_DIR *dir = ACE_OS::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    while (ACE_DIRENT *e = ACE_OS::readdir(dir))
        names.emplace_back(e->d_name);
    ACE_OS::closedir(dir);
    return 0;
}

std::atomic<CLogFileSet::ListDirFn> g_listDir{&ListDirSystem};

bool IsSep(char c) { return c == '/' || c == '\\'; }

std::string Slashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string Lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::vector<CLogTypeInfo> OrxNodeLogTypes(const std::string &workRoot, int nodeType, int nodeId)
{
    static const char *const names[4] = {"", "RUN", "INTERFACE", "STATISTIC"};
    // Without a work root the folders go below the current directory, never below "/".
    std::string root = workRoot.empty() ? std::string("./") : workRoot;
    if (!IsSep(root.back()))
        root += '/';
    // For work root "/srv/Orx", node type 3 and id 7, the RUN type gets base name "log-3-7-run"
    // and folder "/srv/Orx/log/3-7/run".
    std::string tn = std::to_string(nodeType) + "-" + std::to_string(nodeId);
    std::vector<CLogTypeInfo> out;
    for (int t = 1; t <= 3; ++t) {
        CLogTypeInfo i;
        i.m_nType = t;
        i.m_strName = names[t];
        i.m_strBaseName = Lower("log-" + tn + "-" + names[t]);
        // The work root keeps its case: on this system folder names are case-sensitive.
        i.m_strFolder = root + Lower("log/" + tn + "/" + names[t]);
        i.m_nMaxFileSize = 0x1400000;
        i.m_nMaxBackupIndex = 20;
        i.m_nBufferedIoGrade = LOG_GRADE_WARNING;
        out.push_back(i);
    }
    return out;
}

CLogFileSet::CLogFileSet()
{
    // These grades hold until PrepareFiles raises each prepared type to WARNING.
    for (int t = 1; t <= 3; ++t)
        SetGrade(t, LOG_GRADE_ERROR);
}

CLogFileSet::~CLogFileSet() { CloseAll(); }

void CLogFileSet::AttachGate(COrxLogGate *gate)
{
    COrxLogGate *target = gate ? gate : &m_ownGate;
    COrxLogGate *current = m_pGate.load(std::memory_order_acquire);
    if (target == current)
        return;
    // The settings are copied before the pointer is published. The release store pairs with the
    // acquire load in Gate(), so a reader that sees the new gate also sees its copied settings.
    target->CopyFrom(*current);
    m_pGate.store(target, std::memory_order_release);
}

void CLogFileSet::SetListDirForTest(ListDirFn fn) { g_listDir.store(fn ? fn : &ListDirSystem); }

ACE_HANDLE CLogFileSet::OpenLog(const std::string &path)
{
    // O_APPEND keeps the text of an earlier run and puts each write at the end of the file;
    // O_CLOEXEC keeps the handle out of programs started by this process.
    return ACE_OS::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int CLogFileSet::PrepareFiles(const std::vector<CLogTypeInfo> &types, const std::string &workRoot,
                              std::vector<std::string> &unlisted)
{
    for (const CLogTypeInfo &info : types) {
        if (info.m_nType < 1 || info.m_nType > 3 || m_records[info.m_nType].m_nType != 0)
            return -1;
        CLogFileRecord &r = m_records[info.m_nType];
        {
            // Covers just the three fields that CopyTypeInfo reads, so the lock is not held during
            // the file work below.
            ACE_Guard<ACE_Thread_Mutex> guard(m_infoMutex);
            r.m_nType = info.m_nType;
            r.m_strName = info.m_strName;
            r.m_nBufferedIoGrade = info.m_nBufferedIoGrade;
        }
        r.m_strBaseName = info.m_strBaseName;
        r.m_strFolder = Slashes(info.m_strFolder);
        r.m_nMaxFileSize = info.m_nMaxFileSize;
        r.m_nMaxBackupIndex = info.m_nMaxBackupIndex;
        SetGrade(r.m_nType, LOG_GRADE_WARNING);

        // Paths are built by plain joining, so the folder has to end in a slash.
        if (r.m_strFolder.empty() || r.m_strFolder.back() != '/')
            r.m_strFolder += '/';
        ORX::OrxRecurMkdir(r.m_strFolder);

        std::string path = r.m_strFolder + r.m_strBaseName + ".log";
        r.m_hFile = OpenLog(path);
        if (r.m_hFile == ACE_INVALID_HANDLE) {
            CloseAll();
            return -1;
        }
        // Text already in the file counts towards the maximum, so a restart does not give it a
        // full new allowance.
        ACE_stat st;
        if (ACE_OS::stat(path.c_str(), &st) == 0)
            r.m_nCurSize = static_cast<uint32_t>(st.st_size);
        r.m_strPath = path;

        std::vector<std::string> names;
        // The file is already open at this point, so an unlisted type can still log. It starts
        // with an empty backup list, and older backups in the folder do not count towards its
        // limit.
        if (g_listDir.load()(r.m_strFolder, names) != 0) {
            unlisted.push_back(r.m_strFolder);
            continue;
        }
        const std::string current = r.m_strBaseName + ".log";
        for (const std::string &n : names) {
            // Keeps names that begin with the base name, except the current file; what follows the
            // base name is not checked.
            if (n == current || n == "." || n == ".." || n.size() <= 4 ||
                n.compare(0, r.m_strBaseName.size(), r.m_strBaseName) != 0)
                continue;
            r.m_backups.push_back(r.m_strFolder + n);
        }
        // The stamps are zero-padded and run from year to second, so name order is time order.
        // RemoveOldest relies on the oldest being in front.
        std::sort(r.m_backups.begin(), r.m_backups.end());
    }
    std::string root = workRoot.empty() ? std::string("./") : Slashes(workRoot);
    if (root.back() != '/')
        root += '/';
    m_strArchiveFolder = root + "log_archive/";
    return 0;
}

void CLogFileSet::CopyTypeInfo(int type, int &outType, std::string &name,
                               LOG_GRADE &bufferedIoGrade) const
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_infoMutex);
    // Record 0 is never prepared, so a type that masks to 0 reports itself as unused.
    const CLogFileRecord &r = m_records[type & 3];
    outType = r.m_nType;
    name = r.m_strName;
    bufferedIoGrade = r.m_nBufferedIoGrade;
}

void CLogFileSet::CloseAll()
{
    // Must precede the closing: without an open handle FlushRecord would count the waiting text as
    // lost.
    FlushPending();
    for (CLogFileRecord &r : m_records)
        ORX::OrxSafeCloseFile(r.m_hFile);
}

std::string CLogFileSet::BackupName(const CLogFileRecord &r, int64_t t)
{
    time_t tt = static_cast<time_t>(t);
    struct tm u;
    char stamp[32] = "";
    // UTC stamps do not jump back when daylight saving ends, which keeps the sorted order true.
    // Time 0 gives "_19700101000000.log" after the base name.
    if (gmtime_r(&tt, &u))
        strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &u);
    return r.m_strFolder + r.m_strBaseName + "_" + stamp + ".log";
}

static int UtcHour(int64_t t)
{
    time_t tt = static_cast<time_t>(t);
    struct tm u;
    // 24 is no real hour, so a failed conversion can never pass for hour 0 in PeriodCheck.
    return gmtime_r(&tt, &u) ? u.tm_hour : 24;
}

void CLogFileSet::RemoveOldest(CLogFileRecord &r)
{
    if (r.m_backups.empty())
        return;
    std::string oldest = r.m_backups.front();
    std::string::size_type sep = oldest.find_last_of('/');
    // The archive copy is made before the unlink below removes its source.
    if (m_nArchiveSwitch != 0 && sep != std::string::npos) {
        std::string to = m_strArchiveFolder + oldest.substr(sep + 1);
        PlatformCopyFile(oldest.c_str(), to.c_str(), 1024);
    }
    ACE_OS::unlink(oldest.c_str());
    r.m_backups.erase(r.m_backups.begin());
}

int CLogFileSet::Backup(CLogFileRecord &r, int64_t now)
{
    // With no backups allowed the file is deleted and logging starts again from size 0. Callers
    // flush and close the file before this call and reopen it afterwards.
    if (r.m_nMaxBackupIndex <= 0) {
        r.m_nCurSize = 0;
        ACE_OS::unlink(r.m_strPath.c_str());
        return 0;
    }
    // Room is made before the new backup is added: with a limit of 20 and 20 held, one goes, 19
    // remain and the new one makes 20.
    if (static_cast<int64_t>(r.m_backups.size()) >= r.m_nMaxBackupIndex)
        RemoveOldest(r);
    int64_t t = now;
    std::string name = BackupName(r, t);
    // Names differ only by the second, so a second backup within the same second would hit an
    // existing file. The time moves on until a name is free: if the name for 100 is taken, 101 is
    // tried.
    while (ACE_OS::access(name.c_str(), F_OK) == 0)
        name = BackupName(r, ++t);
    r.m_tLastBackup = t;
    r.m_nLastBackupHour = UtcHour(t);
    if (PlatformMoveFile(r.m_strPath.c_str(), name.c_str()) != 0)
        return -1;
    r.m_backups.push_back(name);
    r.m_nCurSize = 0;
    return 0;
}

// Writes all n bytes: the count written (short only when the write failed).
int CLogFileSet::WriteAll(CLogFileRecord &r, const char *text, uint32_t n)
{
    uint32_t done = 0;
    // A write may take only part of the text, so the loop goes on from where it stopped. A signal
    // only repeats the call; zero bytes ends the loop, which might otherwise never finish.
    while (done < n) {
        ssize_t w = ACE_OS::write(r.m_hFile, text + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (w == 0)
            break;
        done += static_cast<uint32_t>(w);
    }
    return static_cast<int>(done);
}

void CLogFileSet::CountDropped(CLogFileRecord &r, const char *text, uint32_t n)
{
    // A line cut by a partial write counts as lost, since its end is in the remainder.
    // "a\r\nb\r\nc" gives two line ends plus the open piece, so 3.
    uint64_t lines = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (text[i] == '\n')
            ++lines;
    // A piece without its end of line is one line too.
    if (n > 0 && text[n - 1] != '\n')
        ++lines;
    r.m_nDropped += lines;
}

void CLogFileSet::ReportDropped(CLogFileRecord &r)
{
    if (r.m_nDropped == 0 || r.m_hFile == ACE_INVALID_HANDLE)
        return;
    // Written into the file itself, whatever the grade: the log says what it lost.
    struct tm t;
    COrxGetTime::get_time(OrxNow(), t);
    char line[256];
    int n = std::snprintf(line, sizeof line,
                          "%04d-%02d-%02d %02d:%02d:%02d, WARNING, orx_log_file.cpp,%d: %llu log lines could not be "
                          "written (queue full, disk full or write failure) and are lost.\r\n",
                          t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, __LINE__,
                          static_cast<unsigned long long>(r.m_nDropped));
    if (n <= 0 || n >= static_cast<int>(sizeof line))
        return;
    const uint32_t done = static_cast<uint32_t>(WriteAll(r, line, static_cast<uint32_t>(n)));
    r.m_nCurSize += done;
    // Cleared only when the whole report went out; otherwise the count stays and is tried again
    // after a later good write.
    if (done == static_cast<uint32_t>(n))
        r.m_nDropped = 0;
}

// Writes the pending text; what could not be written is dropped, no longer counted in the
// size, and counted as lost lines.
int CLogFileSet::FlushRecord(CLogFileRecord &r)
{
    if (r.m_pending.empty())
        return 0;
    uint32_t n = static_cast<uint32_t>(r.m_pending.size());
    uint32_t done = r.m_hFile == ACE_INVALID_HANDLE ? 0 : static_cast<uint32_t>(WriteAll(r, r.m_pending.data(), n));
    if (done < n) {
        // Counted before the clear, because the count reads the pending text itself.
        CountDropped(r, r.m_pending.data() + done, n - done);
        r.m_pending.clear();
        // Append already added the whole pending text to the size. With 1000 bytes pending and 600
        // written, the other 400 are taken off again.
        r.m_nCurSize -= n - done;
        return -1;
    }
    r.m_pending.clear();
    ReportDropped(r);
    return 0;
}

void CLogFileSet::FlushPending()
{
    for (int t = 1; t <= 3; ++t)
        FlushRecord(m_records[t]);
}

// After the size grew: a file now above its maximum is closed, backed up and reopened.
int CLogFileSet::AfterGrowth(CLogFileRecord &r, int64_t now)
{
    // A file may reach its maximum exactly, and the piece that crosses it stays whole in the old
    // file. With a maximum of 1000, a size of 950 and 100 more bytes, the file is backed up at
    // 1050.
    if (r.m_nCurSize <= r.m_nMaxFileSize)
        return 0;
    // The waiting text belongs to the file being closed, so it goes out first. A failure here does
    // not stop the backup, but is still returned at the end.
    int rc = FlushRecord(r);
    ORX::OrxSafeCloseFile(r.m_hFile);
    if (Backup(r, now) != 0)
        return -1;
    r.m_hFile = OpenLog(r.m_strPath);
    if (r.m_hFile == ACE_INVALID_HANDLE)
        return -1;
    return rc;
}

int CLogFileSet::Write(int type, const char *text, uint32_t n, int64_t now)
{
    if (type < 1 || type > 3)
        return -1;
    CLogFileRecord &r = m_records[type];
    // Older text goes first. If it fails, the new text is counted as lost too and not written
    // after the gap.
    if (r.m_hFile == ACE_INVALID_HANDLE || FlushRecord(r) != 0) {
        CountDropped(r, text, n);
        return -1;
    }
    uint32_t done = static_cast<uint32_t>(WriteAll(r, text, n));
    r.m_nCurSize += done;
    if (done < n) {
        CountDropped(r, text + done, n - done);
        return -1;
    }
    // Comes before the growth check, so the report line goes into the current file and counts in
    // its size.
    ReportDropped(r);
    // -1 can also mean that the text was written but the backup or the reopening failed.
    return AfterGrowth(r, now) == 0 ? static_cast<int>(n) : -1;
}

int CLogFileSet::Append(int type, const char *text, uint32_t n, int64_t now)
{
    if (type < 1 || type > 3)
        return -1;
    CLogFileRecord &r = m_records[type];
    if (r.m_hFile == ACE_INVALID_HANDLE) {
        CountDropped(r, text, n);
        return -1;
    }
    // Keeps the pending text within 65536 bytes: with 60000 waiting, 6000 more would make 66000,
    // so the waiting text is written first and the 6000 wait alone.
    if (r.m_pending.size() + n > PENDING_LIMIT && FlushRecord(r) != 0) {
        CountDropped(r, text, n);
        return -1;
    }
    // A big piece goes out from where it is, without a copy, once nothing waits before it.
    if (n >= DIRECT_WRITE && r.m_pending.empty())
        return Write(type, text, n, now);
    r.m_pending.append(text, n);
    r.m_nCurSize += n;
    return AfterGrowth(r, now) == 0 ? static_cast<int>(n) : -1;
}

void CLogFileSet::ApplyChange(const CLogConfigChangeInfo &change)
{
    // The buffered-write grade is not applied here; agents take it from their own list in
    // ChangeLogPara. A new maximum size is tested only at the next growth, and an unknown name
    // changes nothing.
    for (int t = 1; t <= 3; ++t) {
        CLogFileRecord &r = m_records[t];
        if (r.m_strName == change.m_strLogTypeName) {
            r.m_nMaxFileSize = change.m_nMaxFileSize;
            r.m_nMaxBackupIndex = change.m_nMaxBackupIndex;
            SetGrade(t, change.m_nLogGrade);
            return;
        }
    }
}

bool CLogFileSet::StartPeriod(int64_t now, int archiveSwitch, bool periodSwitchPresent,
                              int periodSwitch, int periodDays)
{
    m_nArchiveSwitch = archiveSwitch;
    // RemoveOldest copies into this folder but does not create it.
    if (archiveSwitch != 0)
        ORX::OrxRecurMkdir(m_strArchiveFolder);
    if (!periodSwitchPresent)
        return false;
    m_nPeriodDays = periodDays;
    time_t tomorrow = static_cast<time_t>(now + 86400);
    struct tm lt;
    if (!localtime_r(&tomorrow, &lt))
        return false;
    m_tAnchor = OrxLocalSecs(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, 3, 0, 0);
    if (periodSwitch == 0 || periodDays <= 0)
        return false;
    // With a period of 1 day the first check falls one day and one hour after tomorrow 03:00, so
    // at 04:00 the day after tomorrow, barring a clock change. The cast keeps the product from
    // overflowing an int.
    m_tNextDue = m_tAnchor + static_cast<int64_t>(periodDays) * 86400 + 3600;
    return true;
}

void CLogFileSet::PeriodCheck(int64_t now)
{
    // Call this only when StartPeriod returned true; before that the due time is 0 and the test
    // would pass at once.
    if (now < m_tNextDue)
        return;
    FlushPending();
    // Counted from the old due time and not from now, so a late check does not shift the schedule.
    // If several periods have passed, each call catches up by one.
    m_tNextDue += static_cast<int64_t>(m_nPeriodDays) * 86400;
    for (int t = 1; t <= 3; ++t) {
        CLogFileRecord &r = m_records[t];
        if (r.m_nType == 0)
            continue;
        int32_t age = static_cast<int32_t>(now - r.m_tLastBackup);
        // A backup made in UTC hour 0 and no more than 3660 seconds ago stands in for this one.
        // Made at 00:10 and checked at 00:50, the age is 2400 and the type is skipped. A type
        // without a backup has hour 24 and is not skipped here.
        if (r.m_nLastBackupHour == 0 && age >= 0 && age <= 3660)
            continue;
        // An empty file would only use up a backup place and push out an older one.
        if (r.m_nCurSize == 0)
            continue;
        ORX::OrxSafeCloseFile(r.m_hFile);
        if (Backup(r, now) == 0)
            r.m_hFile = OpenLog(r.m_strPath);
    }
}
