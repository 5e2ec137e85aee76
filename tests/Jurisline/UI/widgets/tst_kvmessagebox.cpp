// The client's message box on a private X server, seen and answered through the test driver:
// time-outs, the fade and the hover that keeps a notice, several notices at once, the results
// of question() for every way of closing it, SDK messages inside a running question, button
// texts and empty titles, instance use with own buttons, the placements and slides, the
// driver's file dialogs, and screenshots.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// All intervals at 1/20: a 1000 ms time-out counts 50 ms, the fade takes 50 ms.
constexpr double kScale = 0.05;
// Real milliseconds, not scaled: the ceiling for each wait, so a slow machine only takes longer
// and a box that never closes still ends the test.
constexpr int kWait = 10000;

// The ways a question can be ended. It serves as a data column, which is why it is declared as a
// metatype further down.
enum class Closing { Enter, Escape, CloseButton, ClickCancel, ClickOk };

// The shortest a notice with this time-out may live: its count plus the fade, less what a
// coarse timer may fire early.
qint64 shortestLife(int timeoutMs)
{
    // Both parts follow the interval scale in force at the time of the call, so call it under the
    // scale the notice ran with. For 1000 at a scale of 0.05 it is 0.9 * (50 + 50) = 90 ms.
    return static_cast<qint64>(0.9 * (kvScaledMs(timeoutMs) + kvIntervalMs(KVInterval::MessageBoxFade)));
}

// Only the size is handed out. The placement test counts its expected corners from 0,0 and so
// takes the available area to begin there.
QSize availableArea() { return QGuiApplication::primaryScreen()->availableGeometry().size(); }

// Finds the running slide by the property it animates, so another animation under the box is not
// taken for it. Null means that the box does not slide or that its slide is over and deleted;
// tests wait for the latter before they measure or grab.
QPropertyAnimation *slideOf(QWidget *box)
{
    for (auto *animation : box->findChildren<QPropertyAnimation *>()) {
        if (animation->propertyName() == "geometry")
            return animation;
    }
    return nullptr;
}

} // namespace

// Lets addColumn and QFETCH carry the enum through QVariant. The macro specialises a Qt template
// and has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Closing)

class TestKVMessageBox : public QObject {
    Q_OBJECT
    KVMessageBoxDriver *m_driver = nullptr;

    // Valid from initTestCase to cleanupTestCase; the one driver serves all tests and is only
    // cleared between them.
    KVMessageBoxDriver &driver() { return *m_driver; }

    // Closes every box still open and waits for their deletion.
    void closeEverything()
    {
        // Notices with a time-out of 0 have no count that would end them, so the signal has to.
        emit KVMeetingCenter::instance()->closeAllMessageBox();
        QTRY_COMPARE_WITH_TIMEOUT(driver().openBoxes(), 0, kWait);
        // One more pass of the event loop, which also delivers deferred deletions.
        QTest::qWait(0);
    }

private slots:
    void initTestCase()
    {
        kvSetIntervalScale(kScale);
        m_driver = new KVMessageBoxDriver;
    }
    void cleanupTestCase() { delete m_driver; }
    // Runs before each data row, so every row starts with no records; tests rely on that when they
    // expect one record or index them from 0.
    void init() { driver().clear(); }
    // Runs after a failed test too, so its boxes do not stay open into the next one. The checks
    // then fail a test whose boxes went unanswered, whose driver noted a failure, or which queued
    // an answer that was never used.
    void cleanup()
    {
        closeEverything();
        QCOMPARE(driver().unanswered(), 0);
        QCOMPARE(driver().failures(), QStringList());
        QCOMPARE(driver().pendingAnswers(), 0);
        // Some tests slow the intervals down for themselves; the next test gets the quick scale
        // back.
        kvSetIntervalScale(kScale);
    }

