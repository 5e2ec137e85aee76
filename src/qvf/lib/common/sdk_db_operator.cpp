/*
 * Stores user data rows and node parameters in a SQLite database that must already exist. The
 * connection is opened on first use and then kept, and one mutex covers each public operation from
 * preparing its statement to reading its result. The helpers ending in _i expect that mutex to be
 * held and do not lock it themselves. User data calls that add or set return a row ID, those that
 * modify or delete return 0, and failures give -1, while reads give an empty string.
 */
#include "qvf/lib/common/sdk_db_operator.h"

#include <sqlite3.h>

#include "orx/base/orx_node_state.h"
#include "orx/configure/orx_configure.h"

namespace {

// USER_KEY is not unique, so AddUserDataEx can store several rows under one key; the methods that
// work by key have to allow for that.
const char *kSchema =
    "CREATE TABLE IF NOT EXISTS T_SDK_USER_DATA(ID INTEGER PRIMARY KEY AUTOINCREMENT, USER_KEY TEXT NOT NULL, "
    "USER_DATA TEXT, USER_VALUE TEXT)";

const char *Text(const char *s) { return s ? s : ""; }

bool BindText(sqlite3_stmt *st, int index, const char *text)
{
    // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's
    // buffer need not outlive the call; null is stored as an empty string.
    return sqlite3_bind_text(st, index, Text(text), -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

// Runs a statement that returns no rows; the number of rows it changed, or -1.
int Run(sqlite3 *db, sqlite3_stmt *st)
{
    // Finalizes the statement whatever the outcome, so callers must not touch st afterwards. The
    // change count belongs to the connection, which is why the mutex must still be held here.
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? sqlite3_changes(db) : -1;
}

} // namespace

CSdkDbOperator::CSdkDbOperator(const std::string &dbPath) : m_strPath(dbPath) {}

CSdkDbOperator::~CSdkDbOperator()
{
    if (m_pDb)
        sqlite3_close(m_pDb);
}

// Does nothing once open. After a failure m_pDb stays null, so the next operation tries again.
bool CSdkDbOperator::Open_i()
{
    if (m_pDb)
        return true;
    std::string path = m_strPath;
    if (path.empty())
        path = COrxConfigure::DatabasePath().c_str();
    if (path.empty())
        return false;
    // The database belongs to the node: never made here.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can give a handle even when it fails, and it has to be closed; closing
        // null is harmless.
        sqlite3_close(db);
        return false;
    }
    // Waits up to two seconds for a lock held by another connection instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Set only after the schema is in place, so a non-null handle means that the table is there.
    m_pDb = db;
    return true;
}

// The caller owns the returned statement and must finalize it, either directly or through Run.
sqlite3_stmt *CSdkDbOperator::Prepare_i(const char *sql)
{
    if (!Open_i())
        return nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_pDb, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

int CSdkDbOperator::Insert_i(const char *userKey, const char *data, const char *value)
{
    sqlite3_stmt *st = Prepare_i("INSERT INTO T_SDK_USER_DATA(USER_KEY, USER_DATA, USER_VALUE) VALUES(?, ?, ?)");
    if (!st)
        return -1;
    if (!BindText(st, 1, userKey) || !BindText(st, 2, data) || !BindText(st, 3, value) || Run(m_pDb, st) != 1)
        return -1;
    // ID is an INTEGER PRIMARY KEY and thus the rowid itself, so this is the new row's ID.
    return static_cast<int>(sqlite3_last_insert_rowid(m_pDb));
}

int CSdkDbOperator::AddUserDataEx(const char *userKey, const char *data, const char *value)
{
    if (!userKey || !*userKey)
        return -1;
    std::lock_guard<std::mutex> g(m_mutex);
    return Insert_i(userKey, data, value);
}

// Updates every row with the key, or inserts one if there is none, and returns the lowest ID: with
// rows 4 and 9 under the key, both change and 4 comes back.
int CSdkDbOperator::SetUserDataEx(const char *userKey, const char *data, const char *value)
{
    if (!userKey || !*userKey)
        return -1;
    std::lock_guard<std::mutex> g(m_mutex);
    sqlite3_stmt *st = Prepare_i("UPDATE T_SDK_USER_DATA SET USER_DATA = ?, USER_VALUE = ? WHERE USER_KEY = ?");
    if (!st)
        return -1;
    if (!BindText(st, 1, data) || !BindText(st, 2, value) || !BindText(st, 3, userKey)) {
        sqlite3_finalize(st);
        return -1;
    }
    const int changed = Run(m_pDb, st);
    if (changed < 0)
        return -1;
    // SQLite counts matched rows even if their values stay the same, so 0 really means that the
    // key has no row. Insert_i is used because AddUserDataEx would lock the mutex a second time.
    if (changed == 0)
        return Insert_i(userKey, data, value);
    sqlite3_stmt *q = Prepare_i("SELECT MIN(ID) FROM T_SDK_USER_DATA WHERE USER_KEY = ?");
    if (!q)
        return -1;
    int id = -1;
    if (BindText(q, 1, userKey) && sqlite3_step(q) == SQLITE_ROW)
        id = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    return id;
}

// Reads the row with the lowest ID, the same one whose ID SetUserDataEx returns. A missing key, a
// failure and an empty value all give an empty string.
std::string CSdkDbOperator::ReadColumn(const char *userKey, const char *column)
{
    if (!userKey || !*userKey)
        return std::string();
    std::lock_guard<std::mutex> g(m_mutex);
    // The column is one of two names of ours, never the caller's text.
    const std::string sql = std::string("SELECT ") + column + " FROM T_SDK_USER_DATA WHERE USER_KEY = ? ORDER BY ID LIMIT 1";
    sqlite3_stmt *st = Prepare_i(sql.c_str());
    if (!st)
        return std::string();
    std::string out;
    if (BindText(st, 1, userKey) && sqlite3_step(st) == SQLITE_ROW) {
        // The text is fetched before its length, so that the byte count refers to the converted
        // text. The pointer belongs to the statement, so it is copied before the finalize.
        const unsigned char *text = sqlite3_column_text(st, 0);
        const int n = sqlite3_column_bytes(st, 0);
        if (text)
            out.assign(reinterpret_cast<const char *>(text), static_cast<size_t>(n));
    }
    sqlite3_finalize(st);
    return out;
}

std::string CSdkDbOperator::GetUserDataEx(const char *userKey) { return ReadColumn(userKey, "USER_DATA"); }

std::string CSdkDbOperator::GetUserDataValue(const char *userKey) { return ReadColumn(userKey, "USER_VALUE"); }

int CSdkDbOperator::ModifyUserDataEx(long id, const char *data, const char *value)
{
    std::lock_guard<std::mutex> g(m_mutex);
    sqlite3_stmt *st = Prepare_i("UPDATE T_SDK_USER_DATA SET USER_DATA = ?, USER_VALUE = ? WHERE ID = ?");
    if (!st)
        return -1;
    if (!BindText(st, 1, data) || !BindText(st, 2, value) || sqlite3_bind_int64(st, 3, id) != SQLITE_OK) {
        sqlite3_finalize(st);
        return -1;
    }
    // An ID that matches no row gives -1, just like a failed statement.
    return Run(m_pDb, st) > 0 ? 0 : -1;
}

int CSdkDbOperator::DelUserDataExByUserkey(const char *userKey)
{
    if (!userKey || !*userKey)
        return -1;
    std::lock_guard<std::mutex> g(m_mutex);
    sqlite3_stmt *st = Prepare_i("DELETE FROM T_SDK_USER_DATA WHERE USER_KEY = ?");
    if (!st)
        return -1;
    if (!BindText(st, 1, userKey)) {
        sqlite3_finalize(st);
        return -1;
    }
    // Deletes all rows with the key; -1 also means that there was none.
    return Run(m_pDb, st) > 0 ? 0 : -1;
}

int CSdkDbOperator::DelUserDataEx(long id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    sqlite3_stmt *st = Prepare_i("DELETE FROM T_SDK_USER_DATA WHERE ID = ?");
    if (!st)
        return -1;
    if (sqlite3_bind_int64(st, 1, id) != SQLITE_OK) {
        sqlite3_finalize(st);
        return -1;
    }
    return Run(m_pDb, st) > 0 ? 0 : -1;
}

// Replaces this node's value for a name by deleting and inserting within one transaction, so that
// a failed insert does not lose the old value.
int CSdkDbOperator::SetOrxParamConfig(const char *name, const char *value)
{
    if (!name || !*name)
        return -1;
    const int type = COrxNodeState::NodeType();
    const int id = COrxNodeState::NodeID();
    std::lock_guard<std::mutex> g(m_mutex);
    // Open_i is called here because BEGIN uses m_pDb before any Prepare_i could open it. IMMEDIATE
    // takes the write lock at the start, so waiting for another writer happens here and not
    // between the delete and the insert.
    if (!Open_i() || sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return -1;
    int rc = -1;
    sqlite3_stmt *del =
        Prepare_i("DELETE FROM " ORX_PARAM_CONFIG_TABLE " WHERE CONFIG_NAME = ? AND NODE_TYPE = ? AND NODE_ID = ?");
    if (del) {
        const bool bound = BindText(del, 1, name) && sqlite3_bind_int(del, 2, type) == SQLITE_OK &&
                           sqlite3_bind_int(del, 3, id) == SQLITE_OK;
        if (!bound)
            sqlite3_finalize(del);
        else if (Run(m_pDb, del) >= 0)
            rc = 0;
    }
    // Deleting 0 rows also counts as success, since a name set for the first time has no old row.
    // rc goes back to -1 until the insert has added exactly one row.
    if (rc == 0) {
        rc = -1;
        sqlite3_stmt *ins = Prepare_i("INSERT INTO " ORX_PARAM_CONFIG_TABLE
                                      "(CONFIG_NAME, CONFIG_VALUE, NODE_TYPE, NODE_ID) VALUES(?, ?, ?, ?)");
        if (ins) {
            const bool bound = BindText(ins, 1, name) && BindText(ins, 2, value) &&
                               sqlite3_bind_int(ins, 3, type) == SQLITE_OK && sqlite3_bind_int(ins, 4, id) == SQLITE_OK;
            if (!bound)
                sqlite3_finalize(ins);
            else if (Run(m_pDb, ins) == 1)
                rc = 0;
        }
    }
    // Every path after BEGIN comes through here, so the connection is not left inside a
    // transaction by an early return.
    sqlite3_exec(m_pDb, rc == 0 ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}
