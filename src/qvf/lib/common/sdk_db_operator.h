// CSdkDbOperator: the SDK host's own key-and-value records, kept in the table T_SDK_USER_DATA
// of the node's configuration database (made on first use), and the writer of the node's
// parameters in T_ORX_PARAM_CONFIG, which the configuration reader returns on its next read.
//
// A record: an id (counted up by the database), the host's user key, a data text and a value
// text. Several records may share a key; reads by key answer from the oldest of them.
//
// Results: the id of a new or set record, 0 for a change or removal that touched a row, -1 for
// an empty key, no such record or a database that cannot be reached; texts "" then. Every value
// is bound, never spliced into SQL.
//
// Threads: any; one connection, opened on first use, under m_mutex.
#ifndef QVF_LIB_COMMON_SDK_DB_OPERATOR_H_
#define QVF_LIB_COMMON_SDK_DB_OPERATOR_H_

#include <mutex>
#include <string>

#include "qvf/lib/common/common_export.h"

struct sqlite3;
struct sqlite3_stmt;

class QVF_COMMON_API CSdkDbOperator {
public:
    // dbPath empty: the node's configuration database (conf/<type>-<id>.db, else conf/orx.db).
    explicit CSdkDbOperator(const std::string &dbPath = std::string());
    ~CSdkDbOperator();
    CSdkDbOperator(const CSdkDbOperator &) = delete;
    CSdkDbOperator &operator=(const CSdkDbOperator &) = delete;

    int AddUserDataEx(const char *userKey, const char *data, const char *value);
    // Changes the key's records, or adds one when the key has none.
    int SetUserDataEx(const char *userKey, const char *data, const char *value);
    std::string GetUserDataEx(const char *userKey);
    std::string GetUserDataValue(const char *userKey);
    int ModifyUserDataEx(long id, const char *data, const char *value);
    int DelUserDataExByUserkey(const char *userKey);
    int DelUserDataEx(long id);

    // The node's own row of the parameter (this node's type and id), replaced or added.
    int SetOrxParamConfig(const char *name, const char *value);

private:
    bool Open_i();
    // The statement with texts bound in order (null binds ""), or null.
    sqlite3_stmt *Prepare_i(const char *sql);
    int Insert_i(const char *userKey, const char *data, const char *value);
    std::string ReadColumn(const char *userKey, const char *column);

    std::string m_strPath;
    std::mutex m_mutex;
    sqlite3 *m_pDb = nullptr; // guarded by m_mutex
};

#endif  // QVF_LIB_COMMON_SDK_DB_OPERATOR_H_
