// The user service's value classes: the request addresses; every body as the server gets it
// (byte for byte, and read back by python3's json in the same key order); the readers on the
// edge cases of their keys; one masked log line per unreadable text; the caps on lists and on a
// message's content; the password digests.
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <functional>

namespace {

// Matches the level exactly, so a line of another level is left out rather than counted. The tests
// ask for level 3 to find the lines about unreadable texts and for level 2 to find those about
// caps. The result covers what the fake has collected since its last Reset().
QStringList logLines(int level)
{
    QStringList out;
    for (const kvfake::LogLine &line : kvfake::LogLines())
        if (line.level == level)
            out << QString::fromStdString(line.text);
    return out;
}

// The top-level keys of each body in the order python3's json reads them, one list per body.
QList<QStringList> pythonKeyOrder(const QList<QByteArray> &bodies)
{
    // The bodies go to one python process, joined by NUL bytes. A NUL cannot stand unescaped in
    // JSON text, so the split on the other side cannot cut a body in two. A failed start, a
    // timeout or a non-zero exit gives an empty list, which the caller notices by its size.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "for body in sys.stdin.buffer.read().split(b'\\0'):\n"
                                 "    print(','.join(json.loads(body.decode('utf-8'))))\n")});
    if (!python.waitForStarted(10000))
        return {};
    // An empty list sends nothing. Python then tries to load an empty text, fails and exits
    // non-zero, so the result is an empty list in that case too.
    python.write(bodies.isEmpty() ? QByteArray() : [&bodies] {
        QByteArray all = bodies.first();
        for (int i = 1; i < bodies.size(); ++i)
            all += '\0' + bodies[i];
        return all;
    }());
    // The script reads its input up to the end of file. Without closing the channel it would keep
    // waiting, and waitForFinished() would run into its 20 seconds.
    python.closeWriteChannel();
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {};
    QList<QStringList> out;
    // The script prints one line per body with the keys joined by commas, so a key that held a
    // comma would come back as two. A body without keys prints an empty line, which is skipped
    // here and leaves the result one list short.
    for (const QByteArray &line : python.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            out << QString::fromUtf8(line).split(QLatin1Char(','));
    return out;
}

// JSON written with single quotes, as the tables hold it for reading's sake.
QByteArray j(const char *text)
{
    // Replaces every single quote, so {'a': 1} becomes {"a": 1}. A text passed through here
    // therefore cannot hold an apostrophe as data.
    return QByteArray(text).replace('\'', '"');
}

// QJsonObject hands out its keys sorted, whatever their order in the text. Comparing this with
// python's order, which is that of the text, shows whether the body was written in sorted order. A
// body that does not parse gives an empty list.
QStringList qtKeyOrder(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object().keys();
}

// A golden table's row: what the class writes, and the exact text (single quotes for double).
struct Golden {
    const char *name;
    // Builds the object and returns its body. checkGoldens() calls it once per row, and the name
    // serves as the failure message of that row.
    std::function<QByteArray()> write;
    QByteArray text;
};

// Compares the bytes of each row first and then sends the bodies to python together. The check
// macros return from the function they stand in, so a failure here ends this helper while the test
// that called it runs on to its next statement.
void checkGoldens(const QList<Golden> &rows)
{
    QList<QByteArray> bodies;
    for (const Golden &row : rows) {
        const QByteArray body = row.write();
        const QByteArray expected = QByteArray(row.text).replace('\'', '"');
        // The check below reports just the name of the row, so the real body is printed first to
        // let the difference be seen.
        if (body != expected)
            qWarning("%s:\n%s", row.name, body.constData());
        QVERIFY2(body == expected, row.name);
        bodies << body;
    }
    const QList<QStringList> order = pythonKeyOrder(bodies);
    // Must come before the loop, which indexes order by row. It is also where a python that did
    // not start or rejected a body shows up, because pythonKeyOrder() then returns nothing: 0
    // against the number of rows.
    QCOMPARE(order.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY2(order[i] == qtKeyOrder(bodies[i]), rows[i].name);
        // Sorting python's own list checks the order without relying on Qt's. Both checks look at
        // top-level keys; the order inside nested objects is held by the byte comparison above.
        QStringList sorted = order[i];
        std::sort(sorted.begin(), sorted.end());
        QVERIFY2(order[i] == sorted, rows[i].name);
    }
}

