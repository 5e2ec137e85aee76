// The logged-in context: the two servers' base addresses, what clear keeps, the signal of
// setUserInfo, the log line of stopMineCapture and the talk-back capture parameters against the
// fake SDK's defaults.
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVScreens.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The tips shown through the screens' seam while it lives.
struct TipRecorder {
    // One call of the tip shower. The lambda below fills it by position with braces, so the field
    // order must stay title, text, timeout, position; swapping the two integers would still
    // compile and mix up their values.
    struct Tip {
        QString title;
        QString text;
        int timeout = 0;
        int position = 0;
    };
    // Grows in call order and belongs to the recorder, so kvfake::Reset() does not empty it. A
    // test that resets the fake halfway still sees the earlier tips in the count.
    QList<Tip> tips;
    TipRecorder()
    {
        // The lambda holds this recorder's address, and the screens object outlives a test. The
        // recorder therefore has to stay where it was built while it is installed.
        KVScreens::instance()->setTipShower([this](const QString &title, const QString &text, int ms, int position) {
            tips.append(Tip{title, text, ms, position});
        });
    }
    // Takes the lambda out before the recorder's memory goes, as a later tip would otherwise
    // append to a destroyed list.
    ~TipRecorder() { KVScreens::instance()->setTipShower(nullptr); }
};

} // namespace

