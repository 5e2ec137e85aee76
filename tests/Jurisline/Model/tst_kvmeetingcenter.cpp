// The meeting centre against the fake SDK's journal: the chair rule, starting from the page's
// kept request and its refusals, joining by way and video source (capture fields, levels,
// encryption, records), the join and blocking-leave time-outs, watching, leaving and ending, the
// participant operations, the own media flags and their report, the windows kept out of a share,
// the listen status in the custom meeting information, stream states and the calling list.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/UI/KVMeetingWidget.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList callNames()
{
    QStringList names;
    for (const kvfake::Call &call : kvfake::Journal())
        names << QString::fromStdString(call.name);
    return names;
}

QString args(const char *name, int index = 0)
{
    const auto calls = kvfake::CallsNamed(name);
    return index < int(calls.size()) ? QString::fromStdString(calls[size_t(index)].args) : QStringLiteral("<none>");
}

int count(const char *name) { return int(kvfake::CallsNamed(name).size()); }

// The call's arguments after its leading sequence number.
QString argsAfterSeq(const char *name, int index = 0)
{
    const QString all = args(name, index);
    return all.mid(all.indexOf(QLatin1Char(',')) + 1);
}

KVMeetingUserInfo person(const char *id, const char *domain = "D1", const char *token = "")
{
    KVMeetingUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strUserDomainCode = QString::fromLatin1(domain);
    user.strUserTokenID = QString::fromLatin1(token);
    user.strUserName = QString::fromLatin1(id).toUpper();
    return user;
}

KVUserInfo calling(const char *id, int auth)
{
    KVUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strDomainCode = QStringLiteral("D1");
    user.nServiceAuth = auth;
    return user;
}

QList<KVMeetingWidget *> meetingWindows()
{
    QList<KVMeetingWidget *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<KVMeetingWidget *>(w))
            windows << m;
    return windows;
}

