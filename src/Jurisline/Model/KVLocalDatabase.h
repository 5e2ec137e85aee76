// KVLocalDatabase: the client's SQLite files in documentsPath() over Qt's SQLite driver: the
// shared "jurisline_data.db" (script ":/Sql/jurisLine.sql") and the per-user "<user id>.db"
// (script ":/Sql/user.sql"). Each connection is named by its file path. Statement errors of the
// scripts are ignored. Stand-in of the local store: only what the run loop needs. GUI thread.
#ifndef JURISLINE_MODEL_KVLOCALDATABASE_H_
#define JURISLINE_MODEL_KVLOCALDATABASE_H_

#include <QString>

class KVLocalDatabase {
public:
    static bool createCommonDatabase();
    static bool createUserDatabase();
    // Closes the connection named by that file path and removes it; nothing when none is open.
    static void closeDatabase(const QString &connection);
    static QString commonDatabasePath();
    // Named after the logged-in user ("user" while nobody is logged in).
    static QString userDatabasePath();
    static bool isOpen(const QString &connection);
};

#endif // JURISLINE_MODEL_KVLOCALDATABASE_H_
