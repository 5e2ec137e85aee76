#include "orx/db/db_lib/sqlite/sql_database.h"

#include "orx/db/db_lib/sqlite/sql_column.h"
#include "orx/db/db_lib/sqlite/sql_statement.h"

#include <sqlite3.h>

#include <new>

// ---------------------------------------------------------------- free functions

namespace {
int NoMutexInit() { return SQLITE_OK; }
int NoMutexEnd() { return SQLITE_OK; }
sqlite3_mutex *NoMutexAlloc(int) { return nullptr; }
void NoMutexFree(sqlite3_mutex *) {}
void NoMutexEnter(sqlite3_mutex *) {}
int NoMutexTry(sqlite3_mutex *) { return SQLITE_OK; }
void NoMutexLeave(sqlite3_mutex *) {}
void IgnoreLog(void *, int, const char *) {}
} // namespace

void InitSqliteEnv()
{
    static sqlite3_mutex_methods methods = {NoMutexInit, NoMutexEnd,   NoMutexAlloc, NoMutexFree, NoMutexEnter,
                                            NoMutexTry,  NoMutexLeave, nullptr,      nullptr};
    sqlite3_config(SQLITE_CONFIG_MUTEX, &methods);
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_LOG, IgnoreLog, nullptr);
}

int OpenSqliteDB(const char *path, sqlite3 *&handle, int flags) { return sqlite3_open_v2(path, &handle, flags, nullptr); }

int CloseSqliteDB(sqlite3 *handle) { return sqlite3_close(handle); }

// ---------------------------------------------------------------- CSqlDatabase

CSqlDatabase::CSqlDatabase(const COrxString &path) : m_pHandle(nullptr)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    sqlite3 *handle = nullptr;
    // Paths are UTF-8 bytes on this platform, which is what SQLite expects.
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        if (handle)
            sqlite3_close(handle);
        return;
    }
    m_pHandle = handle;
    // Several processes of one work root open the same file at boot: a reader meeting another's
    // lock (e.g. while it switches the journal mode) waits for it instead of failing the boot.
    sqlite3_busy_timeout(m_pHandle, 2000);
    // Write-ahead logging with normal syncing: commits stay fast and a crash of the machine
    // cannot corrupt the file (at worst the last commits are lost).
    sqlite3_exec(m_pHandle, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(m_pHandle, "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
}

CDBConnection CSqlDatabase::Connect()
{
    if (!m_pHandle)
        return CDBConnection();
    return CDBConnection(new (std::nothrow) CSqlConnection(m_pHandle));
}

CDBTable CSqlDatabase::Table(const COrxString &name)
{
    if (!m_pHandle)
        return CDBTable();
    return CDBTable(new (std::nothrow) CSqlTable(name));
}

void CSqlDatabase::Release()
{
    if (m_pHandle) {
        // Statements still open keep the handle alive until they are finalized.
        sqlite3_close_v2(m_pHandle);
        m_pHandle = nullptr;
    }
    delete this;
}

// ---------------------------------------------------------------- CSqlConnection

CDBSelector CSqlConnection::Selector()
{
    if (!m_pHandle)
        return CDBSelector();
    return CDBSelector(new (std::nothrow) CSqlSelector(this, m_pHandle));
}

CDBInsertor CSqlConnection::Insertor()
{
    if (!m_pHandle)
        return CDBInsertor();
    return CDBInsertor(new (std::nothrow) CSqlInsertor(this, m_pHandle));
}

CDBDeleter CSqlConnection::Deleter()
{
    if (!m_pHandle)
        return CDBDeleter();
    return CDBDeleter(new (std::nothrow) CSqlDeleter(this, m_pHandle));
}

CDBUpdater CSqlConnection::Updater()
{
    if (!m_pHandle)
        return CDBUpdater();
    return CDBUpdater(new (std::nothrow) CSqlUpdater(this, m_pHandle));
}

CDBStoredProcedure CSqlConnection::StoredProcedure(const COrxString &) { return CDBStoredProcedure(); }

void CSqlConnection::Release() { delete this; }

int CSqlConnection::BeginTrans()
{
    if (m_bInTrans)
        return 0;
    if (sqlite3_exec(m_pHandle, "begin transaction;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return -1;
    // Only a transaction that really began is ours to commit or roll back.
    m_bInTrans = true;
    return 0;
}

int CSqlConnection::RollBackTrans()
{
    if (!m_bInTrans)
        return 0;
    int rc = sqlite3_exec(m_pHandle, "rollback transaction;", nullptr, nullptr, nullptr);
    m_bInTrans = false;
    return rc == SQLITE_OK ? 0 : -1;
}

int CSqlConnection::CommitTrans()
{
    if (!m_bInTrans)
        return 0;
    int rc = sqlite3_exec(m_pHandle, "commit transaction;", nullptr, nullptr, nullptr);
    m_bInTrans = false;
    return rc == SQLITE_OK ? 0 : -1;
}

int CSqlConnection::SqlExecute(const char *sql)
{
    if (!m_pHandle || !sql)
        return -1;
    return sqlite3_exec(m_pHandle, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : -1;
}

uint64_t CSqlConnection::InsertID(const char *) { return static_cast<uint64_t>(sqlite3_last_insert_rowid(m_pHandle)); }

// ---------------------------------------------------------------- CSqlTable

static COrxString Trimmed(const COrxString &name)
{
    COrxString s(name);
    s.TrimLeft();
    s.TrimRight();
    return s;
}

CSqlTable::CSqlTable(const COrxString &name) : CDBTableImpl(Trimmed(name)) {}

void CSqlTable::Release() { delete this; }

CDBColumn CSqlTable::operator[](const char *name)
{
    return CDBColumn(new (std::nothrow) CSqlColumn(m_strTableName, COrxString(name ? name : "")));
}

CDBColumn CSqlTable::operator[](const COrxString &name) { return CDBColumn(new (std::nothrow) CSqlColumn(m_strTableName, name)); }
