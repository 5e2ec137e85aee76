// KVLocalDatabase: the client's SQLite files in documentsPath() over Qt's SQLite driver: the
// shared "jurisline_data.db" (script ":/Sql/jurisLine.sql") and the per-user "<user id>.db"
// (script ":/Sql/user.sql"). Each connection is named by its file path. Statement errors of the
// scripts are ignored. Stand-in of the local store: what the run loop and the frequent contacts
// need. GUI thread.
#ifndef JURISLINE_MODEL_KVLOCALDATABASE_H_
#define JURISLINE_MODEL_KVLOCALDATABASE_H_

#include <QList>
#include <QString>

// One row of T_USER_FREQUENCY: how often the logged-in user dealt with a user.
struct KVUserFrequency {
    QString strUserID;
    int nFrequency = 0;
};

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
    // The 20 most frequent contacts of the per-user database, most frequent first, appended to
    // the list (not emptied first); false when the statement fails (no database open included).
    static bool selectFrequentUsers(QList<KVUserFrequency> &users);
};

#endif // JURISLINE_MODEL_KVLOCALDATABASE_H_
