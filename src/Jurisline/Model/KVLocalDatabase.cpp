#include "Jurisline/Model/KVLocalDatabase.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegExp>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>

namespace {

bool OpenWithScript(const QString &path, const QString &script)
{
    QSqlDatabase db = QSqlDatabase::contains(path) ? QSqlDatabase::database(path, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
    db.setDatabaseName(path);
    if (!db.isOpen() && !db.open())
        return false;
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QStringList statements = QString::fromUtf8(file.readAll()).split(QLatin1Char(';'));
    for (const QString &statement : statements) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery query(db);
        query.exec(statement);  // errors ignored: a table that exists stays as it is
    }
    return true;
}

}  // namespace

bool KVLocalDatabase::createCommonDatabase()
{
    return OpenWithScript(commonDatabasePath(), QStringLiteral(":/Sql/jurisLine.sql"));
}

bool KVLocalDatabase::createUserDatabase()
{
    return OpenWithScript(userDatabasePath(), QStringLiteral(":/Sql/user.sql"));
}

void KVLocalDatabase::closeDatabase(const QString &connection)
{
    if (!QSqlDatabase::contains(connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString KVLocalDatabase::commonDatabasePath() { return documentsPath() + QStringLiteral("/jurisline_data.db"); }

QString KVLocalDatabase::userDatabasePath()
{
    const QString id = KVMineInfo::instance()->userInfo().strUserID;
    // The user id comes from the page and names a file: keep it inside the folder. An id with
    // nothing of that left is named by its hash.
    QString user = id;
    user.remove(QRegExp(QStringLiteral("[^A-Za-z0-9_.-]")));
    user.remove(QRegExp(QStringLiteral("^\\.+")));
    if (user.isEmpty() && !id.isEmpty())
        user = QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    if (user.isEmpty())
        user = QStringLiteral("user");
    return documentsPath() + QLatin1Char('/') + user + QStringLiteral(".db");
}

bool KVLocalDatabase::isOpen(const QString &connection)
{
    return QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen();
}

bool KVLocalDatabase::selectFrequentUsers(QList<KVUserFrequency> &users)
{
    const QString connection = userDatabasePath();
    if (!isOpen(connection))
        return false;
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(QStringLiteral("SELECT * FROM T_USER_FREQUENCY ORDER BY nFrequency DESC LIMIT 20")))
        return false;
    while (query.next())
        users.append(KVUserFrequency{query.value(0).toString(), query.value(1).toInt()});
    return true;
}
