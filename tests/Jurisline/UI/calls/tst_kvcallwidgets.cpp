// The one-to-one call windows and the contact book on a private Xvfb, through the real talk-back
// manager and engine with the fake SDK's journal, the message-box driver and a recording ring:
// the voice window's states from start to end (answers, notices, the stop-all notice), the
// disconnect count on ticks driven by hand, hang-up and close; the video window's overlay,
// preview and render windows, its join result and the turn into a voice call; the overlay's own
// toggle; the book's card, checks, invitations, status notices, the leave of a hearing before a
// voice call and the frequency table (read back with sqlite3). Screenshots of the three windows.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/SDK/KVTalkBack.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "Jurisline/UI/directory/KVContactBookWidget.h"
#include "Jurisline/UI/directory/KVContactItemView.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/calls/KVNoticeWidget.h"
#include "Jurisline/UI/calls/KVRingTone.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "Jurisline/UI/calls/KVVideoCallTransparentWidget.h"
#include "Jurisline/UI/calls/KVVideoCallWidget.h"
#include "Jurisline/UI/calls/KVVoiceCallWidget.h"
#include "tests/Jurisline/support/kvdirectory_fixture.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "ui_KVContactManagerWidget.h"

#include <QApplication>
#include <QLabel>
#include <QMoveEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for the polling waits below. They return as soon as their condition holds, so the
// long value costs time only when a check is about to fail.
constexpr int kWaitMs = 20000;

// Counts kept apart from the ring object: the window owns the ring, while the test holds a second
// reference to this state and can still read it after the window has destroyed its ring.
struct RingState {
    int starts = 0;
    int stops = 0;
    bool ringing() const { return starts > stops; }
};
// One entry for each ring made since init() cleared the list, in order of creation, so back()
// belongs to the window built last. back() on an empty vector is undefined, so read it only after
// a call window has been built.
std::vector<std::shared_ptr<RingState>> g_rings;

struct RecordingRing : KVRingTone {
    explicit RecordingRing(std::shared_ptr<RingState> state) : s(std::move(state)) {}
    void start() override { ++s->starts; }
    void stop() override
    {
        // A stop without a running ring is not counted, which keeps stops from passing starts.
        // Start, stop, stop, start gives starts 2 and stops 1, so ringing() is true again;
        // counting the second stop would hide the new ring.
        if (s->ringing())
            ++s->stops;
    }
    std::shared_ptr<RingState> s;
};

const char *kMic = R"({"deviceList":[{"nID":0,"strName":"mic"}]})";
// Session key of the default outgoing call, built as talk-back id, "@", domain. It must agree with
// the default id 17 and the domain D1 in answerJson() and startReply().
const QString kKey = QStringLiteral("17@D1");

// The user called in most cases. Other checks depend on these values: sex 1 and status 1 are read
// back as "Man" and "Online" on the book's card, and domain, id and name appear as [D1/p1/Peer] in
// the StartTalking arguments.
KVUserInfo peer()
{
    KVUserInfo u;
    u.strDomainCode = QStringLiteral("D1");
    u.strUserID = QStringLiteral("p1");
    u.strUserName = QStringLiteral("Peer");
    u.strUserTokenID = QStringLiteral("tid-p1");
    u.nSex = 1;
    u.nStatus = 1;
    u.strDepName = QStringLiteral("Civil");
    return u;
}

// Number of journaled SDK calls of that name. init() resets the fake before each case, so the
// expected counts are totals for one case and not differences.
int count(const char *call) { return int(kvfake::CallsNamed(call).size()); }

// The journal position of the first call of that name, -1 without one.
int firstAt(const char *call)
{
    const auto journal = kvfake::Journal();
    for (size_t i = 0; i < journal.size(); ++i)
        if (journal[i].name == call)
            return int(i);
    return -1;
}

// Sequence number of the latest call of that name, -1 without one. Replies are delivered under
// this number, so with two requests open the reply goes to the later one.
long lastSeq(const char *call)
{
    const auto calls = kvfake::CallsNamed(call);
    return calls.empty() ? -1 : calls.back().seq;
}

// The peer's answer as event 54311 carries it. isAgree is the code under test: 0 refused, 1
// agreed, 2 no answer, 3 offline, 4 hung up, and other values take the fallback path. Another id
// makes it an answer to a foreign call.
std::string answerJson(int isAgree, int id = 17)
{
    return QStringLiteral(R"({"nTalkbackID":%1,"strTalkbackDomainCode":"D1","nIsAgree":%2,"nVoiceIntercom":1,)"
                          R"("strToUserDomainCode":"D1","strToUserID":"p1","strToUserTokenID":"tid-p1","strToUserName":"Peer"})")
        .arg(id)
        .arg(isAgree)
        .toStdString();
}

// Answers the most recent StartTalking; result 0 accepts it and gives the window its key, for id
// 17 "17@D1". It has to follow startCall(), since without a journaled request the sequence number
// would be -1 and match no window.
void startReply(int result, int id = 17)
{
    kvlogin::deliver(54303, lastSeq("StartTalking"),
                     QStringLiteral(R"({"nResultCode":%1,"nTalkbackID":%2,"strTalkbackDomainCode":"D1"})")
                         .arg(result)
                         .arg(id)
                         .toStdString());
}

// Advances the window's one-second clock without waiting: the event carries the window's own timer
// id and is handled before sendEvent() returns. QVERIFY leaves just this helper when it fails, so
// the calling case is marked as failed but runs on.
void tick(KVCallWindowBase *w)
{
    QVERIFY(w->durationTimerId() != 0);
    QTimerEvent e(w->durationTimerId());
    QCoreApplication::sendEvent(w, &e);
}

// The label must exist under exactly this object name: the result of findChild is dereferenced
// unchecked, so a label renamed in the form crashes the test instead of failing it.
QString text(QWidget *w, const char *label) { return w->findChild<QLabel *>(QLatin1String(label))->text(); }

