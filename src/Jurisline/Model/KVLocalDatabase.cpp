/*
 * Keeps two SQLite files behind static methods: one store shared by all users and one for the user
 * in KVMineInfo. Each connection is registered with Qt under its file's path, and openStores()
 * remembers which paths are in use; the table methods find their connection through it. A store
 * has to be created first, which opens the file and runs its SQL script; until then its queries
 * return false. createUserDatabase also needs the user record filled in, since the file name comes
 * from it. Work on the connections is confined to the GUI thread.
 */
#include "Jurisline/Model/KVLocalDatabase.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

namespace {

const char kSharedScript[] = ":/Sql/jurisLine.sql";
const char kUserScript[] = ":/Sql/user.sql";

// The open stores' paths: the per-user one is fixed at its create, so a later change of the
// user record (a logout empties it) still closes the right file.
struct OpenStores {
    QString user;
    QString common;
};

OpenStores &openStores()
{
    static OpenStores stores;
    return stores;
}

bool onGuiThread(const char *operation)
{
    // Qt allows a database connection to be used only in the thread that created it, so a call
    // from elsewhere is logged and refused. Without an application object there is no GUI thread
    // to compare with, and the answer is false too.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return true;
    KV_LOG(KV_LOG_ERROR, "local store: %s called off the GUI thread", operation);
    return false;
}

// A name part as it is when it is a plain file-name word, else its hash.
QString namePart(const QString &part, const QRegularExpression &plain)
{
    // The leading dot is tested apart because the patterns accept dots: "." and ".." would pass
    // them. An empty part is hashed as well, so neither half of the file name is ever empty. The
    // 32 hex digits kept are 128 bits of the hash.
    if (!part.isEmpty() && !part.startsWith(QLatin1Char('.')) && plain.match(part).hasMatch())
        return part;
    return QString::fromLatin1(QCryptographicHash::hash(part.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// A statement of a script that fails on a file that already has what it adds.
bool isExpectedScriptFailure(const QSqlError &error)
{
    // SQLite puts the object's name before "already exists" but after "duplicate column name",
    // hence contains for the one and startsWith for the other.
    const QString text = error.databaseText();
    return text.contains(QLatin1String("already exists")) || text.startsWith(QLatin1String("duplicate column name"));
}

// Runs at every create, also on a file that exists: tables and columns already there fail in the
// expected way and are passed over, and new ones are added. A script can thus bring an older file
// up to date.
void runScript(QSqlDatabase &db, const QString &resource)
{
    // One transaction for the whole script: one write to the disk instead of one per statement.
    // A failing statement undoes itself alone, so the rest still applies.
    const bool inTransaction = db.transaction();
    QSqlQuery query(db);
    // The split knows no SQL, so a script must not hold a ';' inside a string, a comment or a
    // trigger body; the statement would be cut in two there.
    const QStringList parts = readTextFile(resource).split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    int statements = 0;
    bool clean = true;
    for (const QString &part : parts) {
        // The text after the last ';' is its line breaks alone.
        if (part.trimmed().isEmpty())
            continue;
        ++statements;
        if (query.exec(part) || isExpectedScriptFailure(query.lastError()))
            continue;
        clean = false;
        KV_LOG(KV_LOG_ERROR, "%s: statement %d failed: %s", qPrintable(resource), statements,
               query.lastError().databaseText().toUtf8().constData());
    }
    if (statements == 0)
        KV_LOG(KV_LOG_ERROR, "%s: no statement read", qPrintable(resource));
    else if (clean)
        query.exec(QStringLiteral("PRAGMA user_version = %1").arg(statements));
    // Ends the last statement, so that none is still active on the connection when the transaction
    // commits.
    query.finish();
    if (inTransaction && !db.commit())
        KV_LOG(KV_LOG_ERROR, "%s: not written: %s", qPrintable(resource),
               db.lastError().databaseText().toUtf8().constData());
}

// True means that the file is open, not that each statement of the script worked; those failures
// are only logged.
bool createWithScript(const QString &path, const QString &resource)
{
    // The false argument keeps Qt from opening a closed connection on its own, so that
    // openDatabase does it and a failure is noticed here.
    if (!QSqlDatabase::contains(path) || !QSqlDatabase::database(path, false).isOpen()) {
        if (!KVLocalDatabase::openDatabase(path, QString(), QString())) {
            KV_LOG(KV_LOG_ERROR, "local store: %s cannot be opened", qPrintable(path));
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::database(path, false);
    runScript(db, resource);
    return true;
}

// A fresh query on the open per-user store; false (nothing run) when it is not open.
bool userQuery(const char *operation, std::unique_ptr<QSqlQuery> &query)
{
    if (!onGuiThread(operation))
        return false;
    // Empty until createUserDatabase has succeeded and again after the store is closed. Calls in
    // between fail without a log entry.
    const QString path = openStores().user;
    if (path.isEmpty() || !QSqlDatabase::contains(path))
        return false;
    query.reset(new QSqlQuery(QSqlDatabase::database(path, false)));
    // The driver need not cache rows that were read, but the result can then be walked only once,
    // with next().
    query->setForwardOnly(true);
    return true;
}

bool prepareUser(const char *operation, std::unique_ptr<QSqlQuery> &query, const QString &sql)
{
    // userQuery has to come first, as it creates the object prepare is called on. After false the
    // pointer may still be null, so callers return without touching it.
    return userQuery(operation, query) && query->prepare(sql);
}

void readSessions(QSqlQuery &query, KVChatSessionMap &sessions)
{
    // Columns are read by position, so both SELECTs that end here must list them in this order.
    // The map is not cleared first. bShow is not selected and keeps the value a new
    // KVChatSessionInfo has.
    while (query.next()) {
        KVChatSessionInfo session;
        session.strSessionID = query.value(0).toString();
        session.strSubject = query.value(1).toString();
        kvReadUserList(query.value(2).toByteArray(), session.userList);
        session.nGroupType = query.value(3).toInt();
        session.strGroupDomainCode = query.value(4).toString();
        session.strGroupID = query.value(5).toString();
        sessions.insert(session.strSessionID, session);
    }
}

// Rows of (nType, receiveDateTime, strFromUserDomain, strFromUserID, strFromUserName, strContent).
void readContents(QSqlQuery &query, const QString &sessionId, KVChatContentList &list)
{
    KVChatContentInfo content;
    content.strSessionID = sessionId;
    // One record serves all rows: the loop sets each field anew except the session id, which is
    // the same for the whole result.
    while (query.next()) {
        content.nType = query.value(0).toInt();
        content.receiveDateTime = query.value(1).toDateTime();
        content.strFromUserDomain = query.value(2).toString();
        content.strFromUserID = query.value(3).toString();
        content.strFromUserName = query.value(4).toString();
        content.strContent = query.value(5).toByteArray();
        list.append(content);
    }
}

// Binds what the insert and the update have in common. The group's three values are left to the
// insert, as the update never changes a session's group.
void bindSession(QSqlQuery &query, const KVChatSessionInfo &session)
{
    query.bindValue(QStringLiteral(":uuid"), session.strSessionID);
    query.bindValue(QStringLiteral(":subject"), session.strSubject);
    query.bindValue(QStringLiteral(":users"), kvWriteUserList(session.userList));
    query.bindValue(QStringLiteral(":show"), session.bShow);
}

} // namespace

// ---- files and connections ----

QString KVLocalDatabase::commonDatabasePath() { return documentsPath() + QStringLiteral("/jurisline_data.db"); }

QString KVLocalDatabase::userDatabaseFileName(const QString &domainCode, const QString &userId)
{
    // The domain pattern has no '_', and a hash has none either, so the first '_' of a file name
    // always ends the domain part. Domain "a" with id "b_c" gives a_b_c.db, while domain "a_b"
    // with id "c" starts with a hash; the two users cannot share a file.
    static const QRegularExpression plainDomain(QStringLiteral("^[A-Za-z0-9.-]+$"));
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return namePart(domainCode, plainDomain) + QLatin1Char('_') + namePart(userId, plainId) + QStringLiteral(".db");
}

QString KVLocalDatabase::userDatabasePath()
{
    // The open store wins over the user record, which may have changed since the store was
    // created. Only without an open store is the path worked out from the record.
    const QString open = openStores().user;
    if (!open.isEmpty())
        return open;
    const KVUserInfo &user = KVMineInfo::instance()->userInfo();
    return documentsPath() + QLatin1Char('/') + userDatabaseFileName(user.strDomainCode, user.strUserID);
}

// The name is both the connection's name and the file's path. A connection that is already
// registered is used again as it was set up, and user and password are then ignored.
bool KVLocalDatabase::openDatabase(const QString &name, const QString &user, const QString &password)
{
    if (!onGuiThread("openDatabase"))
        return false;
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(name);
        db.setUserName(user);
        db.setPassword(password);
    }
    // Opening creates the file when it does not exist yet, so a first start needs no separate
    // step.
    return db.isOpen() || db.open();
}

bool KVLocalDatabase::createCommonDatabase()
{
    if (!onGuiThread("createCommonDatabase"))
        return false;
    const QString path = commonDatabasePath();
    const bool ok = createWithScript(path, QString::fromLatin1(kSharedScript));
    // Noted only after success, because isCommonOpen and queryCommon judge by this path alone.
    if (ok)
        openStores().common = path;
    return ok;
}

bool KVLocalDatabase::createUserDatabase()
{
    if (!onGuiThread("createUserDatabase"))
        return false;
    const KVUserInfo &user = KVMineInfo::instance()->userInfo();
    // Built from the record and not taken from userDatabasePath(), which would return the store
    // still open and so hide a change of user.
    const QString path = documentsPath() + QLatin1Char('/') + userDatabaseFileName(user.strDomainCode, user.strUserID);
    OpenStores &stores = openStores();
    // On a change of user the former store is closed before the new one is opened. closeDatabase
    // also clears stores.user, so if the new file cannot be opened, later calls return false and
    // do not reach the former user's data. For the same user the connection stays and only the
    // script runs again.
    if (!stores.user.isEmpty() && stores.user != path)
        closeDatabase(stores.user);
    const bool ok = createWithScript(path, QString::fromLatin1(kUserScript));
    if (ok)
        stores.user = path;
    return ok;
}

void KVLocalDatabase::closeDatabase(const QString &name)
{
    if (!onGuiThread("closeDatabase"))
        return;
    // A copy: the name may be the open store's own path, cleared below.
    const QString connection = name;
    OpenStores &stores = openStores();
    // The path is forgotten even when no such connection is registered, so the table methods stop
    // using it in any case.
    if (connection == stores.user)
        stores.user.clear();
    if (connection == stores.common)
        stores.common.clear();
    if (!QSqlDatabase::contains(connection))
        return;
    {
        // This handle has to be gone before removeDatabase, or Qt warns that the connection is
        // still in use; the inner block ends its life in time.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

bool KVLocalDatabase::isOpen(const QString &connection)
{
    return QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen();
}

bool KVLocalDatabase::isCommonOpen() { return !openStores().common.isEmpty(); }

// ---- the shared tables ----

bool KVLocalDatabase::queryCommon(const QString &sql, std::unique_ptr<QSqlQuery> &query, const QVariantList &values)
{
    // After false the query tells how far the call came: untouched on the wrong thread, an empty
    // object without an open store, otherwise the query whose lastError holds the reason.
    if (!onGuiThread("queryCommon"))
        return false;
    const QString path = openStores().common;
    if (path.isEmpty()) {
        query.reset(new QSqlQuery());
        return false;
    }
    query.reset(new QSqlQuery(QSqlDatabase::database(path, false)));
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        return false;
    // Values fill the '?' placeholders from left to right, so their order must be that of the
    // statement.
    for (const QVariant &v : values)
        query->addBindValue(v);
    return query->exec();
}

bool KVLocalDatabase::execCommon(const QString &sql, const QVariantList &values)
{
    // The query is destroyed on return, which releases the statement; this suits statements whose
    // rows nobody reads.
    std::unique_ptr<QSqlQuery> query;
    return queryCommon(sql, query, values);
}

// Applies all statements or none. queryCommon looks up the same connection by its path, so each
// statement falls inside this transaction. SQLite does not nest transactions, so a call made while
// one is open on this connection returns false at transaction().
bool KVLocalDatabase::execCommonInTransaction(const QList<Statement> &statements)
{
    if (!onGuiThread("execCommonInTransaction"))
        return false;
    if (!isCommonOpen())
        return false;
    QSqlDatabase db = QSqlDatabase::database(openStores().common, false);
    if (!db.isOpen() || !db.transaction())
        return false;
    for (const Statement &s : statements) {
        std::unique_ptr<QSqlQuery> query;
        if (!queryCommon(s.first, query, s.second)) {
            KV_LOG(KV_LOG_ERROR, "local store: a save failed and was undone: %s",
                   query ? query->lastError().databaseText().toUtf8().constData() : "");
            // The failed statement is released before the rollback, so that it does not hold the
            // connection; its error text was read above for that reason.
            query.reset();
            db.rollback();
            return false;
        }
    }
    // An empty list ends here too and gives the result of an empty commit.
    return db.commit();
}

// ---- T_USER_FREQUENCY ----

bool KVLocalDatabase::selectFrequentUsers(KVUserFrequencyList &list)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("selectFrequentUsers", q,
                     QStringLiteral("SELECT * FROM T_USER_FREQUENCY ORDER BY nFrequency DESC LIMIT 20")) ||
        !q->exec())
        return false;
    // SELECT * is read by position, so the table's first two columns must remain the user id and
    // the count. Rows are added to whatever the list holds.
    while (q->next())
        list.append(KVUserFrequency{q->value(0).toString(), q->value(1).toInt()});
    return true;
}

bool KVLocalDatabase::selectUserFrequency(const QString &userId, int &frequency)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("selectUserFrequency", q,
                     QStringLiteral("SELECT nFrequency FROM T_USER_FREQUENCY where strUserID = :strUserID")))
        return false;
    q->bindValue(QStringLiteral(":strUserID"), userId);
    // A user without a row gives false just like a failed query, and frequency keeps the caller's
    // value.
    if (!q->exec() || !q->next())
        return false;
    frequency = q->value(0).toInt();
    return true;
}

bool KVLocalDatabase::insertUserFrequency(const QString &userId, int frequency)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("insertUserFrequency", q,
                     QStringLiteral("INSERT INTO T_USER_FREQUENCY (strUserID, nFrequency)         VALUES (:strID, :nFre)")))
        return false;
    q->bindValue(QStringLiteral(":strID"), userId);
    q->bindValue(QStringLiteral(":nFre"), frequency);
    return q->exec();
}