    // The second column is the time-out the box is expected to hold: positive values below 1000
    // are raised to 1000, while zero and negative ones are kept and mean no count at all.
    void timeoutIsNormalisedAndTheNoticeFadesAfterIt_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("kept");
        QTest::newRow("0 stays open") << 0 << 0;
        QTest::newRow("-5 stays open") << -5 << -5;
        QTest::newRow("1 counts 1000") << 1 << 1000;
        QTest::newRow("999 counts 1000") << 999 << 1000;
        QTest::newRow("1000 kept") << 1000 << 1000;
        QTest::newRow("5000 kept") << 5000 << 5000;
    }
    void timeoutIsNormalisedAndTheNoticeFadesAfterIt()
    {
        QFETCH(int, timeout);
        QFETCH(int, kept);
        KVMessageBox::showMessage(nullptr, "Tip", "text", timeout, 3);
        QCOMPARE(driver().records().size(), 1);
        QCOMPARE(driver().last().timeout, kept);
        QVERIFY(!driver().last().modal);
        QCOMPARE(driver().last().buttons, QStringList());
        // That a notice stays open cannot be waited for, so a second one serves as the clock: its
        // 2000 ms count 100 ms here, and once it has gone the first must still be visible.
        if (kept <= 0) {
            // A notice with a time-out of its own counts, fades and closes beside it.
            KVMessageBox::showMessage(nullptr, "Tip", "beside", 2000, 3);
            // A record's result is below 0 for as long as its box is open, so reaching 0 or more
            // means closed.
            QTRY_VERIFY_WITH_TIMEOUT(driver().records().at(1).result >= 0, kWait);
            // A further fade's length, in case the first notice was closing as well and only a
            // little later.
            QTest::qWait(kvIntervalMs(KVInterval::MessageBoxFade));
            QVERIFY(driver().records().at(0).box);
            QVERIFY(driver().records().at(0).box->isVisible());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(driver().last().result >= 0, kWait);
        const KVMessageBoxDriver::Record r = driver().last();
        QCOMPARE(r.result, 0);
        // Measured between the driver's own two time stamps, so a late wake-up of this test does
        // not count. For 5000 the floor is 0.9 * (250 + 50) = 270 ms.
        QVERIFY2(r.finishedMs - r.shownMs >= shortestLife(kept),
                 qPrintable(QString("closed after %1 ms").arg(r.finishedMs - r.shownMs)));
        // The box deletes itself once closed.
        QTRY_VERIFY_WITH_TIMEOUT(!driver().last().box, kWait);
    }

    void severalNoticesCountDownEachWithItsOwnTimeout()
    {
        // Far enough apart that a busy machine keeps the order: a second or more between the ends
        // (at the quick scale the gaps were 200 ms, which a loaded machine's event loop can swallow).
        kvSetIntervalScale(0.25);
        // The longest comes first and the shortest second, so the order of closing cannot be
        // mistaken for the order of showing. At 0.25 they count 3750, 250 and 1250 ms, all well
        // inside kWait.
        const int timeouts[] = {15000, 1000, 5000};
        for (int timeout : timeouts)
            KVMessageBox::showMessage(nullptr, "Tip", QString::number(timeout), timeout, 1);
        QCOMPARE(driver().openBoxes(), 3);
        // Waits in the order of showing; the first wait is for the longest notice, so the other
        // two have normally ended when it returns.
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY_WITH_TIMEOUT(driver().records().at(i).result >= 0, kWait);
        const auto &r = driver().records();
        for (int i = 0; i < 3; ++i)
            QVERIFY(r[i].finishedMs - r[i].shownMs >= shortestLife(timeouts[i]));
        // Expected order of closing: 1000, then 5000, then 15000. A count shared between the
        // boxes, or restarted by a later notice, would upset it or fail the lives checked above.
        QVERIFY(r[1].finishedMs < r[2].finishedMs);
        QVERIFY(r[2].finishedMs < r[0].finishedMs);
    }

    void movingTheMouseOverANoticeKeepsItOpen()
    {
        // Slower intervals here, so a busy machine cannot starve the moves past the count.
        kvSetIntervalScale(0.25);
        const int timeout = 1000;
        const int count = kvScaledMs(timeout);
        KVMessageBox::showMessage(nullptr, "Tip", "hover me", timeout, 0);
        // Guarded, because the box deletes itself when it closes, and the loop below must notice
        // that instead of using a dangling pointer.
        QPointer<QDialog> box = driver().last().box;
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // Over the text, a child of the box: the move must still reach the box.
        auto *text = box->findChild<QLabel *>("labInfo");
        QElapsedTimer life;
        life.start();
        qint64 lastMove = 0;
        // The count is 250 ms here, so the mouse keeps moving for 625 ms, two and a half counts. A
        // notice that ignored the mouse would have closed long before.
        for (int i = 0; life.elapsed() < 2 * count + count / 2; ++i) {
            // The x position alternates between 10 and 11, since a move to the point where the
            // cursor already is yields no move event.
            QTest::mouseMove(text, QPoint(10 + i % 2, 10));
            lastMove = driver().now();
            // Ten moves to a count leave a wide margin: several may come late before the count
            // runs out.
            QTest::qWait(count / 10);
            // Has to come before the next move: the label is a child of the box and is deleted
            // with it.
            QVERIFY2(box, qPrintable(QString("closed %1 ms after it was shown").arg(life.elapsed())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(driver().last().result >= 0, kWait);
        // After the last move the notice gets its whole count and fade again, not just what was
        // left of the first count. The last move is read from the driver's clock, the one that
        // also stamps the end.
        QVERIFY(driver().last().finishedMs - lastMove >= shortestLife(timeout));
    }

    // 1024 is the value of QDialogButtonBox::Ok, written as a number so that the result callers
    // compare with is pinned. Escape and the title-bar close both give 0, which differs from
    // Cancel's own value.
    void questionResultFollowsHowItWasClosed_data()
    {
        QTest::addColumn<Closing>("closing");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter clicks the default OK") << Closing::Enter << 1024;
        QTest::newRow("OK") << Closing::ClickOk << 1024;
        QTest::newRow("Cancel") << Closing::ClickCancel << int(QDialogButtonBox::Cancel);
        QTest::newRow("Escape") << Closing::Escape << 0;
        QTest::newRow("title-bar close") << Closing::CloseButton << 0;
    }
    void questionResultFollowsHowItWasClosed()
    {
        QFETCH(Closing, closing);
        QFETCH(int, result);
        // The answer is queued before the question is asked, because question() returns only once
        // the box has closed; the driver gives the answer from inside its loop.
        switch (closing) {
        case Closing::Enter: driver().pressEnter(); break;
        case Closing::Escape: driver().pressEscape(); break;
        case Closing::CloseButton: driver().clickCloseButton(); break;
        case Closing::ClickCancel: driver().clickButton(QDialogButtonBox::Cancel); break;
        case Closing::ClickOk: driver().clickButton(QDialogButtonBox::Ok); break;
        }
        QCOMPARE(KVMessageBox::question(nullptr, "Question", "Leave?", "Leave", "Stay", 0, 0), result);
        // This is a copy of the record, but its box pointer is a guarded one and turns null when
        // the box is deleted.
        const KVMessageBoxDriver::Record r = driver().last();
        QCOMPARE(r.type, int(KVMessageBox::Question));
        QVERIFY(r.modal);
        QCOMPARE(r.result, result);
        // The box deleted itself when its loop ended.
        QVERIFY(!r.box);
    }

    void closeAllClosesNoticesAndARunningQuestion()
    {
        KVMessageBox::showMessage(nullptr, "Tip", "one", 0, 0);
        // The longer form takes the type before the time-out and the position: type 2, no
        // time-out, top right. Neither notice can close by itself, so only the signal ends them.
        KVMessageBox::showMessage(nullptr, "Tip", "two", 2, 0, 2);
        // Runs inside the question's loop, when all three boxes are open: the two notices and the
        // question itself.
        driver().run([this](QDialog *) {
            QCOMPARE(driver().openBoxes(), 3);
            emit KVMeetingCenter::instance()->closeAllMessageBox();
        });
        // A question still counting when the meeting closes ends with 0 as well.
        QCOMPARE(KVMessageBox::question(nullptr, "Question", "x", "OK", "", 10000, 2), 0);
        QTRY_COMPARE_WITH_TIMEOUT(driver().openBoxes(), 0, kWait);
        for (const auto &r : driver().records())
            QCOMPARE(r.result, 0);
    }

    // A modal question spins its own event loop, and messages from the SDK must still be delivered
    // in it and not pile up until the user answers.
    void sdkMessagesArriveWhileAQuestionRuns()
    {
        installSdkCallback();
        QSignalSpy received(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram);
        // Stays at -1 if the function below never gets as far as counting, which the last
        // comparison would show.
        int receivedInside = -1;
        driver().run([&](QDialog *dialog) {
            kvfake::Emit(54003, 7, "{}");
            kvfake::WaitIdle();
            // The wait runs the event loop nested in the question's, so a datagram that is queued
            // to this thread can arrive here.
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWait);
            // Noted before the box is rejected. The spy's count after question() returns would not
            // tell whether the message came during the question or only afterwards.
            receivedInside = received.count();
            dialog->reject();
        });
        QCOMPARE(KVMessageBox::question(nullptr, "Question", "x", "OK", "", 0, 0), 0);
        QCOMPARE(receivedInside, 1);
        QCOMPARE(received.at(0).at(1).toInt(), 7);
        kvfake::Reset();
    }

    // The two empty texts are treated differently: an empty cancel text leaves the button its
    // standard wording, while an empty OK text is applied and leaves the button blank.
    void questionButtonTexts_data()
    {
        QTest::addColumn<QString>("okText");
        QTest::addColumn<QString>("cancelText");
        QTest::addColumn<QString>("okShown");
        QTest::addColumn<QString>("cancelShown");
        // Read from a fresh button box, so the expected wording follows the style and language the
        // test runs under.
        const QString standardCancel = QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text();
        QTest::newRow("both given") << "Leave" << "Stay" << "Leave" << "Stay";
        QTest::newRow("empty cancel keeps the standard text") << "Leave" << "" << "Leave" << standardCancel;
        QTest::newRow("empty OK has no text") << "" << "Stay" << "" << "Stay";
    }
    void questionButtonTexts()
    {
        QFETCH(QString, okText);
        QFETCH(QString, cancelText);
        QFETCH(QString, okShown);
        QFETCH(QString, cancelShown);
        QString ok, cancel;
        // The texts are copied out while the box is open, as it no longer exists once question()
        // has returned.
        driver().run([&](QDialog *dialog) {
            auto *box = qobject_cast<KVMessageBox *>(dialog);
            ok = box->button(QDialogButtonBox::Ok)->text();
            cancel = box->button(QDialogButtonBox::Cancel)->text();
            QVERIFY(box->button(QDialogButtonBox::Ok)->isDefault());
            box->reject();
        });
        KVMessageBox::question(nullptr, "Question", "x", okText, cancelText, 0, 0);
        QCOMPARE(ok, okShown);
        QCOMPARE(cancel, cancelShown);
    }

    // Unlike setMessageType on a box without a title, which fills in the name of the type, the
    // static helpers show the empty title they were given, also when a type such as Warn is
    // passed.
    void helpersWithAnEmptyTitleShowAnEmptyTitle_data()
    {
        QTest::addColumn<int>("helper");
        QTest::newRow("notice") << 0;
        QTest::newRow("typed notice") << 1;
        QTest::newRow("question") << 2;
    }
    void helpersWithAnEmptyTitleShowAnEmptyTitle()
    {
        QFETCH(int, helper);
        if (helper == 0)
            KVMessageBox::showMessage(nullptr, "", "text", 0, 0);
        else if (helper == 1)
            KVMessageBox::showMessage(nullptr, "", "text", int(KVMessageBox::Warn), 0, 0);
        else {
            // Queued first, since the question blocks until it is answered.
            driver().pressEscape();
            KVMessageBox::question(nullptr, "", "text", "OK", "", 0, 0);
        }
        QCOMPARE(driver().records().size(), 1);
        QCOMPARE(driver().last().title, QString());
        QCOMPARE(driver().last().text, QString("text"));
    }

    // An empty icon means that the icon label is hidden, and "unchanged" is a marker of this test
    // for a label left untouched. Type 5 lies past the last known type, so neither icon nor title
    // may change.
    void setMessageTypeSetsTheIconAndOnlyAnEmptyTitle_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::newRow("tip") << 0 << "" << "Tip";
        QTest::newRow("information") << 1 << "info" << "Information";
        QTest::newRow("warn") << 2 << "warn" << "Warn";
        QTest::newRow("error") << 3 << "error" << "Error";
        QTest::newRow("question") << 4 << "question" << "Question";
        QTest::newRow("unknown changes nothing") << 5 << "unchanged" << "";
    }
    void setMessageTypeSetsTheIconAndOnlyAnEmptyTitle()
    {
        QFETCH(int, type);
        QFETCH(QString, icon);
        QFETCH(QString, title);
        QPointer<KVMessageBox> box = new KVMessageBox(nullptr);
        auto *iconLabel = box->findChild<QLabel *>("labIcoMain");
        auto *titleLabel = box->findChild<QLabel *>("labTitle");
        box->setMessageType(type);
        if (icon == "unchanged") {
            // The box is never shown here, so isVisible() would be false in any case; isHidden()
            // tells only whether the label itself was hidden.
            QVERIFY(!iconLabel->isHidden());
            QCOMPARE(iconLabel->styleSheet(), QString());
        } else if (icon.isEmpty()) {
            QVERIFY(iconLabel->isHidden());
        } else {
            QCOMPARE(iconLabel->styleSheet(), QString("border-image: url(:/Image/%1.png);").arg(icon));
        }
        QCOMPARE(titleLabel->text(), title);
        QCOMPARE(box->windowTitle(), title);
        // A title already there is kept.
        box->setTitle("Mine");
        // Picks a type other than the first, 3 after 2 and otherwise 2, so the second call really
        // changes the type and would bring a new title if the old one were not kept.
        box->setMessageType(type == 2 ? 3 : 2);
        QCOMPARE(titleLabel->text(), QString("Mine"));
        // Closing is enough to delete the box even though it was never shown.
        box->close();
        QTRY_VERIFY(!box);
    }

    void ownButtonsAreStyledAndClickedComesBeforeExecReturns()
    {
        auto *box = new KVMessageBox(nullptr);
        box->setTitle("Meeting");
        box->setText("End the meeting for everyone?");
        box->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::No | QDialogButtonBox::Cancel);
        QCOMPARE(box->findChildren<QPushButton *>().size(), 3);
        for (int which : {QDialogButtonBox::Ok, QDialogButtonBox::No, QDialogButtonBox::Cancel}) {
            QVERIFY(box->button(which));
            QCOMPARE(box->button(which)->minimumSize(), QSize(80, 30));
        }
        // A button that was not asked for is reported as null, so callers must check before they
        // use one.
        QVERIFY(!box->button(QDialogButtonBox::Yes));
        // The object name selects the style sheet's red look, which the pixel read below confirms.
        box->button(QDialogButtonBox::No)->setObjectName("redPushButton");
        box->button(QDialogButtonBox::No)->setText("End");

        bool execReturned = false;
        QList<int> clickedWhileRunning;
        // Values are collected only while exec() is still running, so a signal sent after its
        // return would leave the list empty. Comparing with a list of one also shows that a click
        // is reported once.
        connect(box, &KVMessageBox::clicked, this, [&](int value) {
            if (!execReturned)
                clickedWhileRunning << value;
        });
        QColor red;
        driver().run([&](QDialog *dialog) {
            QPushButton *end = qobject_cast<KVMessageBox *>(dialog)->button(QDialogButtonBox::No);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            // Four pixels in from the left edge at half height, to read the button's background
            // and not its text.
            red = end->grab().toImage().pixelColor(4, end->height() / 2);
            kvSaveScreenshot(dialog, "kvmessagebox_own_buttons");
            end->click();
        });
        const int result = box->exec();
        execReturned = true;
        QCOMPARE(result, int(QDialogButtonBox::No));
        QCOMPARE(clickedWhileRunning, QList<int>{int(QDialogButtonBox::No)});
        QCOMPARE(red, QColor(255, 0, 0));
    }

    void placements_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("withParent");
        QTest::newRow("0 centred") << 0 << false;
        QTest::newRow("1 bottom right") << 1 << false;
        QTest::newRow("2 top right") << 2 << false;
        QTest::newRow("3 not moved") << 3 << false;
        QTest::newRow("1 in a parent") << 1 << true;
        QTest::newRow("0 in a parent") << 0 << true;
    }
    // Checks where a notice starts, how it slides and where it comes to rest. Inside a parent the
    // box is a child widget and not a window, so its coordinates are the parent's; otherwise they
    // are the screen's.
    void placements()
    {
        QFETCH(int, position);
        QFETCH(bool, withParent);
        QScopedPointer<QWidget> parent;
        if (withParent) {
            parent.reset(new QWidget);
            parent->setGeometry(100, 100, 800, 600);
            parent->show();
            QVERIFY(QTest::qWaitForWindowExposed(parent.data()));
        }
        // Where a box is before any placement: the constructor centres it.
        QPoint constructed;
        {
            KVMessageBox probe(parent.data());
            constructed = probe.pos();
        }
        KVMessageBox::showMessage(parent.data(), "Tip", "where", 0, position);
        QPointer<QDialog> box = driver().last().box;
        QCOMPARE(driver().last().position, position);
        QCOMPARE(box->isWindow(), !withParent);
        QCOMPARE(box->parentWidget(), parent.data());
        const QSize area = withParent ? parent->size() : availableArea();
        const QSize size = box->size();
        // Looked up before any event is processed, as the animation disappears when the slide is
        // over. Its values are read below, also before the event loop runs.
        QPropertyAnimation *slide = slideOf(box);
        QCOMPARE(slide != nullptr, position == 1 || position == 2);
        QRect end;
        switch (position) {
        case 0:
            // Centred in the area: a box of 400 by 200 in the 800 by 600 parent would sit at
            // 200,200.
            end = QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
            break;
        case 1:
            // Ten pixels from the right and bottom edges: a box of 400 by 200 in the 800 by 600
            // parent would end at 390,390.
            end = QRect(QPoint(area.width() - size.width() - 10, area.height() - size.height() - 10), size);
            // Shown below the area, then slid up.
            QVERIFY(driver().last().geometry.top() >= area.height());
            break;
        case 2:
            end = QRect(QPoint(area.width() - size.width() - 10, 10), size);
            // The geometry recorded on showing lies wholly above the area, so the box slides down
            // into view.
            QVERIFY(driver().last().geometry.bottom() < 0);
            break;
        default:
            end = QRect(constructed, size);
            break;
        }
        if (slide) {
            QCOMPARE(slide->duration(), kvIntervalMs(KVInterval::MessageBoxSlide));
            QCOMPARE(slide->easingCurve().type(), QEasingCurve::OutCirc);
            QCOMPARE(slide->endValue().toRect(), end);
            // Start and end share their x, so the slide is purely vertical.
            QCOMPARE(slide->startValue().toRect().x(), end.x());
            QTRY_VERIFY_WITH_TIMEOUT(!slideOf(box), kWait);
        }
        QCOMPARE(box->geometry(), end);
        if (position == 1 && !withParent) {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            // Exposed does not yet mean painted on the screen; a short pause lets the picture
            // arrive before the whole screen is grabbed.
            QTest::qWait(50);
            QGuiApplication::primaryScreen()->grabWindow(0).save(kvScreenshotPath("kvmessagebox_bottom_right_screen"));
        }
    }

    // A notice inside a window whose style sheet colours every label white (the download window
    // does, for its dark bar) still reads dark on its white: its title and text were white on
    // white there, the download window's "download finished." notice a blank box.
    void aNoticeInAStyledWindowKeepsItsColours()
    {
        QWidget parent;
        parent.setStyleSheet("QLabel{background:transparent;color:rgba(255,255,255,205);font-size:12px;}");
        parent.setGeometry(100, 100, 420, 320);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        KVMessageBox::showMessage(&parent, "Information", "download finished.", 0, 1);
        QPointer<QDialog> box = driver().last().box;
        QVERIFY(box);
        // The notice is grabbed at rest, once its slide has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!slideOf(box), kWait);
        const QImage image = box->grab().toImage();
        for (const char *name : {"labTitle", "labInfo"}) {
            const auto *label = box->findChild<QLabel *>(name);
            QVERIFY(label);
            // The label's rectangle in the box's coordinates, so that it can be looked up in the
            // grabbed image.
            const QRect area(label->mapTo(box.data(), QPoint()), label->size());
            // Counts pixels with a grey value below 110. Text in the parent's near-white would
            // give none, so more than 20 show that the label kept its dark colour.
            int dark = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    dark += qGray(image.pixel(x, y)) < 110;
            QVERIFY2(dark > 20, name);
        }
        QVERIFY(parent.grab().save(kvScreenshotPath("kvmessagebox_in_a_styled_window")));
    }

    // Each kind as a person sees it: the kind's sign and the close button are the bundle's own
    // pictures, drawn at their size.
    void screenshotsOfEachKind_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("sign");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shot");
        QTest::newRow("information") << int(KVMessageBox::Information) << "Image/info.png"
                                     << "The recording was saved." << "kvmessagebox_information";
        QTest::newRow("warning") << int(KVMessageBox::Warn) << "Image/warn.png"
                                 << "The camera could not be opened. Another program may be using it, or it was "
                                    "unplugged; check the device and choose it again in the settings."
                                 << "kvmessagebox_warning_long";
        QTest::newRow("error") << int(KVMessageBox::Error) << "Image/error.png"
                               << "The hearing could not be started: the server did not answer." << "kvmessagebox_error";
        QTest::newRow("question") << int(KVMessageBox::Question) << "Image/question.png" << "Leave the meeting?"
                                  << "kvmessagebox_question";
    }
    void screenshotsOfEachKind()
    {
        QFETCH(int, type);
        QFETCH(QString, sign);
        QFETCH(QString, text);
        QFETCH(QString, shot);
        // Set at the very end of the look, because a QVERIFY failing in there leaves only the
        // lambda. It also catches the driver never running the look at all.
        bool checked = false;
        const auto look = [&](QDialog *box) {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            const QImage image = box->grab().toImage();
            const auto *label = box->findChild<QLabel *>("labIcoMain");
            const auto *close = box->findChild<QToolButton *>("btnMenuClose");
            QVERIFY(label && close);
            QVERIFY(kvShowsBundlePicture(image, QRect(label->mapTo(box, QPoint()), QSize(1, 1)), sign));
            // The counter-check: another kind's sign must not match at the same place, or the
            // comparison above would prove nothing. Information is held against the warning sign,
            // the others against the information sign.
            const QString other = sign == QLatin1String("Image/info.png") ? QStringLiteral("Image/warn.png")
                                                                          : QStringLiteral("Image/info.png");
            QVERIFY(!kvShowsBundlePicture(image, QRect(label->mapTo(box, QPoint()), QSize(1, 1)), other));
            QVERIFY(kvShowsBundlePicture(image, QRect(close->mapTo(box, QPoint()), close->size()),
                                         QStringLiteral("Image/close.png")));
            QVERIFY(image.save(kvScreenshotPath(shot)));
            checked = true;
        };
        // A question blocks, so it is looked at from inside its loop and then rejected. A notice
        // returns at once and, without a time-out, stays open to be looked at directly.
        if (type == KVMessageBox::Question) {
            driver().run([&](QDialog *dialog) {
                look(dialog);
                dialog->reject();
            });
            KVMessageBox::question(nullptr, "Question", text, "Leave", "", 0, 0);
        } else {
            // The row's name with a capital serves as the title: "warning" becomes "Warning".
            const QString kind = QString::fromLatin1(QTest::currentDataTag());
            KVMessageBox::showMessage(nullptr, kind.left(1).toUpper() + kind.mid(1), text, type, 0, 0);
            look(driver().last().box);
        }
        QVERIFY(checked);
    }

    // The static file dialogs block as question() does, so each answer is queued beforehand. A
    // chosen path comes back as given, though no such file exists, and Escape gives an empty
    // string.
    void driverFillsAndCancelsQtFileDialogs()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("hearing.mp4");
        driver().chooseFile(path);
        QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Save", dir.path()), path);
        driver().pressEscape();
        QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Save", dir.path()), QString());
        // File dialogs are not message boxes.
        QCOMPARE(driver().records().size(), 0);
    }
};

QTEST_MAIN(TestKVMessageBox)
#include "tst_kvmessagebox.moc"
