// The node configuration database: keyed parameters of the node and whole rows of the
// platform's tables, read through one process-wide object.
#ifndef ORX_CONFIGURE_ORX_CONFIGURE_H_
#define ORX_CONFIGURE_ORX_CONFIGURE_H_

#include "orx/base/orx_export.h"

#include <atomic>

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include "orx/db/per/persistence.h"
#include "orx/base/orx_string.h"

// Parameter tables: the node's own and the common one.
#define ORX_PARAM_CONFIG_TABLE "T_ORX_PARAM_CONFIG"
#define ORX_COMMON_CONFIG_TABLE "T_COMMON_CONFIG"

// One parameter row: CONFIG_NAME and CONFIG_VALUE of the table being read.
class ORX_API COrxConfig : public CPerRecord<COrxConfig> {
public:
    explicit COrxConfig(const char *tableName = ORX_PARAM_CONFIG_TABLE)
        : CPerRecord<COrxConfig>(tableName), m_configName("CONFIG_NAME"),
          m_configValue("CONFIG_VALUE")
    {
    }

    int BindSelect(CPerSelect &helper) { return PerBindSelectFields(helper, m_configName, m_configValue); }
    int PerBind(CDBReader &reader) { return PerBindFields(reader, m_configName, m_configValue); }

    CPerColumn<COrxString> m_configName;
    CPerColumn<COrxString> m_configValue;
};

// The rows of one key that apply to this node: its own type and id, or 0 for every type
// or id. The most specific row comes first.
class ORX_API COrxConfigCriterion : public CSelectCriterion {
public:
    // Node type and id are taken from the application manager.
    explicit COrxConfigCriterion(const char *key);
    COrxConfigCriterion(const char *key, int nodeType, int nodeId);

    void ApplyTo(CPerSelect &helper) override;

private:
    COrxString m_strKey;
    int m_nNodeType;
    int m_nNodeID;
};

class ORX_API COrxConfigure {
public:
    // A new object with no database opened, or null; not published.
    static COrxConfigure *create();
    static COrxConfigure *instance();
    static void instance(COrxConfigure *configure);
    // The published object, made on first use under the global singleton mutex.
    static COrxConfigure *LazyInstance();

    // The node's work root without trailing separators; empty when the application
    // manager has none.
    static COrxString GetWorkRoot();

    // Keyed reads: 0 when found, -1 otherwise with the value left untouched.
    int GetOrxProfileString(const char *tableName, const char *key, COrxString &value);
    int GetOrxProfileString(const char *key, COrxString &value);
    int GetOrxProfileCommonConfigString(const char *key, COrxString &value);
    int GetOrxProfileInt(const char *tableName, const char *key, int &value);
    int GetOrxProfileInt(const char *key, int &value);
    int GetOrxProfileCommonConfigInt(const char *key, int &value);

    // The node's configuration database: <work root>/conf/<type>-<id>.db when that file
    // exists, else <work root>/conf/orx.db (which may be missing); empty without a work root.
    static COrxString DatabasePath();

    // Opens the node configuration database into the caller's own objects.
    int InitDatabase(COrxDatabase &database, CDBConnection &connection);

    // Guarded persistence read (a record or a collection) on the configuration database:
    // 0 when the read delivered, -1 otherwise (the database is then closed and reopened
    // by the next read).
    template <class R>
    int PerSelect(R &record, CSelectCriterion *criterion)
    {
        ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
        if (!guard.locked())
            return -1;
        if (EnsureOpen_i() != 0)
            return -1;
        if (::PerSelect(record, m_database, m_connection, criterion) != 0) {
            Close_i();
            return -1;
        }
        return 0;
    }

    // Reads a decimal integer as the parameter reads do (32-bit, wrapping; a leading
    // "-" negates the rest; text without leading digits reads as 0).
    static int ParseInt(const char *text);

    // True while the configuration database is open (for tests and diagnostics).
    bool IsDatabaseOpen();

    // The published object is never destroyed; objects of create() that were not
    // published may be.
    ~COrxConfigure();

private:
    COrxConfigure();
    COrxConfigure(const COrxConfigure &) = delete;
    COrxConfigure &operator=(const COrxConfigure &) = delete;

    int InitDatabase_i(COrxDatabase &database, CDBConnection *connection);
    int EnsureOpen_i();
    void Close_i();

    ACE_Thread_Mutex m_mutex;
    COrxDatabase m_database;
    CDBConnection m_connection;

    static std::atomic<COrxConfigure *> ms_pInstance;
};

#endif