bool KVLocalDatabase::updateUserFrequency(const QString &userId)
{
    // Checked here so that a call from another thread is logged once under this name, and not by
    // the select and again by the insert.
    if (!onGuiThread("updateUserFrequency"))
        return false;
    // A user with count 4 is read as 4 and written back as 5; one without a row is inserted with
    // 1. Each false from the select leads to the insert, whose result is then returned.
    int count = 1;
    if (!selectUserFrequency(userId, count))
        return insertUserFrequency(userId, 1);
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("updateUserFrequency", q,
                     QStringLiteral("UPDATE T_USER_FREQUENCY SET nFrequency = :nFrequency where strUserID = :strUserID")))
        return false;
    q->bindValue(QStringLiteral(":nFrequency"), count + 1);
    q->bindValue(QStringLiteral(":strUserID"), userId);
    return q->exec();
}

// ---- T_CHAT_SESSION, T_CHAT_CONTENT ----

bool KVLocalDatabase::selectChatSessions(KVChatSessionMap &sessions)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("selectChatSessions", q,
                     QStringLiteral("SELECT strSessionID, strSubject, userList, nGroupType, strGroupDomainCode, "
                                    "strGroupID FROM T_CHAT_SESSION")) ||
        !q->exec())
        return false;
    readSessions(*q, sessions);
    return true;
}

