// SQLite back end of the database facade: one database file, its connections and tables.
// All connections of one database share its single handle, which is opened without SQLite's
// own mutexes: one thread at a time per database.
#ifndef ORX_DB_DB_LIB_SQLITE_SQL_DATABASE_H_
#define ORX_DB_DB_LIB_SQLITE_SQL_DATABASE_H_

#include "orx/base/orx_export.h"

#include "orx/db/db_impl.h"

struct sqlite3;

// Configures SQLite for single-threaded use without mutexes and without its log. Has an effect
// only before SQLite is first used in the process.
ORX_API void InitSqliteEnv();
// sqlite3_open_v2 of path (UTF-8 bytes, passed unchanged) with the given flags.
ORX_API int OpenSqliteDB(const char *path, sqlite3 *&handle, int flags);
ORX_API int CloseSqliteDB(sqlite3 *handle);

class ORX_API CSqlDatabase final : public CDatabaseImpl {
public:
    // Opens (creating it when missing) the file at path, which is passed to SQLite as the bytes
    // it is. The object is valid when the file could be opened.
    explicit CSqlDatabase(const COrxString &path);

    CDBConnection Connect() override;
    bool IsValid() override { return m_pHandle != nullptr; }
    CDBTable Table(const COrxString &name) override;
    void Release() override;

    sqlite3 *GetHandle() const { return m_pHandle; }

private:
    ~CSqlDatabase() {}
    sqlite3 *m_pHandle;
};

class ORX_API CSqlConnection final : public CDBConnectionImpl {
public:
    explicit CSqlConnection(sqlite3 *handle) : m_pHandle(handle), m_bInTrans(false) {}

    bool IsValid() override { return m_pHandle != nullptr; }
    CDBSelector Selector() override;
    CDBInsertor Insertor() override;
    CDBDeleter Deleter() override;
    CDBUpdater Updater() override;
    // SQLite has no stored procedures: always an invalid one.
    CDBStoredProcedure StoredProcedure(const COrxString &name) override;
    // Frees this object only; the handle and an open transaction stay.
    void Release() override;
    int BeginTrans() override;
    int RollBackTrans() override;
    int CommitTrans() override;
    bool IsInTrans() override { return m_bInTrans; }
    // Constant program text only, never outside input.
    int SqlExecute(const char *sql) override;
    uint64_t InsertID(const char *name) override;

private:
    ~CSqlConnection() {}
    sqlite3 *m_pHandle;
    bool m_bInTrans;
};

class ORX_API CSqlTable final : public CDBTableImpl {
public:
    // The name loses its leading and trailing spaces.
    explicit CSqlTable(const COrxString &name);

    void Release() override;
    CDBColumn operator[](const COrxString &name) override;
    CDBColumn operator[](const char *name) override;

private:
    ~CSqlTable() {}
};

#endif
