// The invitation notice on a private Xvfb (1920 x 1080), over the real meeting centre, the fake
// SDK's journal and the message-box driver: rows stacked from the bottom-right corner, accepting
// (the page's 100101 and what the centre keeps), refusing (JoinMeeting with agreement 0), the
// time-out, the end of its hearing, the question while a hearing runs (also with the notice
// closed under it), automatic acceptance, the call kind, the ring, the shake and the program's
// end. Ticks are the client's intervals, shrunk.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/Model/SDK/KVTalkBackManager.h"
#include "Jurisline/UI/calls/KVNoticeWidget.h"
#include "Jurisline/UI/calls/KVRingTone.h"
#include "Jurisline/UI/app/KVRegisterScreens.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

// What one ring was asked to do.
struct RingState {
    QString sound;
    int starts = 0;
    int stops = 0;
};
std::vector<std::shared_ptr<RingState>> g_rings;

struct RecordingRing : KVRingTone {
    explicit RecordingRing(std::shared_ptr<RingState> state) : s(std::move(state)) {}
    void start() override { ++s->starts; }
    void stop() override { ++s->stops; }
    std::shared_ptr<RingState> s;
};

std::string inviteJson(const char *meetingId, const char *domain = "MD", int voice = 1)
{
    return QStringLiteral(R"({"nMsgSessionID":7,"strInviteUserDomainCode":"ID","strInviteUserTokenID":"tok-inv",)"
                          R"("strInviteUserName":"Judge Wang","strMeetingDomainCode":"%1","nMeetingID":%2,)"
                          R"("nMeetingStatus":1,"strTrunkPara":"SVC-%3","nVoiceIntercom":%4})")
        .arg(QLatin1String(domain), QLatin1String(meetingId), QString::fromLatin1(meetingId).remove(QLatin1Char('"')))
        .arg(voice)
        .toStdString();
}

KVMeetingInviteNotify invitation(const char *meetingId, const char *domain = "MD")
{
    return KVMeetingInviteNotify(QByteArray::fromStdString(inviteJson(meetingId, domain)));
}

KVTalkBackInfo talkBack(int id, int voice)
{
    KVTalkBackInfo info;
    info.nTalkbackID = id;
    info.strTalkbackDomainCode = QStringLiteral("TD");
    info.strFromUserName = QStringLiteral("Clerk Li");
    info.nVoiceIntercom = voice;
    return info;
}

QList<KVNoticeWidget *> openNotices()
{
    QList<KVNoticeWidget *> notices;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *n = qobject_cast<KVNoticeWidget *>(w))
            notices << n;
    return notices;
}

QToolButton *button(QWidget *notice, const char *name) { return notice->findChild<QToolButton *>(QLatin1String(name)); }
QString labelText(QWidget *notice, const char *name) { return notice->findChild<QLabel *>(QLatin1String(name))->text(); }

QString argsAfterSeq(const char *name)
{
    const QString all = kvlogin::callArgs(name);
    return all.mid(all.indexOf(QLatin1Char(',')) + 1);
}

// The notice the centre made for the last invitation.
KVNoticeWidget *centreNotice()
{
    const QList<QObject *> &list = KVMeetingCenter::instance()->m_lstCallingNotices;
    return list.isEmpty() ? nullptr : qobject_cast<KVNoticeWidget *>(list.last());
}

// Non-spontaneous moves are the notice's own move() calls; the window system's echoes of them
// come spontaneous and may lag behind.
struct MoveRecorder : QObject {
    QList<QPoint> moves;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move && !event->spontaneous())
            moves << static_cast<QMoveEvent *>(event)->pos();
        return false;
    }
};

} // namespace

class TstKVNoticeWidget : public QObject {
    Q_OBJECT

    KVMessageBoxDriver *m_driver = nullptr;
    KVMeetingCenter *c = nullptr;

    static int tickMs() { return kvIntervalMs(KVInterval::NoticeTick); }

    KVNoticeWidget *shown(KVNoticeWidget *notice)
    {
        notice->show();
        return notice;
    }

    // A screen row's y for a 220 px notice on the 1080 px screen.
    static int row(int k) { return 1080 - 20 - k * 226; }

private slots:
    void initTestCase()
    {
        installSdkCallback();
        c = KVMeetingCenter::instance();
        kvRegisterScreens();
        c->setInviteNoticeMaker([](const KVMeetingInviteNotify &invite) -> QWidget * { return new KVNoticeWidget(invite); });
        kvSetRingToneMaker([](const QString &sound) {
            auto state = std::make_shared<RingState>();
            state->sound = sound;
            g_rings.push_back(state);
            return std::unique_ptr<KVRingTone>(new RecordingRing(state));
        });
        kvSetApplicationFont(); // as the client's start does
        m_driver = new KVMessageBoxDriver;
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
    }