bool KVLocalDatabase::selectChatSessionsOfGroup(KVChatSessionMap &sessions, const QString &groupDomainCode,
                                                const QString &groupId, int groupType)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("selectChatSessionsOfGroup", q,
                     QStringLiteral("SELECT strSessionID, strSubject, userList, nGroupType, strGroupDomainCode, "
                                    "strGroupID FROM T_CHAT_SESSION WHERE strGroupDomainCode = :groupCode AND "
                                    "strGroupID = :groupID AND nGroupType = :groupType")))
        return false;
    // All three values must match, so an id that occurs in two domains or under two group types is
    // kept apart.
    q->bindValue(QStringLiteral(":groupCode"), groupDomainCode);
    q->bindValue(QStringLiteral(":groupID"), groupId);
    q->bindValue(QStringLiteral(":groupType"), groupType);
    if (!q->exec())
        return false;
    readSessions(*q, sessions);
    return true;
}

bool KVLocalDatabase::selectChatContents(KVChatContentList &list, const QString &sessionId)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("selectChatContents", q,
                     QStringLiteral("SELECT nType, receiveDateTime, strFromUserDomain, strFromUserID, strFromUserName, "
                                    "strContent FROM T_CHAT_CONTENT where strSessionID = ? ORDER BY receiveDateTime")))
        return false;
    q->addBindValue(sessionId);
    if (!q->exec())
        return false;
    readContents(*q, sessionId, list);
    return true;
}

