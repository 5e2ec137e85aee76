// The logged-in context: the two servers' base addresses, what clear keeps, the signal of
// setUserInfo and the log line of stopMineCapture.
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QSignalSpy>
#include <QtTest>

class TstKVMineInfo : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        KVMineInfo::instance()->clear();
        kvfake::Reset();
    }

    void baseAddresses()
    {
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strQelIP = QStringLiteral("10.0.0.5");
        mine->nQelHttpPort = 8080;
        QCOMPARE(mine->qelHttpUrl(), QStringLiteral("http://10.0.0.5:8080"));
        mine->strQelHttpUrl = QStringLiteral("https://qel.court.example/base");
        QCOMPARE(mine->qelHttpUrl(), QStringLiteral("https://qel.court.example/base"));
        mine->nQelHttpPort = 65535;
        mine->strQelHttpUrl.clear();
        QCOMPARE(mine->qelHttpUrl(), QStringLiteral("http://10.0.0.5:65535"));

        // A web login writes neither the video-service address nor the token.
        QCOMPARE(mine->wmtHttpUrl(), QStringLiteral("http://:0"));
        QVERIFY(mine->strToken.isEmpty());
        mine->strWmtIP = QStringLiteral("10.0.0.6");
        mine->nWmtPort = 9090;
        QCOMPARE(mine->wmtHttpUrl(), QStringLiteral("http://10.0.0.6:9090"));
    }

    void clearKeepsCookieDomainAndSpeed()
    {
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strQelIP = QStringLiteral("10.0.0.5");
        mine->nQelPort = 9000;
        mine->nQelHttpPort = 8080;
        mine->strQelHttpUrl = QStringLiteral("http://q");
        mine->strWmtIP = QStringLiteral("w");
        mine->nWmtPort = 1;
        mine->strToken = QStringLiteral("t");
        mine->strQELDomainCode = QStringLiteral("court");
        mine->strQELDomainName = QStringLiteral("Court");
        mine->nDownloadSpeed = 1024;
        mine->bRegistered = mine->bIpcPermission = mine->bGuestJoin = true;
        mine->sessionCookie = QNetworkCookie("JSESSIONID", "abc");
        mine->setLoginUser(QStringLiteral("judge1"), QStringLiteral("Judge"), QStringLiteral("court"));
        mine->setLoginAccount(QStringLiteral("j1"), QStringLiteral("pw"));
        mine->setUserTokenId(QStringLiteral("tok"));
        mine->userInfo().nStreamNum = 2;
        KVUserInfo channelUser;
        mine->joinChannelUsers.append(&channelUser);

        QSignalSpy changed(mine, &KVMineInfo::mineUserInfoChanged);
        mine->clear();
        QCOMPARE(changed.count(), 0);
        QVERIFY(mine->isEmpty());
        QCOMPARE(mine->qelHttpUrl(), QStringLiteral("http://:0"));
        QVERIFY(mine->strToken.isEmpty());
        QCOMPARE(mine->nQelPort, quint16(0));
        QVERIFY(!mine->bRegistered && !mine->bIpcPermission && !mine->bGuestJoin);
        QVERIFY(mine->userInfo().strUserID.isEmpty());
        QVERIFY(mine->userInfo().strPassword.isEmpty());
        QCOMPARE(mine->userInfo().nStreamNum, 1);
        QCOMPARE(mine->strQELDomainCode, QStringLiteral("court"));
        QCOMPARE(mine->strQELDomainName, QStringLiteral("Court"));
        QCOMPARE(mine->nDownloadSpeed, 1024);
        QCOMPARE(mine->sessionCookie.name(), QByteArray("JSESSIONID"));
        QCOMPARE(mine->sessionCookie.value(), QByteArray("abc"));
        QCOMPARE(mine->joinChannelUsers.size(), 1); // the meeting window owns and empties it
        mine->joinChannelUsers.clear();
    }

    void setUserInfoEmitsEveryTime()
    {
        KVMineInfo *mine = KVMineInfo::instance();
        QSignalSpy changed(mine, &KVMineInfo::mineUserInfoChanged);
        KVUserInfo u;
        u.strUserID = QStringLiteral("judge1");
        u.strUserName = QStringLiteral("Judge");
        mine->setUserInfo(u);
        mine->setUserInfo(u);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(mine->userInfo().strUserName, QStringLiteral("Judge"));
        // The partial setters stay silent.
        mine->setPriority(3);
        mine->setRoleType(2);
        mine->setHeaderImagePath(QStringLiteral("/tmp/h.png"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(mine->userInfo().nPriority, 3);
        QCOMPARE(mine->userInfo().nRoleType, 2);
        QCOMPARE(mine->userInfo().strHeaderImagePath, QStringLiteral("/tmp/h.png"));
    }

    void stopMineCaptureOnlyLogs()
    {
        KVMineInfo::instance()->stopMineCapture();
        const auto lines = kvfake::LogLines();
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(lines[0].type, 0);
        QCOMPARE(lines[0].level, 1);
        QVERIFY(QByteArray::fromStdString(lines[0].text).endsWith(": pcClient-Schedule-StopMineCapture-StopCapture"));
        QCOMPARE(int(kvfake::Journal().size()), 0);
    }
};

QTEST_GUILESS_MAIN(TstKVMineInfo)
#include "tst_kvmineinfo.moc"
