// The date-range dialog on a private Xvfb with the client's clock set by the test: the default
// range of one calendar month back, calendar clicks with either edit current, a typed begin
// pushing the end, focus making the other edit current (its look read from the screen), and
// accepting with whole days. A screenshot of the dialog.
#include "Jurisline/KVStartup.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/UI/meetings/KVCalendarWidget.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

void setClock(const QDateTime &now)
{
    kvSetClock([now] { return now; });
}

QString range(const KVCalendarWidget &dialog)
{
    return dialog.beginDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + " ~ " +
           dialog.endDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

class TstKVCalendarWidget : public QObject {
    Q_OBJECT

    // Shown, with the edit focused (and so current).
    static void focus(KVCalendarWidget &dialog, QDateTimeEdit *edit)
    {
        if (!dialog.isVisible()) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWaitMs));
        }
        edit->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), kWaitMs);
    }

private slots:
    // The client's fonts, as the program sets them.
    void initTestCase() { kvSetApplicationFont(); }
    void cleanup() { kvSetClock({}); }

    void defaultRangeIsOneCalendarMonthBack_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("range");
        QTest::newRow("31 March") << QDateTime(QDate(2026, 3, 31), QTime(10, 15))
                                  << "2026-02-28 00:00:00 ~ 2026-03-31 23:59:59";
        QTest::newRow("31 March, leap year") << QDateTime(QDate(2024, 3, 31), QTime(0, 0))
                                             << "2024-02-29 00:00:00 ~ 2024-03-31 23:59:59";
        QTest::newRow("15 January") << QDateTime(QDate(2027, 1, 15), QTime(23, 59, 59))
                                    << "2026-12-15 00:00:00 ~ 2027-01-15 23:59:59";
    }
    void defaultRangeIsOneCalendarMonthBack()
    {
        QFETCH(QDateTime, now);
        setClock(now);
        KVCalendarWidget dialog;
        QTEST(range(dialog), "range");
        QCOMPARE(dialog.calendar()->selectedDate(), dialog.beginDateTime().date());
        QVERIFY(dialog.beginEdit()->property("checked").toBool());
        QVERIFY(!dialog.endEdit()->property("checked").toBool());
        const auto *month = dialog.calendar()->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month && !month->isEnabled());
        const auto *next = dialog.calendar()->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth"));
        QVERIFY(next && next->cursor().shape() == Qt::PointingHandCursor);
    }

    // With begin 1 March and end 31 March.
    void calendarClicksKeepTheOrder_data()
    {
        QTest::addColumn<bool>("endCurrent");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("range");
        QTest::newRow("begin current, after the end: both") << false << QDate(2026, 4, 5)
                                                            << "2026-04-05 00:00:00 ~ 2026-04-05 23:59:59";
        QTest::newRow("begin current, before the end: begin") << false << QDate(2026, 3, 10)
                                                              << "2026-03-10 00:00:00 ~ 2026-03-31 23:59:59";
        QTest::newRow("end current, before the begin: both") << true << QDate(2026, 2, 20)
                                                             << "2026-02-20 00:00:00 ~ 2026-02-20 23:59:59";
        QTest::newRow("end current, after the begin: end") << true << QDate(2026, 3, 15)
                                                           << "2026-03-01 00:00:00 ~ 2026-03-15 23:59:59";
    }
    void calendarClicksKeepTheOrder()
    {
        QFETCH(bool, endCurrent);
        QFETCH(QDate, day);
        setClock(QDateTime(QDate(2026, 3, 31), QTime(12, 0)));
        KVCalendarWidget dialog;
        focus(dialog, dialog.beginEdit());
        emit dialog.calendar()->clicked(QDate(2026, 3, 1));
        if (endCurrent)
            focus(dialog, dialog.endEdit());
        emit dialog.calendar()->clicked(day);
        QTEST(range(dialog), "range");
    }

    // A begin typed after the end pushes the end and selects the day once; the pushed end
    // selects nothing more.
    void typedBeginPushesTheEnd()
    {
        setClock(QDateTime(QDate(2026, 3, 31), QTime(12, 0)));
        KVCalendarWidget dialog;
        focus(dialog, dialog.beginEdit());
        QSignalSpy selected(dialog.calendar(), &QCalendarWidget::selectionChanged);
        dialog.beginEdit()->setDate(QDate(2026, 4, 12));
        QCOMPARE(range(dialog), QStringLiteral("2026-04-12 00:00:00 ~ 2026-04-12 23:59:59"));
        QCOMPARE(dialog.calendar()->selectedDate(), QDate(2026, 4, 12));
        QCOMPARE(selected.count(), 1);
        // A change to the edit that is not current moves nothing else.
        dialog.endEdit()->setDate(QDate(2026, 1, 1));
        QCOMPARE(range(dialog), QStringLiteral("2026-04-12 00:00:00 ~ 2026-01-01 23:59:59"));
        QCOMPARE(selected.count(), 1);
    }

    // Focusing the end edit makes it current: the calendar shows its date, and it is drawn
    // opaque white while the begin edit lets the blue bar through.
    void focusingTheEndRestylesBoth()
    {
        setClock(QDateTime(QDate(2026, 3, 31), QTime(12, 0)));
        KVCalendarWidget dialog;
        focus(dialog, dialog.beginEdit());
        focus(dialog, dialog.endEdit());
        QVERIFY(dialog.endEdit()->property("checked").toBool());
        QVERIFY(!dialog.beginEdit()->property("checked").toBool());
        QCOMPARE(dialog.calendar()->selectedDate(), QDate(2026, 3, 31));
        const QImage shot = dialog.grab().toImage();
        const auto groundOf = [&](QWidget *edit) {
            return QColor(shot.pixel(edit->mapTo(&dialog, QPoint(edit->width() - 4, edit->height() / 2))));
        };
        QCOMPARE(groundOf(dialog.endEdit()), QColor(255, 255, 255));
        QVERIFY(groundOf(dialog.beginEdit()) != QColor(255, 255, 255));
        QVERIFY(groundOf(dialog.beginEdit()).blue() > groundOf(dialog.beginEdit()).red());
        QVERIFY(kvSaveScreenshot(&dialog, QStringLiteral("calendar_widget")));
    }

    void acceptingGivesWholeDays()
    {
        setClock(QDateTime(QDate(2026, 3, 31), QTime(12, 0)));
        KVCalendarWidget dialog;
        focus(dialog, dialog.beginEdit());
        emit dialog.calendar()->clicked(QDate(2026, 3, 3));
        focus(dialog, dialog.endEdit());
        emit dialog.calendar()->clicked(QDate(2026, 3, 20));
        dialog.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.beginDateTime(), QDateTime(QDate(2026, 3, 3), QTime(0, 0, 0)));
        QCOMPARE(dialog.endDateTime(), QDateTime(QDate(2026, 3, 20), QTime(23, 59, 59)));
        dialog.show();
        dialog.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TstKVCalendarWidget)
#include "tst_kvcalendarwidget.moc"