// Hands an SDK message to the centre the way the SDK does (from the fake's thread through the
// dispatch centre) and returns once it was handled.
void deliver(long type, long seq, const std::string &json)
{
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json);
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    while (handled.isEmpty() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

class TstKVMeetingCenter : public QObject {
    Q_OBJECT

    KVMeetingCenter *c = nullptr;

    // The own user "me" of D1 joined in meeting 4401 of D1, whose chair is "chair".
    void enterMeeting()
    {
        KVMeetingInfo &m = c->meetingInfo();
        m.strDomainCode = QStringLiteral("D1");
        m.strMeetingID = QStringLiteral("4401");
        m.strMainUserID = QStringLiteral("chair");
        m.strMainUserDomainCode = QStringLiteral("D1");
        m.lstJoinUser = {person("me", "D1", "tok-me"), person("chair")};
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.001);
        installSdkCallback();
        c = KVMeetingCenter::instance();
    }

    void init()
    {
        kvfake::Reset();
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVMineInfo::instance()->setUserTokenId(QStringLiteral("tok-me"));
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QStringLiteral("2"));
        video->setVideoSourceCaptureLevel(1);
        video->setVideoSourceBitrateLevel(2);
        video->setVideoSourceBitrate(2048);
        video->setDualStream(1);
        KVSecretSourceConfig::instance()->setSecretType(0);
        c->onJoiningTimeout();
        c->meetingInfo().clear();
        c->m_nJoinMode = 0;
        c->m_nMediaFlags = -1;
        c->m_nMicroOnByUser = 1;
        c->m_nCaptureSource = 0;
        c->m_vecFilterWindows.clear();
        c->m_mapJoinRequests.clear();
        c->m_mapCaptureParams.clear();
        c->m_mapStartRequests.clear();
        c->m_mapInfoRequests.clear();
        c->m_lstShareAuthSessions.clear();
        c->m_mapUserStreamState.clear();
        c->clearCallingUsers();
        c->setWebStartMeeting(QJsonObject());
        qDeleteAll(meetingWindows());
        kvfake::Reset();
    }

    void chairRule_data()
    {
        QTest::addColumn<QString>("mainUser");
        QTest::addColumn<QString>("self");
        QTest::addColumn<int>("auth"); // -1: not in the calling list
        QTest::addColumn<bool>("chair");
        QTest::newRow("main user") << "me" << "me" << -1 << true;
        QTest::newRow("calling with auth 1") << "chair" << "me" << 1 << true;
        QTest::newRow("calling with auth 0") << "chair" << "me" << 0 << false;
        QTest::newRow("ordinary user") << "chair" << "me" << -1 << false;
        QTest::newRow("empty ids") << "" << "" << -1 << false;
    }

    void chairRule()
    {
        QFETCH(QString, mainUser);
        QFETCH(QString, self);
        QFETCH(int, auth);
        QFETCH(bool, chair);
        KVMineInfo::instance()->setLoginUser(self, QStringLiteral("Me"), self.isEmpty() ? QString() : QStringLiteral("D1"));
        enterMeeting();
        c->meetingInfo().strMainUserID = mainUser;
        c->meetingInfo().strMainUserDomainCode = mainUser.isEmpty() ? QString() : QStringLiteral("D1");
        if (auth >= 0)
            c->setCallingUsers({calling("me", auth)});
        QCOMPARE(c->selfIsChair(), chair);
        // The chair's operations follow the rule: a kick-out goes out only for the chair.
        c->kickoutUser(person("other"));
        QCOMPARE(count("KickMeetingUser"), chair ? 1 : 0);
        // isInitiater asks for the main user, isMainUser for the initiator.
        c->meetingInfo().strInitiaterUserID = QStringLiteral("init");
        c->meetingInfo().strInitiaterUserDomainCode = QStringLiteral("D1");
        QVERIFY(c->isMainUser(person("init")));
        QVERIFY(!c->isInitiater(person("init")));
    }

    void startFromThePageRequest()
    {
        KVMessageBoxDriver driver;
        c->setWebStartMeeting(QJsonDocument::fromJson(R"({"serviceCode":"S9","meetName":"Hearing 7",
            "meetingDomainCode":"MD","isRecord":1,"mediaMode":0,"userList":[
            {"userCode":"u1","domainCode":"D2","name":"A","type":2},
            {"userCode":"u2","domainCode":"D2","name":"B","type":1}]})").object());
        KVSecretSourceConfig::instance()->setSecretType(3);
        c->updateUseIPC();
        QCOMPARE(callNames(), (QStringList{"SetUserUseIPC", "StartMeeting"}));
        QCOMPARE(argsAfterSeq("SetUserUseIPC"), QStringLiteral(",0"));
        // Six texts, mode 2, record, encryption, invitee roles by directory type.
        QCOMPARE(argsAfterSeq("StartMeeting"), QStringLiteral("MD,Hearing 7,Hearing 7,S9,D1,me,2,1,1,[u1:2 u2:1]"));
        QCOMPARE(c->m_nCaptureSource, 1); // mediaMode 0
        QCOMPARE(c->serviceCode(), QStringLiteral("S9"));
        const int seq = int(kvfake::CallsNamed("StartMeeting")[0].seq);
        QVERIFY(c->m_mapStartRequests.contains(seq));
        QCOMPARE(c->m_mapStartRequests[seq].lstInviteUsers.size(), 2);
        QCOMPARE(driver.records().size(), 0);
        KVSecretSourceConfig::instance()->setSecretType(0);
    }

    void startRefusals_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("sourceType");
        QTest::addColumn<QString>("sourceValue");
        QTest::addColumn<QString>("text");
        QTest::newRow("no domain code") << QByteArray(R"({"meetName":"H1","mediaMode":1})") << 0 << "2"
                                        << "Meeting H1 start failed.";
        QTest::newRow("IP camera without address")
            << QByteArray(R"({"meetName":"H1","meetingDomainCode":"MD"})") << 2 << ""
            << "Please check whether the webcam equipment is valid!";
        QTest::newRow("camera without device")
            << QByteArray(R"({"meetName":"H1","meetingDomainCode":"MD"})") << 0 << ""
            << "The stream address for collection could not be obtained. Please check whether the collection "
               "device is valid!";
    }

    void startRefusals()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, sourceType);
        QFETCH(QString, sourceValue);
        QFETCH(QString, text);
        KVMessageBoxDriver driver;
        KVVideoSourceInfo::instance()->setVideoSourceType(sourceType);
        KVVideoSourceInfo::instance()->setVideoSourceValue(sourceValue);
        c->setWebStartMeeting(QJsonDocument::fromJson(page).object());
        c->startMeeting(QStringLiteral("H1"), QStringLiteral("H1"), KVMeetingUserList(), QStringLiteral("S1"));
        QCOMPARE(callNames(), QStringList());
        QVERIFY(c->m_mapStartRequests.isEmpty());
        QCOMPARE(driver.records().size(), 1);
        QCOMPARE(driver.last().title, QStringLiteral("Tip"));
        QCOMPARE(driver.last().text, text);
        QCOMPARE(driver.last().timeout, 5000);
        if (driver.last().box)
            driver.last().box->close();
    }

    void bookedStartAsksToLeaveTheCurrentMeeting()
    {
        KVMessageBoxDriver driver;
        KVMeetingInfo booked;
        booked.strDomainCode = QStringLiteral("MD");
        booked.strMeetingID = QStringLiteral("88");
        booked.strMeetingName = QStringLiteral("Booked");
        booked.strStartTime = QStringLiteral("2026-12-16 09:00:00");
        booked.lstUnjoinUser = {person("u1")};

        // No: nothing happens.
        enterMeeting();
        driver.pressEscape();
        c->startReservedMeeting(booked, 1);
        QCOMPARE(driver.records().size(), 1);
        QCOMPARE(driver.last().title, QStringLiteral("Question"));
        QCOMPARE(driver.last().text, QStringLiteral("Do you want to withdraw from the current meeting?"));
        QCOMPARE(callNames(), QStringList());
        QVERIFY(c->meetingInfo().isValid());

        // Quit: the blocking leave (ended by its shrunk wait), then the booking.
        driver.clickButtonText(QStringLiteral("Quit"));
        c->startReservedMeeting(booked, 1);
        QCOMPARE(callNames(), (QStringList{"QuitMeeting", "SetPredetermineMeeting"}));
        QCOMPARE(argsAfterSeq("SetPredetermineMeeting"), QStringLiteral("MD,88,2026-12-16 09:00:00,0,1"));
        const int seq = int(kvfake::CallsNamed("SetPredetermineMeeting")[0].seq);
        QCOMPARE(c->m_mapReservedRequests[seq].lstInviteUsers.size(), 1);
        QCOMPARE(c->m_nCaptureSource, 1);
        QVERIFY(!c->meetingInfo().isValid());
        c->m_mapReservedRequests.clear();
        QCOMPARE(driver.unanswered(), 0);
        QCOMPARE(driver.pendingAnswers(), 0);

        // An invalid booking is ignored.
        kvfake::Reset();
        c->startReservedMeeting(KVMeetingInfo());
        QCOMPARE(callNames(), QStringList());
    }

    void recordStatusNeedsTheWholeIdentity()
    {
        QSignalSpy status(c, &KVMeetingCenter::recordStatus);
        enterMeeting();
        c->setServiceCode(QString());
        c->emitRecordStatus(1);
        QCOMPARE(status.count(), 0);
        c->setServiceCode(QStringLiteral("S9"));
        c->setMeetingRecordID(31);
        c->emitRecordStatus(2);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status[0], (QVariantList{"S9", "4401", "D1", "31", 2}));
    }

    // The start answer joins the new meeting, the join answer opens one meeting window with the
    // own participant, asks for the meeting's information and ends the join; the quit answer
    // ends the meeting; second answers and strangers are dropped.
    void answersMoveTheHearing()
    {
        QSignalSpy started(c, &KVMeetingCenter::startMeetingReply);
        QSignalSpy joined(c, &KVMeetingCenter::joinMeetingReply);
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        c->setWebStartMeeting(QJsonDocument::fromJson(R"({"meetingDomainCode":"MD","meetName":"H"})").object());
        c->startMeeting(QStringLiteral("H"), QStringLiteral("H"), KVMeetingUserList(), QStringLiteral("S9"));
        const long startSeq = kvfake::CallsNamed("StartMeeting")[0].seq;
        kvfake::Reset();
        deliver(54403, startSeq + 1000, R"({"nResultCode":0,"nMeetingID":501})"); // a stranger
        QCOMPARE(started.count(), 0);
        deliver(54403, startSeq, R"({"nResultCode":0,"nMeetingID":501})");
        QCOMPARE(started.count(), 1);
        QCOMPARE(started[0][0].toBool(), true);
        QCOMPARE(page.count(), 1);
        const QJsonObject msg = QJsonDocument::fromJson(
            QJsonDocument::fromJson(page[0][0].toString().toUtf8()).object().value("msg").toString().toUtf8()).object();
        QCOMPARE(msg.value("status").toInt(), 0);
        // The created meeting's join switches the microphone on once the capture runs.
        QCOMPARE(callNames(), (QStringList{"SetUserUseIPC", "SetServerMediaAddr", "GetDefaultCaptureParams",
                                           "StartCapture", "IsCaptureStarted"}));
        QCOMPARE(args("SetServerMediaAddr"), QStringLiteral("MD,501,1"));
        deliver(54403, startSeq, R"({"nResultCode":0,"nMeetingID":501})"); // answered already
        QCOMPARE(started.count(), 1);

        const long session = args("StartCapture").section(QLatin1Char(','), 0, 0).toLong();
        kvfake::Reset();
        c->m_nMediaFlags = 3;
        deliver(54409, session, R"({"nResultCode":0})");
        QCOMPARE(joined.count(), 1);
        QCOMPARE(joined[0][0].toBool(), true);
        QVERIFY(!c->m_bJoiningMeeting);
        QVERIFY(c->isInMeeting());
        QCOMPARE(c->meetingInfo().lstJoinUser.size(), 1);
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nMicStatus, 1);
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nCameraStatus, 1);
        const QList<KVMeetingWidget *> windows = meetingWindows();
        QCOMPARE(windows.size(), 1);
        QVERIFY(!windows[0]->isObserver());
        QCOMPARE(windows[0]->serviceCode(), QStringLiteral("S9"));
        QCOMPARE(windows[0]->meetingName(), QStringLiteral("H"));
        QCOMPARE(callNames(), (QStringList{"GetMeetingInfo"}));
        QCOMPARE(argsAfterSeq("GetMeetingInfo"), QStringLiteral("MD,501,1"));
        QVERIFY(c->m_mapJoinRequests.isEmpty());

        // A blocking quit returns when its answer arrives.
        kvfake::OnCall("QuitMeeting", 54429, R"({"nResultCode":5})");
        kvSetIntervalScale(1.0); // the answer, not the wait, must end the loop
        QElapsedTimer timer;
        timer.start();
        c->quitMeeting(true);
        kvSetIntervalScale(0.001);
        QVERIFY(timer.elapsed() < 9000);
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->m_mapQuitRequests.isEmpty());
        QCOMPARE(count("StopCapture"), 0);
    }

    void failedAnswers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("start timeout") << 54403 << -2 << "Meeting H start timeout.";
        QTest::newRow("start failed") << 54403 << 5 << "Meeting H start failed.";
        QTest::newRow("booked start failed") << 54487 << 5 << "Meeting H start failed.";
        QTest::newRow("join locked") << 54409 << 1720510015 << "Meeting(ID:4401) has been locked.";
        QTest::newRow("join failed") << 54409 << 3 << "Meeting(ID:4401) join failed.";
    }

    void failedAnswers()
    {
        QFETCH(int, type);
        QFETCH(int, result);
        QFETCH(QString, text);
        KVMessageBoxDriver driver;
        QSignalSpy started(c, &KVMeetingCenter::startMeetingReply);
        QSignalSpy joined(c, &KVMeetingCenter::joinMeetingReply);
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        long seq;
        if (type == 54409) {
            c->joinMeeting(QStringLiteral("4401"), QStringLiteral("MD"));
            seq = args("StartCapture").section(QLatin1Char(','), 0, 0).toLong();
        } else if (type == 54487) {
            KVMeetingInfo booked;
            booked.strDomainCode = QStringLiteral("MD");
            booked.strMeetingID = QStringLiteral("88");
            booked.strMeetingName = QStringLiteral("H");
            c->startReservedMeeting(booked);
            seq = kvfake::CallsNamed("SetPredetermineMeeting")[0].seq;
        } else {
            c->setWebStartMeeting(QJsonDocument::fromJson(R"({"meetingDomainCode":"MD"})").object());
            c->startMeeting(QStringLiteral("H"), QStringLiteral("H"), KVMeetingUserList(), QStringLiteral("S9"));
            seq = kvfake::CallsNamed("StartMeeting")[0].seq;
        }
        kvfake::Reset();
        deliver(type, seq, QStringLiteral(R"({"nResultCode":%1,"nMeetingID":501})").arg(result).toStdString());
        QCOMPARE(driver.records().size(), 1);
        QCOMPARE(driver.last().text, text);
        if (driver.last().box)
            driver.last().box->close();
        if (type == 54409) {
            QCOMPARE(joined.count(), 1);
            QCOMPARE(joined[0][0].toBool(), false);
            QCOMPARE(callNames(), (QStringList{"StopCapture"}));
            QVERIFY(!c->m_bJoiningMeeting);
            QCOMPARE(c->m_nCaptureSource, 0);
            QVERIFY(c->m_mapJoinRequests.isEmpty());
        } else {
            QCOMPARE(started.count(), 1);
            QCOMPARE(started[0][0].toBool(), false);
            QCOMPARE(callNames(), QStringList());
            // The page hears of a failed start (status 2), not of a failed booking.
            QCOMPARE(page.count(), type == 54403 ? 1 : 0);
            QVERIFY(c->m_mapStartRequests.isEmpty() && c->m_mapReservedRequests.isEmpty());
        }
    }

    void stopAnswerAndKeepAlive()
    {
        enterMeeting();
        c->meetingInfo().strMainUserID = QStringLiteral("me");
        c->stopMeeting(false);
        const long seq = kvfake::CallsNamed("StopMeeting")[0].seq;
        enterMeeting();
        QSignalSpy stopped(c, &KVMeetingCenter::stopMeetingReply);
        QSignalSpy heartbeat(c, &KVMeetingCenter::meetingHBRsp);
        deliver(54433, seq, R"({"nResultCode":9})");
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->m_mapStopRequests.isEmpty());
        deliver(55270, 1, R"({"nResultCode":0})");
        deliver(55270, 2, R"({"nResultCode":7})");
        QCOMPARE(heartbeat.count(), 1);
        QCOMPARE(heartbeat[0][0].toInt(), 7);
    }

    // The current meeting's information replaces the meeting, reports the own media state, orders
    // the joined list by role type then sequence and announces the not-joined; another meeting's
    // only fills the calling list.
    void meetingInformationAnswer()
    {
        enterMeeting();
        c->m_nMediaFlags = 1;
        c->requestCurrentMeetingInfo();
        const long seq = kvfake::CallsNamed("GetMeetingInfo")[0].seq;
        kvfake::Reset();
        QSignalSpy changed(c, &KVMeetingCenter::meetingInfoChanged);
        QSignalSpy users(c, &KVMeetingCenter::meetingUserInfoChanged);
        deliver(54455, seq, R"({"nResultCode":0,"strDomainCode":"D1","nMeetingID":4401,"strMainUserID":"chair",
            "strMainUserDomainCode":"D1","listUser":[
            {"strUserDomainCode":"D1","strUserID":"me","nJoinStatus":2,"nSequence":5,"nCameraAuth":1,"nMuteStatus":0},
            {"strUserDomainCode":"D1","strUserID":"chair","nJoinStatus":2,"nSequence":2},
            {"strUserDomainCode":"D1","strUserID":"u9","nJoinStatus":1}]})");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(users.count(), 1);
        QCOMPARE(users[0][0].value<KVMeetingUserInfo>().strUserID, QStringLiteral("u9"));
        QCOMPARE(c->meetingInfo().lstJoinUser.size(), 2);
        QCOMPARE(c->meetingInfo().lstJoinUser[0].strUserID, QStringLiteral("chair"));
        QVERIFY(c->cameraAuth());
        QCOMPARE(count("SendNetworkMessage"), 1);
        QVERIFY(c->m_mapInfoRequests.isEmpty());

        // Muted by the meeting and not the chair: the microphone goes off instead of a report.
        kvfake::SetCaptureStarted(true);
        c->requestCurrentMeetingInfo();
        const long muted = kvfake::CallsNamed("GetMeetingInfo")[0].seq;
        kvfake::Reset();
        kvfake::SetCaptureStarted(true);
        deliver(54455, muted, R"({"nResultCode":0,"strDomainCode":"D1","nMeetingID":4401,"strMainUserID":"chair",
            "strMainUserDomainCode":"D1","listUser":[
            {"strUserDomainCode":"D1","strUserID":"me","nJoinStatus":2,"nMuteStatus":1}]})");
        QCOMPARE(args("SetCaptureProperty"), QStringLiteral("4,0,0,1"));
        QCOMPARE(c->mediaFlags(), 0);
        QCOMPARE(c->m_nMicroOnByUser, 1);

        // Another meeting: the calling list only.
        c->requestMeetingInfo(QStringLiteral("9"), QStringLiteral("D7"));
        const long other = kvfake::CallsNamed("GetMeetingInfo")[0].seq;
        QSignalSpy service(c, &KVMeetingCenter::getServiceUserInfo);
        deliver(54455, other, R"({"nResultCode":0,"strDomainCode":"D7","nMeetingID":9,"listUser":[
            {"strUserDomainCode":"D7","strUserID":"a","nJoinStatus":2},
            {"strUserDomainCode":"D7","strUserID":"b","nJoinStatus":1}]})");
        QCOMPARE(service.count(), 1);
        QCOMPARE(c->callingUsers().size(), 2);
        QCOMPARE(c->callingUsers()[0].strUserID, QStringLiteral("b"));
        QCOMPARE(c->meetingID(), QStringLiteral("4401"));
    }

    void shareAuthorisationAnswer()
    {
        enterMeeting();
        QSignalSpy share(c, &KVMeetingCenter::shareScreenRequset);
        c->getDesktopShareAuth();
        const long seq = kvfake::CallsNamed("GetMeetingDesktopShareAuth")[0].seq;
        deliver(55254, seq + 50, R"({"nResultCode":0})"); // not asked
        QCOMPARE(share.count(), 0);
        c->m_nCaptureSource = 5;
        deliver(55254, seq, R"({"nResultCode":3})");
        QCOMPARE(share.count(), 1);
        QCOMPARE(share[0][0].toInt(), 3);
        // Refused while microphone and desktop are the source: the client leaves.
        QCOMPARE(count("QuitMeeting"), 1);
        QVERIFY(c->m_lstShareAuthSessions.isEmpty());
        c->m_mapQuitRequests.clear();
    }

    void participantAnswers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text"); // empty: no box
        QTest::addColumn<int>("joinStatus"); // the invited entry afterwards, -9: unchanged
        QTest::newRow("invited") << "invite" << 54415 << 0 << "" << 4;
        QTest::newRow("invite locked") << "invite" << 54415 << 1720510015 << "Meeting(ID:4401) has been locked." << -9;
        QTest::newRow("invite failed") << "invite" << 54415 << 3 << "Invite user(LISTED) to meeting failed." << -9;
        QTest::newRow("withdrawn") << "cancel" << 55230 << 0 << "" << 0;
        QTest::newRow("withdrawal failed") << "cancel" << 55230 << 3 << "" << -9;
        QTest::newRow("hand raised") << "hand" << 54495 << 0 << "succeed to raise hands" << -9;
        QTest::newRow("hand refused") << "hand" << 54495 << 3 << "fail to raise hands" << -9;
        QTest::newRow("speaker refused") << "speaker" << 55236 << 3 << "Meeting speaker set failed." << -9;
        QTest::newRow("speaker withdrawal refused") << "unspeaker" << 55236 << 3 << "Meeting speaker cancel set failed."
                                                    << -9;
        QTest::newRow("kick-out refused") << "kick" << 54423 << 3 << "" << -9;
    }

    void participantAnswers()
    {
        QFETCH(QString, operation);
        QFETCH(int, type);
        QFETCH(int, result);
        QFETCH(QString, text);
        QFETCH(int, joinStatus);
        KVMessageBoxDriver driver;
        enterMeeting();
        c->meetingInfo().strMainUserID = QStringLiteral("me");
        KVMeetingUserInfo listed = person("listed");
        listed.nJoinStatus = -9;
        c->meetingInfo().lstUnjoinUser = {listed};
        const char *call = "";
        if (operation == "invite") {
            c->inviteUserJoin(listed);
            call = "InviteUserMeeting";
        } else if (operation == "cancel") {
            c->cancelInviteJoin(listed);
            call = "CancelInviteUserMeetingReq";
        } else if (operation == "hand") {
            c->raiseHand();
            call = "UserRaiseInMeeting";
        } else if (operation == "speaker" || operation == "unspeaker") {
            c->setSpeaker(listed, operation == "speaker");
            call = "SetMeetingKeynoteSpeaker";
        } else {
            c->kickoutUser(listed);
            call = "KickMeetingUser";
        }
        const long seq = kvfake::CallsNamed(call)[0].seq;
        QSignalSpy users(c, &KVMeetingCenter::meetingUserInfoChanged);
        const std::string json = "{\"nResultCode\":" + std::to_string(result) + "}";
        deliver(type, seq + 100, json); // not ours
        QCOMPARE(driver.records().size(), 0);
        deliver(type, seq, json);
        deliver(type, seq, json); // answered already
        QCOMPARE(driver.records().size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty()) {
            QCOMPARE(driver.last().text, text);
            if (driver.last().box)
                driver.last().box->close();
        }
        QCOMPARE(c->meetingInfo().lstUnjoinUser[0].nJoinStatus, joinStatus);
        QCOMPARE(users.count(), joinStatus == -9 ? 0 : 1);
    }

    void joinByWayAndSource_data()
    {
        QTest::addColumn<int>("sourceType");
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("secret");
        QTest::addColumn<QString>("defaults");
        // StartCapture without its session: media, flags, kind, camera, main size, layers, audio,
        // encryption.
        QTest::addColumn<QString>("capture");
        QTest::newRow("camera") << 0 << 3 << 1 << 0 << "0,1"
                                << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("camera, microphone asked") << 0 << 1 << 2 << 0 << "0,2"
                                << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("desktop") << 0 << 4 << 2 << 0 << "1,2"
                                 << "3,69,2,0,640,480,640,480,1024,2,20,640,480,1024,2,20,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("desktop at level 4") << 0 << 4 << 4 << 0 << "1,1"
                                 << "3,69,2,0,640,480,640,480,1024,2,20,640,480,1024,2,20,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("way 5") << 0 << 5 << 1 << 0 << "0,1"
                               << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("level 4") << 0 << 3 << 4 << 0 << "0,0"
                        << "3,8257,1,2,2560,1440,2560,1440,2048,2,0,2560,1440,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("level 5") << 0 << 3 << 5 << 0 << "0,0"
                        << "3,8257,1,2,3840,2160,3840,2160,2048,2,0,3840,2160,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("encrypted") << 0 << 3 << 1 << 2 << "0,1"
                        << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,1,2,[4401]";
        QTest::newRow("IP camera") << 2 << 3 << 1 << 0 << "0,1" << "";
    }

    void joinByWayAndSource()
    {
        QFETCH(int, sourceType);
        QFETCH(int, way);
        QFETCH(int, level);
        QFETCH(int, secret);
        QFETCH(QString, defaults);
        QFETCH(QString, capture);
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(sourceType);
        video->setVideoSourceValue(sourceType == 2 ? QStringLiteral("D-V-C-S") : QStringLiteral("2"));
        video->setVideoSourceCaptureLevel(level);
        KVSecretSourceConfig::instance()->setSecretType(secret);
        QSignalSpy closeOthers(c, &KVMeetingCenter::closeOtherDlg);

        c->joinMeeting(QStringLiteral("4401"), QStringLiteral("MD"), way);
        KVSecretSourceConfig::instance()->setSecretType(0);
        QCOMPARE(closeOthers.count(), 1);
        QVERIFY(c->m_bJoiningMeeting);
        QCOMPARE(c->m_nCaptureSource, way);
        QCOMPARE(args("SetServerMediaAddr"), QStringLiteral("MD,4401,1"));
        QCOMPARE(args("GetDefaultCaptureParams"), defaults);
        int session;
        if (sourceType == 2) {
            QCOMPARE(argsAfterSeq("SetUserUseIPC"), QStringLiteral("D-V-C-S,1"));
            QCOMPARE(count("StartCapture"), 0);
            QCOMPARE(argsAfterSeq("JoinMeeting"), QStringLiteral("MD,4401,1,0"));
            session = int(kvfake::CallsNamed("JoinMeeting")[0].seq);
        } else {
            QCOMPARE(argsAfterSeq("SetUserUseIPC"), QStringLiteral(",0"));
            QCOMPARE(count("JoinMeeting"), 0);
            QCOMPARE(argsAfterSeq("StartCapture"), capture);
            session = args("StartCapture").section(QLatin1Char(','), 0, 0).toInt();
        }
        // The join record and the capture record under the capture session.
        QVERIFY(c->m_mapJoinRequests.contains(session));
        QCOMPARE(c->m_mapJoinRequests[session].strMeetingID, QStringLiteral("4401"));
        QCOMPARE(c->m_mapJoinRequests[session].strMeetingDomainCode, QStringLiteral("MD"));
        QVERIFY(c->m_mapCaptureParams.contains(session));
        // The own microphone feeds the transcription channel of the own user (not for an IP camera).
        const CCapParameters &kept = c->m_mapCaptureParams[session];
        if (sourceType == 2) {
            QCOMPARE(kept.m_nTrailing1, intptr_t(0));
            QCOMPARE(kept.m_nTrailing2, intptr_t(0));
        } else {
            KVUserInfo *owner =
                KVSpeechTranscriberManager::instance()->channelOwner(KVMineInfo::instance()->userInfo().strUserID);
            QVERIFY(owner != nullptr);
            QCOMPARE(kept.m_nTrailing1, reinterpret_cast<intptr_t>(&KVSpeechTranscriberManager::audioSink));
            QCOMPARE(kept.m_nTrailing2, reinterpret_cast<intptr_t>(owner));
        }

        // The same meeting again while its join runs: only a log line.
        kvfake::Reset();
        c->joinMeeting(QStringLiteral("4401"), QStringLiteral("MD"), way);
        QCOMPARE(callNames(), (QStringList{"SetUserUseIPC"}));
        QCOMPARE(int(kvfake::LogLines().size()), 1);
        QVERIFY(QString::fromStdString(kvfake::LogLines()[0].text).contains("current is joining meeting"));

        // Unanswered, the join ends after its (shrunk) time-out: records gone, capture stopped.
        kvfake::Reset();
        QTRY_VERIFY_WITH_TIMEOUT(!c->m_bJoiningMeeting, 5000);
        QVERIFY(c->m_mapJoinRequests.isEmpty());
        QVERIFY(c->m_mapCaptureParams.isEmpty());
        QCOMPARE(args("StopCapture"), QStringLiteral("-1"));
    }

    void joinOfTheCurrentMeetingCallsNothing()
    {
        enterMeeting();
        c->joinMeeting(QStringLiteral("4401"), QStringLiteral("D1"));
        QCOMPARE(callNames(), QStringList());
    }

    void observeOpensTheWatchWindow()
    {
        c->observeMeeting(QStringLiteral("77"), QStringLiteral("MD"));
        QCOMPARE(c->m_nJoinMode, 3);
        QVERIFY(c->isInMeeting());
        QCOMPARE(callNames(), (QStringList{"SetServerMediaAddr", "ObserverMeetingState", "GetMeetingInfo"}));
        QCOMPARE(argsAfterSeq("ObserverMeetingState"), QStringLiteral("MD,77,1"));
        QCOMPARE(argsAfterSeq("GetMeetingInfo"), QStringLiteral("MD,77,1"));
        const QList<KVMeetingWidget *> windows = meetingWindows();
        QCOMPARE(windows.size(), 1);
        QVERIFY(windows[0]->isObserver());
        QVERIFY(windows[0]->isVisible());
        QVERIFY(windows[0]->testAttribute(Qt::WA_DeleteOnClose));

        // Refused while a join or a watch runs.
        kvfake::Reset();
        c->observeMeeting(QStringLiteral("78"), QStringLiteral("MD"));
        QCOMPARE(callNames(), QStringList());
        QCOMPARE(meetingWindows().size(), 1);
    }

    void quitAndStop()
    {
        // Not blocking: the capture stops before the SDK hears of the quit.
        enterMeeting();
        c->setInviteTitle(QStringLiteral("t"));
        c->quitMeeting(false);
        QCOMPARE(callNames(), (QStringList{"StopCapture", "QuitMeeting"}));
        QCOMPARE(args("StopCapture"), QStringLiteral("-1"));
        QCOMPARE(argsAfterSeq("QuitMeeting"), QStringLiteral("D1,4401"));
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->inviteTitle().isEmpty());

        // Blocking without an answer: the capture is kept, the wait ends, the meeting is cleared.
        c->m_mapQuitRequests.clear();
        kvfake::Reset();
        enterMeeting();
        c->m_nCaptureSource = 3;
        c->quitMeeting(true);
        QCOMPARE(callNames(), (QStringList{"QuitMeeting"}));
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->m_mapQuitRequests.isEmpty());
        QCOMPARE(c->m_nCaptureSource, 0);

        // Blocking with an answer: the reply ends the wait and the record stays for its handler.
        kvfake::Reset();
        enterMeeting();
        QTimer::singleShot(0, c, [this] { emit c->quitMeetingReply(); });
        c->quitMeeting(true);
        QCOMPARE(c->m_mapQuitRequests.size(), 1);
        c->m_mapQuitRequests.clear();

        // Ending by someone who is not the chair does nothing.
        kvfake::Reset();
        enterMeeting();
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        c->stopMeeting(false);
        QCOMPARE(callNames(), QStringList());
        QVERIFY(c->meetingInfo().isValid());
        QCOMPARE(page.count(), 0);

        // The chair ends it and the page hears 100301 with status 1.
        c->meetingInfo().strMainUserID = QStringLiteral("me");
        c->setServiceCode(QStringLiteral("S9"));
        c->stopMeeting(false);
        QCOMPARE(callNames(), (QStringList{"StopCapture", "StopMeeting"}));
        QCOMPARE(page.count(), 1);
        const QJsonObject outer = QJsonDocument::fromJson(page[0][0].toString().toUtf8()).object();
        QCOMPARE(outer.value("req").toInt(), 100301);
        const QJsonObject msg = QJsonDocument::fromJson(outer.value("msg").toString().toUtf8()).object();
        QCOMPARE(msg.value("status").toInt(), 1);
        QCOMPARE(msg.value("meetingID").toString(), QStringLiteral("4401"));
        QCOMPARE(msg.value("serviceCode").toString(), QStringLiteral("S9"));
        QCOMPARE(msg.value("mainUserCode").toString(), QStringLiteral("me"));
        QVERIFY(!c->meetingInfo().isValid());
        c->m_mapStopRequests.clear();
    }

    void participantControl()
    {
        enterMeeting();
        c->meetingInfo().lstUnjoinUser = {person("listed")};
        QSignalSpy changed(c, &KVMeetingCenter::meetingUserInfoChanged);
        // A joined participant: nothing.
        c->inviteUserJoin(person("chair"));
        QCOMPARE(count("InviteUserMeeting"), 0);
        // Listed, not joined: invited again without a second entry.
        c->inviteUserJoin(person("listed"));
        QCOMPARE(argsAfterSeq("InviteUserMeeting"), QStringLiteral("D1,4401,1"));
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 1);
        QCOMPARE(changed.count(), 0);
        // A new one: listed and announced.
        c->inviteUserJoin(person("new"));
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 2);
        QCOMPARE(changed.count(), 1);

        kvfake::Reset();
        c->setSpeaker(person("chair", "D1", "tok-c"), true);
        c->setSpeaker(person("chair", "D1", "tok-c"), false);
        QCOMPARE(argsAfterSeq("SetMeetingKeynoteSpeaker", 0), QStringLiteral("D1,tok-c,D1,4401"));
        QCOMPARE(argsAfterSeq("SetMeetingKeynoteSpeaker", 1), QStringLiteral(",,D1,4401"));

        // Oneself without the chair; another participant only by the chair.
        kvfake::Reset();
        c->setUserMute(person("me"), false);
        c->setUserMute(person("chair"), false);
        QCOMPARE(count("SetMeetingSpeak"), 1);
        QCOMPARE(argsAfterSeq("SetMeetingSpeak"), QStringLiteral("D1,4401,0,1"));

        kvfake::Reset();
        c->setDesktop(true);
        c->setDesktop(false);
        QCOMPARE(argsAfterSeq("SetMeetingShareScreen", 0), QStringLiteral("D1,tok-me,D1,4401,2"));
        QCOMPARE(argsAfterSeq("SetMeetingShareScreen", 1), QStringLiteral(",,D1,4401,1"));
    }

    void ownMediaFlags()
    {
        enterMeeting();
        QSignalSpy flags(c, &KVMeetingCenter::mediaFlagsChanged);
        c->setMediaFlags(1);
        QCOMPARE(count("SendNetworkMessage"), 1);
        const QString sent = args("SendNetworkMessage");
        QVERIFY2(sent.startsWith("55238,"), qPrintable(sent));
        QCOMPARE(sent.section(QLatin1Char(','), 2),
                 QStringLiteral("{\n    \"nCameraStatus\": 0,\n    \"nMeetingID\": 4401,\n    \"nMicStatus\": 1,\n"
                                "    \"strMeetingDomainCode\": \"D1\",\n    \"strUserDomainCode\": \"D1\",\n"
                                "    \"strUserTokenID\": \"tok-me\"\n}\n"));
        QCOMPARE(flags.count(), 1);
        QCOMPARE(flags[0][0].toInt(), 1);
        c->setMediaFlags(1);
        QCOMPARE(count("SendNetworkMessage"), 1);
        QCOMPARE(flags.count(), 1);

        // Without a running capture the microphone switch does nothing.
        kvfake::Reset();
        c->setMicroOn(false, true);
        QCOMPARE(c->m_nMicroOnByUser, 1);
        QCOMPARE(c->mediaFlags(), 1);
        QCOMPARE(count("SetCaptureProperty"), 0);

        kvfake::SetCaptureStarted(true);
        c->setMicroOn(false, false);
        QCOMPARE(c->m_nMicroOnByUser, 1);
        QCOMPARE(c->mediaFlags(), 0);
        QCOMPARE(args("SetCaptureProperty"), QStringLiteral("4,0,0,1"));
        c->setMicroOn(false, true);
        QCOMPARE(c->m_nMicroOnByUser, 0);
        c->setMicroOn(true, false);
        QCOMPARE(c->m_nMicroOnByUser, 1);
        KVVideoSourceInfo::instance()->setVideoOrientation(90);
        c->setCameraOn(true);
        QCOMPARE(c->mediaFlags(), 3);
        const auto props = kvfake::CallsNamed("SetCaptureProperty");
        QCOMPARE(QString::fromStdString(props[props.size() - 1].args), QStringLiteral("7,90,0,1"));
        KVVideoSourceInfo::instance()->setVideoOrientation(0);
    }

    void shareFilterWindows()
    {
        QWidget a, b;
        c->addScreenCaptureFilterWindow(&a);
        c->addScreenCaptureFilterWindow(&a);
        c->addScreenCaptureFilterWindow(&b);
        c->addScreenCaptureFilterWindow(nullptr);
        const QString ida = QString::number(quint32(a.winId()));
        const QString idb = QString::number(quint32(b.winId()));
        QCOMPARE(count("SetScreenCaptureFilterWins"), 2);
        QCOMPARE(args("SetScreenCaptureFilterWins", 1), QStringLiteral("[%1 %2],2").arg(ida, idb));
        c->applyScreenCaptureFilterWindows();
        QCOMPARE(args("SetScreenCaptureFilterWins", 2), QStringLiteral("[%1 %2],1").arg(ida, idb));
        c->removeScreenCaptureFilterWindow(&a);
        c->removeScreenCaptureFilterWindow(&a);
        QCOMPARE(count("SetScreenCaptureFilterWins"), 4);
        QCOMPARE(args("SetScreenCaptureFilterWins", 3), QStringLiteral("[%1],2").arg(idb));
        c->removeScreenCaptureFilterWindow(&b);
        kvfake::Reset();
        c->applyScreenCaptureFilterWindows();
        QCOMPARE(count("SetScreenCaptureFilterWins"), 0);
    }

    void listenStatus_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("status");
        QTest::addColumn<QString>("sent");
        const QString mine = R"({"domainCode":"D1","information":{"listenStatus":1},"userId":"u7"})";
        QTest::newRow("first entry") << "" << false << "[" + mine + "]";
        QTest::newRow("not an array") << R"({"userId":"u7"})" << false << "[" + mine + "]";
        QTest::newRow("not an array, listening") << "garbage" << true << "[]";
        QTest::newRow("entry updated, other keys kept")
            << R"([{"userId":"u7","domainCode":"D1","information":{"listenStatus":0,"x":1},"seat":3}])" << false
            << R"([{"domainCode":"D1","information":{"listenStatus":1},"seat":3,"userId":"u7"}])";
        QTest::newRow("every entry of the user removed")
            << R"([{"userId":"u7","domainCode":"D1"},{"userId":"u8","domainCode":"D1"},{"userId":"u7","domainCode":"D1"}])"
            << true << R"([{"domainCode":"D1","userId":"u8"}])";
        QTest::newRow("same id in another domain kept")
            << R"([{"userId":"u7","domainCode":"D2"}])" << true << R"([{"domainCode":"D2","userId":"u7"}])";
    }

    void listenStatus()
    {
        QFETCH(QString, stored);
        QFETCH(bool, status);
        QFETCH(QString, sent);
        enterMeeting();
        c->meetingInfo().strMeetingInfo = stored;
        c->setListenStatus(person("u7"), status);
        const QString message = args("SendNetworkMessage");
        QVERIFY2(message.startsWith("55274,"), qPrintable(message));
        const QJsonObject body = QJsonDocument::fromJson(message.section(QLatin1Char(','), 2).toUtf8()).object();
        QCOMPARE(body.value("strMeetingInfo").toString(), sent);
        QCOMPARE(body.value("strUserTokenID").toString(), QStringLiteral("tok-me"));
        QCOMPARE(c->meetingInfo().strMeetingInfo, stored); // changes only with the server's notice
    }

    void customMeetingInfoSetsListenStatus()
    {
        enterMeeting();
        QSignalSpy changed(c, &KVMeetingCenter::meetingUserInfoChanged);
        c->meetingInfo().strMeetingInfo = QStringLiteral(
            R"([{"userId":"me","domainCode":"D1","information":{"listenStatus":1}},)"
            R"({"userId":"gone","domainCode":"D1","information":{"listenStatus":1}},)"
            R"({"userId":"chair","domainCode":"D1","information":{"listenStatus":0}}])");
        c->applyCustomMeetingInfo();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nListenStatus, 1);
        QVERIFY(c->takeInfoChangedFlag());
        QVERIFY(!c->takeInfoChangedFlag());
        QCOMPARE(c->meetingInfo().strMeetingInfo,
                 QStringLiteral(R"([{"domainCode":"D1","information":{"listenStatus":1},"userId":"me"}])"));
        // A text that is not JSON changes nothing.
        c->meetingInfo().strMeetingInfo = QStringLiteral("[{");
        c->applyCustomMeetingInfo();
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nListenStatus, 1);
        QCOMPARE(changed.count(), 1);
    }

    void streamStatesAndCallingList()
    {
        c->setUserStreamState(QStringLiteral("k"), 1);
        c->setUserStreamState(QStringLiteral("k"), 0);
        QCOMPARE(c->userStreamState(QStringLiteral("k")), 2);
        c->setUserStreamState(QStringLiteral("z"), 0);
        QCOMPARE(c->userStreamState(QStringLiteral("z")), 0);
        QCOMPARE(c->userStreamState(QStringLiteral("new")), 0);

        enterMeeting();
        c->meetingInfo().lstUnjoinUser = {person("a"), person("b")};
        QVERIFY(c->matchCallingUsers().isEmpty());
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 2);
        c->setCallingUsers({calling("b", 1)});
        const KVMeetingUserList moved = c->matchCallingUsers();
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved[0].strUserID, QStringLiteral("a"));
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 1);
    }
};

QTEST_MAIN(TstKVMeetingCenter)
#include "tst_kvmeetingcenter.moc"
