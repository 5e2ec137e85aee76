// The forms the meeting list window pushes on its page stack, with the real meeting centre and
// the fake SDK, on a private Xvfb: the join form's three buttons (what the centre asks of the
// SDK, the capture source it takes, an empty id), its leaving the stack on a successful join only
// while it is the page shown, a preset id. A screenshot of the join form.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/KVJoinMeetingWidget.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

QString argsOf(const char *name)
{
    const std::vector<kvfake::Call> calls = kvfake::CallsNamed(name);
    return calls.empty() ? QString() : QString::fromStdString(calls.back().args);
}

} // namespace

class TstKVMeetingForms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(0.01);
        // The client's fonts, as the program sets them.
        kvSetApplicationFont();
        installSdkCallback();
    }

    void init()
    {
        kvfake::Reset();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        mine->strQELDomainCode = QStringLiteral("QD");
        // A camera configured: the centre joins.
        KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
        video->setVideoSourceType(0);
        video->setVideoSourceValue(QStringLiteral("2"));
        KVMeetingCenter *centre = KVMeetingCenter::instance();
        centre->onJoiningTimeout();
        centre->meetingInfo().clear();
        centre->m_nCaptureSource = 0;
    }

    void joinButtonsJoinWithTheirSource_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("source");
        QTest::newRow("video") << "toolButtonVideo" << "4401" << 3;
        QTest::newRow("audio") << "toolButtonAudio" << "4402" << 1;
        QTest::newRow("desktop") << "toolButtonScreen" << "4403" << 5;
        QTest::newRow("empty id still goes out") << "toolButtonVideo" << "" << 3;
    }
    void joinButtonsJoinWithTheirSource()
    {
        QFETCH(QString, button);
        QFETCH(QString, id);
        KVMessageBoxDriver driver;
        KVJoinMeetingWidget form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, kWaitMs));
        QTest::keyClicks(form.idEdit(), id);
        form.findChild<QToolButton *>(button)->click();
        QCOMPARE(argsOf("SetServerMediaAddr"), QStringLiteral("QD,%1,1").arg(id.isEmpty() ? QStringLiteral("0") : id));
        QTEST(KVMeetingCenter::instance()->m_nCaptureSource, "source");
        QCOMPARE(driver.records().size(), 0);
        if (QTest::currentDataTag() == QByteArray("video"))
            QVERIFY(kvSaveScreenshot(&form, QStringLiteral("join_meeting_form")));
    }

    // A successful join takes the form off the stack only while it is the page shown; a failed
    // one leaves it.
    void successfulJoinLeavesTheStackOnlyWhenShown()
    {
        QStackedWidget stack;
        auto *first = new QWidget;
        stack.addWidget(first);
        QPointer<KVJoinMeetingWidget> form = new KVJoinMeetingWidget(QStringLiteral("4401"));
        stack.addWidget(form);
        QCOMPARE(form->idEdit()->text(), QStringLiteral("4401"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Meeting ID Join"));
        KVMeetingCenter *centre = KVMeetingCenter::instance();

        stack.setCurrentWidget(first);
        emit centre->joinMeetingReply(true);
        QCOMPARE(stack.count(), 2);
        stack.setCurrentWidget(form);
        emit centre->joinMeetingReply(false);
        QCOMPARE(stack.count(), 2);
        emit centre->joinMeetingReply(true);
        QCOMPARE(stack.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), kWaitMs);

        KVJoinMeetingWidget empty;
        QVERIFY(empty.idEdit()->text().isEmpty());
        QVERIFY(!empty.idEdit()->placeholderText().isEmpty());
    }
};

QTEST_MAIN(TstKVMeetingForms)
#include "tst_kvmeetingforms.moc"
