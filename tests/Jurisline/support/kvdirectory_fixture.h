// What the tests of the directory lists share: the logged-in context pointed at the fake
// server, user records and user-list answers as the user service writes them, status notices
// 54035 handed over as the SDK does, the paths of the directory requests and the frequency
// table of the per-user store.
#ifndef JURISLINE_SUPPORT_KVDIRECTORY_FIXTURE_H_
#define JURISLINE_SUPPORT_KVDIRECTORY_FIXTURE_H_

#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace kvdir {

constexpr int kWaitMs = 20000;
const QString kDomain = QStringLiteral("D1");
const QString kToken = QStringLiteral("tok-session-1");
const QString kUserListPath = QStringLiteral("/wmt/httpjson/get_user_list");
const QString kDepartmentPath = QStringLiteral("/wmt/httpjson/get_department_info");
const QString kTerminalPath = QStringLiteral("/wmt/httpjson/get_conference_client_list");
const QString kUserInfoPath = QStringLiteral("/wmt/httpjson/get_user_info");
const QString kListContentType = QStringLiteral("application/jason;charset=UTF-8");

// Logged in as "me" (named "Me", token id "tid-me") of domain D1 against the server.
inline void loginAt(const JlFakeServer &server)
{
    KVMineInfo *mine = KVMineInfo::instance();
    mine->clear();
    mine->strWmtIP = QStringLiteral("127.0.0.1");
    mine->nWmtPort = server.port();
    mine->strToken = kToken;
    mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), kDomain);
    mine->setUserTokenId(QStringLiteral("tid-me"));
}

// A user of domain D1 named after its id unless a name is given.
inline QJsonObject user(const QString &id, const QString &pinyin, int status, const QString &name = QString())
{
    return QJsonObject{{"strDomainCode", kDomain},
                       {"strUserID", id},
                       {"strUserName", name.isEmpty() ? id : name},
                       {"strUserNamePinYin", pinyin},
                       {"nStatus", status}};
}

inline QJsonObject userListReply(const QJsonArray &users, int code = 0)
{
    return QJsonObject{{"nResultCode", code},
                       {"strResultDescribe", code == 0 ? "OK" : "refused"},
                       {"nTotalSize", users.size()},
                       {"userList", users}};
}

// A 54035 notice: online or not, in a meeting when meeting.
inline QByteArray statusNotice(const QString &id, bool online, const QString &name = QString(), bool meeting = false)
{
    QJsonObject o{{"strUserDomainCode", kDomain},
                  {"strUserID", id},
                  {"strUserTokenID", QStringLiteral("tid-") + id},
                  {"strUserName", name.isEmpty() ? id : name},
                  {"nOnline", online ? 1 : 0},
                  {"nDevType", 1}};
    if (meeting)
        o.insert("nMeetingStatus", 1);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Hands an SDK message over as the SDK does (from the fake's thread through the dispatch
// centre) and returns once every list has seen it.
inline void deliver(long type, const QByteArray &json)
{
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, -1, json.toStdString());
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    while (handled.isEmpty() && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Waits until the spy of a loadStatusChanged has seen status (counting from its start).
inline bool waitForStatus(QSignalSpy &spy, int status, int count = 1)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int seen = 0;
        for (const QList<QVariant> &args : qAsConst(spy))
            seen += args.at(0).toInt() == status;
        if (seen >= count)
            return true;
        if (timer.elapsed() > kWaitMs)
            return false;
        spy.wait(100);
    }
}

inline QList<int> statuses(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toInt());
    return out;
}

// The requests of a path the server has seen, bodies parsed.
inline QList<QJsonObject> bodiesOf(const JlFakeServer &server, const QString &path)
{
    QList<QJsonObject> out;
    for (const JlRecordedRequest &r : server.requests()) {
        if (r.path == path)
            out.append(QJsonDocument::fromJson(r.body).object());
    }
    return out;
}

// The logged-in user's frequency table (the per-user database open) holds exactly these rows.
inline bool storeFrequencies(const QList<QPair<QString, int>> &rows)
{
    QSqlQuery query(QSqlDatabase::database(KVLocalDatabase::userDatabasePath(), false));
    if (!query.exec(QStringLiteral("DELETE FROM T_USER_FREQUENCY")))
        return false;
    for (const auto &row : rows) {
        query.prepare(QStringLiteral("INSERT INTO T_USER_FREQUENCY (strUserID, nFrequency) VALUES (?, ?)"));
        query.addBindValue(row.first);
        query.addBindValue(row.second);
        if (!query.exec())
            return false;
    }
    return true;
}

// Waits until the server has seen n requests of the path.
inline bool waitForRequests(const JlFakeServer &server, const QString &path, int n)
{
    QElapsedTimer timer;
    timer.start();
    while (bodiesOf(server, path).size() < n && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return bodiesOf(server, path).size() >= n;
}

// A manager of the test's own, sending even where the session reports no network.
inline void makeAccessible(QNetworkAccessManager &manager)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    manager.setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
}

// Waits until the model's own manager has finished n replies (counted by the spy).
inline bool waitForReplies(QSignalSpy &finished, int n)
{
    QElapsedTimer timer;
    timer.start();
    while (finished.count() < n && timer.elapsed() < kWaitMs)
        finished.wait(100);
    return finished.count() >= n;
}

} // namespace kvdir

#endif // JURISLINE_SUPPORT_KVDIRECTORY_FIXTURE_H_
