/*
 * Serves keyed parameters and table rows from the node's SQLite configuration database through one
 * process-wide object. A keyed read builds a record and a criterion, then goes through the
 * PerSelect template, which takes m_mutex, opens the database on demand and runs the query. A
 * failed query closes database and connection, so the next read starts from a fresh opening. The
 * methods ending in _i take no lock themselves. Loading this code also gives the log a reader for
 * its own parameters.
 */
#include "orx/configure/orx_configure.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "orx/base/orx_global_lock.h"
#include "orx/base/orx_node_state.h"
#include "orx/log/orx_log_impl.h"
#include "orx/log/orx_log.h"
#include "orx/db/db_lib/sqlite/sql_database.h"

// Constant-initialised, so it is already null when static constructors elsewhere call
// LazyInstance().
std::atomic<COrxConfigure *> COrxConfigure::ms_pInstance{nullptr};

namespace {

const int kEveryNode = 0;

// Reads the digits of `text` (after any leading minus signs) into a wrapping 32-bit value.
uint32_t ParseUnsigned(const char *text)
{
    // Each minus sign negates the rest by recursion: "-5" gives 4294967291, which is -5 as an int,
    // and "--5" gives 5 again.
    if (*text == '-')
        return 0u - ParseUnsigned(text + 1);
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') {
        // Unsigned arithmetic wraps where signed overflow would be undefined: "4294967297" gives
        // 1.
        value = value * 10u + static_cast<uint32_t>(*text - '0');
        ++text;
    }
    return value;
}

// stat() follows symbolic links, so a link to a regular file counts too; a directory or a missing
// path gives false.
bool IsRegularFile(const char *path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The log daemon reads its node parameters (LOG_ARCHIVE_SWITCH and the rotation period)
// here when its thread starts. Without a node (no application manager or work root) every
// key is missing, quietly, as the daemon's own default reader has it.
int ReadNodeProfileInt(const char *key, int &value)
{
    // Leaves before GetOrxProfileInt, whose failure path would log an error.
    if (COrxNodeState::WorkRoot().empty())
        return -1;
    COrxConfigure *configure = COrxConfigure::LazyInstance();
    return configure ? configure->GetOrxProfileInt(key, value) : -1;
}

struct CLogProfileReaderInstaller {
    CLogProfileReaderInstaller() { OrxLogSetProfileReader(&ReadNodeProfileInt); }
};
// Exists for its constructor alone, which installs the reader during static initialisation,
// without a call from elsewhere.
const CLogProfileReaderInstaller g_logProfileReaderInstaller;

} // namespace

COrxConfigCriterion::COrxConfigCriterion(const char *key)
    : m_strKey(key), m_nNodeType(-1), m_nNodeID(-1)
{
    // While the node is unknown both members stay -1, so the query falls back on rows stored with
    // 0.
    if (COrxNodeState::IsKnown()) {
        m_nNodeType = COrxNodeState::NodeType();
        m_nNodeID = COrxNodeState::NodeID();
    }
}

COrxConfigCriterion::COrxConfigCriterion(const char *key, int nodeType, int nodeId)
    : m_strKey(key), m_nNodeType(nodeType), m_nNodeID(nodeId)
{
}

void COrxConfigCriterion::ApplyTo(CPerSelect &helper)
{
    // Values are bound, never written into the statement text.
    CDBCriterion criterion = (helper["NODE_TYPE"] == &m_nNodeType);
    // The overloaded || and & extend their left operand, so their results are dropped. The
    // finished filter reads (NODE_TYPE = own or 0) and (NODE_ID = own or 0) and CONFIG_NAME = key.
    criterion || (helper["NODE_TYPE"] == kEveryNode);
    CDBCriterion byId = (helper["NODE_ID"] == &m_nNodeID);
    byId || (helper["NODE_ID"] == kEveryNode);
    criterion & byId;
    criterion & (helper["CONFIG_NAME"] == &m_strKey);
    helper.Selector().Where(criterion);

    // A row for this node type wins over a row for every type, then likewise for the id.
    helper.OrderByExpression("(NODE_TYPE=0)");
    // Each expression is 0 for a specific row and 1 for a general one, and 0 sorts first. For node
    // 3-5 the order is (3,5), (3,0), (0,5), (0,0): a matching type counts more than a matching id.
    helper.OrderByExpression("(NODE_ID=0)");
}

COrxConfigure::COrxConfigure() = default;

COrxConfigure::~COrxConfigure()
{
    // Runs without m_mutex, so no other thread may still be reading through this object.
    Close_i();
}

COrxConfigure *COrxConfigure::create()
{
    return new (std::nothrow) COrxConfigure;
}

COrxConfigure *COrxConfigure::instance()
{
    // Pairs with the release store in the setter: a thread that sees the pointer also sees the
    // finished object.
    return ms_pInstance.load(std::memory_order_acquire);
}

void COrxConfigure::instance(COrxConfigure *configure)
{
    // Replaces the pointer without deleting the object published before.
    ms_pInstance.store(configure, std::memory_order_release);
}

