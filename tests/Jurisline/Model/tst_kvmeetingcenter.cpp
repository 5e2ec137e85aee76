// The meeting centre against the fake SDK's journal: the chair rule, starting from the page's
// kept request and its refusals, joining by way and video source (capture fields, levels,
// encryption, records), the join and blocking-leave time-outs, watching, leaving and ending, the
// participant operations, the own media flags and their report, the windows kept out of a share,
// the listen status in the custom meeting information, stream states and the calling list. The
// windows it orders, its tips and its questions go to the screens the test fills (KVScreensDriver).
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVHeaderImageManager.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMeetingCenterDevices.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/Model/SDK/KVSdkText.h"
#include "Jurisline/Model/KVScreens.h"
#include "tests/Jurisline/support/kvscreens_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// Copies the names out of the fake's journal in call order. Comparing the whole list therefore
// checks three things at once: the calls made, their order, and that nothing else was called since
// the last kvfake::Reset().
QStringList callNames()
{
    QStringList names;
    for (const kvfake::Call &call : kvfake::Journal())
        names << QString::fromStdString(call.name);
    return names;
}

// The calls less those the meeting window makes in the client (here the window is only ordered):
// its device popups reading the device lists, its settings dialog reading the media information,
// and its report of the own media (55238).
QStringList callNamesBesideTheWindow()
{
    // SendNetworkMessage is not in this set, because the centre sends messages of its own by that
    // call. The loop drops it only when its arguments begin with 55238; one beginning with 55274,
    // for instance, stays in the list.
    static const QSet<QString> window{"GetMicList",       "GetMicVolume",      "GetCameraList",
                                      "ChangeCameraDeviceID", "SetCaptureProperty", "IsCaptureStarted",
                                      "GetAudioDeviceList", "GetMediaInfo"};
    QStringList names;
    for (const kvfake::Call &call : kvfake::Journal()) {
        const QString name = QString::fromStdString(call.name);
        if (window.contains(name) ||
            (name == QLatin1String("SendNetworkMessage") && QString::fromStdString(call.args).startsWith("55238,")))
            continue;
        names << name;
    }
    return names;
}

QString args(const char *name, int index = 0)
{
    const auto calls = kvfake::CallsNamed(name);
    return index < int(calls.size()) ? QString::fromStdString(calls[size_t(index)].args) : QStringLiteral("<none>");
}

// Converted to int because QCOMPARE wants both sides of one type and the tests compare with int
// literals.
int count(const char *name) { return int(kvfake::CallsNamed(name).size()); }

// Claims the devices a test asks for.
struct ClaimedDevices : KVCaptureDeviceProbe {
    // Both devices are claimed unless a test clears a flag. The centre gets a pointer to this
    // object through setDeviceProbe, so the object has to outlive the messages delivered while it
    // is set.
    bool camera = true;
    bool microphone = true;
    bool hasCamera() const override { return camera; }
    bool hasAudioInput() const override { return microphone; }
};

// Builds the 45013 answer to StartCapture. The placeholders follow the JSON's order, not the
// parameters': seq fills m_nSeqNo, by which the centre finds the waiting capture, and chain fills
// m_nCaptureScmID. captureAnswer(12, 0) thus gives result 0 for session 12 with media 3 on chain
// 1.
std::string captureAnswer(long seq, int result, int chain = 1, int media = 3)
{
    return QStringLiteral(R"({"m_nResultCode":%1,"m_strResultDsc":"x","m_nSeqNo":%2,"m_nMediaFlag":%3,)"
                          R"("m_nCaptureScmID":%4})")
        .arg(result)
        .arg(seq)
        .arg(media)
        .arg(chain)
        .toStdString();
}

// The call's arguments after its leading sequence number.
QString argsAfterSeq(const char *name, int index = 0)
{
    const QString all = args(name, index);
    return all.mid(all.indexOf(QLatin1Char(',')) + 1);
}

// The name is the id in capitals, so a test can tell which of the two a text was built from:
// person("listed") appears as LISTED in the expected boxes, while calls and lists carry "listed".
KVMeetingUserInfo person(const char *id, const char *domain = "D1", const char *token = "")
{
    KVMeetingUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strUserDomainCode = QString::fromLatin1(domain);
    user.strUserTokenID = QString::fromLatin1(token);
    user.strUserName = QString::fromLatin1(id).toUpper();
    return user;
}

// An entry of the calling list, always in domain D1. The chair rule reads nServiceAuth from it;
// matchCallingUsers compares such entries with the meeting's participants.
KVUserInfo calling(const char *id, int auth)
{
    KVUserInfo user;
    user.strUserID = QString::fromLatin1(id);
    user.strDomainCode = QStringLiteral("D1");
    user.nServiceAuth = auth;
    return user;
}

// An invitation's notice as the centre sees it (the UI makes a window): it names its meeting,
// shows when told, and sends itself the close event and goes when closed.
class InviteNotice : public QObject {
    Q_OBJECT
public:
    // These names are not declared with Q_PROPERTY, so setProperty makes dynamic properties of
    // them. Code that holds the notice as a bare QObject can read its meeting from them without
    // knowing this class.
    explicit InviteNotice(const KVMeetingInviteNotify &invite) : m_invite(invite)
    {
        setProperty("meetingID", invite.strMeetingID);
        setProperty("meetingDomainCode", invite.strMeetingDomainCode);
    }
    const KVMeetingInviteNotify &inviteNotify() const { return m_invite; }
    bool isVisible() const { return m_visible; }

public slots:
    // The notice maker hands this object out as a QObject pointer. As slots, show and close can be
    // reached by name through the meta-object, without the type being known.
    void show() { m_visible = true; }
    void close()
    {
        // sendEvent delivers at once, so whoever filters this object's events sees the close while
        // the object is still whole. deleteLater then puts the destruction off to the event loop,
        // which is why a test has to let events run before it finds the notice gone.
        QEvent event(QEvent::Close);
        QCoreApplication::sendEvent(this, &event);
        m_visible = false;
        deleteLater();
    }

private:
    KVMeetingInviteNotify m_invite;
    bool m_visible = false;
};