    void init()
    {
        kvSetIntervalScale(0.01);
        kvfake::Reset();
        kvlogin::logIn();
        c->meetingInfo().clear();
        c->setJoinMode(0);
        c->setInviteNotify(KVMeetingInviteNotify());
        c->setServiceCode(QString());
        c->setInviteFlag(0);
        KVVideoSourceInfo::instance()->setAutoAcceptMeeting(0);
        m_driver->clear();
        g_rings.clear();
    }

    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY(m_driver->failures().isEmpty());
        QCOMPARE(m_driver->pendingAnswers(), 0);
        qDeleteAll(openNotices());
        QVERIFY(c->m_lstCallingNotices.isEmpty());
    }

    void cleanupTestCase() { delete m_driver; }

    // Rows from the bottom-right corner, 226 px apart; a closed notice's row is taken again; a
    // ninth notice lies over the first and gives back no row when it closes.
    void rowsFromTheBottomRight()
    {
        kvSetIntervalScale(1.0); // the notices rest long enough to be photographed
        QList<QPointer<KVNoticeWidget>> first;
        for (const char *meeting : {"1", "2", "3"})
            first << new KVNoticeWidget(invitation(meeting));
        QCOMPARE(first[0]->pos(), QPoint(1540, 834));
        QCOMPARE(first[1]->pos(), QPoint(1540, 834 - 226));
        QCOMPARE(first[2]->pos(), QPoint(1540, row(3)));
        for (KVNoticeWidget *n : first)
            n->show();
        // The burst of the show is over long before the next one, three ticks on.
        QTest::qWait(14 * kvIntervalMs(KVInterval::NoticeShakeStep));
        for (KVNoticeWidget *n : first)
            QTRY_COMPARE_WITH_TIMEOUT(n->pos(), QPoint(1540, row(first.indexOf(n) + 1)), kWaitMs);
        const QRect stack(1540, row(3), 360, 3 * 226 - 6);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, stack.x(), stack.y(), stack.width(), stack.height()).toImage();
        QVERIFY(shot.save(kvScreenshotPath(QStringLiteral("kvnoticewidget_three"))));
        // Each shows the bundle's ground (below its buttons) and the answer buttons' signs.
        const QImage ground = kvBundlePicture(QStringLiteral("Image/yaoqing_bg.png"));
        for (KVNoticeWidget *n : first) {
            const QPoint at = n->pos() - stack.topLeft();
            QCOMPARE(shot.copy(QRect(at + QPoint(20, 204), QSize(320, 10))).convertToFormat(QImage::Format_RGB32),
                     ground.copy(20, 204, 320, 10).convertToFormat(QImage::Format_RGB32));
            for (const char *name : {"toolButtonAccept", "toolButtonHangup"}) {
                QToolButton *b = button(n, name);
                const QRect area(at + b->mapTo(n, QPoint()), b->size());
                QVERIFY2(kvShowsBundlePicture(shot, area,
                                              name[10] == 'A' ? QStringLiteral("Image/tonghua_jieting.png")
                                                              : QStringLiteral("Image/tonghua_guaduan.png")),
                         name);
            }
            QVERIFY(kvShowsBundlePicture(shot, QRect(at, n->size()), QStringLiteral("Resources/Images/top_line.png")));
        }

        first[0]->close();
        auto *next = new KVNoticeWidget(invitation("4"));
        QCOMPARE(next->pos(), QPoint(1540, row(1)));
        delete next;
        qDeleteAll(openNotices());

        QList<KVNoticeWidget *> eight;
        for (int k = 1; k <= 8; ++k) {
            eight << new KVNoticeWidget(invitation("5"));
            QCOMPARE(eight.last()->pos(), QPoint(1540, row(k)));
        }
        auto *ninth = new KVNoticeWidget(invitation("6"));
        QCOMPARE(ninth->pos(), QPoint(1540, row(1)));
        ninth->close();
        eight[1]->close();
        // Had the ninth given back row 1, the lowest free row would be 1, not 2.
        auto *again = new KVNoticeWidget(invitation("7"));
        QCOMPARE(again->pos(), QPoint(1540, row(2)));
        for (QWidget *n : openNotices())
            n->close();
    }

    // Accept: the invitation, its service code and intercom flag go to the centre, the page is
    // asked to join (100101) and the notice closes with nothing sent to the SDK.
    void acceptHandsTheInvitationToThePage()
    {
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        kvlogin::deliver(54405, 1, inviteJson("12"));
        QPointer<KVNoticeWidget> notice = centreNotice();
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(labelText(notice, "labelTitle"), QStringLiteral("Meeting invite"));
        QCOMPARE(labelText(notice, "labelInfo"), QStringLiteral("Judge Wang invite you to meeting"));
        QTest::mouseClick(button(notice, "toolButtonAccept"), Qt::LeftButton);
        QCOMPARE(page.count(), 1);
        const QJsonObject wrap = QJsonDocument::fromJson(page[0][0].toString().toUtf8()).object();
        QCOMPARE(wrap.value(QStringLiteral("req")).toInt(), 100101);
        QVERIFY(wrap.value(QStringLiteral("sessionID")).toInt() > 0);
        const QJsonObject msg = QJsonDocument::fromJson(wrap.value(QStringLiteral("msg")).toString().toUtf8()).object();
        QCOMPARE(msg, (QJsonObject{{"serviceCode", "SVC-12"}, {"userDomainCode", "D1"}, {"userCode", "me"}}));
        QCOMPARE(c->inviteNotify().strMeetingID, QStringLiteral("12"));
        QCOMPARE(c->inviteNotify().strMeetingDomainCode, QStringLiteral("MD"));
        QCOMPARE(c->serviceCode(), QStringLiteral("SVC-12"));
        QCOMPARE(c->inviteFlag(), 1);
        QTRY_VERIFY(notice.isNull());
        QVERIFY(c->m_lstCallingNotices.isEmpty());
        QCOMPARE(int(kvfake::CallsNamed("JoinMeeting").size()), 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("meetingId"); // as the invitation's JSON has it
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("sent"); // JoinMeeting after its number; empty: not called
        QTest::newRow("HangUp") << "12" << "toolButtonHangup" << "MD,12,0,0,ID,tok-inv";
        QTest::newRow("the title bar's close button") << "12" << "btnMenuClose" << "MD,12,0,0,ID,tok-inv";
        QTest::newRow("no meeting number") << "\"12a\"" << "toolButtonHangup" << "";
    }

    // HangUp and the close button refuse through JoinMeeting with agreement 0 and capture 0,
    // naming the inviter; an invitation without a meeting number refuses nothing.
    void refusals()
    {
        QFETCH(QString, meetingId);
        QFETCH(QString, clicked);
        QFETCH(QString, sent);
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        kvlogin::deliver(54405, 1, inviteJson(meetingId.toLatin1().constData()));
        QPointer<KVNoticeWidget> notice = centreNotice();
        QVERIFY(notice);
        QTest::mouseClick(button(notice, clicked.toLatin1().constData()), Qt::LeftButton);
        QTRY_VERIFY(notice.isNull());
        QCOMPARE(int(kvfake::CallsNamed("JoinMeeting").size()), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            QCOMPARE(argsAfterSeq("JoinMeeting"), sent);
            QVERIFY(kvfake::CallsNamed("JoinMeeting")[0].seq > 0);
        } else {
            int errors = 0;
            for (const kvfake::LogLine &line : kvfake::LogLines())
                errors += line.level == 3 && line.text.find("no meeting number") != std::string::npos;
            QCOMPARE(errors, 1);
        }
        QCOMPARE(page.count(), 0);
    }

    // Unanswered, the notice closes on its thirtieth tick, no earlier, and answers nothing.
    void closesUnansweredAfterThirtyTicks()
    {
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        QPointer<KVNoticeWidget> notice = new KVNoticeWidget(invitation("12"));
        QSignalSpy closed(notice.data(), &KVNoticeWidget::noticeClose);
        QElapsedTimer clock;
        clock.start();
        notice->show();
        QTRY_VERIFY_WITH_TIMEOUT(notice.isNull(), kWaitMs);
        // Timers may come up to 5 % early, never a tick sooner.
        QVERIFY2(clock.elapsed() >= 28 * tickMs(), qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(int(kvfake::CallsNamed("JoinMeeting").size()), 0);
        QCOMPARE(page.count(), 0);
    }

    void hearingEnds_data()
    {
        QTest::addColumn<bool>("call");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("closes");
        const QString ended = QStringLiteral(R"({"strMeetingDomainCode":"MD","nMeetingID":12,"nMeetingStatus":2})");
        QTest::newRow("its meeting ends") << false << ended << true;
        QTest::newRow("another meeting ends") << false << QString(ended).replace("12", "13") << false;
        QTest::newRow("its number in another domain ends") << false << QString(ended).replace("MD", "MX") << false;
        QTest::newRow("its meeting goes on") << false << QString(ended).replace(":2}", ":1}") << false;
        QTest::newRow("a call, a meeting ends") << true << ended << false;
        QTest::newRow("a call, one without a number ends") << true << QStringLiteral(R"({"nMeetingStatus":2})") << false;
    }

    // Only the end of the invited meeting closes a meeting notice; a call notice ignores all.
    void hearingEnds()
    {
        QFETCH(bool, call);
        QFETCH(QString, status);
        QFETCH(bool, closes);
        kvSetIntervalScale(1.0); // no time-out during the row
        QPointer<KVNoticeWidget> notice =
            shown(call ? new KVNoticeWidget(talkBack(3, 1)) : new KVNoticeWidget(invitation("12")));
        kvlogin::deliver(54447, 1, status.toStdString());
        if (closes)
            QTRY_VERIFY(notice.isNull());
        else
            QVERIFY(notice && notice->isVisible());
    }

    void questionDuringAHearing_data()
    {
        QTest::addColumn<bool>("call");
        QTest::addColumn<int>("joinMode");
        QTest::addColumn<QString>("answer"); // a button's text, or "close" for the title bar's
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepts"); // the page message or the accept signal
        QTest::addColumn<bool>("closes");
        const QString watch = QStringLiteral("Whether to withdraw from the watch meeting?");
        const QString take = QStringLiteral("Whether to withdraw from the meeting?");
        QTest::newRow("watching, Quit") << false << 3 << "Quit" << watch << true << true;
        QTest::newRow("watching, Cancel") << false << 3 << "Cancel" << watch << false << false;
        QTest::newRow("watching, box closed") << false << 3 << "close" << watch << false << false;
        QTest::newRow("taking part, Quit") << false << 2 << "Quit" << take << true << true;
        QTest::newRow("taking part, Cancel") << false << 2 << "Cancel" << take << false << false;
        QTest::newRow("taking part, box closed") << false << 2 << "close" << take << false << false;
        QTest::newRow("a call, Quit") << true << 2 << "Quit" << take << true << true;
        QTest::newRow("a call, Cancel") << true << 2 << "Cancel" << take << false << true;
        QTest::newRow("a call, box closed") << true << 2 << "close" << take << false << false;
    }

    // Accept while a hearing runs asks first; only "Quit" leaves it (answered by the SDK) and
    // goes on; "Cancel" or a closed box accept nothing (a call notice closes on either answer).
    void questionDuringAHearing()
    {
        QFETCH(bool, call);
        QFETCH(int, joinMode);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(bool, accepts);
        QFETCH(bool, closes);
        kvSetIntervalScale(1.0); // no time-out during the row
        kvlogin::enterMeeting("chair");
        c->setJoinMode(joinMode);
        kvfake::OnCall("QuitMeeting", 54429, R"({"nResultCode":0})");
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        QPointer<KVNoticeWidget> notice =
            shown(call ? new KVNoticeWidget(talkBack(3, 0)) : new KVNoticeWidget(invitation("12")));
        QSignalSpy accepted(notice.data(), &KVNoticeWidget::talkbackInviteAcceptNotify);
        if (answer == QLatin1String("close"))
            m_driver->clickCloseButton();
        else
            m_driver->clickButtonText(answer);
        QTest::mouseClick(button(notice, "toolButtonAccept"), Qt::LeftButton);

        QCOMPARE(m_driver->records().size(), 1);
        const KVMessageBoxDriver::Record box = m_driver->last();
        QCOMPARE(box.type, 4);
        QCOMPARE(box.title, QStringLiteral("Question"));
        QCOMPARE(box.text, text);
        QVERIFY(box.modal);
        QStringList buttons = box.buttons;
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Cancel", "Quit"}));
        const bool quits = answer == QLatin1String("Quit");
        QCOMPARE(int(kvfake::CallsNamed("QuitMeeting").size()), quits ? 1 : 0);
        QCOMPARE(c->isInMeeting(), !quits);
        QCOMPARE(call ? accepted.count() : page.count(), accepts ? 1 : 0);
        QCOMPARE(call ? page.count() : accepted.count(), 0);
        if (closes)
            QTRY_VERIFY(notice.isNull());
        else
            QVERIFY(notice && notice->isVisible());
    }

    void closedUnderItsQuestion_data()
    {
        QTest::addColumn<QString>("closer");
        QTest::newRow("its meeting ends") << "54447";
        QTest::newRow("the invitation is withdrawn") << "55232";
        QTest::newRow("the time-out") << "time-out";
    }

    // A notice closed and deleted while its question is open ends the acceptance there: the box
    // goes with it, the hearing keeps running, nothing reaches the page.
    void closedUnderItsQuestion()
    {
        QFETCH(QString, closer);
        kvSetIntervalScale(closer == QLatin1String("time-out") ? 0.01 : 1.0);
        kvlogin::enterMeeting("chair");
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        kvlogin::deliver(54405, 1, inviteJson("12"));
        QPointer<KVNoticeWidget> notice = centreNotice();
        QVERIFY(notice);
        bool gone = false;
        m_driver->run([&](QDialog *) {
            if (closer == QLatin1String("54447"))
                kvlogin::deliver(54447, 1, R"({"strMeetingDomainCode":"MD","nMeetingID":12,"nMeetingStatus":2})");
            else if (closer == QLatin1String("55232"))
                kvlogin::deliver(55232, 1, R"({"strMeetingDomainCode":"MD","nMeetingID":12})");
            gone = QTest::qWaitFor([&] { return notice.isNull(); }, kWaitMs);
        });
        QTest::mouseClick(button(notice, "toolButtonAccept"), Qt::LeftButton);
        QVERIFY(gone);
        QTRY_VERIFY(m_driver->records().first().box.isNull());
        QCOMPARE(page.count(), 0);
        QCOMPARE(int(kvfake::CallsNamed("QuitMeeting").size()), 0);
        QVERIFY(c->isInMeeting());
        QVERIFY(c->m_lstCallingNotices.isEmpty());
        m_driver->clear(); // the withdrawal's own notice box
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(w) && w->isVisible())
                w->close();
    }

    void automaticAcceptance_data()
    {
        QTest::addColumn<bool>("inHearing");
        QTest::newRow("no hearing: accepted on showing") << false;
        QTest::newRow("a hearing runs: waits for the user") << true;
    }

    void automaticAcceptance()
    {
        QFETCH(bool, inHearing);
        kvSetIntervalScale(1.0);
        KVVideoSourceInfo::instance()->setAutoAcceptMeeting(1);
        if (inHearing)
            kvlogin::enterMeeting("chair");
        QSignalSpy page(c, &KVMeetingCenter::mainDataMsg_c2j);
        kvlogin::deliver(54405, 1, inviteJson("12"));
        QCOMPARE(int(g_rings.size()), 1); // a notice was made and shown
        QCOMPARE(g_rings[0]->starts, 1);
        if (!inHearing) {
            QTRY_COMPARE(page.count(), 1);
            QCOMPARE(c->serviceCode(), QStringLiteral("SVC-12"));
            QCOMPARE(g_rings[0]->stops, 1);
            QTRY_VERIFY(openNotices().isEmpty());
            QVERIFY(c->m_lstCallingNotices.isEmpty());
        } else {
            QPointer<KVNoticeWidget> notice = centreNotice();
            QTest::qWait(50);
            QVERIFY(notice && notice->isVisible());
            QCOMPARE(page.count(), 0);
            QCOMPARE(m_driver->records().size(), 0);
        }
    }

    void callKind_data()
    {
        QTest::addColumn<int>("voice");
        QTest::addColumn<QString>("title");
        QTest::newRow("voice") << 1 << "Audio call coming";
        QTest::newRow("video") << 0 << "Video call coming";
    }

    // A call notice names the caller, emits its answer with the talk-back and closes when its
    // own talk-back ends.
    void callKind()
    {
        QFETCH(int, voice);
        QFETCH(QString, title);
        kvSetIntervalScale(1.0);
        QPointer<KVNoticeWidget> accepting = shown(new KVNoticeWidget(talkBack(3, voice)));
        QCOMPARE(labelText(accepting, "labelTitle"), title);
        QCOMPARE(labelText(accepting, "labelInfo"), QStringLiteral("Clerk Li invite you talk"));
        QSignalSpy accepted(accepting.data(), &KVNoticeWidget::talkbackInviteAcceptNotify);
        QTest::mouseClick(button(accepting, "toolButtonAccept"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted[0][0].value<KVTalkBackInfo>().key(), QStringLiteral("3@TD"));
        QTRY_VERIFY(accepting.isNull());

        QPointer<KVNoticeWidget> refusing = shown(new KVNoticeWidget(talkBack(4, voice)));
        QSignalSpy refused(refusing.data(), &KVNoticeWidget::talkbackInviteHangupNotify);
        QTest::mouseClick(button(refusing, "toolButtonHangup"), Qt::LeftButton);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused[0][0].value<KVTalkBackInfo>().key(), QStringLiteral("4@TD"));
        QTRY_VERIFY(refusing.isNull());
        QCOMPARE(int(kvfake::CallsNamed("JoinMeeting").size()), 0);

        QPointer<KVNoticeWidget> ringing = shown(new KVNoticeWidget(talkBack(5, voice)));
        KVTalkBackDetailInfo status;
        status.nTalkBackID = 6;
        status.strTalkbackDomainCode = QStringLiteral("TD");
        status.nStatus = 2;
        emit KVTalkBackManager::instance()->talkbackStatusNotify(status); // another talk-back
        status.nTalkBackID = 5;
        status.nStatus = 1;
        emit KVTalkBackManager::instance()->talkbackStatusNotify(status); // its own goes on
        QTest::qWait(10);
        QVERIFY(ringing && ringing->isVisible());
        status.nStatus = 2;
        emit KVTalkBackManager::instance()->talkbackStatusNotify(status);
        QTRY_VERIFY(ringing.isNull());
    }

    // The ring starts when the notice shows and stops when it closes, however it closes.
    void ringsWhileOpen()
    {
        kvSetIntervalScale(1.0);
        QPointer<KVNoticeWidget> notice = new KVNoticeWidget(invitation("12"));
        QCOMPARE(int(g_rings.size()), 1);
        const std::shared_ptr<RingState> ring = g_rings.back();
        QCOMPARE(ring->sound, QStringLiteral(":/Sound/calling.wav"));
        QCOMPARE(ring->starts, 0);
        notice->show();
        QCOMPARE(ring->starts, 1);
        QCOMPARE(ring->stops, 0);
        notice->close();
        QCOMPARE(ring->stops, 1);
        QTRY_VERIFY(notice.isNull());
        QCOMPARE(ring->starts, 1);
    }

    // A burst is twelve moves around the resting place (up, up-left, left, back), once on
    // showing and again every three ticks.
    void shakesEveryThreeTicks()
    {
        kvSetIntervalScale(0.1); // 100 ms ticks, 4 ms moves
        QPointer<KVNoticeWidget> notice = new KVNoticeWidget(invitation("12"));
        const QPoint home = notice->pos();
        notice->show();
        MoveRecorder moves; // after the show's own move to the resting place
        notice->installEventFilter(&moves);
        QTRY_VERIFY_WITH_TIMEOUT(moves.moves.size() >= 24, kWaitMs);
        QList<QPoint> burst;
        for (int circuit = 0; circuit < 3; ++circuit)
            burst << home + QPoint(0, -5) << home + QPoint(-5, -5) << home + QPoint(-5, 0) << home;
        QCOMPARE(moves.moves.mid(0, 12), burst);
        QCOMPARE(moves.moves.mid(12, 12), burst);
        QTRY_COMPARE(notice->pos(), home);
    }

    // The program's end closes every open notice, each telling its owner.
    void programEndClosesAll()
    {
        kvSetIntervalScale(1.0);
        QPointer<KVNoticeWidget> meeting = shown(new KVNoticeWidget(invitation("12")));
        QPointer<KVNoticeWidget> call = shown(new KVNoticeWidget(talkBack(3, 1)));
        QSignalSpy meetingClosed(meeting.data(), &KVNoticeWidget::noticeClose);
        QSignalSpy callClosed(call.data(), &KVNoticeWidget::noticeClose);
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        QCOMPARE(meetingClosed.count(), 1);
        QCOMPARE(callClosed.count(), 1);
        QTRY_VERIFY(meeting.isNull() && call.isNull());
        for (const std::shared_ptr<RingState> &ring : g_rings)
            QCOMPARE(ring->stops, 1);
    }
};

QTEST_MAIN(TstKVNoticeWidget)
#include "tst_kvnoticewidget.moc"