COrxConfigure *COrxConfigure::LazyInstance()
{
    COrxConfigure *configure = instance();
    if (!configure) {
        Lock();
        // Looks again under the lock, since another thread may have published an object after the
        // first load; without this two objects could be made.
        configure = instance();
        if (!configure) {
            configure = create();
            // If create() ran out of memory this stores null again: the caller gets null and the
            // next call makes a new attempt.
            instance(configure);
        }
        UnLock();
    }
    return configure;
}

COrxString COrxConfigure::GetWorkRoot()
{
    const std::string root = COrxNodeState::WorkRoot();
    return COrxString(root.c_str(), static_cast<unsigned>(root.length()));
}

int COrxConfigure::ParseInt(const char *text)
{
    if (!text)
        return 0;
    // Values above 2147483647 come out negative: "4294967295" reads as -1.
    return static_cast<int>(ParseUnsigned(text));
}

int COrxConfigure::GetOrxProfileString(const char *tableName, const char *key, COrxString &value)
{
    COrxConfig record(tableName);
    COrxConfigCriterion criterion(key);
    // Unless the database could not be opened at all, a failure here has also closed it; the next
    // read opens it again.
    if (PerSelect(record, &criterion) != 0) {
        ORX_LOG_ERROR("get configure info failed, key name: %s", key ? key : "");
        return -1;
    }
    value = record.m_configValue.Value();
    return 0;
}

int COrxConfigure::GetOrxProfileString(const char *key, COrxString &value)
{
    return GetOrxProfileString(ORX_PARAM_CONFIG_TABLE, key, value);
}

int COrxConfigure::GetOrxProfileCommonConfigString(const char *key, COrxString &value)
{
    return GetOrxProfileString(ORX_COMMON_CONFIG_TABLE, key, value);
}

int COrxConfigure::GetOrxProfileInt(const char *tableName, const char *key, int &value)
{
    COrxString text;
    if (GetOrxProfileString(tableName, key, text) != 0)
        return -1;
    // Text that is not a number still counts as found: "abc" gives 0 with a return value of 0, so
    // a caller that needs a positive number has to test it.
    value = ParseInt(text.c_str());
    return 0;
}

int COrxConfigure::GetOrxProfileInt(const char *key, int &value)
{
    return GetOrxProfileInt(ORX_PARAM_CONFIG_TABLE, key, value);
}

int COrxConfigure::GetOrxProfileCommonConfigInt(const char *key, int &value)
{
    return GetOrxProfileInt(ORX_COMMON_CONFIG_TABLE, key, value);
}

int COrxConfigure::InitDatabase(COrxDatabase &database, CDBConnection &connection)
{
    // Serialises the opening with the object's own reads; the results go into the caller's
    // objects, and m_database and m_connection stay as they are.
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    if (!guard.locked())
        return -1;
    const int rc = InitDatabase_i(database, &connection);
    if (rc == 0)
        ORX_LOG_INFO("connected to database.");
    else
        ORX_LOG_ERROR("Failed to connect to database.");
    return rc;
}

bool COrxConfigure::IsDatabaseOpen()
{
    ACE_Guard<ACE_Thread_Mutex> guard(m_mutex);
    return m_database.IsValid() && m_connection.IsValid();
}

COrxString COrxConfigure::DatabasePath()
{
    const std::string conf = COrxNodeState::ConfDir();
    if (conf.empty())
        return COrxString();
    const COrxString folder(conf.c_str(), static_cast<unsigned>(conf.length()));

    int nodeType = -1;
    int nodeId = -1;
    if (COrxNodeState::IsKnown()) {
        nodeType = COrxNodeState::NodeType();
        nodeId = COrxNodeState::NodeID();
    }
    // Two ints of at most 11 characters each, the dash, ".db" and the terminator need 27 bytes. An
    // unknown node looks for "-1--1.db".
    char name[32];
    std::snprintf(name, sizeof name, "%d-%d.db", nodeType, nodeId);
    // The name is appended directly, so the folder must already end with a separator.
    COrxString path = folder;
    path += name;
    if (IsRegularFile(path.c_str()))
        return path;
    path = folder;
    path += "orx.db";
    return path;
}

int COrxConfigure::InitDatabase_i(COrxDatabase &database, CDBConnection *connection)
{
    const COrxString path = DatabasePath();
    if (path.empty()) {
        ORX_LOG_ERROR("can't get work directory");
        return -1;
    }
    // Opening would create an empty file in the node's folder; a missing database is a
    // failed opening instead.
    if (!IsRegularFile(path.c_str()))
        return -1;

    CSqlDatabase *impl = new (std::nothrow) CSqlDatabase(path);
    if (!impl)
        return -1;
    if (!impl->IsValid()) {
        // Not yet attached to a database object, so it has to be released here.
        impl->Release();
        return -1;
    }
    database.SetDatabaseImpl(impl);
    if (connection) {
        *connection = database.Connect();
    }
    return 0;
}

int COrxConfigure::EnsureOpen_i()
{
    // Testing the database alone is enough, because Close_i releases the connection together with
    // it.
    if (m_database.IsValid())
        return 0;
    return InitDatabase_i(m_database, &m_connection);
}

void COrxConfigure::Close_i()
{
    // The connection was made from the database, so it goes first.
    m_connection.Release();
    m_database.Release();
}