// Gives the latest count entries, oldest first. Of entries at 9:00, 9:01, 9:02 and 9:03 a count of
// 2 reads 9:03 and 9:02, and appends 9:02 and then 9:03. For equal times rowid decides, so the
// later row counts as the newer.
bool KVLocalDatabase::selectRecentChatContents(KVChatContentList &list, const QString &sessionId, int count)
{
    std::unique_ptr<QSqlQuery> q;
    // Also keeps a negative count from the statement, where SQLite would take it as no limit at
    // all. The store need not be open for this answer.
    if (count <= 0)
        return true;
    if (!prepareUser("selectRecentChatContents", q,
                     QStringLiteral("SELECT nType, receiveDateTime, strFromUserDomain, strFromUserID, strFromUserName, "
                                    "strContent FROM T_CHAT_CONTENT WHERE strSessionID = ? "
                                    "ORDER BY receiveDateTime DESC, rowid DESC LIMIT ?")))
        return false;
    q->addBindValue(sessionId);
    q->addBindValue(count);
    if (!q->exec())
        return false;
    KVChatContentList newestFirst;
    readContents(*q, sessionId, newestFirst);
    list.reserve(list.size() + newestFirst.size());
    // Walked backwards, because the query had to sort newest first for LIMIT to keep the latest
    // rows.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        list.append(*it);
    return true;
}