// An incoming call from the peer, for code that is handed the structure directly. voice is 1 for a
// voice call and 0 for video; with the default id its session key becomes "21@D1".
KVTalkBackInfo invitation(int voice, int style = 1, int id = 21)
{
    KVTalkBackInfo i;
    i.nTalkbackID = id;
    i.strTalkbackDomainCode = QStringLiteral("D1");
    i.strFromUserDomainCode = QStringLiteral("D1");
    i.strFromUserID = QStringLiteral("p1");
    i.strFromUserName = QStringLiteral("Peer");
    i.strFromUserTokenID = QStringLiteral("tid-p1");
    i.nVoiceIntercom = voice;
    i.nInviteStyle = style;
    return i;
}

// The same invitation as event data for 54305. The placeholders take the style first and the voice
// flag second, the reverse of the parameter order.
std::string inviteJson(int voice, int style)
{
    return QStringLiteral(R"({"nTalkbackID":21,"strTalkbackDomainCode":"D1","strFromUserDomainCode":"D1",)"
                          R"("strFromUserID":"p1","strFromUserName":"Peer","strFromUserTokenID":"tid-p1",)"
                          R"("nInviteStyle":%1,"nVoiceIntercom":%2,"nStatus":1})")
        .arg(style)
        .arg(voice)
        .toStdString();
}

// Matches through the meta-object, so a base class name finds its subclasses: "KVCallWindowBase"
// counts voice and video windows alike. Hidden windows are left out, which also drops those that
// have closed but still await their deferred deletion.
QList<QWidget *> topLevels(const char *className)
{
    QList<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits(className) && !w->testAttribute(Qt::WA_WState_Hidden))
            out << w;
    return out;
}

// Runs the statement in a separate sqlite3 process, so what it reads has really reached the
// database file and is not just held by the application's connection. Error output is not
// collected: a failing statement yields an empty string, while a missing or hanging program yields
// the marker text.
QString sqlite(const QString &statement)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {KVLocalDatabase::userDatabasePath(), statement});
    if (!p.waitForFinished(20000))
        return QStringLiteral("<sqlite3 did not end>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What a window showed as it closed, and how many boxes were open by then.
struct CloseWatch {
    // Filled by watch() at the first close signal. Until then closed is false and boxesAtClose is
    // -1, which cannot be mistaken for "closed with no box open".
    QString status;
    int boxesAtClose = -1;
    bool closed = false;
};

} // namespace

// The cases share one fake server, one login and the application's singletons, all set up in
// initTestCase(). What a case leaves behind there reaches the next one unless init() or cleanup()
// resets it, so new shared state needs a reset in one of the two.
class TstKVCallWidgets : public QObject {
    Q_OBJECT
    std::unique_ptr<JlFakeServer> m_server;
    // Lives for the whole run and records the message boxes shown. init() clears the records, so
    // last() and the record count refer to the current case.
    KVMessageBoxDriver *m_driver = nullptr;

    // Watches the window's close: the status label's text then and the boxes shown by then.
    std::shared_ptr<CloseWatch> watch(KVCallWindowBase *w, const char *statusLabel)
    {
        // The state is shared between the lambda and the caller because the window may be deleted
        // before the caller reads it. Connect before the step that may close the window: a failing
        // start ends it inside startReply(). The signal can come more than once, and only the
        // first one fills in the status and the box count.
        auto state = std::make_shared<CloseWatch>();
        QPointer<KVCallWindowBase> guard(w);
        connect(w, &KVCallWindowBase::closeSignal, this, [this, state, guard, statusLabel] {
            if (guard && !state->closed) {
                state->status = guard->findChild<QLabel *>(QLatin1String(statusLabel))->text();
                state->boxesAtClose = m_driver->records().size();
            }
            state->closed = true;
        });
        return state;
    }

    // A voice window calling the peer, its start answered with result.
    KVVoiceCallWidget *voiceCall(int result)
    {
        // Created on the heap without a parent, because a call window deletes itself after it
        // ends. One that is still open at the end of a case is removed by cleanup().
        auto *w = new KVVoiceCallWidget;
        w->show();
        w->startCall(peer(), 1);
        startReply(result);
        return w;
    }

    // A video window whose outgoing call has been accepted by the server but not yet answered by
    // the peer, so session kKey exists once this returns.
    KVVideoCallWidget *videoCall(QWidget *parent = nullptr)
    {
        auto *w = new KVVideoCallWidget(parent);
        w->show();
        w->startCall(peer(), 1);
        startReply(0);
        return w;
    }