// Hands an SDK message to the centre the way the SDK does (from the fake's thread through the
// dispatch centre) and returns once it was handled.
void deliver(long type, long seq, const std::string &json)
{
    // The spy must be connected before the message is emitted, or a quick delivery would be missed
    // and the loop below would wait out its 20 seconds. Each call has its own spy, so deliver can
    // also be used from inside a question that an outer deliver is still waiting in.
    QSignalSpy handled(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
    kvfake::Emit(type, seq, json);
    kvfake::WaitIdle();
    QElapsedTimer timer;
    timer.start();
    // The message reaches this thread through its event loop, so events must be processed here.
    // The condition is looked at after processEvents has returned, when the slots run by the
    // signal are done. Running out of time reports nothing here; the caller's own checks then
    // fail.
    while (handled.isEmpty() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Qt's debug lines of one category while a catcher lives.
QStringList g_caught;
// A Qt message handler is a plain function without a context pointer, so the category to catch,
// the caught lines and the handler to pass on to are kept in globals shared with DebugLines.
QByteArray g_caughtCategory;
QtMessageHandler g_nextHandler = nullptr;

// Takes a line only when it is a debug line and its category has exactly the wanted name; a caught
// line is not passed on. The rest, warnings of the same category included, goes to the handler
// installed before, so test output keeps working meanwhile.
void catchLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg && context.category && g_caughtCategory == context.category)
        g_caught << text;
    else if (g_nextHandler)
        g_nextHandler(type, context, text);
}

// Let one of these live at a time. They share the globals above, and a second one would store
// catchLine itself as the next handler, which would then call itself for each line it does not
// catch.
struct DebugLines {
    explicit DebugLines(const char *category)
    {
        // The list and the category are set before the handler goes in, so the first line that
        // arrives is already judged by this test's category and lands in an empty list.
        g_caught.clear();
        g_caughtCategory = category;
        g_nextHandler = qInstallMessageHandler(catchLine);
    }
    // Putting the former handler back in the destructor also covers a failed check, since QCOMPARE
    // and QVERIFY leave the test function by returning.
    ~DebugLines() { qInstallMessageHandler(g_nextHandler); }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test and
// each data row. The centre is one shared instance that lives through them all, so state a test
// changes must either be put back by init() or by the test itself.
class TstKVMeetingCenter : public QObject {
    Q_OBJECT

    KVMeetingCenter *c = nullptr;
    // The screens the centre orders and asks, made afresh for every test.
    std::unique_ptr<KVScreensDriver> m_screens;

    // The old driver is destroyed before the new one is made; a single reset(new ...) would build
    // the new one while the old still lived. References from an earlier call are dead afterwards.
    // init() has already made a driver, so tests that call this again just want the reference to a
    // clean one.
    KVScreensDriver &freshScreens()
    {
        m_screens.reset();
        m_screens.reset(new KVScreensDriver);
        return *m_screens;
    }

    // The own user "me" of D1 joined in meeting 4401 of D1, whose chair is "chair".
    void enterMeeting()
    {
        // Writes the meeting straight into the centre, so no SDK call gets into the journal. The
        // order of the joined list matters to the tests: index 0 is the own user, index 1 the
        // chair. The not-joined list is left as it is. Calling it again puts back a meeting that a
        // quit or stop has cleared.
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
        // Shrinks the program's waits to a thousandth, so one of 10 seconds ends after about 10
        // milliseconds. The tests of unanswered joins and quits rely on this;
        // answersMoveTheHearing goes back to full length for itself.
        kvSetIntervalScale(0.001);
        installSdkCallback();
        c = KVMeetingCenter::instance();
        // The notice is made without a parent. It goes by its own close(), through deleteLater, or
        // when a test deletes it.
        c->setInviteNoticeMaker([](const KVMeetingInviteNotify &invite) -> QObject * { return new InviteNotice(invite); });
    }

    void init()
    {
        // Clears what the last test left in the fake. The same call stands again at the end of
        // init(), because steps in between may call the SDK themselves, and a test that compares
        // the whole journal has to begin with an empty one.
        kvfake::Reset();
        // The same id, domain and token that enterMeeting() gives its first participant. They must
        // agree, or the centre would not recognise the own user in the joined list. The line also
        // undoes the empty login of a chairRule row.
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        KVMineInfo::instance()->setUserTokenId(QStringLiteral("tok-me"));
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        // The source value must not be empty: for a camera the centre refuses to start without
        // one, as startRefusals shows. Tests that need another type, value or level set it after
        // init().
        video->setVideoSourceValue(QStringLiteral("2"));
        video->setVideoSourceCaptureLevel(1);
        video->setVideoSourceBitrateLevel(2);
        video->setVideoSourceBitrate(2048);
        video->setDualStream(1);
        KVSecretSourceConfig::instance()->setSecretType(0);
        // Ends a join that the last test may have left unanswered, before the meeting and the
        // pending records are cleared. This can make SDK calls (a join that times out stops its
        // capture), which the second Reset below wipes.
        c->onJoiningTimeout();
        c->meetingInfo().clear();
        c->setJoinMode(0);
        // -1 equals no real combination of the flags, so the first value a test sets counts as a
        // change and is reported, even 0. With 0 here, setMediaFlags(0) could not be told from no
        // change.
        c->m_nMediaFlags = -1;
        // 1 stands for a microphone the user has not switched off; setMicroOn(false, true) makes
        // it 0. speakingRight shows the difference: at 1 a granted right switches the microphone
        // on, at 0 the user is asked.
        c->m_nMicroOnByUser = 1;
        c->m_nCaptureSource = 0;
        c->m_vecFilterWindows.clear();
        c->dropPendingRequests();
        c->m_lstShareAuthSessions.clear();
        c->m_mapUserStreamState.clear();
        c->clearCallingUsers();
        c->setWebStartMeeting(QJsonObject());
        // captureAnswerFailures hands the centre a probe that lives on its own stack, so the
        // pointer has to be withdrawn before anything asks for devices again. Without a probe the
        // machine's own device lists count.
        c->setDeviceProbe(nullptr);
        freshScreens();
        kvfake::Reset();
    }

    // In each row the main user and the initiator differ, so the right to chair and the right to
    // kick can be told apart. The fifth row does it: the main user is "chair" and the initiator
    // "me", so the own user is no chair and may still kick.
    void chairRule_data()
    {
        QTest::addColumn<QString>("mainUser");
        QTest::addColumn<QString>("self");
        QTest::addColumn<int>("auth"); // -1: not in the calling list
        QTest::addColumn<bool>("chair");
        QTest::addColumn<QString>("initiator"); // the meeting's initiator (isMainUser)
        QTest::addColumn<bool>("mayKick");
        QTest::newRow("main user") << "me" << "me" << -1 << true << "init" << true;
        QTest::newRow("calling with auth 1") << "chair" << "me" << 1 << true << "init" << true;
        QTest::newRow("calling with auth 0") << "chair" << "me" << 0 << false << "init" << false;
        QTest::newRow("ordinary user") << "chair" << "me" << -1 << false << "init" << false;
        QTest::newRow("initiator, no chair") << "chair" << "me" << -1 << false << "me" << true;
        QTest::newRow("empty ids") << "" << "" << -1 << false << "init" << false;
    }

    // Selects the three sources of the rule one by one: the meeting's main user, the own entry in
    // the calling list, and the initiator, who counts for the kick-out alone.
    void chairRule()
    {
        QFETCH(QString, mainUser);
        QFETCH(QString, self);
        QFETCH(int, auth);
        QFETCH(bool, chair);
        QFETCH(QString, initiator);
        QFETCH(bool, mayKick);
        // For the row with empty ids the domains are emptied too, here and for the main user
        // below. Own user and main user are then equal texts throughout, and the check makes sure
        // that such a match of nothing with nothing does not make a chair.
        KVMineInfo::instance()->setLoginUser(self, QStringLiteral("Me"), self.isEmpty() ? QString() : QStringLiteral("D1"));
        enterMeeting();
        c->meetingInfo().strMainUserID = mainUser;
        c->meetingInfo().strMainUserDomainCode = mainUser.isEmpty() ? QString() : QStringLiteral("D1");
        c->meetingInfo().strInitiaterUserID = initiator;
        c->meetingInfo().strInitiaterUserDomainCode = QStringLiteral("D1");
        // With -1 nothing is set and the calling list stays as init() left it, empty. That is a
        // different case from an entry whose auth is 0, although both end without the chair.
        if (auth >= 0)
            c->setCallingUsers({calling("me", auth)});
        QCOMPARE(c->selfIsChair(), chair);
        // A kick-out goes out for the chair and for the meeting's initiator.
        c->kickoutUser(person("other"));
        // The person kicked is in neither list of the meeting, so the number of calls depends on
        // the own user's right and on nothing else.
        QCOMPARE(count("KickMeetingUser"), mayKick ? 1 : 0);
        // isInitiater asks for the main user, isMainUser for the initiator.
        QVERIFY(c->isMainUser(person(qPrintable(initiator))));
        // In the rows above initiator and main user are never the same, so it is the first half
        // that decides: isInitiater must say no to the meeting's initiator.
        QVERIFY(!c->isInitiater(person(qPrintable(initiator))) || initiator == mainUser);
    }

    // Starts with no call of startMeeting: the request stays in the centre until updateUseIPC()
    // runs, which first tells the SDK the video source and then starts the meeting from the
    // request.
    void startFromThePageRequest()
    {
        KVScreensDriver &driver = freshScreens();
        c->setWebStartMeeting(QJsonDocument::fromJson(R"({"serviceCode":"S9","meetName":"Hearing 7",
            "meetingDomainCode":"MD","isRecord":1,"mediaMode":0,"userList":[
            {"userCode":"u1","domainCode":"D2","name":"A","type":2},
            {"userCode":"u2","domainCode":"D2","name":"B","type":1}]})").object());
        // Type 3 goes into the start call as an encryption value of 1, which stands right before
        // the list of invitees.
        KVSecretSourceConfig::instance()->setSecretType(3);
        c->updateUseIPC();
        QCOMPARE(callNames(), (QStringList{"SetUserUseIPC", "StartMeeting"}));
        // The address before the comma is empty and the switch is 0, because init() chose a
        // camera. With source type 2 the same call carries the address and 1, see
        // joinByWayAndSource.
        QCOMPARE(argsAfterSeq("SetUserUseIPC"), QStringLiteral(",0"));
        // Six texts, mode 2, record, encryption, invitee roles by directory type.
        QCOMPARE(argsAfterSeq("StartMeeting"), QStringLiteral("MD,Hearing 7,Hearing 7,S9,D1,me,2,1,1,[u1:2 u2:1]"));
        QCOMPARE(c->m_nCaptureSource, 1); // mediaMode 0
        QCOMPARE(c->serviceCode(), QStringLiteral("S9"));
        const int seq = int(kvfake::CallsNamed("StartMeeting")[0].seq);
        // The request is kept under the sequence number of its call. The 54403 answer carries that
        // number, and this is how the centre finds the meeting's name and invitees again when the
        // answer comes.
        QVERIFY(c->startRequests().contains(seq));
        QCOMPARE(c->startRequests()[seq].lstInviteUsers.size(), 2);
        QCOMPARE(driver.records().size(), 0);
        KVSecretSourceConfig::instance()->setSecretType(0);
    }

    // Each row breaks one condition and keeps the others. The first has a usable camera but no
    // domain code; the other two have the domain code and an empty source value, where the source
    // type decides between the two texts.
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
        KVScreensDriver &driver = freshScreens();
        KVVideoSourceInfo::instance()->setVideoSourceType(sourceType);
        KVVideoSourceInfo::instance()->setVideoSourceValue(sourceValue);
        c->setWebStartMeeting(QJsonDocument::fromJson(page).object());
        c->startMeeting(QStringLiteral("H1"), QStringLiteral("H1"), KVMeetingUserList(), QStringLiteral("S1"));
        // The refusal comes before the first SDK call. Not even SetUserUseIPC goes out, and no
        // request is kept that an answer could later find.
        QCOMPARE(callNames(), QStringList());
        QVERIFY(c->startRequests().isEmpty());
        QCOMPARE(driver.records().size(), 1);
        QCOMPARE(driver.last().title, QStringLiteral("Tip"));
        QCOMPARE(driver.last().text, text);
        QCOMPARE(driver.last().timeout, 5000);
    }

    // Goes through the booked start twice, with the question declined and then accepted. The
    // journal stays empty after the first, so declining must leave both the SDK and the current
    // meeting alone.
    void bookedStartAsksToLeaveTheCurrentMeeting()
    {
        KVScreensDriver &driver = freshScreens();
        KVMeetingInfo booked;
        booked.strDomainCode = QStringLiteral("MD");
        booked.strMeetingID = QStringLiteral("88");
        booked.strMeetingName = QStringLiteral("Booked");
        booked.strStartTime = QStringLiteral("2026-12-16 09:00:00");
        // The persons not yet joined in the booking are those to invite: this one entry turns up
        // below as the single invited user of the kept request.
        booked.lstUnjoinUser = {person("u1")};

        // No: nothing happens.
        enterMeeting();
        // The answer is prepared beforehand, because the question is asked and waited for inside
        // startReservedMeeting; after the call it would be too late.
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
        // The booking may go out only after the old meeting is left, hence the order. There is no
        // StopCapture, since a blocking leave keeps the capture running.
        QCOMPARE(callNames(), (QStringList{"QuitMeeting", "SetPredetermineMeeting"}));
        QCOMPARE(argsAfterSeq("SetPredetermineMeeting"), QStringLiteral("MD,88,2026-12-16 09:00:00,0,1"));
        const int seq = int(kvfake::CallsNamed("SetPredetermineMeeting")[0].seq);
        QCOMPARE(c->reservedRequests()[seq].lstInviteUsers.size(), 1);
        // Leaving resets the capture source to 0, so the 1 seen here was set after the leave. If
        // the two steps changed places, the new meeting would begin without its source.
        QCOMPARE(c->m_nCaptureSource, 1);
        QVERIFY(!c->meetingInfo().isValid());
        // No one answers the booking in this test. Its record is dropped so that it does not wait
        // on into later tests.
        c->dropPendingRequests();
        QCOMPARE(driver.unanswered(), 0);
        QCOMPARE(driver.pendingAnswers(), 0);

        // An invalid booking is ignored.
        kvfake::Reset();
        // A default-made information has neither domain nor meeting ID. It is turned away before
        // any question or call.
        c->startReservedMeeting(KVMeetingInfo());
        QCOMPARE(callNames(), QStringList());
    }

    // The signal needs the meeting, its service code and the record ID to say which recording it
    // speaks of. The first try has no service code and must stay silent; the second has
    // everything. The record ID 31 is handed on as text, the status 2 as a number.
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
        // Only answers move this hearing: at full intervals no start or join wait can run out
        // between two steps however slowly the test runs (sanitizer builds).
        kvSetIntervalScale(1.0);
        // Restores the short intervals however the function is left. A failing QCOMPARE returns
        // early, and without the guard the tests after it would wait at full length.
        const auto scaled = qScopeGuard([] { kvSetIntervalScale(0.001); });
        QSignalSpy started(c, &KVMeetingCenter::startMeetingReply);
        QSignalSpy joined(c, &KVMeetingCenter::joinMeetingReply);
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        c->setWebStartMeeting(QJsonDocument::fromJson(R"({"meetingDomainCode":"MD","meetName":"H"})").object());
        c->startMeeting(QStringLiteral("H"), QStringLiteral("H"), KVMeetingUserList(), QStringLiteral("S9"));
        const long startSeq = kvfake::CallsNamed("StartMeeting")[0].seq;
        kvfake::Reset();
        // The number is moved by 1000 so that it matches no kept request. The body is that of a
        // successful start, so the number alone can be the reason for dropping it.
        deliver(54403, startSeq + 1000, R"({"nResultCode":0,"nMeetingID":501})"); // a stranger
        QCOMPARE(started.count(), 0);
        deliver(54403, startSeq, R"({"nResultCode":0,"nMeetingID":501})");
        QCOMPARE(started.count(), 1);
        QCOMPARE(started[0][0].toBool(), true);
        QCOMPARE(page.count(), 1);
        // The page gets JSON within JSON: the outer object holds its payload as a text in "msg",
        // which has to be parsed a second time. Status 0 tells of a started meeting; 1 of an ended
        // and 2 of a failed one appear in later tests.
        const QJsonObject msg = QJsonDocument::fromJson(
            QJsonDocument::fromJson(page[0][0].toString().toUtf8()).object().value("msg").toString().toUtf8()).object();
        QCOMPARE(msg.value("status").toInt(), 0);
        // The created meeting's join switches the microphone on once the capture runs.
        QCOMPARE(callNames(), (QStringList{"SetUserUseIPC", "SetServerMediaAddr", "GetDefaultCaptureParams",
                                           "StartCapture", "IsCaptureStarted"}));
        // The domain is from the page's request, the number 501 from the answer. The join is thus
        // built from both, which is why the request had to be kept until now.
        QCOMPARE(args("SetServerMediaAddr"), QStringLiteral("MD,501,1"));
        deliver(54403, startSeq, R"({"nResultCode":0,"nMeetingID":501})"); // answered already
        QCOMPARE(started.count(), 1);

        // No JoinMeeting exists yet to take a number from. The session is the first argument of
        // StartCapture, and the capture answer, the join call and the join answer all use it.
        const long session = args("StartCapture").section(QLatin1Char(','), 0, 0).toLong();
        // The running capture sends the join under its own session; the join record stays.
        kvfake::Reset();
        deliver(45013, 1, captureAnswer(session + 1000, 0)); // a stranger
        QCOMPARE(count("JoinMeeting"), 0);
        // The join waits for the capture: not until the capture is reported running does
        // JoinMeeting go out.
        deliver(45013, 1, captureAnswer(session, 0));
        QCOMPARE(callNames(), (QStringList{"JoinMeeting"}));
        QCOMPARE(args("JoinMeeting"), QStringLiteral("%1,MD,501,1,0,,").arg(session));
        // The 3 comes from captureAnswer's default media. Bit 1 is the microphone and bit 2 the
        // camera, so both are on.
        QCOMPARE(c->mediaFlags(), 3);
        QVERIFY(c->joinRequests().contains(int(session)));
        // From here the capture record has done its work and is gone, while the join record must
        // stay for the 54409 answer under the same number.
        QVERIFY(!c->captureParams().contains(int(session)));
        kvfake::Reset();
        c->m_nMediaFlags = 3;
        // The join answer brings no participants, so the centre enters the own user itself and
        // fills the two states from the media flags: 3 gives microphone 1 and camera 1. The other
        // participants come with the information asked for right after.
        deliver(54409, session, R"({"nResultCode":0})");
        QCOMPARE(joined.count(), 1);
        QCOMPARE(joined[0][0].toBool(), true);
        QVERIFY(!c->m_bJoiningMeeting);
        QVERIFY(c->isInMeeting());
        QCOMPARE(c->meetingInfo().lstJoinUser.size(), 1);
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nMicStatus, 1);
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nCameraStatus, 1);
        const QVector<KVScreens::MeetingWindow> windows = m_screens->windows();
        QCOMPARE(windows.size(), 1);
        QVERIFY(!windows[0].observe);
        QCOMPARE(windows[0].serviceCode, QStringLiteral("S9"));
        QCOMPARE(windows[0].meetingName, QStringLiteral("H"));
        QCOMPARE(callNamesBesideTheWindow(), (QStringList{"GetMeetingInfo"}));
        QCOMPARE(argsAfterSeq("GetMeetingInfo"), QStringLiteral("MD,501,1"));
        QVERIFY(c->joinRequests().isEmpty());

        // A blocking quit returns when its answer arrives.
        kvfake::OnCall("QuitMeeting", 54429, R"({"nResultCode":5})");
        QElapsedTimer timer; // the answer, not the wait, must end the loop
        timer.start();
        c->quitMeeting(true);
        QVERIFY(timer.elapsed() < 9000);
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->quitRequests().isEmpty());
        QCOMPARE(count("StopCapture"), 0);
    }

    // The start and join texts name different things, the meeting's name for a start and its ID
    // for a join. Two result codes have a text of their own, -2 for a start and 1720510015 for a
    // join; the other results here get the general one.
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
        KVScreensDriver &driver = freshScreens();
        QSignalSpy started(c, &KVMeetingCenter::startMeetingReply);
        QSignalSpy joined(c, &KVMeetingCenter::joinMeetingReply);
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        long seq;
        // The join record is filed under the capture's session before JoinMeeting is sent. A
        // failed join answer can therefore be delivered straight away, without first answering the
        // capture.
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
        // All three kinds of answer are given the same body. Only the type and the sequence number
        // decide which pending record it belongs to.
        deliver(type, seq, QStringLiteral(R"({"nResultCode":%1,"nMeetingID":501})").arg(result).toStdString());
        QCOMPARE(driver.records().size(), 1);
        QCOMPARE(driver.last().text, text);
        if (type == 54409) {
            QCOMPARE(joined.count(), 1);
            QCOMPARE(joined[0][0].toBool(), false);
            // The capture was started for the join alone, so it has to stop with it, and the
            // source goes back to 0. A failed start has no capture yet and makes no call at all.
            QCOMPARE(callNames(), (QStringList{"StopCapture"}));
            QVERIFY(!c->m_bJoiningMeeting);
            QCOMPARE(c->m_nCaptureSource, 0);
            QVERIFY(c->joinRequests().isEmpty());
        } else {
            QCOMPARE(started.count(), 1);
            QCOMPARE(started[0][0].toBool(), false);
            QCOMPARE(callNames(), QStringList());
            // The page hears of a failed start (status 2), not of a failed booking.
            QCOMPARE(page.count(), type == 54403 ? 1 : 0);
            QVERIFY(c->startRequests().isEmpty() && c->reservedRequests().isEmpty());
        }
    }

    // The capture answer's outcomes: while a join waits for it, and during the meeting.
    void captureAnswerFailures_data()
    {
        QTest::addColumn<bool>("joining");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("devices"); // 1 camera, 2 microphone; -1: Qt Multimedia's lists
        QTest::addColumn<QString>("text"); // empty: no box
        QTest::newRow("join, no camera (this machine's lists)")
            << true << 3 << 2 << -1 << "Camera not detected, meeting join failed.";
        QTest::newRow("join, claimed camera") << true << 3 << 2 << 3 << "Capture start error, meeting join failed.";
        QTest::newRow("join, desktop") << true << 4 << 5 << 0 << "Capture start error, meeting join failed.";
        QTest::newRow("join, not started") << true << 3 << 1 << 0 << "";
        QTest::newRow("meeting, no headset") << false << 1 << 2 << 1 << "No headset detected, quit meeting.";
        QTest::newRow("meeting, claimed headset") << false << 1 << 2 << 2 << "Capture start error, quit meeting.";
    }

    void captureAnswerFailures()
    {
        QFETCH(bool, joining);
        QFETCH(int, source);
        QFETCH(int, result);
        QFETCH(int, devices);
        QFETCH(QString, text);
        if (devices < 0 && KVCaptureDeviceProbe().hasCamera())
            QSKIP("this machine has a camera");
        // The number is read as bits: 1 claims the camera alone, 2 the microphone alone, 3 both, 0
        // none. For -1 the object is made too but not handed over, so the machine's lists are
        // asked; this is why a machine with a camera skips that row.
        ClaimedDevices claimed;
        claimed.camera = devices & 1;
        claimed.microphone = devices & 2;
        if (devices >= 0)
            c->setDeviceProbe(&claimed);
        KVScreensDriver &driver = freshScreens();
        QSignalSpy joined(c, &KVMeetingCenter::joinMeetingReply);
        QSignalSpy source_(c, &KVMeetingCenter::captureSourceChanged);
        long session;
        // Both branches leave one capture waiting for its answer. The join also has a join record
        // under the same session, and that record is what decides between "join failed" and "quit
        // meeting" below.
        if (joining) {
            c->joinMeeting(QStringLiteral("4401"), QStringLiteral("MD"), source);
            session = args("StartCapture").section(QLatin1Char(','), 0, 0).toLong();
        } else {
            enterMeeting();
            CCapParameters cap;
            c->startMeetingCapture(source, cap);
            session = cap.m_nSeqNo;
        }
        kvfake::Reset();
        deliver(45013, 1, captureAnswer(session, result));
        // The capture record is used up by each of these results, even where nothing else happens.
        QVERIFY(!c->captureParams().contains(int(session)));
        QCOMPARE(driver.records().size(), text.isEmpty() ? 0 : 1);
        if (text.isEmpty()) {
            // Not started: a log line only; the join waits on.
            QVERIFY(c->joinRequests().contains(int(session)));
            QCOMPARE(callNames(), QStringList());
            const auto lines = kvfake::LogLines();
            // The answer writes two lines, so the one before the last is checked for the general
            // end of the capture and the last for the reason.
            QVERIFY(QString::fromStdString(lines[lines.size() - 2].text).endsWith("Meeting start capture end"));
            QVERIFY(QString::fromStdString(lines.back().text).endsWith("capture not started."));
            QCOMPARE(lines.back().level, 3);
            return;
        }
        QCOMPARE(driver.last().title, QStringLiteral("Tip"));
        QCOMPARE(driver.last().text, text);
        QCOMPARE(c->m_nCaptureSource, 0);
        if (joining) {
            QCOMPARE(joined.count(), 1);
            QCOMPARE(joined[0][0].toBool(), false);
            QVERIFY(!c->m_bJoiningMeeting);
            QVERIFY(c->joinRequests().isEmpty());
            QCOMPARE(count("JoinMeeting"), 0);
            // A desktop join that fails also makes one SetMeetingShareScreen call, which a camera
            // join does not need. captureSourceChanged stays silent in both, since the own user
            // was in no meeting whose source could change.
            QCOMPARE(count("SetMeetingShareScreen"), source == 4 ? 1 : 0);
            QCOMPARE(source_.count(), 0);
        } else {
            // No join waits: the meeting is left without waiting.
            QCOMPARE(source_.count(), 1);
            QCOMPARE(source_[0][0].toInt(), source);
            // This is the order of a leave that does not block: first the capture, then the quit.
            // Nobody answers the quit here, so its record is dropped below.
            QCOMPARE(callNames(), (QStringList{"StopCapture", "QuitMeeting"}));
            QVERIFY(!c->meetingInfo().isValid());
            c->dropPendingRequests();
        }
    }

    // A capture restarted in the meeting: a desktop share brings the capture's window forward,
    // its answer reports the new source and starts the share.
    void captureRestartedInTheMeeting()
    {
        // Runs one meeting through a desktop capture and then a camera capture, and in between
        // sends answers that must be without effect: a repeated one, one that is no JSON and one
        // that is too long.
        enterMeeting();
        CCapParameters cap;
        // startMeetingCapture fills the parameters it is handed. The test needs the sequence
        // number out of them to answer the capture, and the window to compare with
        // ActiveWindowShow.
        c->startMeetingCapture(4, cap);
        QCOMPARE(callNames(), (QStringList{"GetDefaultCaptureParams", "ActiveWindowShow", "StartCapture"}));
        QCOMPARE(args("ActiveWindowShow"), QString::number(cap.m_nValue1));
        // The desktop runs on chain 2, the camera on chain 1; the session is the sequence number.
        QCOMPARE(cap.m_nCaptureID, 2);
        // No placeholder overlay of the SDK's defaults is drawn into a hearing's picture.
        QCOMPARE(cap.m_settings.m_strOsdText, std::string());
        QCOMPARE(kvCameraCaptureDefaults(1).m_settings.m_strOsdText, std::string());
        QCOMPARE(args("StartCapture").section(QLatin1Char(','), 0, 0).toInt(), cap.m_nSeqNo);
        QSignalSpy source(c, &KVMeetingCenter::captureSourceChanged);
        kvfake::Reset();
        deliver(45013, 1, captureAnswer(cap.m_nSeqNo, 0, 2, 2));
        QCOMPARE(source.count(), 1);
        QCOMPARE(source[0][0].toInt(), 4);
        QCOMPARE(callNames(), (QStringList{"SetMeetingShareScreen"}));
        // The same arguments as from setDesktop(true) in participantControl: own domain and token,
        // the meeting, and 2. The share is announced to the meeting only now that the capture is
        // known to run.
        QCOMPARE(argsAfterSeq("SetMeetingShareScreen"), QStringLiteral("D1,tok-me,D1,4401,2"));
        deliver(45013, 1, captureAnswer(cap.m_nSeqNo, 0, 2, 2)); // answered already
        QCOMPARE(source.count(), 1);
        // A text that is not JSON carries no session: nothing but the capture record's own line.
        kvfake::Reset();
        deliver(45013, 1, "{");
        QCOMPARE(source.count(), 1);
        const auto lines = kvfake::LogLines(); // the dispatch centre's receipt, then the record's
        QCOMPARE(int(lines.size()), 2);
        QCOMPARE(lines.back().level, 3);
        QVERIFY(lines.back().text.find("KVPlayerInfo.cpp,") != std::string::npos);
        QVERIFY(lines.back().text.find(": Parse start capture  response({)") != std::string::npos);
        // The camera's chain reports the media it runs.
        c->m_nMediaFlags = 0;
        c->startMeetingCapture(3, cap);
        QCOMPARE(count("ActiveWindowShow"), 0);
        QCOMPARE(cap.m_nCaptureID, 1);
        QCOMPARE(cap.m_settings.m_strOsdText, std::string());
        // An answer beyond the SDK text cap is not read, so it finds no capture: the capture
        // waits on for its real answer. (Its echo is switched off: megabytes of blanks.)
        QLoggingCategory::setFilterRules(QStringLiteral("jurisline.sdk.debug=false"));
        // Blanks after the closing brace are still valid JSON, so it is the length alone that
        // keeps this answer from being read. If it were read, the capture record would be gone and
        // the real answer below would find nothing.
        deliver(45013, 1, captureAnswer(cap.m_nSeqNo, 0, 1, 6) + std::string(kKVSdkTextMaxBytes, ' '));
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(source.count(), 1);
        QVERIFY(c->captureParams().contains(int(cap.m_nSeqNo)));
        deliver(45013, 1, captureAnswer(cap.m_nSeqNo, 0, 1, 6));
        // Of the media value 6, which is 4 + 2, only the camera bit 2 arrives in the flags; the 4
        // is no part of them.
        QCOMPARE(c->mediaFlags(), 2);
        QCOMPARE(source.count(), 2);
    }

    // Every SDK message but the play times and audio levels is echoed to Qt's debug output under
    // "jurisline.sdk" in two lines, the datagram masked and written as the debug stream writes a
    // byte array.
    void sdkMessagesAreEchoed()
    {
        // Installed before the first message. Its destructor puts the former handler back when the
        // test ends, also after a failed check.
        DebugLines lines("jurisline.sdk");
        deliver(54447, 7, R"({"strMeetingDomainCode":"D9","nMeetingID":1,"strUserTokenID":"secret"})");
        // The play time has to leave no trace, so the two lines counted next both belong to the
        // 54447 message before it.
        deliver(45016, 7, R"({"nPlayTime":3})");
        QCOMPARE(g_caught.size(), 2);
        QCOMPARE(g_caught[0], QStringLiteral("=========qel sdk msgType: 54447  session: 7"));
        // The expected text has two layers of escaping: the C++ literal's own, and the backslashes
        // QDebug writes before quotes inside a byte array. The token "secret" must come out as
        // three stars.
        QCOMPARE(g_caught[1],
                 QStringLiteral("=========qel sdk: \"{\\\"strMeetingDomainCode\\\":\\\"D9\\\",\\\"nMeetingID\\\":1,"
                                "\\\"strUserTokenID\\\":\\\"***\\\"}\""));
    }

    void stopAnswerAndKeepAlive()
    {
        enterMeeting();
        // Ending a meeting is the chair's right. Without this line stopMeeting would make no call
        // and there would be no sequence number to answer.
        c->meetingInfo().strMainUserID = QStringLiteral("me");
        c->stopMeeting(false);
        const long seq = kvfake::CallsNamed("StopMeeting")[0].seq;
        // stopMeeting(false) has cleared the meeting already. It is entered again so that the
        // clearing by the answer can be seen, which happens even though result 9 is no success.
        enterMeeting();
        QSignalSpy stopped(c, &KVMeetingCenter::stopMeetingReply);
        QSignalSpy heartbeat(c, &KVMeetingCenter::meetingHBRsp);
        deliver(54433, seq, R"({"nResultCode":9})");
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->stopRequests().isEmpty());
        deliver(55270, 1, R"({"nResultCode":0})");
        // Of the two keep-alive answers only the one with a result other than 0 is passed on, so
        // the single signal must carry the 7.
        deliver(55270, 2, R"({"nResultCode":7})");
        QCOMPARE(heartbeat.count(), 1);
        QCOMPARE(heartbeat[0][0].toInt(), 7);
    }

    // The current meeting's information replaces the meeting, reports the own media state, orders
    // the joined list by role type then sequence and announces the not-joined; another meeting's
    // only fills the calling list.
    void meetingInformationAnswer()
    {
        // Three answers in a row: one replaces the current meeting, one carries the meeting's
        // mute, and one belongs to another meeting. After each request the journal is emptied, so
        // the next GetMeetingInfo is again found at index 0.
        enterMeeting();
        c->m_nMediaFlags = 1;
        c->requestCurrentMeetingInfo();
        const long seq = kvfake::CallsNamed("GetMeetingInfo")[0].seq;
        kvfake::Reset();
        QSignalSpy changed(c, &KVMeetingCenter::meetingInfoChanged);
        QSignalSpy users(c, &KVMeetingCenter::meetingUserInfoChanged);
        // Join status 2 marks the joined, 1 the not joined. The own user comes first here with
        // sequence 5 and the chair second with 2; afterwards the chair must stand first. u9 goes
        // to the not-joined list and is the one user announced.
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
        QVERIFY(c->infoRequests().isEmpty());

        // Muted by the meeting and not the chair: the microphone goes off instead of a report.
        kvfake::SetCaptureStarted(true);
        c->requestCurrentMeetingInfo();
        const long muted = kvfake::CallsNamed("GetMeetingInfo")[0].seq;
        kvfake::Reset();
        // The running capture is claimed again after the journal's reset. Without one the
        // microphone switch does nothing, as ownMediaFlags shows, and no SetCaptureProperty would
        // be seen.
        kvfake::SetCaptureStarted(true);
        deliver(54455, muted, R"({"nResultCode":0,"strDomainCode":"D1","nMeetingID":4401,"strMainUserID":"chair",
            "strMainUserDomainCode":"D1","listUser":[
            {"strUserDomainCode":"D1","strUserID":"me","nJoinStatus":2,"nMuteStatus":1}]})");
        QCOMPARE(args("SetCaptureProperty"), QStringLiteral("4,0,0,1"));
        // The flags go from 1 to 0, but m_nMicroOnByUser stays 1: the mute came from the meeting
        // and not from the user, so a later right to speak may switch the microphone on without
        // asking.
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
        // "a" has joined and "b" has not, and "b" now stands first: in the calling list those
        // still missing come before those present, whatever their order in the answer.
        QCOMPARE(c->callingUsers()[0].strUserID, QStringLiteral("b"));
        QCOMPARE(c->meetingID(), QStringLiteral("4401"));
    }

    // A downloaded head image reaches the calling users with its domain and id and the menu
    // entries that show its address (default or hover picture); a failed download and an image
    // without id or address change nothing.
    void headImageAnswer_data()
    {
        // The menu column holds six texts for three entries, the default and the hover file of
        // each. For x.png the first entry matches by its default picture and gives "/tmp/x.png",
        // "", the second by its hover picture and gives "", "/tmp/x.png", and the third has no
        // picture.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("userPaths"); // D1/a, D2/a, D1/b, D1/<empty>
        QTest::addColumn<QStringList>("menuFiles"); // default and hover file of each entry
        QTest::newRow("downloaded") << 0 << "D1" << "a" << "http://h/x.png"
                                    << QStringList({"/tmp/x.png", "", "", ""})
                                    << QStringList({"/tmp/x.png", "", "", "/tmp/x.png", "", ""});
        QTest::newRow("failed") << 1 << "D1" << "a" << "http://h/x.png" << QStringList({"", "", "", ""})
                                << QStringList({"", "", "", "", "", ""});
        // The calling list has a user with an empty id in D1, and one menu entry has no address at
        // all. Comparing empty with empty would give both this picture, so an image without id or
        // address has to be skipped first.
        QTest::newRow("no id, no address") << 0 << "D1" << "" << "" << QStringList({"", "", "", ""})
                                           << QStringList({"", "", "", "", "", ""});
    }

    void headImageAnswer()
    {
        QFETCH(int, result);
        QFETCH(QString, domain);
        QFETCH(QString, id);
        QFETCH(QString, url);
        KVUserList calling;
        for (const auto &key : {std::make_pair("D1", "a"), std::make_pair("D2", "a"), std::make_pair("D1", "b"),
                                std::make_pair("D1", "")}) {
            KVUserInfo user;
            user.strDomainCode = QString::fromLatin1(key.first);
            user.strUserID = QString::fromLatin1(key.second);
            calling << user;
        }
        c->setCallingUsers(calling);
        const auto pictures = [](const char *normal, const char *hover) {
            return QJsonObject{{"img", QJsonObject{{"default", normal}, {"hover", hover}}}};
        };
        // The first two entries carry the same two addresses with default and hover changed round,
        // so a picture put into the wrong field would be noticed.
        c->setMeetingWindowInfo(QJsonObject{
            {"menu", QJsonArray{pictures("http://h/x.png", "http://h/y.png"),
                                pictures("http://h/y.png", "http://h/x.png"), QJsonObject{{"title", "three"}}}}});

        KVHeaderImage image;
        image.strDomainCode = domain;
        image.strID = id;
        image.strImageUrl = url;
        image.strLocalPath = QStringLiteral("/tmp/x.png");
        // The manager's signal is emitted directly and nothing is downloaded. The local path is
        // filled in each row, the failed one too, so it must be the result that keeps the path
        // from being used.
        emit KVHeaderImageManager::instance()->downloadHeaderResult(result, image, 7);

        QStringList userPaths;
        for (const KVUserInfo &user : c->callingUsers())
            userPaths << user.strHeaderImagePath;
        QTEST(userPaths, "userPaths");
        QStringList menuFiles;
        for (const KVMenuInfo &menu : c->meetingWindowInfo().lstMenu)
            menuFiles << menu.strImgDefaultFile << menu.strImgHoverFile;
        QTEST(menuFiles, "menuFiles");
        // init() does not reset the window information, so the test clears the menu itself.
        c->setMeetingWindowInfo(QJsonObject());
    }

    void shareAuthorisationAnswer()
    {
        enterMeeting();
        QSignalSpy share(c, &KVMeetingCenter::shareScreenRequset);
        c->getDesktopShareAuth();
        const long seq = kvfake::CallsNamed("GetMeetingDesktopShareAuth")[0].seq;
        // The body reports success, but no request waits under this number. Such an answer must
        // neither be announced nor change anything.
        deliver(55254, seq + 50, R"({"nResultCode":0})"); // not asked
        QCOMPARE(share.count(), 0);
        c->m_nCaptureSource = 5;
        deliver(55254, seq, R"({"nResultCode":3})");
        QCOMPARE(share.count(), 1);
        QCOMPARE(share[0][0].toInt(), 3);
        // Refused while microphone and desktop are the source: the client leaves.
        QCOMPARE(count("QuitMeeting"), 1);
        QVERIFY(c->m_lstShareAuthSessions.isEmpty());
        c->dropPendingRequests();
    }

    // -9 is a value the centre does not write in these rows, so finding it afterwards proves that
    // the entry was left alone. An accepted invitation gives 4, an accepted withdrawal 0. A
    // refused kick-out and a failed withdrawal change nothing and show no box.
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
        KVScreensDriver &driver = freshScreens();
        enterMeeting();
        // The own user is made the chair, because the speaker and the kick-out are not open to an
        // ordinary participant.
        c->meetingInfo().strMainUserID = QStringLiteral("me");
        KVMeetingUserInfo listed = person("listed");
        listed.nJoinStatus = -9;
        c->meetingInfo().lstUnjoinUser = {listed};
        const char *call = "";
        if (operation == "invite") {
            // The person is in the not-joined list already, so inviting adds no second entry and
            // index 0 stays the one to look at below.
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
        // Connected after the request, so what the request itself may have announced is not
        // counted and the signals belong to the answer.
        QSignalSpy users(c, &KVMeetingCenter::meetingUserInfoChanged);
        const std::string json = "{\"nResultCode\":" + std::to_string(result) + "}";
        deliver(type, seq + 100, json); // not ours
        QCOMPARE(driver.records().size(), 0);
        deliver(type, seq, json);
        // The first answer uses up the pending record, so the second finds none. If it did, the
        // box and the signal would be counted twice.
        deliver(type, seq, json); // answered already
        QCOMPARE(driver.records().size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty()) {
            QCOMPARE(driver.last().text, text);
        }
        QCOMPARE(c->meetingInfo().lstUnjoinUser[0].nJoinStatus, joinStatus);
        QCOMPARE(users.count(), joinStatus == -9 ? 0 : 1);
    }

    // ---- notifications ----

    // Invitations open one notice per meeting and never for the client's own; every one is
    // acknowledged with its own number; a withdrawal closes its meeting's notices.
    void invitationsAndWithdrawals()
    {
        KVScreensDriver &driver = freshScreens();
        const auto invite = [](int session, const char *token, int status, const char *meeting) {
            return QStringLiteral(R"({"nMsgSessionID":%1,"strInviteUserTokenID":"%2","strInviteUserName":"X",)"
                                  R"("strMeetingDomainCode":"MD","nMeetingID":%3,"nMeetingStatus":%4})")
                .arg(session)
                .arg(QLatin1String(token))
                .arg(QLatin1String(meeting))
                .arg(status)
                .toStdString();
        };
        // Five messages leave one notice: the first opens it, the second names the same meeting,
        // the third has the client's own token, the fourth another status, and the fifth cannot be
        // read.
        deliver(54405, 1, invite(71, "tok-x", 1, "9"));
        deliver(54405, 1, invite(72, "tok-y", 1, "9"));  // same meeting: no second notice
        deliver(54405, 1, invite(73, "tok-me", 1, "10")); // the client's own
        deliver(54405, 1, invite(74, "tok-x", 2, "11"));  // another status
        deliver(54405, 1, "not json");
        QCOMPARE(c->m_lstCallingNotices.size(), 1);
        auto *notice = qobject_cast<InviteNotice *>(c->m_lstCallingNotices[0]);
        QVERIFY(notice && notice->isVisible());
        // 71 shows that the first invitation's notice was kept and not replaced by the one with
        // 72.
        QCOMPARE(notice->inviteNotify().nMsgSessionID, 71);
        // Each message has to be acknowledged, whether it opened a notice or not. The text that is
        // no JSON has no number to give back and is answered with -1.
        const QStringList sessions{"71", "72", "73", "74", "-1"};
        // Acknowledged expecting no answer: the gateway must arm no time-out for them.
        QCOMPARE(count("SendNetworkMessage"), 0);
        QCOMPARE(count("SendNetworkMessageWithNoReply"), sessions.size());
        for (int i = 0; i < sessions.size(); ++i) {
            const QString sent = args("SendNetworkMessageWithNoReply", i);
            QCOMPARE(sent.section(QLatin1Char(','), 0, 0), QStringLiteral("54483"));
            // Section 2 takes everything from the third field on, commas included, so the JSON
            // body is compared whole. Qt writes the keys in alphabetical order with an indent of
            // four blanks, which makes the text predictable.
            QCOMPARE(sent.section(QLatin1Char(','), 2),
                     QStringLiteral("{\n    \"nMsgSessionID\": %1,\n    \"nResultCode\": 0,\n"
                                    "    \"strResultDescribe\": \"OK\"\n}\n")
                         .arg(sessions[i]));
        }
        QCOMPARE(driver.records().size(), 0);

        // Two notices of meeting 12 and one of 9: withdrawing 12 closes its two, one box each.
        deliver(54405, 1, invite(75, "tok-x", 1, "12"));
        // The centre opens just one notice per meeting, so the second one for meeting 12 is put
        // into its list by hand. The list then holds 9, 12 and 12, and the withdrawal must leave
        // the one of 9.
        c->m_lstCallingNotices.append(new InviteNotice(KVMeetingInviteNotify(QByteArray(invite(76, "tok-z", 1, "12").c_str()))));
        deliver(55232, 1, R"({"strMeetingDomainCode":"MD","nMeetingID":12})");
        QCOMPARE(driver.records().size(), 2);
        QCOMPARE(driver.last().text, QStringLiteral("The other side cancel invite you to meeting."));
        QCOMPARE(c->m_lstCallingNotices.size(), 1);
        deliver(55232, 1, R"({"strMeetingDomainCode":"MD","nMeetingID":12})");
        QCOMPARE(driver.records().size(), 2);
        // A notice the user closes leaves the list.
        QPointer<InviteNotice> kept(notice);
        notice->close();
        QTRY_VERIFY(kept.isNull());
        QVERIFY(c->m_lstCallingNotices.isEmpty());
        // One destroyed without closing (the program's end) leaves it too.
        deliver(54405, 1, invite(77, "tok-x", 1, "13"));
        QCOMPARE(c->m_lstCallingNotices.size(), 1);
        // Deleted directly, the notice gets no close event. The centre must learn of it by the
        // destruction itself, or its list would keep a dead pointer.
        delete c->m_lstCallingNotices[0];
        QVERIFY(c->m_lstCallingNotices.isEmpty());
    }

    // The code decides both the text and the new status: 0 refused leaves 1, while 2 unanswered
    // and 3 offline leave 0. With 1 the entry goes to -1 without box or signal. The texts have two
    // blanks on either side of the name.
    void inviteReplies_data()
    {
        QTest::addColumn<int>("agree");
        QTest::addColumn<int>("joinStatus");
        QTest::addColumn<QString>("text"); // empty: no box, no signal
        QTest::newRow("refused") << 0 << 1 << "Sorry, the other side user  LISTED  refused to answer.";
        QTest::newRow("unanswered") << 2 << 0 << "Sorry, the other side user  LISTED  is unanswered.";
        QTest::newRow("offline") << 3 << 0 << "Sorry, the other side user  LISTED  is offline.";
        QTest::newRow("agreed") << 1 << -1 << "";
    }

    void inviteReplies()
    {
        QFETCH(int, agree);
        QFETCH(int, joinStatus);
        QFETCH(QString, text);
        KVScreensDriver &driver = freshScreens();
        enterMeeting();
        KVMeetingUserInfo listed = person("listed", "D1", "old-token");
        listed.nJoinStatus = 4;
        c->meetingInfo().lstUnjoinUser = {listed};
        QSignalSpy changed(c, &KVMeetingCenter::meetingUserInfoChanged);
        const QString reply = QStringLiteral(R"({"strMeetingDomainCode":"%1","nMeetingID":4401,"strToUserDomainCode":"D1",)"
                                             R"("strUserID":"listed","strUserTokenID":"new-token","strToUserName":"LISTED",)"
                                             R"("nIsAgree":%2})");
        // Meeting number and user are right and only the domain differs. A meeting is identified
        // by both, so the entry has to keep its status 4.
        deliver(54411, 1, reply.arg("D9").arg(agree).toStdString()); // another meeting
        QCOMPARE(c->meetingInfo().lstUnjoinUser[0].nJoinStatus, 4);
        deliver(54411, 1, reply.arg("D1").arg(agree).toStdString());
        const KVMeetingUserInfo entry = c->meetingInfo().lstUnjoinUser[0];
        QCOMPARE(entry.nJoinStatus, joinStatus);
        // The invited client's new token replaces the old one whatever the answer was, in the
        // refused row as well.
        QCOMPARE(entry.strUserTokenID, QStringLiteral("new-token"));
        QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);
        QCOMPARE(driver.records().size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty()) {
            QCOMPARE(driver.last().text, text);
        }
    }

    // The removal notice ends the meeting only when it names the own user or nobody.
    void ownRemoval_data()
    {
        // The column holds a piece of JSON that ends in a comma, so it can be put in front of the
        // other members; for "nobody" it is empty and the object is still valid. The own user is
        // known by id with domain or by token.
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("another participant") << R"("strUserDomainCode":"D1","strUserID":"chair",)" << false;
        QTest::newRow("the own user id") << R"("strUserDomainCode":"D1","strUserID":"me",)" << true;
        QTest::newRow("the own token id") << R"("strUserDomainCode":"D1","strUserTokenID":"tok-me",)" << true;
        QTest::newRow("the own id in another domain") << R"("strUserDomainCode":"D2","strUserID":"me",)" << false;
        QTest::newRow("nobody") << "" << true;
    }

    void ownRemoval()
    {
        QFETCH(QString, named);
        QFETCH(bool, leaves);
        KVScreensDriver &driver = freshScreens();
        enterMeeting();
        c->m_nCaptureSource = 3;
        c->setJoinMode(2);
        QSignalSpy quit(c, &KVMeetingCenter::quitMeetingReply);
        QSignalSpy changed(c, &KVMeetingCenter::meetingUserInfoChanged);
        deliver(54425, 1, ("{" + named + R"("strMeetingDomainCode":"D1","nMeetingID":4401})").toStdString());
        QCOMPARE(quit.count(), leaves ? 1 : 0);
        QCOMPARE(c->meetingInfo().isValid(), !leaves);
        if (!leaves) {
            // The removal of someone else makes no SDK call and leaves the own meeting valid.
            QCOMPARE(callNames(), QStringList());
            return;
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<KVMeetingUserInfo>().nJoinStatus, 3);
        // No QuitMeeting here: the server has already taken the user out, so it is enough to stop
        // the capture. The own user is announced once, with status 3.
        QCOMPARE(callNames(), (QStringList{"StopCapture"}));
        QCOMPARE(c->m_nCaptureSource, 0);
        QCOMPARE(c->joinMode(), 2);
        QCOMPARE(driver.last().text, QStringLiteral("You are kicked out from Meeting(ID:4401)."));
        // Not (or no longer) joined: nothing.
        c->meetingInfo().strDomainCode = QStringLiteral("D1");
        c->meetingInfo().strMeetingID = QStringLiteral("4401");
        deliver(54425, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401})");
        QCOMPARE(quit.count(), 1);
    }

    void raisedHand()
    {
        enterMeeting();
        QSignalSpy hand(c, &KVMeetingCenter::meetingUserRaiseHand);
        deliver(54497, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"strUserDomainCode":"D1","strUserID":"chair"})");
        QCOMPARE(hand.count(), 1);
        // The notice carries ids alone. The name in the signal can only come from the entry in the
        // joined list, so the signal hands on the full participant.
        QCOMPARE(hand[0][0].value<KVMeetingUserInfo>().strUserName, QStringLiteral("CHAIR"));
        kvfake::Reset();
        deliver(54497, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"strUserDomainCode":"D1","strUserID":"zz"})");
        QCOMPARE(hand.count(), 1);
        QVERIFY(QString::fromStdString(kvfake::LogLines().back().text).endsWith("Meeting no user(ID:zz) exist"));
        QCOMPARE(kvfake::LogLines().back().level, 3);
    }

    // The status walk: who enters, who leaves, in which order the changes are told.
    void statusWalk_data()
    {
        // A record "u1:2" means user u1 with part type 2. The walk starts with me and chair joined
        // and u1 not joined. Part types 0 and 2 enter or stay, 1 leaves; in the last column 2
        // means joined and 3 left.
        QTest::addColumn<QString>("records");    // id:part type, in the notice's order
        QTest::addColumn<QString>("joined");     // afterwards, in order
        QTest::addColumn<QString>("unjoined");   // afterwards, in order
        QTest::addColumn<QString>("changes");    // meetingUserInfoChanged, in order (id:join status)
        QTest::newRow("enter with part type 2") << "me:0 chair:0 u1:2" << "me chair u1" << ""
                                                << "me:2 chair:2 u1:2";
        QTest::newRow("leave with part type 1") << "me:0 chair:1" << "me" << "chair u1" << "me:2 chair:3";
        // The chair is missing from the notice and is treated like one who left. The change is
        // told after those of the records, because it can be found only when the whole list has
        // been read.
        QTest::newRow("absent participants leave") << "me:0" << "me" << "chair u1" << "me:2 chair:3";
        // The own user is moved out like the others, with status 3, but this does not count as a
        // quit. u1 was not joined before, so nothing is told about it.
        QTest::newRow("an empty list moves everybody out") << "" << "" << "me chair u1" << "me:3 chair:3";
        // An unknown user with part type 5 is announced with status -1 and gets into neither list.
        QTest::newRow("another part type changes nothing") << "me:0 chair:0 zz:5" << "me chair" << "u1"
                                                           << "me:2 chair:2 zz:-1";
        QTest::newRow("the own record leaves") << "chair:0 me:1 u2:2" << "u2" << "" << "chair:2 u2:2";
    }

    void statusWalk()
    {
        QFETCH(QString, records);
        QFETCH(QString, joined);
        QFETCH(QString, unjoined);
        QFETCH(QString, changes);
        KVScreensDriver &driver = freshScreens();
        enterMeeting();
        // The lists are expected in sequence order, so the participants get 1, 2 and 3. When the
        // chair leaves, it goes in front of u1 in the not-joined list because 2 is less than 3.
        c->meetingInfo().lstJoinUser[0].nSequence = 1;
        c->meetingInfo().lstJoinUser[1].nSequence = 2;
        KVMeetingUserInfo u1 = person("u1");
        u1.nSequence = 3;
        c->meetingInfo().lstUnjoinUser = {u1};
        QJsonArray list;
        int seq = 0;
        // Empty parts are skipped, so the row without records gives an empty array and not one
        // record without an id. The sequence numbers count up from 1 in the order of the notice.
        for (const QString &record : records.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString id = record.section(QLatin1Char(':'), 0, 0);
            list.append(QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", id}, {"strUserName", id.toUpper()},
                                    {"nPartType", record.section(QLatin1Char(':'), 1).toInt()}, {"nSequence", ++seq},
                                    {"strUserTokenID", "tok-" + id}});
        }
        QSignalSpy changed(c, &KVMeetingCenter::meetingUserInfoChanged);
        QSignalSpy quit(c, &KVMeetingCenter::quitMeetingReply);
        QSignalSpy info(c, &KVMeetingCenter::meetingInfoChanged);
        const QJsonObject notice{{"strMeetingDomainCode", "D1"}, {"nMeetingID", 4401}, {"nMeetingStatus", 1},
                                 {"lstMeetingUser", list}};
        deliver(54447, 1, QJsonDocument(notice).toJson().toStdString());
        const auto ids = [](const KVMeetingUserList &users) {
            QStringList out;
            for (const KVMeetingUserInfo &u : users)
                out << u.strUserID;
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(ids(c->meetingInfo().lstJoinUser), joined);
        QCOMPARE(ids(c->meetingInfo().lstUnjoinUser), unjoined);
        QStringList told;
        for (const QList<QVariant> &signal : changed) {
            const auto u = signal[0].value<KVMeetingUserInfo>();
            told << QStringLiteral("%1:%2").arg(u.strUserID).arg(u.nJoinStatus);
        }
        QCOMPARE(told.join(QLatin1Char(' ')), changes);
        // The meeting's change is told once per notice, however many participants changed.
        QCOMPARE(info.count(), 1);
        // Only a record of the own user with part type 1 ends the meeting. A plain absence, as in
        // the row with the empty list, does not.
        const bool selfLeft = records.contains(QLatin1String("me:1"));
        QCOMPARE(quit.count(), selfLeft ? 1 : 0);
        QCOMPARE(count("StopCapture"), selfLeft ? 1 : 0);
        if (selfLeft) {
            QCOMPARE(driver.last().text, QStringLiteral("You are kicked out from Meeting(ID:4401)."));
        }
    }

    // Role bits, the keynote speaker and the sharer moving, the own camera right and the log.
    void statusRolesAndSpeaker()
    {
        // The chair starts as keynote speaker with the bit 0x100000 set. The notice names me as
        // speaker and u3 as sharer, so the bit has to leave one participant and reach another in a
        // single pass.
        enterMeeting();
        c->meetingInfo().strKeynoteSpeakerDomainCode = QStringLiteral("D1");
        c->meetingInfo().strKeynoteSpeakerUserID = QStringLiteral("chair");
        c->meetingInfo().lstJoinUser[1].nRoleFlags = 0x100000;
        QJsonArray list{
            QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", "me"}, {"strUserTokenID", "tok-me"},
                        {"strUserName", QString::fromUtf8("\xe6\x88\x91")}, {"nPartType", 0}, {"nCameraAuth", 0},
                        {"nSequence", 1}, {"nUserRole", 0}},
            QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", "chair"}, {"strUserTokenID", "tok-c"},
                        {"strUserName", "CHAIR"}, {"nPartType", 0}, {"nSequence", 2}, {"nUserRole", 0}},
            QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", "u3"}, {"strUserTokenID", "tok-3"},
                        {"strUserName", "U3"}, {"nPartType", 2}, {"nSequence", 3}, {"nUserRole", 0}}};
        QJsonObject notice{{"strMeetingDomainCode", "D1"}, {"nMeetingID", 4401}, {"nMeetingStatus", 1},
                           {"strKeynoteSpeakerDomainCode", "D1"}, {"strKeynoteSpeakerUserID", "me"},
                           {"strDesktopSharerDomainCode", "D1"}, {"strDesktopSharerUserID", "u3"},
                           {"lstMeetingUser", list}};
        QSignalSpy changed(c, &KVMeetingCenter::meetingUserInfoChanged);
        deliver(54447, 1, QJsonDocument(notice).toJson().toStdString());
        // Three records, then the speaker leaves chair and reaches me, the sharer reaches u3.
        QStringList told;
        for (const QList<QVariant> &signal : changed)
            told << signal[0].value<KVMeetingUserInfo>().strUserID;
        // The speaker's move needs two signals, one for the participant who loses the role and one
        // for the one who gets it. The sharer had no predecessor and needs one.
        QCOMPARE(told, (QStringList{"me", "chair", "u3", "chair", "me", "u3"}));
        const KVMeetingUserList &users = c->meetingInfo().lstJoinUser;
        // The bit 0x100000 has gone from chair to me: it is set here and missing in the next line,
        // so there are never two speakers at once.
        QCOMPARE(users[0].nRoleFlags, 0x1000 | 0x100000);
        QCOMPARE(users[1].nRoleFlags, 0x10 | 0x10000);
        QCOMPARE(users[2].nRoleFlags, 0x100);
        QVERIFY(!c->cameraAuth());
        // The INFO lines name participants by id and name (GBK), never by token id.
        bool named = false;
        // The loop goes on after the name is found, because each line has to be free of tokens and
        // not just those up to the match. A line that is not gets printed by QVERIFY2.
        for (const kvfake::LogLine &line : kvfake::LogLines()) {
            QVERIFY2(line.text.find("tok-") == std::string::npos, line.text.c_str());
            named = named || line.text.find("Joiner:\xce\xd2 role:") != std::string::npos;
        }
        QVERIFY(named);

        // The same speaker and sharer again: the records' changes only.
        changed.clear();
        deliver(54447, 1, QJsonDocument(notice).toJson().toStdString());
        // Speaker and sharer are the same as before, so there is no move to tell. Each of the
        // three records is still announced.
        QCOMPARE(changed.count(), 3);
    }

    void statusEndsTheMeeting()
    {
        KVScreensDriver &driver = freshScreens();
        enterMeeting();
        c->setServiceCode(QStringLiteral("S9"));
        c->setJoinMode(2);
        c->m_nCaptureSource = 3;
        // An invitation to the very meeting the user is in, sent under another token, opens a
        // notice. It is there to show that the end of the meeting closes such notices too.
        deliver(54405, 1, R"({"nMsgSessionID":1,"strInviteUserTokenID":"x","strMeetingDomainCode":"D1",)"
                          R"("nMeetingID":4401,"nMeetingStatus":1})");
        QCOMPARE(c->m_lstCallingNotices.size(), 1);
        QSignalSpy stopped(c, &KVMeetingCenter::stopMeetingReply);
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        kvfake::Reset();
        deliver(54447, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"nMeetingStatus":8,"lstMeetingUser":[]})");
        QCOMPARE(stopped.count(), 1);
        // Status 8 says that the meeting is over on the server, so neither QuitMeeting nor
        // StopMeeting is sent. The client stops its capture and clears its own state.
        QCOMPARE(callNames(), (QStringList{"StopCapture"}));
        QVERIFY(!c->meetingInfo().isValid());
        // The join mode goes back to 0 here, while a removal leaves it as it was, see ownRemoval.
        QCOMPARE(c->joinMode(), 0);
        QCOMPARE(c->m_nCaptureSource, 0);
        QVERIFY(c->m_lstCallingNotices.isEmpty());
        QCOMPARE(page.count(), 1);
        const QJsonObject msg = QJsonDocument::fromJson(
            QJsonDocument::fromJson(page[0][0].toString().toUtf8()).object().value("msg").toString().toUtf8()).object();
        QCOMPARE(msg.value("status").toInt(), 1);
        QCOMPARE(driver.last().text, QStringLiteral("Meeting(ID:4401) has stop."));
        // Another meeting's notice changes nothing here.
        enterMeeting();
        deliver(54447, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":9,"nMeetingStatus":8})");
        QVERIFY(c->meetingInfo().isValid());
    }

    void cameraOrders()
    {
        KVScreensDriver &driver = freshScreens();
        enterMeeting();
        // The grant asks its question only when the own camera is off, so the state is set to make
        // sure of it.
        c->meetingInfo().lstJoinUser[0].nCameraStatus = 0;
        QSignalSpy video(c, &KVMeetingCenter::onChangeVideo);
        // Withdrawn: the camera goes off with a note.
        deliver(55250, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"nCameraAuth":0})");
        // The centre does not switch the camera itself here but signals onChangeVideo with the
        // wanted state.
        QCOMPARE(video.count(), 1);
        QCOMPARE(video[0][0].toBool(), false);
        QCOMPARE(driver.last().text, QStringLiteral("The host has close your camera."));
        // Another meeting's order touches nothing of this one.
        deliver(55250, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":9,"nCameraAuth":1})");
        QCOMPARE(driver.records().size(), 1);
        QVERIFY(!c->cameraAuth());
        // Granted while the camera is off: one question, even when more orders and a status
        // notice arrive while it is open; "Agree" switches the camera on.
        const QByteArray status = QJsonDocument(QJsonObject{
            {"strMeetingDomainCode", "D1"}, {"nMeetingID", 4401}, {"nMeetingStatus", 1},
            {"lstMeetingUser", QJsonArray{QJsonObject{{"strUserDomainCode", "D1"}, {"strUserID", "me"},
                                                      {"nPartType", 0}, {"nCameraStatus", 0}, {"nCameraAuth", 1}}}}})
                                      .toJson();
        // The function runs while the question is open. It sends a status notice and a second
        // order, both granting the camera, before it gives the answer; a question for either would
        // raise the number of records above 2.
        driver.run([&](const KVScreensDriver::Record &question) {
            deliver(54447, 1, status.toStdString());
            deliver(55250, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"nCameraAuth":1})");
            return question.okText == QStringLiteral("Agree") ? KVScreensDriver::kOk : 0;
        });
        deliver(55250, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"nCameraAuth":1})");
        QCOMPARE(driver.records().size(), 2);
        QCOMPARE(driver.last().text, QStringLiteral("The host asked to open you camera."));
        QVERIFY(driver.last().buttons.contains(QStringLiteral("Agree")));
        QVERIFY(driver.last().buttons.contains(QStringLiteral("Ignore")));
        // 0 means that the question has no time-out and waits for the user, unlike the
        // microphone's, which closes after 10000.
        QCOMPARE(driver.last().timeout, 0);
        QCOMPARE(video.count(), 2);
        QCOMPARE(video[1][0].toBool(), true);
        QVERIFY(!c->m_bCameraAskShown);
        // "Ignore": nothing.
        driver.pressEscape();
        deliver(55250, 1, R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"nCameraAuth":1})");
        // A new order asks again once the earlier question is closed. This is why the flag
        // m_bCameraAskShown must be cleared after the answer.
        QCOMPARE(driver.records().size(), 3);
        QCOMPARE(video.count(), 2);
    }

    void speakingRight()
    {
        KVScreensDriver &driver = freshScreens();
        enterMeeting();
        kvfake::SetCaptureStarted(true);
        // With message type 1, nParam is a ban and not a permission: 1 withdraws the right to
        // speak and 0 grants it.
        const char *withdrawn = R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"nMsgType":1,"nParam":1})";
        const char *granted = R"({"strMeetingDomainCode":"D1","nMeetingID":4401,"nMsgType":1,"nParam":0})";
        deliver(55272, 1, withdrawn);
        deliver(55272, 1, withdrawn);
        // The order comes twice and the microphone is switched off twice, but the user is told
        // once. The ban is not the user's own choice, so m_nMicroOnByUser stays 1.
        QCOMPARE(driver.records().size(), 1);
        QCOMPARE(driver.last().text, QStringLiteral("You have been banned from speaking."));
        QCOMPARE(kvfake::CallsNamed("SetCaptureProperty").size(), size_t(2));
        QCOMPARE(args("SetCaptureProperty", 1), QStringLiteral("4,0,0,1"));
        QCOMPARE(c->m_nMicroOnByUser, 1);
        // Granted after the user's own switch-off: asked, and the question closes by itself.
        c->m_nMicroOnByUser = 0;
        kvfake::Reset();
        kvfake::SetCaptureStarted(true);
        driver.pressEscape(); // left open: it closes by its own time-out, without a choice
        deliver(55272, 1, granted);
        // One box for the ban, one telling of the right, and the question, in this order.
        QCOMPARE(driver.records().size(), 3);
        QCOMPARE(driver.records()[1].text, QStringLiteral("You have been allowed to speak."));
        QCOMPARE(driver.last().text, QStringLiteral("The host asked to open you micphone."));
        QCOMPARE(driver.last().timeout, 10000);
        QVERIFY(driver.last().finishedMs >= 0);
        QVERIFY(driver.last().result != 1024);
        // Without a yes the microphone must stay off, since it was the user who switched it off.
        // The flag that a question is open is cleared all the same, so that a later grant can ask
        // again.
        QCOMPARE(count("SetCaptureProperty"), 0);
        QVERIFY(!c->m_bMicroAskShown);
        // Granted with the microphone left to the host: on at once.
        c->m_nMicroOnByUser = 1;
        deliver(55272, 1, granted);
        QCOMPARE(args("SetCaptureProperty"), QStringLiteral("4,1,0,1"));
        // The chair keeps its right: nothing.
        c->meetingInfo().strMainUserID = QStringLiteral("me");
        kvfake::Reset();
        // The withdrawal reaches the chair as well but must do nothing: no switch of the
        // microphone and no report.
        deliver(55272, 1, withdrawn);
        QCOMPARE(callNames(), QStringList());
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
        // The defaults column is the pair asked of the SDK, 0 for a camera or 1 for a desktop, and
        // the quality. Way 1 gets the same camera capture as way 3, so for a joiner the way alone
        // does not drop the picture.
        QTest::newRow("camera") << 0 << 3 << 1 << 0 << "0,1"
                                << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("camera, microphone asked") << 0 << 1 << 2 << 0 << "0,2"
                                << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("desktop") << 0 << 4 << 2 << 0 << "1,2"
                                 << "3,69,2,0,640,480,640,480,1024,2,20,640,480,1024,2,20,0,2,1,16000,1,1,0,1,[]";
        // The desktop has no level 4 of its own and asks for 1 instead. A camera at level 4 or 5
        // asks for 0 and then has its sizes replaced, by 2560 x 1440 and 3840 x 2160.
        QTest::newRow("desktop at level 4") << 0 << 4 << 4 << 0 << "1,1"
                                 << "3,69,2,0,640,480,640,480,1024,2,20,640,480,1024,2,20,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("way 5") << 0 << 5 << 1 << 0 << "0,1"
                               << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("level 4") << 0 << 3 << 4 << 0 << "0,0"
                        << "3,8257,1,2,2560,1440,2560,1440,2048,2,0,2560,1440,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        QTest::newRow("level 5") << 0 << 3 << 5 << 0 << "0,0"
                        << "3,8257,1,2,3840,2160,3840,2160,2048,2,0,3840,2160,2048,2,0,0,2,1,16000,1,1,0,1,[]";
        // Compared with the first row only the end differs: 0,1,[] becomes 1,2,[4401]. The secret
        // type 2 and the meeting's ID go along with the capture.
        QTest::newRow("encrypted") << 0 << 3 << 1 << 2 << "0,1"
                        << "3,8257,1,2,640,480,640,480,2048,2,0,640,480,2048,2,0,0,2,1,16000,1,1,1,2,[4401]";
        // The capture text is empty because an IP camera starts no capture in the client; the test
        // takes a branch of its own for it.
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
        // The type is read while the join builds its capture, so it can be put back at once. The
        // expected arguments are in the journal by now.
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
            // There is no capture answer to wait for with an IP camera, so the join goes out at
            // once, and its own sequence number serves as the session.
            QCOMPARE(argsAfterSeq("JoinMeeting"), QStringLiteral("MD,4401,1,0,,"));
            session = int(kvfake::CallsNamed("JoinMeeting")[0].seq);
        } else {
            QCOMPARE(argsAfterSeq("SetUserUseIPC"), QStringLiteral(",0"));
            QCOMPARE(count("JoinMeeting"), 0);
            QCOMPARE(argsAfterSeq("StartCapture"), capture);
            session = args("StartCapture").section(QLatin1Char(','), 0, 0).toInt();
        }
        // The join record and the capture record under the capture session.
        QVERIFY(c->joinRequests().contains(session));
        QCOMPARE(c->joinRequests()[session].strMeetingID, QStringLiteral("4401"));
        QCOMPARE(c->joinRequests()[session].strMeetingDomainCode, QStringLiteral("MD"));
        QVERIFY(c->captureParams().contains(session));
        // The own microphone feeds the transcription channel of the own user (not for an IP camera).
        const CCapParameters &kept = c->captureParams()[session];
        if (sourceType == 2) {
            QCOMPARE(kept.m_nTrailing1, intptr_t(0));
            QCOMPARE(kept.m_nTrailing2, intptr_t(0));
        } else {
            // The owner's address is handed over as the data of the audio callback. It must be the
            // very object the transcriber keeps for the own user, so the addresses are compared
            // and not the contents.
            KVUserInfo *owner =
                KVSpeechTranscriberManager::instance()->channelOwner(KVMineInfo::instance()->userInfo().strUserID);
            QVERIFY(owner != nullptr);
            QCOMPARE(kept.m_nTrailing1, reinterpret_cast<intptr_t>(&KVSpeechTranscriberManager::audioDataCallback));
            QCOMPARE(kept.m_nTrailing2, reinterpret_cast<intptr_t>(owner));
        }

        // The same meeting again while its join runs: only a log line.
        kvfake::Reset();
        // A second join would take a new session and leave the first one's records behind.
        // SetUserUseIPC still goes out, because it comes before the check for a running join.
        c->joinMeeting(QStringLiteral("4401"), QStringLiteral("MD"), way);
        QCOMPARE(callNames(), (QStringList{"SetUserUseIPC"}));
        QCOMPARE(int(kvfake::LogLines().size()), 1);
        QVERIFY(QString::fromStdString(kvfake::LogLines()[0].text).contains("current is joining meeting"));

        // Unanswered, the join ends after its (shrunk) time-out: records gone, capture stopped.
        kvfake::Reset();
        // Nobody answered the capture, so only the join's own timer can end this. QTRY_VERIFY
        // keeps the event loop going so that it can fire; the 5 seconds are a generous limit for
        // the shrunk wait.
        QTRY_VERIFY_WITH_TIMEOUT(!c->m_bJoiningMeeting, 5000);
        QVERIFY(c->joinRequests().isEmpty());
        QVERIFY(c->captureParams().isEmpty());
        QCOMPARE(args("StopCapture"), QStringLiteral("-1"));
    }

    // Here not even SetUserUseIPC is called, unlike with a join that is still running. Being in
    // the meeting already is checked before everything else.
    void joinOfTheCurrentMeetingCallsNothing()
    {
        enterMeeting();
        c->joinMeeting(QStringLiteral("4401"), QStringLiteral("D1"));
        QCOMPARE(callNames(), QStringList());
    }

    void observeOpensTheWatchWindow()
    {
        // Watching needs neither a capture nor a JoinMeeting; the SDK is only told which meeting's
        // state to follow. Mode 3 marks the watch, and isInMeeting() is true although the own user
        // is not joined.
        c->observeMeeting(QStringLiteral("77"), QStringLiteral("MD"));
        QCOMPARE(c->joinMode(), 3);
        QVERIFY(c->isInMeeting());
        QCOMPARE(callNamesBesideTheWindow(),
                 (QStringList{"SetServerMediaAddr", "ObserverMeetingState", "GetMeetingInfo"}));
        QCOMPARE(argsAfterSeq("ObserverMeetingState"), QStringLiteral("MD,77,1"));
        QCOMPARE(argsAfterSeq("GetMeetingInfo"), QStringLiteral("MD,77,1"));
        // The window shows and goes when closed: tst_kvmeetingwidget (openedByAJoinOrAWatch).
        const QVector<KVScreens::MeetingWindow> windows = m_screens->windows();
        QCOMPARE(windows.size(), 1);
        QVERIFY(windows[0].observe);

        // Refused while a join or a watch runs.
        kvfake::Reset();
        // Another meeting is asked for, so the refusal is not for its being the same one. The
        // first watch with its single window goes on.
        c->observeMeeting(QStringLiteral("78"), QStringLiteral("MD"));
        QCOMPARE(callNames(), QStringList());
        QCOMPARE(m_screens->windows().size(), 1);
    }

    // The court lists the judge's own earlier leave in the status of a hearing he now watches:
    // the watch goes on, its window stays.
    void aWatchOutlivesTheOwnEarlierLeave()
    {
        c->observeMeeting(QStringLiteral("77"), QStringLiteral("MD"));
        QSignalSpy quit(c, &KVMeetingCenter::quitMeetingReply);
        // The own user stands here with part type 1 and an older token. In a joined meeting this
        // record would end it, as the last row of statusWalk shows; under join mode 3 it must not.
        // Only v1 gets into the joined list.
        deliver(54447, 1,
                R"({"strMeetingDomainCode":"MD","nMeetingID":77,"nMeetingStatus":1,"lstMeetingUser":[)"
                R"({"strUserDomainCode":"D1","strUserID":"me","strUserTokenID":"tok-old","nPartType":1},)"
                R"({"strUserDomainCode":"MD","strUserID":"v1","strUserTokenID":"tok-v1","nPartType":0}]})");
        QCOMPARE(quit.count(), 0);
        QCOMPARE(count("StopCapture"), 0);
        QVERIFY(c->isInMeeting());
        QCOMPARE(c->joinMode(), 3);
        QCOMPARE(c->meetingInfo().lstJoinUser.size(), 1);
        // No close is ordered: the window stays (tst_kvmeetingwidget, openedByAJoinOrAWatch).
        QCOMPARE(m_screens->windows().size(), 1);
    }

    void quitAndStop()
    {
        // Not blocking: the capture stops before the SDK hears of the quit.
        enterMeeting();
        // The invitation's title belongs to the meeting and has to be dropped with it, so it is
        // set here to be found empty after the leave.
        c->setInviteTitle(QStringLiteral("t"));
        c->quitMeeting(false);
        QCOMPARE(callNames(), (QStringList{"StopCapture", "QuitMeeting"}));
        QCOMPARE(args("StopCapture"), QStringLiteral("-1"));
        QCOMPARE(argsAfterSeq("QuitMeeting"), QStringLiteral("D1,4401"));
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->inviteTitle().isEmpty());

        // Blocking without an answer: the capture is kept, the wait ends, the meeting is cleared.
        c->dropPendingRequests();
        kvfake::Reset();
        enterMeeting();
        c->m_nCaptureSource = 3;
        c->quitMeeting(true);
        QCOMPARE(callNames(), (QStringList{"QuitMeeting"}));
        QVERIFY(!c->meetingInfo().isValid());
        QVERIFY(c->quitRequests().isEmpty());
        QCOMPARE(c->m_nCaptureSource, 0);

        // Blocking with an answer: the reply ends the wait and the record stays for its handler.
        kvfake::Reset();
        enterMeeting();
        // The timer fires inside the wait of quitMeeting(true), which runs an event loop. Only the
        // signal is sent and no SDK answer, so the wait ends while the request's record, which the
        // answer's handler would remove, is still there.
        QTimer::singleShot(0, c, [this] { emit c->quitMeetingReply(); });
        c->quitMeeting(true);
        QCOMPARE(c->quitRequests().size(), 1);
        c->dropPendingRequests();

        // Ending by someone who is not the chair does nothing.
        kvfake::Reset();
        enterMeeting();
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        // The chair is someone else, so the call has to stop at the right: no SDK call, no word to
        // the page, and the meeting stays.
        c->stopMeeting(false);
        QCOMPARE(callNames(), QStringList());
        QVERIFY(c->meetingInfo().isValid());
        QCOMPARE(page.count(), 0);

        // The chair ends it and the page hears 100301 with status 1.
        c->meetingInfo().strMainUserID = QStringLiteral("me");
        c->setServiceCode(QStringLiteral("S9"));
        c->stopMeeting(false);
        // The capture stops before the SDK hears of the end, as with a quit that does not block.
        QCOMPARE(callNames(), (QStringList{"StopCapture", "StopMeeting"}));
        QCOMPARE(page.count(), 1);
        const QJsonObject outer = QJsonDocument::fromJson(page[0][0].toString().toUtf8()).object();
        QCOMPARE(outer.value("req").toInt(), 100301);
        const QJsonObject msg = QJsonDocument::fromJson(outer.value("msg").toString().toUtf8()).object();
        QCOMPARE(msg.value("status").toInt(), 1);
        QCOMPARE(msg.value("meetingID").toString(), QStringLiteral("4401"));
        QCOMPARE(msg.value("serviceCode").toString(), QStringLiteral("S9"));
        // The message is about a meeting that is cleared by the time the test reads it. Its ID,
        // service code and main user are there all the same, so they have to be gathered before
        // the clearing.
        QCOMPARE(msg.value("mainUserCode").toString(), QStringLiteral("me"));
        QVERIFY(!c->meetingInfo().isValid());
        c->dropPendingRequests();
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
        QCOMPARE(argsAfterSeq("InviteUserMeeting"), QStringLiteral("D1,4401,1,[D1/listed]"));
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 1);
        // Asking a listed person again changes nothing in the lists, so there is nothing to
        // announce. The new person further down makes an entry and therefore one signal.
        QCOMPARE(changed.count(), 0);
        // A new one: listed and announced.
        c->inviteUserJoin(person("new"));
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 2);
        QCOMPARE(changed.count(), 1);

        kvfake::Reset();
        // The speaker is named to the SDK by domain and token, not by id, so this person needs a
        // token. Taking the role away sends both empty, which leaves the meeting without a speaker
        // whoever is passed in.
        c->setSpeaker(person("chair", "D1", "tok-c"), true);
        c->setSpeaker(person("chair", "D1", "tok-c"), false);
        QCOMPARE(argsAfterSeq("SetMeetingKeynoteSpeaker", 0), QStringLiteral("D1,tok-c,D1,4401"));
        QCOMPARE(argsAfterSeq("SetMeetingKeynoteSpeaker", 1), QStringLiteral(",,D1,4401"));

        // Oneself without the chair; another participant only by the chair.
        kvfake::Reset();
        c->setUserMute(person("me"), false);
        c->setUserMute(person("chair"), false);
        // Two orders, one call: the own user may change the own mute, while the one about the
        // chair is dropped because the own user does not hold the chair.
        QCOMPARE(count("SetMeetingSpeak"), 1);
        QCOMPARE(argsAfterSeq("SetMeetingSpeak"), QStringLiteral("D1,4401,0,1,[D1/me]"));

        kvfake::Reset();
        c->setDesktop(true);
        c->setDesktop(false);
        QCOMPARE(argsAfterSeq("SetMeetingShareScreen", 0), QStringLiteral("D1,tok-me,D1,4401,2"));
        // Ending the share names nobody and sends 1 in the last place, where starting it names the
        // own domain and token and sends 2.
        QCOMPARE(argsAfterSeq("SetMeetingShareScreen", 1), QStringLiteral(",,D1,4401,1"));
    }

    void ownMediaFlags()
    {
        enterMeeting();
        QSignalSpy flags(c, &KVMeetingCenter::mediaFlagsChanged);
        // init() left the flags at -1, so this is a change and is reported to the server and by
        // the signal. The value 1 is the microphone alone: nMicStatus 1 and nCameraStatus 0.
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
        // The same value again is no change. It causes neither a message nor a signal, which keeps
        // repeated settings from flooding the server.
        QCOMPARE(count("SendNetworkMessage"), 1);
        QCOMPARE(flags.count(), 1);

        // Without a running capture the microphone switch does nothing.
        kvfake::Reset();
        // The first argument is the wanted state, the second says whether the user asked for it.
        // With no capture running nothing may be noted either, or the user's choice would differ
        // from what the microphone does.
        c->setMicroOn(false, true);
        QCOMPARE(c->m_nMicroOnByUser, 1);
        QCOMPARE(c->mediaFlags(), 1);
        QCOMPARE(count("SetCaptureProperty"), 0);

        kvfake::SetCaptureStarted(true);
        c->setMicroOn(false, false);
        // Switched off, but not by the user: the flags change and the user's choice stays 1. The
        // same call with true as second argument makes it 0.
        QCOMPARE(c->m_nMicroOnByUser, 1);
        QCOMPARE(c->mediaFlags(), 0);
        QCOMPARE(args("SetCaptureProperty"), QStringLiteral("4,0,0,1"));
        c->setMicroOn(false, true);
        QCOMPARE(c->m_nMicroOnByUser, 0);
        c->setMicroOn(true, false);
        // Switching on sets the choice back to 1 even when it was not the user who did it.
        QCOMPARE(c->m_nMicroOnByUser, 1);
        KVVideoSourceInfo::instance()->setVideoOrientation(90);
        c->setCameraOn(true);
        QCOMPARE(c->mediaFlags(), 3);
        const auto props = kvfake::CallsNamed("SetCaptureProperty");
        // Switching the camera on also sends the orientation of the picture, here 90 degrees. The
        // microphone bit was on already, so the flags go from 1 to 3.
        QCOMPARE(QString::fromStdString(props[props.size() - 1].args), QStringLiteral("7,90,0,1"));
        // init() does not reset the orientation, so it is put back here for the tests that follow.
        KVVideoSourceInfo::instance()->setVideoOrientation(0);
    }

    void shareFilterWindows()
    {
        QWindow a, b;
        // winId() makes Qt create the native window, so the two have ids although they are never
        // shown.
        const quint32 wa = quint32(a.winId());
        const quint32 wb = quint32(b.winId());
        c->addScreenCaptureFilterWindow(wa);
        c->addScreenCaptureFilterWindow(wa);
        c->addScreenCaptureFilterWindow(wb);
        c->addScreenCaptureFilterWindow(0);
        const QString ida = QString::number(wa);
        const QString idb = QString::number(wb);
        // Four calls make two orders: the repeated window and the id 0 are ignored. Each order
        // sends the whole list and not just the change.
        QCOMPARE(count("SetScreenCaptureFilterWins"), 2);
        QCOMPARE(args("SetScreenCaptureFilterWins", 1), QStringLiteral("[%1 %2],2").arg(ida, idb));
        c->applyScreenCaptureFilterWindows();
        // The number behind the list is 2 when the list has changed and 1 when it is applied as it
        // stands.
        QCOMPARE(args("SetScreenCaptureFilterWins", 2), QStringLiteral("[%1 %2],1").arg(ida, idb));
        c->removeScreenCaptureFilterWindow(wa);
        c->removeScreenCaptureFilterWindow(wa);
        QCOMPARE(count("SetScreenCaptureFilterWins"), 4);
        QCOMPARE(args("SetScreenCaptureFilterWins", 3), QStringLiteral("[%1],2").arg(idb));
        c->removeScreenCaptureFilterWindow(wb);
        kvfake::Reset();
        c->applyScreenCaptureFilterWindows();
        // With an empty list there is nothing to keep out of the share, so applying it makes no
        // call.
        QCOMPARE(count("SetScreenCaptureFilterWins"), 0);
    }

    void listenStatus_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("status");
        QTest::addColumn<QString>("sent");
        // Qt writes compact JSON with the keys in alphabetical order, so the expected texts are in
        // that order, whatever order the stored text had.
        const QString mine = R"({"domainCode":"D1","information":{"listenStatus":1},"userId":"u7"})";
        QTest::newRow("first entry") << "" << false << "[" + mine + "]";
        QTest::newRow("not an array") << R"({"userId":"u7"})" << false << "[" + mine + "]";
        // Status true takes the user's entry away and false writes one with listenStatus 1. With
        // nothing readable stored, true therefore leaves the empty array.
        QTest::newRow("not an array, listening") << "garbage" << true << "[]";
        // The entry keeps its own keys such as "seat", but "information" is replaced as a whole:
        // the x inside it is gone afterwards.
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
        // The body itself contains commas, so everything from the third field on is taken and
        // parsed. The custom information is a text inside it, compared letter by letter.
        const QJsonObject body = QJsonDocument::fromJson(message.section(QLatin1Char(','), 2).toUtf8()).object();
        QCOMPARE(body.value("strMeetingInfo").toString(), sent);
        QCOMPARE(body.value("strUserTokenID").toString(), QStringLiteral("tok-me"));
        QCOMPARE(c->meetingInfo().strMeetingInfo, stored); // changes only with the server's notice
    }

    void customMeetingInfoSetsListenStatus()
    {
        enterMeeting();
        QSignalSpy changed(c, &KVMeetingCenter::meetingUserInfoChanged);
        // Three entries, one of which takes effect: "me" is joined and starts to listen, "gone" is
        // no participant, and the chair's 0 is what it had. One signal is expected, and the kept
        // text is cut down to the entry of "me".
        c->meetingInfo().strMeetingInfo = QStringLiteral(
            R"([{"userId":"me","domainCode":"D1","information":{"listenStatus":1}},)"
            R"({"userId":"gone","domainCode":"D1","information":{"listenStatus":1}},)"
            R"({"userId":"chair","domainCode":"D1","information":{"listenStatus":0}}])");
        c->applyCustomMeetingInfo();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nListenStatus, 1);
        QVERIFY(c->takeInfoChangedFlag());
        // Taking the flag also clears it, so the second call must say no.
        QVERIFY(!c->takeInfoChangedFlag());
        QCOMPARE(c->meetingInfo().strMeetingInfo,
                 QStringLiteral(R"([{"domainCode":"D1","information":{"listenStatus":1},"userId":"me"}])"));
        // A text that is not JSON changes nothing.
        c->meetingInfo().strMeetingInfo = QStringLiteral("[{");
        // The text breaks off, so it cannot be parsed. The listen status set before has to stay;
        // reading the broken text as an empty list would wipe it.
        c->applyCustomMeetingInfo();
        QCOMPARE(c->meetingInfo().lstJoinUser[0].nListenStatus, 1);
        QCOMPARE(changed.count(), 1);
    }

    void streamStatesAndCallingList()
    {
        c->setUserStreamState(QStringLiteral("k"), 1);
        c->setUserStreamState(QStringLiteral("k"), 0);
        // The state remembers that there was a stream: 0 after 1 is kept as 2. A key that never
        // had 1 stays at 0, and so does one never heard of.
        QCOMPARE(c->userStreamState(QStringLiteral("k")), 2);
        c->setUserStreamState(QStringLiteral("z"), 0);
        QCOMPARE(c->userStreamState(QStringLiteral("z")), 0);
        QCOMPARE(c->userStreamState(QStringLiteral("new")), 0);

        enterMeeting();
        c->meetingInfo().lstUnjoinUser = {person("a"), person("b")};
        // An empty calling list must move nobody. Taken literally, no participant would be on it,
        // and the whole not-joined list would be cleared.
        QVERIFY(c->matchCallingUsers().isEmpty());
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 2);
        c->setCallingUsers({calling("b", 1)});
        // "b" is in the calling list and stays; "a" is not, so it is taken out of the not-joined
        // list and returned to the caller.
        const KVMeetingUserList moved = c->matchCallingUsers();
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved[0].strUserID, QStringLiteral("a"));
        QCOMPARE(c->meetingInfo().lstUnjoinUser.size(), 1);
    }
};

// Makes the application object and runs the slots of the class. The moc file has to be included
// after it because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TstKVMeetingCenter)
#include "tst_kvmeetingcenter.moc"