bool KVLocalDatabase::insertChatSession(const KVChatSessionInfo &session)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("insertChatSession", q,
                     QStringLiteral("INSERT INTO T_CHAT_SESSION (strSessionID, strSubject, userList, nGroupType, "
                                    "strGroupDomainCode, strGroupID, bShow) VALUES (:uuid, :subject, :users, "
                                    ":groupType, :groupDomainCode, :groupID, :show)")))
        return false;
    bindSession(*q, session);
    q->bindValue(QStringLiteral(":groupType"), session.nGroupType);
    q->bindValue(QStringLiteral(":groupDomainCode"), session.strGroupDomainCode);
    q->bindValue(QStringLiteral(":groupID"), session.strGroupID);
    return q->exec();
}

bool KVLocalDatabase::updateChatSession(const KVChatSessionInfo &session)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("updateChatSession", q,
                     QStringLiteral("UPDATE T_CHAT_SESSION SET strSubject=:subject, userList=:users, bShow=:show "
                                    "WHERE strSessionID=:uuid")))
        return false;
    bindSession(*q, session);
    // An UPDATE that matches no row still succeeds in SQL. The row count turns that into false,
    // which tells the caller that the session is not stored yet.
    return q->exec() && q->numRowsAffected() > 0;
}

bool KVLocalDatabase::insertChatContent(const KVChatContentInfo &content)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("insertChatContent", q,
                     QStringLiteral("INSERT INTO T_CHAT_CONTENT (nType, receiveDateTime, strFromUserDomain, "
                                    "strFromUserID, strFromUserName, strContent, strSessionID)         VALUES (:type, "
                                    ":datetime, :fromDomainCode, :fromUserID, :fromUserName, :content, :uuid)")))
        return false;
    q->bindValue(QStringLiteral(":type"), content.nType);
    q->bindValue(QStringLiteral(":datetime"), content.receiveDateTime);
    q->bindValue(QStringLiteral(":fromDomainCode"), content.strFromUserDomain);
    q->bindValue(QStringLiteral(":fromUserID"), content.strFromUserID);
    q->bindValue(QStringLiteral(":fromUserName"), content.strFromUserName);
    q->bindValue(QStringLiteral(":content"), content.strContent);
    q->bindValue(QStringLiteral(":uuid"), content.strSessionID);
    return q->exec();
}