class TstKVMineInfo : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. KVMineInfo is a singleton, so
    // values would otherwise leak from one test to the next. The video, audio and secret
    // configurations are not reset here; tests that change them set what they need themselves.
    // Resetting the fake last makes the log and call counts start from zero whatever clear() did.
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
        // A full address, when set, wins over the IP and port pair, which is still filled at this
        // point.
        mine->strQelHttpUrl = QStringLiteral("https://qel.court.example/base");
        QCOMPARE(mine->qelHttpUrl(), QStringLiteral("https://qel.court.example/base"));
        // 65535 is the highest port number; going through a signed 16-bit value would print it as
        // -1. Emptying the full address afterwards brings the composed form back with the new
        // port, so the address is worked out from the current fields and not remembered.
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
        // Every value set from here on differs from its cleared state, so the checks after clear()
        // can tell a reset field from one that was never written.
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
        // Set to 2 because a cleared user record holds 1, not 0; the check below would prove
        // nothing with 1 here.
        mine->userInfo().nStreamNum = 2;
        KVUserInfo channelUser;
        // The list stores the address of a local. The singleton outlives this function, so the
        // list is emptied at the end of the test, before channelUser goes out of scope.
        mine->joinChannelUsers.append(&channelUser);

        // Created after the setters, so the count covers clear() alone, which has to stay silent.
        QSignalSpy changed(mine, &KVMineInfo::mineUserInfoChanged);
        mine->clear();
        QCOMPARE(changed.count(), 0);
        QVERIFY(mine->isEmpty());
        // Cleared fields still compose an address, with an empty host and port 0. Callers cannot
        // use an empty result as the sign of being logged out; isEmpty() tells that.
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
        // The same record again: the setter does not compare it with the stored one, so listeners
        // get a second signal and must cope with repeats.
        mine->setUserInfo(u);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(mine->userInfo().strUserName, QStringLiteral("Judge"));
        // The partial setters stay silent.
        mine->setPriority(3);
        mine->setRoleType(2);
        mine->setHeaderImagePath(QStringLiteral("/tmp/h.png"));
        // Still the two signals from setUserInfo. Code that changes a field through a partial
        // setter cannot count on this signal to refresh a view.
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
        // Only the end of the line is compared, which leaves whatever precedes the colon free to
        // vary.
        QVERIFY(QByteArray::fromStdString(lines[0].text).endsWith(": pcClient-Schedule-StopMineCapture-StopCapture"));
        // Log lines are kept apart from the journal of SDK calls: one line was logged, yet no call
        // was made.
        QCOMPARE(int(kvfake::Journal().size()), 0);
    }

    void talkBackCaptureParams_data()
    {
        QTest::addColumn<int>("sourceType");
        QTest::addColumn<int>("secretType");
        QTest::addColumn<int>("dualStream");
        QTest::addColumn<int>("talkType");
        QTest::addColumn<QString>("defaults"); // GetDefaultCaptureParams(type, level)
        // media, option, flags, camera, publish layer (bitrate, level, after), record layer,
        // encryption switches, microphone, encoder, gain, noise, key text.
        QTest::addColumn<QString>("fields");
        // Traced: media 3, option 77, flags 8257 (8192 + 64 + 1), camera 3, then bitrate 2048,
        // level 2, after 0 for both layers. The four switches 0,1,1,1 follow, then microphone 4,
        // encoder 1, gain 0, noise 1 and an empty key text.
        QTest::newRow("camera video") << 0 << 0 << 1 << 0 << "0,3"
                                      << "3,77,8257,3,2048,2,0,2048,2,0,0,1,1,1,4,1,0,1,[]";
        // Talk type 1 changes the media from 3 to 1 and nothing else in the row.
        QTest::newRow("camera voice") << 0 << 0 << 1 << 1 << "0,3"
                                      << "1,77,8257,3,2048,2,0,2048,2,0,0,1,1,1,4,1,0,1,[]";
        // For a screen the flags gain 4 (8261), the camera stays 0, and the bitrate is 1024 with
        // 20 after it, although the test stores a bitrate of 2048. The defaults are asked for with
        // type 1.
        QTest::newRow("screen") << 1 << 0 << 1 << 0 << "1,3"
                                << "3,77,8261,0,1024,2,20,1024,2,20,0,1,1,1,4,1,0,1,[]";
        // A non-zero secret type turns the first of the four encryption switches from 0 to 1; the
        // other three are already 1.
        QTest::newRow("crypto on") << 0 << 5 << 1 << 0 << "0,3"
                                   << "3,77,8257,3,2048,2,0,2048,2,0,1,1,1,1,4,1,0,1,[]";
        // Without dual stream the flags lose 8192: 8257 becomes 65.
        QTest::newRow("no dual stream") << 0 << 0 << 0 << 0 << "0,3"
                                        << "3,77,65,3,2048,2,0,2048,2,0,0,1,1,1,4,1,0,1,[]";
    }

    void talkBackCaptureParams()
    {
        QFETCH(int, sourceType);
        QFETCH(int, secretType);
        QFETCH(int, dualStream);
        QFETCH(int, talkType);
        QFETCH(QString, defaults);
        QFETCH(QString, fields);
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(sourceType);
        // The source value is text holding the camera's id, and it has to turn up as the number 3
        // in the camera field. Camera 3 must also be in the list below, or the preparation would
        // end with the notice and -1.
        video->setVideoSourceValue(QStringLiteral("3"));
        // The capture level is the second number of the defaults request, as in "0,3". The bitrate
        // level set next is a separate value and appears in the layer fields.
        video->setVideoSourceCaptureLevel(3);
        video->setVideoSourceBitrateLevel(2);
        video->setVideoSourceBitrate(2048);
        video->setDualStream(dualStream);
        kvfake::SetCameraList(R"({"deviceList":[{"nID":1,"strName":"USB"},{"nID":3,"strName":"HD"}]})");
        KVAudioSourceInfo *audio = KVAudioSourceInfo::instance();
        audio->setMicID(4);
        audio->setAudioEncoder(1);
        audio->setEnableAGC(false);
        audio->setEnableNS(true);
        KVSecretSourceConfig::instance()->setSecretType(secretType);
        // The name carries a space, a quote, a colon and a percent sign, each of which has to
        // arrive escaped in the overlay text checked at the end.
        KVMineInfo::instance()->userInfo().strUserName = QStringLiteral("Judge O'Neil: 100%");

        TipRecorder shown;
        QCOMPARE(KVMineInfo::instance()->prepareTalkBackCapture(talkType, 77), 0);
        QCOMPARE(shown.tips.size(), 0);
        // The own capture is stopped first (its log line), then the defaults asked for.
        QCOMPARE(int(kvfake::LogLines().size()), 1);
        const auto asked = kvfake::CallsNamed("GetDefaultCaptureParams");
        QCOMPARE(int(asked.size()), 1);
        QCOMPARE(QString::fromStdString(asked[0].args), defaults);
        const auto handed = kvfake::CallsNamed("SetTalkBackCapturePara");
        QCOMPARE(int(handed.size()), 1);
        const QString args = QString::fromStdString(handed[0].args);
        // The added comma makes the match stop at a field boundary; the overlay text begins right
        // after it, hence the + 1 below.
        QVERIFY2(args.startsWith(fields + ","), qPrintable(args));
        // The own name, escaped so that it stays inside the overlay's text.
        QCOMPARE(args.mid(fields.size() + 1),
                 QStringLiteral("fontfile=DroidSans.ttf:fontcolor=white:fontsize=26:"
                                "text='Judge\\ O\\'\\''Neil\\:\\ 100\\\\%':box=1:boxcolor=black:alpha=0.8"));
        // init() leaves this configuration alone, so encryption is switched off again for the
        // tests that follow.
        KVSecretSourceConfig::instance()->setSecretType(0);
    }

    void talkBackWithoutVideoSource()
    {
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        // Camera 3 is stored while the list offers camera 1 alone, so the stored source counts as
        // missing even though a camera exists.
        video->setVideoSourceValue(QStringLiteral("3"));
        kvfake::SetCameraList(R"({"deviceList":[{"nID":1,"strName":"USB"}]})");
        KVMineInfo *mine = KVMineInfo::instance();
        TipRecorder shown;

        // A voice talk-back needs no camera.
        QCOMPARE(mine->prepareTalkBackCapture(1, 0), 0);
        QCOMPARE(shown.tips.size(), 0);
        QCOMPARE(int(kvfake::CallsNamed("SetTalkBackCapturePara").size()), 1);

        // A video talk-back without one: the notice, -1, nothing handed over.
        kvfake::Reset();
        QCOMPARE(mine->prepareTalkBackCapture(0, 0), -1);
        QCOMPARE(shown.tips.size(), 1);
        const TipRecorder::Tip box = shown.tips.last();
        QCOMPARE(box.title, QStringLiteral("Tip"));
        QCOMPARE(box.text, QStringLiteral("No video source available."));
        QCOMPARE(box.timeout, 5000);
        QCOMPARE(box.position, 1);
        QVERIFY(kvfake::CallsNamed("SetTalkBackCapturePara").empty());

        // An IP camera captures nothing here: no notice, nothing handed over, the talk-back goes on.
        kvfake::Reset();
        video->setVideoSourceType(2);
        video->setVideoSourceValue(QStringLiteral("D1-DEV7-CH1-S1"));
        QCOMPARE(mine->prepareTalkBackCapture(0, 0), 0);
        // Still the one notice from the step before, since the recorder was not reset.
        QCOMPARE(shown.tips.size(), 1);
        QVERIFY(kvfake::CallsNamed("SetTalkBackCapturePara").empty());
        CCapParameters untouched;
        // 42 is a marker value: it shows that a refused build leaves the caller's structure as it
        // was.
        untouched.m_nCaptureMedia = 42;
        // False here means that there is nothing to capture, not that something failed;
        // prepareTalkBackCapture returned 0 for the same source.
        QVERIFY(!mine->buildTalkBackCaptureParams(untouched, 0, 0));
        QCOMPARE(untouched.m_nCaptureMedia, 42);
        // The source is turned down before the SDK is asked for defaults. This covers the
        // preparation above too, as the journal was not reset in between.
        QVERIFY(kvfake::CallsNamed("GetDefaultCaptureParams").empty());
        video->setVideoSourceType(0);
    }

    void videoSourcePresence_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("cameras");
        QTest::addColumn<bool>("present");
        // The ids leave a gap on purpose. Value "1" would be a valid position in this list but is
        // no id, so the row that stores it fails if the lookup goes by position.
        const QString two = QStringLiteral(R"({"deviceList":[{"nID":0,"strName":"A"},{"nID":2,"strName":"B"}]})");
        QTest::newRow("stored camera listed") << 0 << "2" << two << true;
        // Id 0 is a real camera and must not be taken for an unset value.
        QTest::newRow("first camera listed") << 0 << "0" << two << true;
        QTest::newRow("stored camera gone") << 0 << "1" << two << false;
        QTest::newRow("id as text is no id") << 0 << "2" << R"({"deviceList":[{"nID":"2"}]})" << false;
        QTest::newRow("no cameras") << 0 << "0" << R"({"deviceList":[]})" << false;
        QTest::newRow("not JSON") << 0 << "0" << "deviceList" << false;
        // A screen needs neither a value nor a camera, while an IP camera depends on its value
        // alone.
        QTest::newRow("screen") << 1 << "" << R"({"deviceList":[]})" << true;
        QTest::newRow("IP camera with key") << 2 << "D-V-C-S" << R"({"deviceList":[]})" << true;
        QTest::newRow("IP camera without key") << 2 << "" << two << false;
        QTest::newRow("unknown type") << 7 << "2" << two << false;
    }

    void videoSourcePresence()
    {
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(QString, cameras);
        QFETCH(bool, present);
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(type);
        video->setVideoSourceValue(value);
        kvfake::SetCameraList(cameras.toStdString());
        QCOMPARE(video->hasVideoSource(), present);
        video->setVideoSourceType(0);
    }

    // The camera choice after a login: the stored camera while it is listed, else the first one;
    // a fresh install (nothing stored) takes camera 0, or the first camera when camera 0 is not
    // listed, so a machine with a camera always captures from one.
    void refreshCameraChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("cameras");
        QTest::addColumn<QString>("chosen");
        const QString two = QStringLiteral(R"({"deviceList":[{"nID":0,"strName":"A"},{"nID":2,"strName":"B"}]})");
        QTest::newRow("nothing stored, camera 0 listed") << "" << two << "0";
        // With no camera 0 the first entry wins, here 4, rather than the missing default.
        QTest::newRow("nothing stored, no camera 0") << "" << R"({"deviceList":[{"nID":4},{"nID":6}]})" << "4";
        QTest::newRow("stored camera listed") << "2" << two << "2";
        QTest::newRow("stored camera 0 listed") << "0" << two << "0";
        QTest::newRow("stored camera gone") << "5" << two << "0";
        QTest::newRow("nothing stored, no camera") << "" << R"({"deviceList":[]})" << "";
        // A list that cannot be read keeps the stored choice, so one bad answer from the SDK does
        // not lose the user's camera.
        QTest::newRow("stored camera, list unreadable") << "2" << "deviceList" << "2";
    }

    void refreshCameraChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, cameras);
        QFETCH(QString, chosen);
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(stored);
        // The list has to be in place before refreshCameraList(), which reads it and leaves its
        // choice in the source value.
        kvfake::SetCameraList(cameras.toStdString());
        video->refreshCameraList();
        QCOMPARE(video->videoSourceValue(), chosen);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// has no header.
QTEST_MAIN(TstKVMineInfo)
#include "tst_kvmineinfo.moc"
