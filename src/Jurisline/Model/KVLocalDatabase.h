// KVLocalDatabase: the client's two SQLite files in documentsPath(), over Qt's "QSQLITE" driver.
//
// - The shared "jurisline_data.db" (script ":/Sql/jurisLine.sql") holds the stored capture, play
//   and crypto configuration that every login on the machine uses (queryCommon, execCommon).
// - The per-user "<domain>_<user id>.db" (script ":/Sql/user.sql") holds the logged-in user's
//   call counts, chat sessions and messages, head-image rows and transcription counters. Each part
//   of the name is kept when it is non-empty, of [A-Za-z0-9_.-] (the domain without '_', so
//   the separator stays unambiguous) and does not begin with a dot; otherwise it is the first 32
//   hex digits of its SHA-256. The path is fixed when createUserDatabase opens the store and
//   answered by userDatabasePath while it is open, whatever the user record holds later.
//
// Every connection is registered under its file path. A create runs its script statement by
// statement at every call (that is the upgrade: what is missing is added at the end of each
// table); "already exists" and "duplicate column name" are expected on a current file, any other
// failure is logged with the statement's number, and a clean run records the script's statement
// count in PRAGMA user_version. Every value of every statement is bound.
//
// GUI thread only: the connections belong to it. A call from another thread logs one line and
// fails (false, or nothing read).
#ifndef JURISLINE_MODEL_KVLOCALDATABASE_H_
#define JURISLINE_MODEL_KVLOCALDATABASE_H_

#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVUserDataRecords.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

class QSqlQuery;

class KVLocalDatabase {
public:
    // One statement with its positional values ("?").
    typedef QPair<QString, QVariantList> Statement;

    // ---- files and connections ----
    static QString commonDatabasePath();
    // The open per-user store's path; while none is open, the path the current user record names.
    static QString userDatabasePath();
    // True when the connection of that name is open afterwards (added when missing).
    static bool openDatabase(const QString &name, const QString &user, const QString &password);
    static bool createCommonDatabase();
    // Closes another user's store first.
    static bool createUserDatabase();
    // Closes the connection named by that file path and removes it; nothing when none is registered.
    static void closeDatabase(const QString &connection);
    static bool isOpen(const QString &connection);
    // True while the shared file is open (cheap: no path is computed).
    static bool isCommonOpen();
    // The per-user file name of a domain and user id ("d1_u1.db").
    static QString userDatabaseFileName(const QString &domainCode, const QString &userId);

    // ---- the shared tables ----
    // Prepares and runs one statement on the shared file with its values; `query` gets the
    // query (also when it failed) for the caller to read and drop.
    static bool queryCommon(const QString &sql, std::unique_ptr<QSqlQuery> &query,
                            const QVariantList &values = QVariantList());
    static bool execCommon(const QString &sql, const QVariantList &values = QVariantList());
    // The statements in one transaction: all or none.
    static bool execCommonInTransaction(const QList<Statement> &statements);

    // ---- T_USER_FREQUENCY ----
    // Appends the 20 most called, most called first.
    static bool selectFrequentUsers(KVUserFrequencyList &list);
    // True with the count only when a row exists.
    static bool selectUserFrequency(const QString &userId, int &frequency);
    static bool insertUserFrequency(const QString &userId, int frequency);
    // One call more to that user (1 for a first call).
    static bool updateUserFrequency(const QString &userId);

    // ---- T_CHAT_SESSION, T_CHAT_CONTENT ----
    // Sessions into the map by id (bShow and the message lists as a fresh record has them).
    static bool selectChatSessions(KVChatSessionMap &sessions);
    static bool selectChatSessionsOfGroup(KVChatSessionMap &sessions, const QString &groupDomainCode,
                                          const QString &groupId, int groupType);
    // Appends the session's messages in time order.
    static bool selectChatContents(KVChatContentList &list, const QString &sessionId);
    // Appends the session's last `count` messages (by time, then as stored) in time order.
    static bool selectRecentChatContents(KVChatContentList &list, const QString &sessionId, int count);
    static bool insertChatSession(const KVChatSessionInfo &session);
    // False also when no row has the session's id.
    static bool updateChatSession(const KVChatSessionInfo &session);
    static bool insertChatContent(const KVChatContentInfo &content);

    // ---- t_header_image ----
    // Appends the rows matching the non-empty domain code and id and the type unless it is -1.
    static bool selectHeaderImages(KVHeaderImageList &list, const QString &domainCode, const QString &id, int type);
    // The row of the image's id is replaced; the local path goes into headerUrl.
    static bool replaceHeaderImage(const KVHeaderImage &image);

    // ---- T_SPEECH_TRANSCRIBER ----
    // False for an empty service code; true also without a row (the outputs then unchanged).
    static bool selectSpeechTranscriber(const QString &serviceCode, QString &userId, int &count);
    static bool replaceSpeechTranscriber(const QString &serviceCode, const QString &userId, int count);
};

#endif // JURISLINE_MODEL_KVLOCALDATABASE_H_
