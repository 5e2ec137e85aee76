/*
 * Reads the site's own domain row through qel::SelectLocalDomain and copies the wanted columns out
 * of a record on the stack. The one-argument GetLocalDomainCode only opens a database and
 * connection pair, runs the three-argument form on it and closes the pair. Results are judged by
 * the return code, since the outputs are assigned either way.
 */
#include "qel_util/LoadDomainCode.h"

#include "orx/configure/orx_configure.h"
#include "orx/log/orx_log.h"
#include "qel_util/qel_records.h"

namespace {

// The local row, or -1. A database without one is a failure: a host must not take "no
// local domain" for an empty code that was read.
int ReadLocalDomain(qel::CDomainDataModel &record, COrxDatabase &database, CDBConnection &connection)
{
    // -1 is handed on without a log line here, while any other nonzero result is logged as a
    // missing row, so callers see only 0 or -1.
    const int rc = qel::SelectLocalDomain(record, database, connection);
    if (rc == -1)
        return -1;
    if (rc != 0) {
        ORX_LOG_ERROR("no local domain in T_DOMAIN_INFO");
        return -1;
    }
    return 0;
}

} // namespace

CLoadDataBase::CLoadDataBase() = default;
CLoadDataBase &CLoadDataBase::operator=(const CLoadDataBase &) { return *this; }

int CLoadDataBase::GetLocalDomainCode(COrxString &code)
{
    COrxDatabase database;
    CDBConnection connection;
    COrxConfigure *configure = COrxConfigure::LazyInstance();
    if (!configure || configure->InitDatabase(database, connection) != 0) {
        ORX_LOG_ERROR("cann't connect database.");
        return -1;
    }
    const int rc = GetLocalDomainCode(code, database, connection);
    // Reached whether the read succeeded or not, so a failed read releases the pair too.
    connection.Release();
    database.Release();
    return rc;
}

int CLoadDataBase::GetLocalDomainCode(COrxString &code, COrxDatabase &database, CDBConnection &connection)
{
    qel::CDomainDataModel record;
    const int rc = ReadLocalDomain(record, database, connection);
    code = record.m_domainCode.Value();
    return rc;
}

int CLoadDataBase::GetLocalIPAndPort(COrxString &ip, int &port, COrxDatabase &database,
                                     CDBConnection &connection)
{
    qel::CDomainDataModel record;
    const int rc = ReadLocalDomain(record, database, connection);
    ip = record.m_domainIp.Value();
    port = record.m_domainPort.Value();
    return rc;
}