// A reader's result as one line, per class.
QString readSummary(const QString &reader, const QByteArray &json)
{
    // The reader name in a data row selects the class. Each branch starts from a fresh object, so
    // a key that is missing or refused shows up in the summary as the initial value of its field.
    if (reader == "department") {
        KVDepartmentListResponse r;
        // The replies in the tables carry no domain, so it is set before parse(). The keys of the
        // departments and of their children are expected to take it over, as in court/1.
        r.strDomainCode = QStringLiteral("court");
        r.parse(json);
        QStringList deps;
        for (const KVDepartmentInfo &d : r.departments) {
            QStringList children;
            for (const KVKey &k : d.lstChildKeys)
                children << k.strDomainCode + "/" + k.strID;
            deps << QString("%1/%2<%3>").arg(d.strDomainCode, d.strDepID, children.join(' '));
        }
        // An empty description and an empty list still leave their two separating spaces, which is
        // why a summary can be "-1" followed by two blanks.
        return QString("%1 %2 %3").arg(r.nResultCode).arg(r.strResultDescribe, deps.join(' '));
    }
    if (reader == "users") {
        KVUserListResponse r;
        r.parse(json);
        QStringList users;
        for (const KVUserInfo &u : r.userList)
            users << u.strUserID + ":" + u.strUserName;
        return QString("%1 %2 [%3]").arg(r.nResultCode).arg(r.nTotalSize).arg(users.join(' '));
    }
    if (reader == "user") {
        KVUserInfoResponse r;
        // The seeded id tells two outcomes apart: a readable reply without a usable user must
        // clear it, giving [], while an unreadable text must leave it, giving [stale].
        r.user.strUserID = QStringLiteral("stale");
        r.parse(json);
        return QString("%1 [%2]").arg(r.nResultCode).arg(r.user.strUserID);
    }
    if (reader == "terminals") {
        KVTerminalListResponse r;
        r.parse(json);
        QStringList clients;
        for (const KVTerminalInfo &t : r.clientList)
            clients << QString("%1:%2").arg(t.strClientID).arg(t.nStatus);
        return QString("%1 [%2]").arg(r.nResultCode).arg(clients.join(' '));
    }
    if (reader == "login") {
        // This class reads its text in the constructor, unlike the list replies above, which are
        // constructed first and filled by parse().
        const KVUserLoginResponse r(json);
        return QString("%1 [%2] %3/%4 %5").arg(r.nResultCode).arg(r.strUserID).arg(r.nQelPort).arg(r.nQelHttpPort)
            .arg(r.nPriority);
    }
    if (reader == "register") {
        const KVUserRegisterResponse r(json);
        return QString("%1 [%2] [%3] [%4]").arg(r.nResultCode).arg(r.strUserDomainCode, r.strUserDomainName,
                                                                      r.strUserTokenID);
    }
    if (reader == "toUser") {
        const KVSendMsgToUser m(json);
        QStringList items;
        for (const KVSendMsgItem &i : m.listMsg)
            items << QString("%1:%2").arg(i.nSeqNo).arg(i.strMsg);
        // The copy is taken to show that copying leaves the batch behind: a message read with
        // three items is expected to print copy:0, while its own items are still listed.
        const KVSendMsgToUser copy(m);
        return QString("%1 [%2] [%3] copy:%4").arg(m.nMsgSessionID).arg(m.strUserID, items.join(' '))
            .arg(copy.listMsg.size());
    }
    if (reader == "toUsers") {
        const KVSendMsgToMutilUsers m(json);
        QStringList users;
        for (const KVKey &k : m.listUser)
            users << k.strDomainCode + "/" + k.strID;
        return QString("%1 %2 [%3]").arg(m.strMsg).arg(m.nImportant).arg(users.join(' '));
    }
    if (reader == "envelope") {
        const KVUserCommonMsgReq e(json);
        QStringList members;
        for (const KVSessionUser &u : e.sessionUserList)
            members << u.strUserID;
        // Converted to UTC so that the summary does not depend on the time zone of the machine. A
        // time that could not be read prints as a dash.
        return QString("%1 [%2] [%3] %4").arg(e.type).arg(e.sessionID, members.join(' '))
            .arg(e.time.isValid() ? e.time.toUTC().toString(Qt::ISODate) : QStringLiteral("-"));
    }
    if (reader == "status") {
        // The last four texts are joined without separators into %7. With the values D, N, T and C
        // they print DNTC, and when none of them is read nothing follows the last bracket.
        const KVUserStatusNotify n(json);
        return QString("%1 dev %2 speak %3 [%4] [%5] [%6]%7").arg(n.nStatus).arg(n.nDevType).arg(n.nSpeaking)
            .arg(n.strUserID, n.strUserTokenID, n.strTrunkChannelID,
                 QStringList{n.strUserDomainCode, n.strUserName, n.strTrunkChannelDomainCode, n.strTrunkChannelName}
                     .join(QString()));
    }
    if (reader == "forceCapture") {
        const KVForceCaptureResponse r(json);
        return QString("%1 %2").arg(r.nResultCode).arg(r.nMsgSessionID);
    }
    if (reader == "records") {
        const KVMeetingRecordRsp r(json);
        QStringList list;
        // Of the time spans just their number is printed. That is enough to see whether the spans
        // of one recording leak into the next.
        for (const PlaybackMeetingUrlInfo &p : r.playbackUrlInfoList)
            list << QString("%1:%2:%3:%4").arg(p.nRecordID).arg(p.strPlaybackUrl).arg(p.nBeginOffset)
                        .arg(p.playbackTimeInfo.size());
        return QString("%1 [%2]").arg(r.nResultCode).arg(list.join(' '));
    }
    if (reader == "recordInfo") {
        // The record id and the span count are printed although this reader is expected to leave
        // both at 0, so that a change in what it reads becomes visible.
        const KVMeetingRecordInfoRsp r(json);
        const PlaybackMeetingUrlInfo &p = r.playbackUrlInfo;
        return QString("%1 %2:%3:%4:%5").arg(r.nResultCode).arg(p.nRecordID).arg(p.strPlaybackUrl)
            .arg(p.nBeginOffset).arg(p.playbackTimeInfo.size());
    }
    if (reader == "passwordMod") {
        const KVUserPasswordModResponse r(json);
        return QString("%1 %2").arg(r.nResultCode).arg(r.strResultDescribe);
    }
    // Equals none of the expected summaries, so a misspelt reader name in a data row fails instead
    // of passing unnoticed.
    return QStringLiteral("unknown reader");
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once per row. A new reader needs a
// branch in readSummary() before rows can name it.
class TstKVUserInterface : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row. Without it the lines
    // logged by one row would still be there for the next, and the checks for exactly one line
    // would fail.
    void init() { kvfake::Reset(); }

    void addressesFollowTheServer()
    {
        // The instance is shared by the whole process, so the address set here stays in place for
        // the tests that run later. It has to be set before the list below, because the addresses
        // are built while that list is initialised.
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strWmtIP = QStringLiteral("10.1.2.3");
        mine->nWmtPort = 8080;
        const QList<QPair<QUrl, QString>> urls{
            {KVRequestUrl::departmentInfo(), "get_department_info"},
            {KVRequestUrl::userList(), "get_user_list"},
            {KVRequestUrl::userInfo(), "get_user_info"},
            {KVRequestUrl::conferenceClientList(), "get_conference_client_list"},
            {KVRequestUrl::forceCapture(), "force_capture"},
            {KVRequestUrl::userLogin(), "user_login"},
            {KVRequestUrl::userLogout(), "user_login_out"},
            {KVRequestUrl::modifyUserPassword(), "mod_user_pwd"}};
        for (const auto &url : urls)
            QCOMPARE(url.first.toString(), "http://10.1.2.3:8080/wmt/httpjson/" + url.second);
        // Requests constructed without any setting must already know their address, and it must be
        // the same one that KVRequestUrl gives.
        QCOMPARE(KVUserListRequest().url(), KVRequestUrl::userList());
        QCOMPARE(KVDepartmentListRequest().url(), KVRequestUrl::departmentInfo());
        QCOMPARE(KVUserInfoRequest().url(), KVRequestUrl::userInfo());
        QCOMPARE(KVTerminalListRequest().url(), KVRequestUrl::conferenceClientList());
        // The account requests leave the address to their caller.
        QVERIFY(KVUserLoginRequest().url().isEmpty());
        QVERIFY(KVForceCaptureRequest().url().isEmpty());

        mine->strWmtIP = QStringLiteral("127.0.0.9");
        mine->nWmtPort = 81;
        QCOMPARE(KVRequestUrl::userList().toString(), QStringLiteral("http://127.0.0.9:81/wmt/httpjson/get_user_list"));
    }

    void directoryBodies()
    {
        checkGoldens({
            {"user list with its initial values",
             [] {
                 // Just the domain is set, so the golden text fixes the initial values of the
                 // other keys: -1 for the order, the page and the size, 0 for the rest of the
                 // numbers.
                 KVUserListRequest r;
                 r.strDomainCode = "court";
                 QByteArray b;
                 r.toJson(b);
                 return b;
             },
             "{\n    'nAscOrDesc': 0,\n    'nDepID': 0,\n    'nOrderByID': -1,\n    'nPage': -1,\n"
             "    'nRoleID': 0,\n    'nSize': -1,\n    'strDomainCode': 'court',\n"
             "    'strKeywords': ''\n}\n"},
            {"department list without its domain",
             [] {
                 KVDepartmentListRequest r;
                 // The domain is set on purpose although this body must not contain it; the golden
                 // text has three keys and no strDomainCode.
                 r.strDomainCode = "court";
                 r.strKeywords = "civil";
                 r.nAscOrDesc = 1;
                 // The prefix is five characters long and mid(5) takes it off again. If toJson()
                 // replaced the buffer instead of appending, mid(5) would cut into the body and
                 // the comparison would fail.
                 QByteArray b("kept:");
                 r.toJson(b);
                 return b.mid(5);
             },
             "{\n    'nAscOrDesc': 1,\n    'nOrderByID': -1,\n    'strKeywords': 'civil'\n}\n"},
            {"user info with one user",
             [] {
                 KVUserInfoRequest r;
                 r.strDomainCode = "court";
                 // The single id is written as an array of one under userList, not under a key of
                 // its own.
                 r.strUserID = "u7";
                 QByteArray b;
                 r.toJson(b);
                 return b;
             },
             "{\n    'strDomainCode': 'court',\n    'userList': [\n        'u7'\n    ]\n}\n"},
            {"terminal list",
             [] {
                 KVTerminalListRequest r;
                 r.strDomainCode = "court";
                 // Quotes inside a value must be escaped. In the expected text below, the
                 // backslash and single quote become a backslash and double quote once
                 // checkGoldens() has replaced the quotes.
                 r.strKeywords = "room \"A\"";
                 QByteArray b;
                 r.toJson(b);
                 return b;
             },
             "{\n    'nAscOrDesc': 0,\n    'strDomainCode': 'court',\n    'strKeywords': 'room \\'A\\''\n}\n"},
        });
        // The body is appended to what the caller passes.
        KVUserInfoRequest r;
        QByteArray b("x");
        r.toJson(b);
        QVERIFY(b.startsWith("x{"));
    }

    void messageBodies()
    {
        // Shared by two rows, because a message to one user and a message to a channel must
        // produce the same bytes from the same six values.
        const QByteArray sixKeys = "{\n    'nGroupType': 2,\n    'nImportant': 1,\n    'nMsgSessionID': 9,\n"
                                   "    'strMsg': 'hello',\n    'strUserDomainCode': 'court',\n"
                                   "    'strUserID': 'u7'\n}\n";
        checkGoldens({
            {"one user, a received one written back",
             [] {
                 // The received text holds strDateTime and listMsg as well. Written back, the
                 // message must come down to the six keys, so neither of the two reaches the
                 // server.
                 KVSendMsgToUser m(j("{'nGroupType': 2, 'nImportant': 1, 'nMsgSessionID': 9,"
                     "'strMsg': 'hello', 'strUserDomainCode': 'court', 'strUserID': 'u7',"
                     "'strDateTime': '2026-01-02 03:04:05', 'listMsg': [{'nSeqNo': 1, 'strMsg': 'x'}]}"));
                 QByteArray b;
                 m.toJson(b);
                 return b;
             },
             sixKeys},
            {"channel",
             [] {
                 KVSendMsgToChannel m;
                 m.nGroupType = 2;
                 m.nImportant = 1;
                 m.nMsgSessionID = 9;
                 m.strMsg = "hello";
                 m.strUserDomainCode = "court";
                 m.strUserID = "u7";
                 QByteArray b;
                 m.toJson(b);
                 return b;
             },
             sixKeys},
            {"several users",
             [] {
                 KVSendMsgToMutilUsers m;
                 m.nMsgSessionID = 3;
                 m.strMsg = "line";
                 // The first argument of KVKey is the domain and the second the id; in the body
                 // they appear as strUserDomainCode and strUserID. The importance is not set and
                 // is written as 0.
                 m.listUser << KVKey("court", "a") << KVKey("bar", "b");
                 QByteArray b;
                 m.toJson(b);
                 return b;
             },
             "{\n    'listUser': [\n        {\n            'strUserDomainCode': 'court',\n"
             "            'strUserID': 'a'\n        },\n        {\n            'strUserDomainCode': 'bar',\n"
             "            'strUserID': 'b'\n        }\n    ],\n    'nImportant': 0,\n    'nMsgSessionID': 3,\n"
             "    'strMsg': 'line'\n}\n"},
            {"envelope at the epoch",
             [] {
                 KVUserCommonMsgReq e;
                 e.type = 1000;
                 // The time travels as seconds since 1970: the epoch is written as 0 here, and the
                 // reader table expects 86400 to come back as 1970-01-02.
                 e.time = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
                 e.fromUserDomain = "court";
                 e.fromUserId = "me";
                 e.content = "start";
                 e.sessionID = "s1";
                 e.groupType = 1;
                 e.sessionUserList << KVSessionUser{"court", "u7", "Judge"};
                 // The envelope differs from the other bodies tested here: its toJson() replaces
                 // what the buffer held. The expected text therefore starts at the brace, without
                 // the word put in here.
                 QByteArray b("replaced");
                 e.toJson(b);
                 return b;
             },
             "{\n    'content': 'start',\n    'fromUserDomain': 'court',\n    'fromUserId': 'me',\n"
             "    'fromUserName': '',\n    'fromUserTokenId': '',\n    'groupDomainCode': '',\n"
             "    'groupID': '',\n    'groupType': 1,\n    'sessionID': 's1',\n    'sessionName': '',\n"
             "    'sessionUserList': [\n        {\n            'strUserDomainCode': 'court',\n"
             "            'strUserID': 'u7',\n            'strUserName': 'Judge'\n        }\n    ],\n"
             "    'time': 0,\n    'type': 1000\n}\n"},
            {"force capture",
             [] {
                 KVForceCaptureRequest r;
                 r.strDomainCode = "court";
                 r.strFromUserId = "me";
                 r.strUserDomainCode = "court";
                 r.strUserID = "u7";
                 // The message is itself JSON text but is sent as a plain string, so the body
                 // holds '{}' in quotes and not a nested object.
                 r.strMsg = "{}";
                 r.nMsgSessionID = 5;
                 QByteArray b;
                 r.toJson(b);
                 return b;
             },
             "{\n    'nGroupType': 0,\n    'nImportant': 0,\n    'nMsgSessionID': 5,\n"
             "    'strDomainCode': 'court',\n    'strFromUserId': 'me',\n    'strMsg': '{}',\n"
             "    'strUserDomainCode': 'court',\n    'strUserID': 'u7'\n}\n"},
        });
        // The epoch read back is the epoch, in UTC.
        const KVUserCommonMsgReq e(j("{'time': 0}"));
        // A time of 0 has to be read as a real moment. A reader that took 0 for a missing value
        // would leave the time invalid and fail here.
        QCOMPARE(e.time, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    }

    void accountBodies()
    {
        checkGoldens({
            {"login",
             [] {
                 KVUserLoginRequest r;
                 r.strLoginName = "clerk";
                 // The login request writes strPassword as it stands, so the digest is made by the
                 // caller. It is the MD5 of the text as 32 lower-case hex digits.
                 r.strPassword = kvPasswordDigest("password");
                 r.strIP = "10.0.0.1";
                 QByteArray b;
                 r.toJson(b);
                 return b;
             },
             "{\n    'nClientType': 1,\n    'strIP': '10.0.0.1',\n    'strLoginName': 'clerk',\n"
             "    'strMAC': '',\n    'strPassword': '5f933566e6a228758725650790720349'\n}\n"},
            {"logout",
             [] {
                 KVUserLogoutRequest r;
                 r.strUserID = "u7";
                 QByteArray b;
                 r.toJson(b);
                 return b;
             },
             "{\n    'strUserID': 'u7'\n}\n"},
            {"password change",
             [] {
                 KVUserPasswordModRequest r;
                 r.strDomainCode = "court";
                 r.strUserID = "u7";
                 // Here the request makes the digests itself. The old password comes first:
                 // "password" ends up in strOldPassword and "123456" in strNewPassword.
                 r.setPasswords("password", "123456");
                 QByteArray b;
                 r.toJson(b);
                 return b;
             },
             "{\n    'strDomainCode': 'court',\n    'strNewPassword': 'e14fcd72fc01736928c70c08a0328de5',\n"
             "    'strOldPassword': '5f933566e6a228758725650790720349',\n    'strUserID': 'u7'\n}\n"},
        });
    }

    void passwordsOutsideLatin1AreNotSendable()
    {
        // python3 computes the server's digest of the Latin-1 bytes independently.
        QProcess python;
        python.start("python3", {"-c", "import hashlib;print(hashlib.md5('pässwörd'.encode('latin-1')).hexdigest())"});
        QVERIFY(python.waitForFinished(20000));
        const QString expected = QString::fromLatin1(python.readAllStandardOutput().trimmed());
        // An MD5 digest has 32 hex digits. The check stops the test if python printed nothing,
        // before an empty text is used as the expected value.
        QCOMPARE(expected.size(), 32);

        KVUserPasswordModRequest latin;
        QVERIFY(latin.setPasswords(QStringLiteral("old"), QStringLiteral("pässwörd")));
        QVERIFY(latin.isSendable());
        QCOMPARE(latin.strNewPassword, expected);
        QCOMPARE(kvPasswordDigest(QStringLiteral("pässwörd")), expected);

        // Two different CJK passwords would both turn into "??" and share one digest.
        KVUserPasswordModRequest cjk;
        // A new password that Latin-1 cannot express is refused twice: by the return value and by
        // isSendable(), which a caller can still ask later.
        QVERIFY(!cjk.setPasswords(QStringLiteral("old"), QStringLiteral("密码")));
        QVERIFY(!cjk.isSendable());
        QCOMPARE(kvPasswordDigest(QStringLiteral("密码")), kvPasswordDigest(QStringLiteral("口令")));
        // An old password outside Latin-1 is the one that was set: it does not block the change.
        KVUserPasswordModRequest oldCjk;
        QVERIFY(oldCjk.setPasswords(QStringLiteral("密码"), QStringLiteral("new")));
        QVERIFY(oldCjk.strOldPassword != oldCjk.strNewPassword);
    }

    void readersOnTheirEdgeCases_data()
    {
        // QFETCH finds the columns by these names. The expected summary follows the format of the
        // branch in readSummary() that the reader name selects.
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("summary");
        // Directory.
        QTest::newRow("user list: total as text gives 0")
            << "users" << j("{'nResultCode': 0, 'nTotalSize': '12', 'userList': [{'strUserID': 42,"
                "'strUserName': 'A'}, {'strUserName': 'B'}]}") << "0 0 [42:A :B]";
        // An array is valid JSON, so this is not an unreadable text: the fields keep their initial
        // values and no error line may be logged.
        QTest::newRow("user list: top-level array") << "users" << j("[{'userList': [{}]}]") << "-1 0 []";
        // A list of the wrong type is skipped by itself; the code 3 and the total 7 beside it are
        // still read.
        QTest::newRow("user list: list of another type")
            << "users" << j("{'nResultCode': 3, 'nTotalSize': 7, 'userList': {'a': 1}}") << "3 7 []";
        // The ids are accepted as number and as text. The departments come out as 1, 2, 3 although
        // the reply has them as 3, 1, 2, while the children of 1 keep the order of the reply: 3,
        // then 2. The child must be linked even though its parent is read after it.
        QTest::newRow("department: m_ keys, parent after its child")
            << "department"
            << j("{'m_nResultCode': 0, 'm_strResultDescribe': 'ok', 'departmentInfoList': ["
                "{'nDepID': 3, 'nParentID': 1}, {'nDepID': '1'}, {'nDepID': 2, 'nParentID': 1}]}")
            << "0 ok court/1<court/3 court/2> court/2<> court/3<>";
        QTest::newRow("department: top-level array") << "department" << QByteArray("[1, 2]") << "-1  ";
        QTest::newRow("user info: three users, the first read")
            << "user" << j("{'nResultCode': 0, 'userList': [{'strUserID': 'a'}, {'strUserID': 'b'},"
                "{'strUserID': 'c'}]}") << "0 [a]";
        // The seeded id must be gone although the list names nobody. Without a result code in the
        // reply the code stays at -1.
        QTest::newRow("user info: empty list clears") << "user" << j("{'userList': []}") << "-1 []";
        QTest::newRow("user info: absent list clears") << "user" << j("{'nResultCode': 0}") << "0 []";
        QTest::newRow("user info: not an array clears")
            << "user" << j("{'nResultCode': 0, 'userList': {'strUserID': 'a'}}") << "0 []";
        // The second terminal has no status and must show -1, not the 1 of the one before it. The
        // element that is a plain text still counts and gives an empty record.
        QTest::newRow("terminals: fresh record per element")
            << "terminals" << j("{'nResultCode': 0, 'clientList': [{'strClientID': 't1', 'nStatus': 1},"
                "{'strClientID': 't2'}, 'junk']}") << "0 [t1:1 t2:-1 :-1]";
        // Account.
        QTest::newRow("login: id as a number") << "login" << j("{'nResultCode': 0, 'strUserID': 42}")
                                               << "0 [42] 0/0 0";
        // Numbers are turned into text for an id, as in the row above, but a boolean is not and
        // leaves the id empty.
        QTest::newRow("login: id as a boolean") << "login" << j("{'nResultCode': 0, 'strUserID': true}")
                                                << "0 [] 0/0 0";
        // A port given as text is not converted, and 70000 does not fit into 16 bits. Cut down to
        // 16 bits it would read 4464; the expected value is 0. The priority beside them is still
        // read.
        QTest::newRow("login: port as text, others wrapping")
            << "login" << j("{'nResultCode': 0, 'nQelPort': '9000', 'nQelHttpPort': 70000,"
                "'nPriority': 5}") << "0 [] 0/0 5";
        QTest::newRow("login: ports") << "login" << j("{'nQelPort': 9000, 'nQelHttpPort': 8080}")
                                      << "-1 [] 9000/8080 0";
        // The token must keep its digits. A conversion with six significant digits would give
        // 1.23457e+06 instead of 1234567.
        QTest::newRow("register: numeric token, name absent")
            << "register" << j("{'nResultCode': 0, 'strUserDomainCode': 'court',"
                "'strUserTokenID': 1234567}") << "0 [court] [] [1234567]";
        // The token accepts text or a number but not an array, and the domain name does not accept
        // a number. Both stay empty while the result code is still read.
        QTest::newRow("register: token of another type")
            << "register" << j("{'nResultCode': 1720200002, 'strUserTokenID': [1],"
                "'strUserDomainName': 5}") << "1720200002 [] [] []";
        QTest::newRow("password change") << "passwordMod"
                                         << j("{'nResultCode': 1010100005, 'strResultDescribe': 'bad'}")
                                         << "1010100005 bad";
        // Messages.
        QTest::newRow("one user: numeric id, item without a number, copy without the batch")
            << "toUser" << j("{'nMsgSessionID': 8, 'strUserID': 42, 'listMsg': ["
                "{'nSeqNo': 5, 'strMsg': 'a'}, {'strMsg': 'b'}, 7]}") << "8 [42] [5:a 0:b 0:] copy:0";
        // The number 8 written as text is not converted, so the session stays 0. The null id and
        // the object in place of the list likewise leave their fields as constructed.
        QTest::newRow("one user: mistyped keys keep their values")
            << "toUser" << j("{'nMsgSessionID': '8', 'strUserID': null, 'listMsg': {}}")
            << "0 [] [] copy:0";
        QTest::newRow("several users: numeric id")
            << "toUsers" << j("{'strMsg': 'm', 'nImportant': 1, 'listUser': ["
                "{'strUserDomainCode': 'court', 'strUserID': 42}, {'strUserID': 'x'}]}") << "m 1 [court/42 /x]";
        QTest::newRow("several users: no list") << "toUsers" << j("{'strMsg': 'm'}") << "m 0 []";
        QTest::newRow("envelope: numeric session, members, epoch")
            << "envelope" << j("{'type': 1002, 'sessionID': 31, 'time': 86400,"
                "'sessionUserList': [{'strUserID': 'a'}, {}]}") << "1002 [31] [a ] 1970-01-02T00:00:00Z";
        // The type as text stays 0, and 1e300 seconds is far beyond what a date can hold, so the
        // time stays invalid and prints as a dash.
        QTest::newRow("envelope: type as text, time out of range")
            << "envelope" << j("{'type': '1002', 'time': 1e300}") << "0 [] [] -";
        QTest::newRow("force capture answer")
            << "forceCapture" << j("{'nResultCode': 0, 'nMsgSessionID': 77}") << "0 77";
        // One status is made out of several flags, and the meeting wins over being online: 4. The
        // two ids take numbers, the trunk channel's from the key nTrunkChannelID. A key that
        // merely begins like a known one, nOnlineX, has no effect.
        QTest::newRow("status: online and in a meeting")
            << "status" << j("{'nOnline': 1, 'nMeetingStatus': 1, 'nDevType': 2, 'nSpeaking': 0,"
                "'strUserID': 42, 'strUserTokenID': 7, 'nTrunkChannelID': 3, 'strUserDomainCode': 'D',"
                "'strUserName': 'N', 'strTrunkChannelDomainCode': 'T', 'strTrunkChannelName': 'C', 'nOnlineX': 1}")
            << "4 dev 2 speak 0 [42] [7] [3]DNTC";
        // The names and domains accept text alone, and the ids accept no boolean. Numbers given as
        // text leave nSpeaking at its initial -1.
        QTest::newRow("status: texts of another type")
            << "status" << j("{'strUserDomainCode': 1, 'strUserName': 2, 'strTrunkChannelDomainCode': [],"
                "'strTrunkChannelName': {}, 'nTrunkChannelID': true, 'nSpeaking': '1'}")
            << "0 dev -1 speak -1 [] [] []";
        // The capture flag gives 2 by itself; the online flag does not have to be there.
        QTest::newRow("status: capture only") << "status" << j("{'nCaptureStatus': 1}")
                                              << "2 dev -1 speak -1 [] [] []";
        // With three flags set the talk-back decides: 3, not the 2 that the capture flag gives
        // alone.
        QTest::newRow("status: talk-back over capture")
            << "status" << j("{'nOnline': 1, 'nCaptureStatus': 1, 'nTalkbackStatus': 1}")
            << "3 dev -1 speak -1 [] [] []";
        QTest::newRow("status: none of the four") << "status" << j("{'strUserID': 'u'}")
                                                  << "0 dev -1 speak -1 [u] [] []";
        QTest::newRow("status: online as text") << "status" << j("{'nOnline': '1', 'nDevType': '2'}")
                                                << "0 dev -1 speak -1 [] [] []";
        // The flag has to be exactly 1. Treating it as true for any non-zero value would make this
        // row fail.
        QTest::newRow("status: online 2 is not 1") << "status" << j("{'nOnline': 2}")
                                                   << "0 dev -1 speak -1 [] [] []";
        // Recordings.
        QTest::newRow("423: list at the top level")
            << "records" << j("{'nResultCode': 0, 'playbackUrlInfoList': [{'nRecordID': 1}]}")
            << "0 []";
        // The second recording has an offset as text and no spans, so it must show 0 and 0 and not
        // the 9 and 2 of the first one.
        QTest::newRow("423: offset as text, spans of one not carried to the next")
            << "records" << j("{'nResultCode': 0, 'recordUrlInfo': {'playbackUrlInfoList': ["
                "{'nRecordID': 4, 'strPlaybackUrl': 'rtsp://r/4', 'nBeginOffset': 9, 'playbackTimeInfo': [{}, {}]},"
                "{'nBeginOffset': '12'}]}}") << "0 [4:rtsp://r/4:9:2 0::0:0]";
        QTest::newRow("423: no result code") << "records" << j("{'recordUrlInfo': {}}") << "-1 []";
        // The reply holds the record id 5 and one time span, yet both are expected as 0: this
        // reader takes over the address and the offset and nothing else.
        QTest::newRow("419: address and offset only")
            << "recordInfo" << j("{'nResultCode': 0, 'playbackUrlInfo': {'nRecordID': 5,"
                "'strPlaybackUrl': 'rtsp://r/5', 'nBeginOffset': 30, 'playbackTimeInfo': [{}]}}")
            << "0 0:rtsp://r/5:30:0";
        QTest::newRow("419: offset as text") << "recordInfo"
                                             << j("{'playbackUrlInfo': {'nBeginOffset': '30'}}")
                                             << "-1 0::0:0";
    }

    void readersOnTheirEdgeCases()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, json);
        QFETCH(QString, summary);
        QCOMPARE(readSummary(reader, json), summary);
        // The rows are valid JSON, however odd their shape, so none may be reported as unreadable.
        QVERIFY(logLines(3).isEmpty());
    }

    void unreadableTextsLogOneLine_data()
    {
        // The line column holds the text right in front of the opening bracket. Some entries end
        // in a blank, which is part of the logged text and must stay.
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        QTest::newRow("department") << "department" << "Parse department list get response" << "-1  ";
        QTest::newRow("users") << "users" << "Parse user list get response" << "-1 0 []";
        // An unreadable text must not touch the object, so the seeded id survives here, whereas a
        // readable reply without a user clears it.
        QTest::newRow("user") << "user" << "Parse user info get response" << "-1 [stale]";
        QTest::newRow("terminals") << "terminals" << "Parse terminal info get response" << "-1 []";
        QTest::newRow("login") << "login" << "Parse login response" << "-1 [] 0/0 0";
        QTest::newRow("password") << "passwordMod" << "Parse password mod response" << "-1 ";
        QTest::newRow("register") << "register" << "Parse user register response" << "-1 [] [] []";
        QTest::newRow("one user") << "toUser" << "Parse user cmd message " << "0 [] [] copy:0";
        QTest::newRow("several users") << "toUsers" << "Parse user cmd message " << " 0 []";
        QTest::newRow("envelope") << "envelope" << "Parse user cmd message " << "0 [] [] -";
        QTest::newRow("force capture") << "forceCapture" << "Parse force capture get response" << "-1 0";
        QTest::newRow("status") << "status" << "Parse user status notify" << "0 dev -1 speak -1 [] [] []";
        QTest::newRow("423") << "records" << "Parse force KVMeetingRecordRsp get response" << "-1 []";
        QTest::newRow("419") << "recordInfo" << "Parse force KVMeetingRecordInfoRsp get response" << "-1 0::0:0";
    }

    void unreadableTextsLogOneLine()
    {
        QFETCH(QString, reader);
        QFETCH(QString, line);
        QFETCH(QString, summary);
        // Left as constructed.
        QCOMPARE(readSummary(reader, "<html>busy</html>"), summary);
        const QStringList errors = logLines(3);
        QCOMPARE(errors.size(), 1);
        // The line has to start with the name of the file that did the reading, without a
        // directory, and the text that could not be read follows in brackets.
        QVERIFY2(errors[0].startsWith(", KVUserInterface.cpp,"), qPrintable(errors[0]));
        QVERIFY2(errors[0].contains(": " + line + "(<html>busy</html>) error:"), qPrintable(errors[0]));
    }

    void cutRepliesLogTheirTokensMasked_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("json");
        // Two kinds of cut are covered: here the text ends inside the token, which therefore has
        // no closing quote; in the next row the token is complete and the following key is cut.
        QTest::newRow("login") << "login"
                               << j("{'nResultCode': 0, 'strUserID': 'u7', 'strToken': 'tok-s3cret-");
        QTest::newRow("register") << "register"
                                  << j("{'nResultCode': 0, 'strUserTokenID': 'tok-s3cret-0042', 'str");
    }

    void cutRepliesLogTheirTokensMasked()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, json);
        // The text holds a result code of 0, but a cut text does not parse as a whole, so the code
        // must stay at -1 and not look like success.
        QVERIFY(readSummary(reader, json).startsWith("-1 "));
        const QStringList errors = logLines(3);
        QCOMPARE(errors.size(), 1);
        // The part of the token that was received must not appear either. The mask stands in
        // quotes even for the login row, where the token itself was cut before its closing quote.
        QVERIFY2(!errors[0].contains("s3cret"), qPrintable(errors[0]));
        QVERIFY2(errors[0].contains("\"***\""), qPrintable(errors[0]));
    }

    void longListsAndContentStopAtTheirCaps()
    {
        QByteArray json = j("{'nResultCode':0,'clientList':[");
        // Runs one past the cap, so the list has one element too many. The first element alone
        // carries an id, which shows that the front of the list is kept and the end dropped.
        for (int i = 0; i <= kKVUserListMaxElements; ++i)
            json += i ? ",{}" : j("{'strClientID':'first'}");
        json += "]}";
        KVTerminalListResponse terminals;
        terminals.parse(json);
        QCOMPARE(terminals.clientList.size(), kKVUserListMaxElements);
        QCOMPARE(terminals.clientList.first().strClientID, QStringLiteral("first"));
        // One line for the whole list, not one for each element dropped.
        QCOMPARE(logLines(2).size(), 1);
        QVERIFY(logLines(2)[0].contains("100000 elements read, 1 beyond the cap"));

        // A content whose cut would split a surrogate pair ends before the pair.
        kvfake::Reset();
        // The emoji takes two UTF-16 units, and the first of them falls on the last place within
        // the cap. Cutting exactly at the cap would leave half a character, so the content is
        // expected to be one unit shorter than the cap.
        QString content(kKVEnvelopeContentMaxChars - 1, QLatin1Char('a'));
        content += QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
        const KVUserCommonMsgReq envelope(QJsonDocument(QJsonObject{{"content", content}, {"type", 1}}).toJson());
        // The envelope stays usable when its content is cut; the other keys are read as usual.
        QCOMPARE(envelope.type, 1);
        QCOMPARE(envelope.content.size(), kKVEnvelopeContentMaxChars - 1);
        QVERIFY(envelope.content.endsWith(QLatin1Char('a')));
        QCOMPARE(logLines(2).size(), 1);
        // At the cap exactly nothing is cut or logged.
        kvfake::Reset();
        const QString exact(kKVEnvelopeContentMaxChars, QLatin1Char('b'));
        QCOMPARE(KVUserCommonMsgReq(QJsonDocument(QJsonObject{{"content", exact}}).toJson()).content.size(),
                 kKVEnvelopeContentMaxChars);
        // Checks for no line at any level, not just at the one used for caps.
        QVERIFY(kvfake::LogLines().empty());
    }
};

// Supplies main() with a Qt application around the test object. The include after it is needed
// because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TstKVUserInterface)
#include "tst_kvuserinterface.moc"