    // processEvents() alone does not carry out deleteLater() requests made at this loop level, so
    // they are sent explicitly first. The second call then handles the events that the deletions
    // left behind.
    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        m_server.reset(new JlFakeServer);
        QVERIFY(m_server->isRunning());
        kvdir::loginAt(*m_server);
        // The picker's Contacts list: the peer and one more.
        m_server->answerWhen(kvdir::kUserListPath, {},
                             kvdir::userListReply({kvdir::user("p1", "peer", 1, "Peer"), kvdir::user("a1", "anna", 0, "Anna")}));
        KVMineInfo::instance()->strQELDomainCode = QStringLiteral("D1");
        QVERIFY(KVLocalDatabase::createUserDatabase());
        // Replaces the real ring for the run, so no sound device is needed. Each window gets its
        // own RecordingRing, whose state is also kept in g_rings for the checks.
        kvSetRingToneMaker([](const QString &) {
            auto state = std::make_shared<RingState>();
            g_rings.push_back(state);
            return std::unique_ptr<KVRingTone>(new RecordingRing(state));
        });
        KVVideoSourceInfo::instance()->setVideoSourceValue(QStringLiteral("0"));
        // The two instances are requested for their side effect alone: they should exist before
        // the first case delivers an SDK event.
        KVTalkBack::instance();
        KVTalkBackManager::instance();
        m_driver = new KVMessageBoxDriver;
    }

    void init()
    {
        // Ticks come only by hand; boxes stay up for the whole case.
        kvSetIntervalScale(1000.0);
        // The reset comes before the device lists so that it cannot wipe them. Cases that need
        // other devices, such as an empty microphone list, override them after this.
        kvfake::Reset();
        kvfake::SetMicList(kMic);
        kvfake::SetCameraList(R"({"deviceList":[{"nID":0,"strName":"cam"}]})");
        KVVideoSourceInfo::instance()->setVideoSourceType(0);
        // The cases that enter a hearing may return without leaving it; without this the next case
        // would start inside a hearing and have its calls refused.
        KVMeetingCenter::instance()->meetingInfo().clear();
        m_driver->clear();
        g_rings.clear();
    }

    // Runs after failed cases too, so windows that an aborted case left open are caught here.
    // deleteLater() keeps the widgets alive while the loop runs over them.
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<KVCallWindowBase *>(w) || qobject_cast<KVNoticeWidget *>(w) ||
                qobject_cast<KVMessageBox *>(w) || qobject_cast<KVContactBookWidget *>(w))
                w->deleteLater();
        flushDeletes();
        // Sessions go after the windows, so a window that still leaves its talk-back while being
        // destroyed finds its session. The list names the keys the cases use; a case with a new
        // talk-back id has to add its key here, or the session stays for the next case.
        for (const QString &k : {kKey, QStringLiteral("21@D1"), QStringLiteral("18@D1"), QString()})
            KVTalkBack::instance()->removeSession(k);
        QCOMPARE(m_driver->unanswered(), 0);
    }

    void cleanupTestCase()
    {
        delete m_driver;
        KVLocalDatabase::closeDatabase(KVLocalDatabase::userDatabasePath());
    }

    // ---- the voice window ----

    // Start result, then the peer's answer: the status line as the window ended (or now), the
    // message, whether it ended, and the ring.
    void voiceStates_data()
    {
        QTest::addColumn<int>("startResult");
        QTest::addColumn<int>("answer"); // -1: none
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("ends");
        // Nothing was accepted, so the label keeps its waiting text, the message alone tells of
        // the failure and no QuitTalking is expected.
        QTest::newRow("start fails") << 9 << -1 << "Waiting for acceptance..." << "Start Talk" << true;
        QTest::newRow("ringing") << 0 << -1 << "Waiting for acceptance..." << "" << false;
        QTest::newRow("refused") << 0 << 0 << "Peer user refused talking." << "Peer user refused talking." << true;
        QTest::newRow("agreed") << 0 << 1 << "Voice call in progress..." << "" << false;
        QTest::newRow("no answer") << 0 << 2 << "Peer user no answer." << "Peer user no answer." << true;
        QTest::newRow("offline") << 0 << 3 << "Peer user offline." << "Peer user offline." << true;
        QTest::newRow("hung up") << 0 << 4 << "Peer user hangup." << "Peer user hangup." << true;
        // 5 stands for a code without a status text of its own: the window still ends and shows a
        // general message, but the label is left as it was.
        QTest::newRow("other: status kept") << 0 << 5 << "Waiting for acceptance..." << "Peer user Agree/Disagree." << true;
    }
    void voiceStates()
    {
        QFETCH(int, startResult);
        QFETCH(int, answer);
        QFETCH(QString, status);
        QFETCH(QString, tip);
        QFETCH(bool, ends);
        auto *w = new KVVoiceCallWidget;
        QPointer<KVVoiceCallWidget> guard(w);
        // Must come before startReply(): in the "start fails" row the window closes during that
        // call and the signal would be missed.
        auto closed = watch(w, "Statuslabel");
        w->show();
        w->startCall(peer(), 1);
        QCOMPARE(text(w, "labelPeerUser"), QStringLiteral("Peer"));
        QCOMPARE(g_rings.back()->starts, 0); // the voice window rings once the start is accepted
        startReply(startResult);
        if (answer >= 0)
            kvlogin::deliver(54311, 0, answerJson(answer));
        // An answer of another call changes nothing.
        kvlogin::deliver(54311, 0, answerJson(0, 99));
        QCOMPARE(closed->closed, ends);
        if (ends) {
            // Read from the watch and not from the label, since the window has already asked for
            // its own deletion.
            QCOMPARE(closed->status, status);
            // The message comes after the window has gone.
            QCOMPARE(closed->boxesAtClose, 0);
            QCOMPARE(m_driver->records().size(), 1);
            QCOMPARE(m_driver->last().text, tip);
            QCOMPARE(m_driver->last().title, QStringLiteral("Tip"));
            QCOMPARE(m_driver->last().position, 1);
            QVERIFY(!m_driver->last().modal);
            // Once the start is accepted the talk-back exists at the server and has to be left,
            // even if the peer refused or did not answer. With start result 9 there is nothing to
            // leave.
            QCOMPARE(count("QuitTalking"), startResult == 0 ? 1 : 0);
            QVERIFY(!g_rings.back()->ringing());
            flushDeletes();
            QVERIFY(guard.isNull());
            return;
        }
        QCOMPARE(text(w, "Statuslabel"), status);
        QCOMPARE(w->talkbackKey(), kKey);
        QCOMPARE(KVTalkBack::instance()->session(kKey)->nRole, 1);
        // The ring runs from the accepted start until the peer agrees, while the duration timer
        // and its area appear only with the agreement.
        QCOMPARE(g_rings.back()->ringing(), answer != 1);
        QCOMPARE(w->durationTimerId() != 0, answer == 1);
        QCOMPARE(w->findChild<QWidget *>("widgetDurationArea")->isVisible(), answer == 1);
        QCOMPARE(m_driver->records().size(), 0);
        if (answer == 1) {
            QCOMPARE(KVTalkBack::instance()->session(kKey)->nCallState, 2);
            QCOMPARE(text(w, "Durationlabel"), QStringLiteral("00:00:00"));
            // Each tick adds one second whatever the real time, so two of them turn 00:00:00 into
            // 00:00:02.
            tick(w);
            tick(w);
            QCOMPARE(text(w, "Durationlabel"), QStringLiteral("00:00:02"));
            // Ban Mic switches the own microphone off, Mute the peer's play.
            QTest::mouseClick(w->findChild<QToolButton *>("toolButtonBanMic"), Qt::LeftButton);
            // section(',', 1, 1) picks the second of the comma-separated arguments, which is 0
            // when the microphone is switched off.
            QCOMPARE(kvlogin::callArgs("SetCaptureProperty").section(QLatin1Char(','), 1, 1), QStringLiteral("0"));
            QTest::mouseClick(w->findChild<QToolButton *>("toolButtonMute"), Qt::LeftButton);
            QCOMPARE(count("SetPlayProperty"), 1);
            QVERIFY(kvSaveScreenshot(w, QStringLiteral("kvvoicecallwidget_talking")));
        }
    }

    // The talk-back's status notice and the stop-all notice end only the windows they concern.
    void voiceNotices()
    {
        KVVoiceCallWidget *w = voiceCall(0);
        auto closed = watch(w, "Statuslabel");
        // Two notices that must not end the call: a stop for talk-back 18, and then status 1 for
        // the window's own 17. Only id and status 2 together close it, as the third notice shows.
        kvlogin::deliver(54321, 0, R"({"nTalkbackID":18,"strTalkbackDomainCode":"D1","nStatus":2})");
        kvlogin::deliver(54321, 0, R"({"nTalkbackID":17,"strTalkbackDomainCode":"D1","nStatus":1})");
        QVERIFY(!closed->closed);
        kvlogin::deliver(54321, 0, R"({"nTalkbackID":17,"strTalkbackDomainCode":"D1","nStatus":2})");
        QVERIFY(closed->closed);
        QCOMPARE(closed->status, QStringLiteral("Talkback Status:Stop"));
        QCOMPARE(m_driver->last().text, QStringLiteral("Talkback has stoped."));

        // Stop-all: a window without key stays; one whose key has no session ends.
        auto *keyless = new KVVoiceCallWidget;
        // Its start stays unanswered, so it has no key. startReply() inside the next voiceCall()
        // uses the latest sequence number and therefore answers the orphan, not this window.
        keyless->show();
        keyless->startCall(peer(), 1);
        auto keylessClosed = watch(keyless, "Statuslabel");
        KVVoiceCallWidget *orphan = voiceCall(0); // answers the last start: 17@D1
        auto orphanClosed = watch(orphan, "Statuslabel");
        // Taken away behind the window's back: the orphan still holds key 17@D1, but the lookup
        // during the stop-all finds no session for it.
        KVTalkBack::instance()->removeSession(kKey);
        KVTalkBackManager::instance()->stopAllSchedule();
        QVERIFY(!keylessClosed->closed);
        QVERIFY(orphanClosed->closed);
        QCOMPARE(count("QuitTalking"), 1); // the first window's; the orphan had nothing to leave
    }

    // A 45011 for the peer's play while talking ends the call on the fourth tick after it; a
    // second answer restarts the count; in Ringing the count waits for the connection.
    void disconnectCount_data()
    {
        QTest::addColumn<bool>("whileRinging");
        QTest::addColumn<bool>("again");
        QTest::newRow("talking") << false << false;
        QTest::newRow("second answer restarts") << false << true;
        QTest::newRow("ringing: waits for the connection") << true << false;
    }
    void disconnectCount()
    {
        QFETCH(bool, whileRinging);
        QFETCH(bool, again);
        KVVoiceCallWidget *w = voiceCall(0);
        auto closed = watch(w, "Statuslabel");
        auto stopPlay = [](int session) {
            kvlogin::deliver(45011, 0, QStringLiteral(R"({"m_nCode":0,"m_nServiceSessionID":%1})").arg(session).toStdString());
        };
        if (whileRinging)
            stopPlay(0); // no peer play yet: its session is 0
        kvlogin::deliver(54311, 0, answerJson(1));
        // The peer's play session gets its number when the call connects, so it can be read only
        // after the agreement. A 45011 notice is matched against this number.
        const int peerPlay = KVTalkBack::instance()->session(kKey)->to.nPlaySession;
        QVERIFY(peerPlay != 0);
        stopPlay(peerPlay + 100); // another play
        if (!whileRinging) {
            tick(w);
            stopPlay(peerPlay);
        }
        // Two ticks pass before the second notice and three after it. Without a restart that would
        // be five, and the window would close on the second tick of the loop below; with it, the
        // count stands at three after the loop and the next tick closes the window.
        if (again) {
            tick(w);
            tick(w);
            stopPlay(peerPlay);
        }
        for (int i = 0; i < 3; ++i)
            tick(w);
        QVERIFY(!closed->closed);
        QCOMPARE(m_driver->records().size(), 0);
        tick(w);
        QVERIFY(closed->closed);
        // This message opens just before the window ends.
        QCOMPARE(closed->boxesAtClose, 1);
        QCOMPARE(m_driver->last().text, QStringLiteral("Peer user disconnected."));
        QCOMPARE(count("QuitTalking"), 1);
    }

    // What ending journals: nothing in Starting; one QuitTalking once connected; the removal of
    // the user only for hang-up at role 0; cleanAndExit twice leaves once.
    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("role"); // forced onto the session; -1 keeps it
        QTest::addColumn<int>("quits");
        QTest::addColumn<int>("kicks");
        QTest::newRow("hang-up in Starting") << "hangup" << false << -1 << 0 << 0;
        QTest::newRow("hang-up talking") << "hangup" << true << -1 << 1 << 0;
        // With role 0 hanging up removes the peer by KickTalkbackUser instead of leaving by
        // QuitTalking. The close button at the same role sends neither, as the row after next
        // shows.
        QTest::newRow("hang-up at role 0") << "hangup" << true << 0 << 0 << 1;
        QTest::newRow("close button talking") << "close" << true << -1 << 1 << 0;
        QTest::newRow("close button at role 0") << "close" << true << 0 << 0 << 0;
        QTest::newRow("cleanAndExit twice") << "twice" << true << -1 << 1 << 0;
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(bool, connected);
        QFETCH(int, role);
        auto *w = new KVVoiceCallWidget;
        QPointer<KVVoiceCallWidget> guard(w);
        QSignalSpy closing(w, &KVCallWindowBase::closeSignal);
        w->show();
        w->startCall(peer(), 1);
        if (connected) {
            startReply(0);
            kvlogin::deliver(54311, 0, answerJson(1));
        }
        // The session is used unchecked, so a row that forces a role must also be connected;
        // before the start is answered there is no session under kKey.
        if (role >= 0)
            KVTalkBack::instance()->session(kKey)->nRole = role;
        if (how == QLatin1String("hangup"))
            QTest::mouseClick(w->findChild<QToolButton *>("toolButtonHangUp"), Qt::LeftButton);
        else if (how == QLatin1String("close"))
            QTest::mouseClick(w->findChild<QPushButton *>("pushButtonClose"), Qt::LeftButton);
        else {
            // The second call is valid because the window's deletion is deferred until the event
            // loop runs. It checks that the talk-back is not left twice.
            w->cleanAndExit();
            w->cleanAndExit();
        }
        QTEST(count("QuitTalking"), "quits");
        QTEST(count("KickTalkbackUser"), "kicks");
        // At least one signal and not exactly one, because ending twice may announce the close
        // again. The argument is compared while the window object still exists.
        QVERIFY(closing.count() >= 1);
        QCOMPARE(closing.first().at(0).value<QWidget *>(), static_cast<QWidget *>(w));
        QVERIFY(!KVTalkBack::instance()->hasSession(kKey));
        // The window has to be really gone before the late answer below, which then finds no
        // receiver and must not leave the manager in a talking state.
        flushDeletes();
        QVERIFY(guard.isNull());
        // The start answer of a window that ended in Starting matches nothing.
        if (!connected)
            startReply(0);
        QVERIFY(!KVTalkBack::instance()->isTalking());
    }

    // ---- the overlay ----

    void overlayToggle()
    {
        // The host itself is not shown, yet the overlay becomes exposed: it is a window of its own
        // and has the host merely as its owner.
        QWidget host;
        auto *o = new KVVideoCallTransparentWidget(&host);
        o->show();
        QVERIFY(QTest::qWaitForWindowExposed(o));
        QCOMPARE(text(o, "labelUserName"), QStringLiteral("User Name"));
        QCOMPARE(text(o, "labelStatus"), QStringLiteral("Waiting..."));
        QCOMPARE(text(o, "DurationLabel"), QStringLiteral("00:00:00"));
        QVERIFY(!o->findChild<QWidget *>("widgetDurationArea")->isVisible());
        QVERIFY(o->testAttribute(Qt::WA_TranslucentBackground));
        auto *normal = o->findChild<QPushButton *>("pushButtonNormal");
        // Kept to prove that the second click brings back the exact original style, whatever the
        // form defines.
        const QString style = normal->styleSheet();
        QSignalSpy spy(o, &KVVideoCallTransparentWidget::pushButtonNormalClicked);
        QTest::mouseClick(normal, Qt::LeftButton);
        QVERIFY(o->isMaximized());
        QVERIFY(normal->styleSheet().contains(QLatin1String("tonghua_suoxiao.png")));
        QCOMPARE(normal->toolTip(), QStringLiteral("restore"));
        QTest::mouseClick(normal, Qt::LeftButton);
        QVERIFY(!o->isMaximized());
        QCOMPARE(normal->styleSheet(), style);
        QCOMPARE(normal->toolTip(), QStringLiteral("maximize"));
        QCOMPARE(spy.count(), 2);
        // The signal carries the new state: true for the click that maximised the overlay, false
        // for the one that restored it.
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        // The turn-to-voice button never stays checked.
        auto *voice = o->findChild<QToolButton *>("toolButtonVoiceCall");
        QTest::mouseClick(voice, Qt::LeftButton);
        QVERIFY(!voice->isChecked());
    }

    // ---- the video window ----

    void videoPlacement()
    {
        KVVideoCallWidget *w = videoCall();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        KVTalkBackSession *s = KVTalkBack::instance()->session(kKey);
        // In an outgoing call "to" is the peer and fills the large video area, while "from" is the
        // own picture in the preview. An accepted call swaps the two, see videoJoinAndAnswers().
        QCOMPARE(s->to.nWindow, int(w->videoArea()->winId()));
        QCOMPARE(s->from.nWindow, int(w->previewWidget()->winId()));
        QVERIFY(s->to.nWindow != 0 && s->from.nWindow != s->to.nWindow);
        QCOMPARE(text(w->overlay(), "labelStatus"), QStringLiteral("waiting for acceptance..."));
        QVERIFY(g_rings.back()->ringing());
        // Two targets, so that the second move shows the windows following each time and not just
        // being placed once. At normal size the preview sits at a fixed offset: for (300, 200) it
        // goes to (550, 250). The positions are polled because move events arrive asynchronously.
        for (const QPoint &to : {QPoint(300, 200), QPoint(410, 120)}) {
            w->move(to);
            QTRY_COMPARE_WITH_TIMEOUT(w->overlay()->pos(), to, kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(w->previewWidget()->pos(), to + QPoint(250, 50), kWaitMs);
        }
        kvlogin::deliver(54311, 0, answerJson(1));
        QVERIFY(!w->findChild<QWidget *>("widgetNameArea")->isVisible());
        QVERIFY(w->overlay()->findChild<QWidget *>("widgetDurationArea")->isVisible());
        QTest::qWait(50);
        // Grabs the screen and not the widget, because overlay and preview are separate windows
        // that the widget's own rendering would lack. The origin is the last position of the loop
        // above.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 410, 120, 360, 640).toImage();
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvvideocallwidget_overlay"))));

        w->showNormalAndMaxSize(true);
        QVERIFY(w->isMaximized());
        // With no window manager the state does not last until the server's echo: the move is
        // handed over at once, while the window is maximised.
        QMoveEvent moved(QPoint(40, 30), w->pos());
        QCoreApplication::sendEvent(w, &moved);
        // Maximised, the offset follows the size instead: 90 percent of the width and 10 percent
        // of the height. At 1280 by 1024 that is 1152 and 102, so the preview goes to (1192, 132).
        QTRY_COMPARE_WITH_TIMEOUT(w->previewWidget()->pos(),
                                  QPoint(40 + int(0.9 * w->width()), 30 + int(0.1 * w->height())), kWaitMs);
    }

    // Turning to voice: before the start is answered nothing is left and the style is 1; after
    // the peer agreed the talk-back is left and the style is 2.
    void videoTurnsToVoice_data()
    {
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("quits");
        QTest::newRow("before the connection") << false << 1 << 0;
        QTest::newRow("after agreement") << true << 2 << 1;
    }
    void videoTurnsToVoice()
    {
        QFETCH(bool, agreed);
        // Built by hand instead of through videoCall(), because one row needs the start to stay
        // unanswered.
        auto *w = new KVVideoCallWidget;
        QSignalSpy turned(w, &KVVideoCallWidget::turnToVoiceCall);
        QSignalSpy closing(w, &KVCallWindowBase::closeSignal);
        w->show();
        w->startCall(peer(), 1);
        if (agreed) {
            startReply(0);
            kvlogin::deliver(54311, 0, answerJson(1));
        }
        QTest::mouseClick(w->overlay()->findChild<QToolButton *>("toolButtonVoiceCall"), Qt::LeftButton);
        QCOMPARE(turned.count(), 1);
        QCOMPARE(turned.at(0).at(0).value<KVUserInfo>().strUserID, QStringLiteral("p1"));
        QTEST(turned.at(0).at(1).toInt(), "style");
        QTEST(count("QuitTalking"), "quits");
        QCOMPARE(closing.count(), 1);
    }

    // An answered video call: a join result of another talk-back changes nothing; its own
    // failing join shows the error and ends; an unknown peer answer ends with "Error: 7".
    void videoJoinAndAnswers()
    {
        auto *w = new KVVideoCallWidget;
        auto closed = watch(w, "labelStatus");
        w->show();
        w->acceptCall(invitation(0));
        QCOMPARE(count("JudgeJoinTalking"), 1);
        KVTalkBackSession *s = KVTalkBack::instance()->session(QStringLiteral("21@D1"));
        QCOMPARE(s->nRole, 2);
        // Here the peer is the caller, so "from" gets the large area and "to", the own picture,
        // the preview.
        QCOMPARE(s->from.nWindow, int(w->videoArea()->winId()));
        QCOMPARE(s->to.nWindow, int(w->previewWidget()->winId()));
        // Emitted straight on the manager with error 5 for talk-back 22. The window must compare
        // the id first, or it would end over a call that is not its own.
        emit KVTalkBackManager::instance()->talkbackJoinResult(5, invitation(0, 1, 22));
        QVERIFY(!closed->closed);
        // The reply itself names no talk-back; it is tied to the call through the sequence number
        // of its JudgeJoinTalking request.
        kvlogin::deliver(54309, lastSeq("JudgeJoinTalking"), R"({"nResultCode":9})");
        QVERIFY(closed->closed);
        QCOMPARE(closed->status, QStringLiteral("Join Talk Error:9."));
        QCOMPARE(m_driver->last().text, QStringLiteral("Join talk failed."));
        QCOMPARE(count("QuitTalking"), 1);

        KVVideoCallWidget *v = videoCall();
        auto vClosed = watch(v, "labelStatus");
        kvlogin::deliver(54311, 0, answerJson(7));
        QVERIFY(vClosed->closed);
        // The label keeps its text for an unknown code, as in the voice window, but the message
        // differs: here it shows the number itself.
        QCOMPARE(vClosed->status, QStringLiteral("waiting for acceptance..."));
        QCOMPARE(m_driver->last().text, QStringLiteral("Error: 7"));
    }

    // ---- the contact book ----

    void bookCard_data()
    {
        QTest::addColumn<QVariant>("item");
        QTest::addColumn<QStringList>("values"); // name, department, sex, status
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("becomesCurrent");
        // Differs from the peer in id and name only, so the disabled call buttons in that row come
        // from recognising the own user.
        KVUserInfo me = peer();
        me.strUserID = QStringLiteral("me");
        me.strUserName = QStringLiteral("Me");
        KVTerminalInfo room;
        room.strDomainCode = QStringLiteral("D1");
        room.strClientID = QStringLiteral("t1");
        room.strClientName = QStringLiteral("Court Room 1");
        room.nStatus = 3;
        // Has an id but no domain code, as does the terminal below. The card clears its values for
        // both, to "--" for a user and to empty text for a terminal, and keeps the previous item
        // as current.
        KVUserInfo invalidUser;
        invalidUser.strUserID = QStringLiteral("x");
        KVTerminalInfo invalidRoom;
        invalidRoom.strClientID = QStringLiteral("t9");
        QTest::newRow("user") << QVariant::fromValue(peer()) << QStringList{"Peer", "Civil", "Man", "Online"} << true << true;
        QTest::newRow("own user: no calls") << QVariant::fromValue(me) << QStringList{"Me", "Civil", "Man", "Online"} << false << true;
        QTest::newRow("terminal") << QVariant::fromValue(room) << QStringList{"Court Room 1", "--", "--", "Busy"} << true << true;
        QTest::newRow("invalid user") << QVariant::fromValue(invalidUser) << QStringList{"--", "--", "--", "--"} << false << false;
        QTest::newRow("invalid terminal") << QVariant::fromValue(invalidRoom) << QStringList{"", "", "", ""} << false << false;
        QTest::newRow("text") << QVariant(QStringLiteral("x")) << QStringList{"--", "--", "--", "--"} << false << false;
    }
    void bookCard()
    {
        QFETCH(QVariant, item);
        QFETCH(QStringList, values);
        QFETCH(bool, becomesCurrent);
        KVContactBookWidget book;
        book.resize(900, 560);
        book.show();
        // A valid item is made current first. A rejected item must then blank the labels while
        // currentItem() still returns p0, which could not be told apart starting from an empty
        // book.
        KVUserInfo before = peer();
        before.strUserID = QStringLiteral("p0");
        book.setCurrentItem(QVariant::fromValue(before));
        book.setCurrentItem(item);
        const QStringList shown{text(&book, "labelNameValue"), text(&book, "labelDepartmentValue"),
                                text(&book, "labelSexValue"), text(&book, "labelStatusValue")};
        QCOMPARE(shown, values);
        QTEST(book.findChild<QPushButton *>("pushButtonAudioCall")->isEnabled(), "enabled");
        QTEST(book.findChild<QPushButton *>("pushButtonVideoCall")->isEnabled(), "enabled");
        QCOMPARE(book.currentItem() == item, becomesCurrent);
        if (!becomesCurrent)
            QCOMPARE(book.currentItem().value<KVUserInfo>().strUserID, QStringLiteral("p0"));
        // The picture is needed once, so one row takes it. The spinner is hidden when the contact
        // list has been loaded; grabbing earlier would show the loading state.
        if (QTest::currentDataTag() == QLatin1String("user")) {
            book.setCurrentTab(0);
            QVERIFY(QTest::qWaitFor([&] { return book.picker()->form()->contactItemView->spinner()->isHidden(); }, kWaitMs));
            QCoreApplication::processEvents();
            QVERIFY(kvSaveScreenshot(&book, QStringLiteral("kvcontactbookwidget_user")));
        }
    }

    // The checks before a call, in their order; a terminal is called as a user by its client id;
    // a call raises the user's frequency.
    void bookCalls_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("inHearing");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("tip"); // empty: the call starts
        QTest::newRow("voice") << "pushButtonAudioCall" << true << false << false << "";
        QTest::newRow("video to a terminal") << "pushButtonVideoCall" << true << false << true << "";
        // Both obstacles are present at once, and the microphone message wins, which fixes the
        // order of the checks. The two hearing messages further down differ in "STOP" and "stop"
        // and are compared exactly.
        QTest::newRow("voice without microphone, in a hearing")
            << "pushButtonAudioCall" << false << true << false << "No microphone detected, can not start voice talking.";
        QTest::newRow("video without microphone, in a hearing")
            << "pushButtonVideoCall" << false << true << false << "No microphone detected, can not start voice talking.";
        QTest::newRow("voice in a hearing") << "pushButtonAudioCall" << true << true << false
                                            << "Please STOP current meeting before start a call.";
        QTest::newRow("video in a hearing") << "pushButtonVideoCall" << true << true << false
                                            << "Please stop current meeting before start a call.";
    }
    void bookCalls()
    {
        QFETCH(QString, button);
        QFETCH(bool, mic);
        QFETCH(bool, inHearing);
        QFETCH(bool, terminal);
        QFETCH(QString, tip);
        if (!mic)
            kvfake::SetMicList(R"({"deviceList":[]})");
        if (inHearing)
            kvlogin::enterMeeting("chair");
        // Empties the table so that the frequency read after the call is exactly 1, whatever
        // earlier rows have added.
        sqlite(QStringLiteral("DELETE FROM T_USER_FREQUENCY"));
        KVContactBookWidget book;
        book.show();
        KVTerminalInfo room;
        room.strDomainCode = QStringLiteral("D1");
        room.strClientID = QStringLiteral("t1");
        room.strClientName = QStringLiteral("Court Room 1");
        book.setCurrentItem(terminal ? QVariant::fromValue(room) : QVariant::fromValue(peer()));
        QTest::mouseClick(book.findChild<QPushButton *>(button), Qt::LeftButton);
        if (!tip.isEmpty()) {
            QCOMPARE(count("StartTalking"), 0);
            QCOMPARE(m_driver->last().text, tip);
            return;
        }
        QCOMPARE(count("StartTalking"), 1);
        const QString args = kvlogin::callArgs("StartTalking");
        // A terminal takes the user's place in the request: its client id stands where the user id
        // would be and its client name where the user name would be.
        QVERIFY2(args.contains(terminal ? QLatin1String("[D1/t1/Court Room 1]") : QLatin1String("[D1/p1/Peer]")),
                 qPrintable(args));
        QCOMPARE(sqlite(QStringLiteral("SELECT nFrequency FROM T_USER_FREQUENCY WHERE strUserID='%1'")
                            .arg(terminal ? "t1" : "p1")),
                 QStringLiteral("1"));
        QCOMPARE(topLevels(button.contains("Audio") ? "KVVoiceCallWidget" : "KVVideoCallWidget").size(), 1);
        // A second call is refused while the first runs.
        startReply(0);
        // The call has to be connected for this check: the manager then counts as talking, so the
        // second click shows a message and the number of StartTalking requests stays 1.
        kvlogin::deliver(54311, 0, answerJson(1));
        QTest::mouseClick(book.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(count("StartTalking"), 1);
        QVERIFY(m_driver->last().text.contains(QLatin1String("current talking"), Qt::CaseInsensitive));
    }

    void bookDeletesItsVideoWindow()
    {
        // On the heap because the case deletes the book itself, halfway through its checks.
        auto *book = new KVContactBookWidget;
        book->show();
        book->setCurrentItem(QVariant::fromValue(peer()));
        QTest::mouseClick(book->findChild<QPushButton *>("pushButtonVideoCall"), Qt::LeftButton);
        QPointer<KVVideoCallWidget> video = book->videoCallWidget();
        QVERIFY(video);
        startReply(0);
        kvlogin::deliver(54311, 0, answerJson(1));
        // Deletes the video window along with the book, without waiting for the event loop. The
        // connected talk-back must be left on that path too, so exactly one QuitTalking is
        // expected and no talking state remains.
        delete book;
        QVERIFY(video.isNull());
        QCOMPARE(count("QuitTalking"), 1);
        QVERIFY(!KVTalkBack::instance()->isTalking());
    }

    // Every invitation rings through a notice, also a style-2 one; declining answers agree 0
    // with the invitation's voice flag; accepting opens the call window of its kind.
    void bookInvitations_data()
    {
        QTest::addColumn<int>("voice");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("accept");
        QTest::newRow("style 2 voice, declined") << 1 << 2 << false;
        QTest::newRow("video, declined") << 0 << 1 << false;
        QTest::newRow("voice, accepted") << 1 << 1 << true;
        QTest::newRow("style 2 video, accepted") << 0 << 2 << true;
    }
    void bookInvitations()
    {
        QFETCH(int, voice);
        QFETCH(int, style);
        QFETCH(bool, accept);
        KVContactBookWidget book;
        book.show();
        kvlogin::deliver(54305, 0, inviteJson(voice, style));
        // The invitation alone must neither be answered nor open a call window. Both wait for the
        // click in the notice, even for style 2.
        QCOMPARE(count("JudgeJoinTalking"), 0);
        QCOMPARE(topLevels("KVCallWindowBase").size(), 0);
        const QList<QWidget *> notices = topLevels("KVNoticeWidget");
        QCOMPARE(notices.size(), 1);
        QTest::mouseClick(notices[0]->findChild<QToolButton *>(accept ? "toolButtonAccept" : "toolButtonHangup"),
                          Qt::LeftButton);
        QCOMPARE(count("JudgeJoinTalking"), 1);
        // Splitting at commas works because the checked fields are plain numbers. Index 2 is the
        // talk-back id, 4 the agreement and 5 the voice flag, which a refusal has to return
        // unchanged.
        const QStringList f = kvlogin::callArgs("JudgeJoinTalking").split(QLatin1Char(','));
        // seq, domain, id, capture, agree, voice
        QCOMPARE(f.value(2), QStringLiteral("21"));
        QCOMPARE(f.value(4), QString::number(accept ? 1 : 0));
        QCOMPARE(f.value(5), QString::number(voice));
        QCOMPARE(topLevels(voice == 1 ? "KVVoiceCallWidget" : "KVVideoCallWidget").size(), accept ? 1 : 0);
        if (accept) {
            QCOMPARE(KVTalkBack::instance()->session(QStringLiteral("21@D1"))->nRole, 2);
            QVERIFY(book.voiceCallWidget() || book.videoCallWidget());
        }
    }

    void bookStatusNotices()
    {
        KVContactBookWidget book;
        book.show();
        book.setCurrentItem(QVariant::fromValue(peer()));
        // A notice about somebody else must leave the card alone. The next two concern the shown
        // user and take the label from Online to Busy and then to Offline.
        kvdir::deliver(54035, kvdir::statusNotice(QStringLiteral("other"), true, QString(), true));
        QCOMPARE(text(&book, "labelStatusValue"), QStringLiteral("Online"));
        kvdir::deliver(54035, kvdir::statusNotice(QStringLiteral("p1"), true, QString(), true));
        QCOMPARE(text(&book, "labelStatusValue"), QStringLiteral("Busy"));
        kvdir::deliver(54035, kvdir::statusNotice(QStringLiteral("p1"), false));
        QCOMPARE(text(&book, "labelStatusValue"), QStringLiteral("Offline"));
    }

    // Turning a video call to voice inside a hearing the user does not chair leaves the hearing
    // first (waiting for the centre's answer), then starts the voice call.
    void bookTurnToVoiceLeavesTheHearing()
    {
        kvSetIntervalScale(1.0); // the leave's answer wait
        kvlogin::enterMeeting("chair");
        // The leave waits for the centre's answer inside the call below, so no later line of this
        // case could deliver it. The fake therefore sends it by itself as soon as QuitMeeting is
        // journaled.
        kvfake::OnCall("QuitMeeting", 54429, R"({"nResultCode":0})");
        KVContactBookWidget book;
        book.show();
        // Called by name through the meta-object. Book and test share a thread, so the slot runs
        // to its end before the next line and its calls can be counted at once.
        QVERIFY(QMetaObject::invokeMethod(&book, "turnToVoiceCall", Q_ARG(KVUserInfo, peer()), Q_ARG(int, 2)));
        QCOMPARE(count("QuitMeeting"), 1);
        QCOMPARE(count("StopMeeting"), 0);
        QCOMPARE(count("StartTalking"), 1);
        // The counts show that both calls happened, but not their order, so the journal positions
        // are compared as well.
        QVERIFY(firstAt("QuitMeeting") < firstAt("StartTalking"));
        QVERIFY(!KVMeetingCenter::instance()->isInMeeting());
        // The style handed to the slot must reach the request: 2 marks the voice call that follows
        // a connected video call.
        QVERIFY(kvlogin::callArgs("StartTalking").split(QLatin1Char(',')).contains(QStringLiteral("2")));
        QVERIFY(book.voiceCallWidget());
    }
};

// Creates the QApplication and runs the slots in order of declaration. The class with Q_OBJECT is
// defined in this .cpp, so its moc code has to be included after it; without that the link fails.
QTEST_MAIN(TstKVCallWidgets)
#include "tst_kvcallwidgets.moc"
