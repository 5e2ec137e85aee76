// The local domain of a site database: its code, address and port from T_DOMAIN_INFO, the
// row whose IS_LOCAL_DOMAIN is "1". The forms with a database and connection work on the
// caller's pair (one thread at a time per pair); the one-argument form opens the node's
// configuration database on a private pair and closes it before returning, so it may run on
// any thread.
#ifndef QEL_UTIL_LOADDOMAINCODE_H_
#define QEL_UTIL_LOADDOMAINCODE_H_

#include "qel_util/qel_util_export.h"

#include "orx/base/orx_string.h"
#include "orx/db/orx_db.h"

class QEL_UTIL_API CLoadDataBase {
public:
    CLoadDataBase();
    CLoadDataBase &operator=(const CLoadDataBase &other);

    // 0 with the local DOMAIN_CODE; -1 when the database cannot be read or has no local row
    // (code emptied, logged).
    int GetLocalDomainCode(COrxString &code);
    int GetLocalDomainCode(COrxString &code, COrxDatabase &database, CDBConnection &connection);
    // 0 with the local DOMAIN_IP and DOMAIN_PORT; -1 as above (ip emptied, port 0).
    int GetLocalIPAndPort(COrxString &ip, int &port, COrxDatabase &database, CDBConnection &connection);
};

#endif