// ---- t_header_image ----

bool KVLocalDatabase::selectHeaderImages(KVHeaderImageList &list, const QString &domainCode, const QString &id,
                                         int type)
{
    // An empty domain code, an empty id and type -1 each mean "no condition". ("", "7", 0) gives
    // where strID = :id and nType = :type, while ("", "", -1) reads the whole table.
    QString sql = QStringLiteral("SELECT * from t_header_image ");
    if (!domainCode.isEmpty()) {
        sql += QStringLiteral(" where strDomainCode = :domainCode");
        if (!id.isEmpty())
            sql += QStringLiteral(" and strID = :id");
        if (type != -1)
            sql += QStringLiteral(" and nType = :type");
    } else if (!id.isEmpty()) {
        sql += QStringLiteral(" where strID = :id");
        if (type != -1)
            sql += QStringLiteral(" and nType = :type");
    } else if (type != -1) {
        sql += QStringLiteral(" where nType = :type");
    }
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("selectHeaderImages", q, sql))
        return false;
    // All three are bound whatever was built above; a name the statement does not contain has no
    // place to go to and changes nothing.
    q->bindValue(QStringLiteral(":domainCode"), domainCode);
    q->bindValue(QStringLiteral(":id"), id);
    q->bindValue(QStringLiteral(":type"), type);
    if (!q->exec())
        return false;
    while (q->next()) {
        KVHeaderImage image;
        // By position again: domain code, id, type, path. The table holds no image URL, so
        // strImageUrl stays empty in these records.
        image.strDomainCode = q->value(0).toString();
        image.strID = q->value(1).toString();
        image.nType = q->value(2).toInt();
        image.strLocalPath = q->value(3).toString();
        list.append(image);
    }
    return true;
}

// REPLACE deletes a row that clashes with a unique key of the table and then inserts, so one
// statement covers both a new image and a changed one. Which rows count as the same is decided by
// the table's key.
bool KVLocalDatabase::replaceHeaderImage(const KVHeaderImage &image)
{
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("replaceHeaderImage", q,
                     QStringLiteral("REPLACE INTO t_header_image(strDomainCode,strID,nType,headerUrl)VALUES(:domainCode,"
                                    ":id,:type,:url)")))
        return false;
    q->bindValue(QStringLiteral(":domainCode"), image.strDomainCode);
    q->bindValue(QStringLiteral(":id"), image.strID);
    q->bindValue(QStringLiteral(":type"), image.nType);
    q->bindValue(QStringLiteral(":url"), image.strLocalPath);
    return q->exec();
}

// ---- T_SPEECH_TRANSCRIBER ----

bool KVLocalDatabase::selectSpeechTranscriber(const QString &serviceCode, QString &userId, int &count)
{
    if (serviceCode.isEmpty())
        return false;
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("selectSpeechTranscriber", q,
                     QStringLiteral("SELECT * from T_SPEECH_TRANSCRIBER where serviceCode = :serviceCode")))
        return false;
    q->bindValue(QStringLiteral(":serviceCode"), serviceCode);
    if (!q->exec())
        return false;
    // Without a row the result is still true and userId and count keep the caller's values, so
    // preset both to recognise that case.
    while (q->next()) {
        userId = q->value(1).toString();
        count = q->value(2).toInt();
    }
    return true;
}

bool KVLocalDatabase::replaceSpeechTranscriber(const QString &serviceCode, const QString &userId, int count)
{
    // An empty service code is never stored, which matches the select above refusing to look for
    // one.
    if (serviceCode.isEmpty())
        return false;
    std::unique_ptr<QSqlQuery> q;
    if (!prepareUser("replaceSpeechTranscriber", q,
                     QStringLiteral("REPLACE INTO T_SPEECH_TRANSCRIBER(serviceCode,userID,nCount)VALUES("
                                    ":strServiceCode,:strUserID,:count)")))
        return false;
    q->bindValue(QStringLiteral(":strServiceCode"), serviceCode);
    q->bindValue(QStringLiteral(":strUserID"), userId);
    q->bindValue(QStringLiteral(":count"), count);
    return q->exec();
}
