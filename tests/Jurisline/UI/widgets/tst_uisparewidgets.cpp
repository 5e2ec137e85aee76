// The spare widgets: the spinner's geometry and painting, the seek bar's presses, drags and
// time tooltip, the sliding bar's decelerating steps and moves, the domain check action in a
// menu, the popup menu's flags and the small pass-through widgets.
#include "Jurisline/UI/widgets/KVMenu.h"
#include "Jurisline/UI/widgets/QDomainAction.h"
#include "Jurisline/UI/widgets/UIActivityIndicator.h"
#include "Jurisline/UI/widgets/UIRoundProgressBar.h"
#include "Jurisline/UI/widgets/UISliderBar.h"
#include "Jurisline/UI/playback/UISliderWidget.h"
#include "Jurisline/UI/widgets/UITabWidget.h"
#include "Jurisline/UI/widgets/UIWordListLineEdit.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCheckBox>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QStringListModel>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Upper limit in milliseconds for the waits, reached only when a condition never comes true.
constexpr int kWait = 10000;

// Compares the pixels with the top left one and stops at the first difference. The image must not
// be empty, since pixel (0, 0) is read unconditionally.
bool uniform(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Sends the event straight to the widget, so the widget needs neither to be shown nor to lie under
// the real pointer.
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // buttons() describes the state after the event, so a release reports no button held while a
    // press includes its own.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A hover move: no button is held, which sets it apart from a drag. Sent directly, it arrives
// whether or not the widget tracks the mouse.
void moveOver(QWidget *w, QPoint pos)
{
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Counts the paint events of the object it is installed on.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints itself.
        return false;
    }
};

// Runs one step of the slide by hand. The method is called by name, so it must stay a slot or
// invokable under that name. A failed QVERIFY returns from this helper only; the calling test runs
// on, though it is marked as failed.
void tick(UISliderBar *bar) { QVERIFY(QMetaObject::invokeMethod(bar, "slide")); }
} // namespace

class TestUISpareWidgets : public QObject {
    Q_OBJECT

private slots:
    // In each row the inner radius and the spoke length add up to the outer radius, for example 3
    // + 6 = 9 for side 20, and the outer radius is (side - 1) / 2 rounded down. Sides 32 and 33
    // sit on both edges of the change in spoke width from 3 to 2.
    void spinnerGeometryFollowsItsSide_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("corner");
        QTest::newRow("20") << 20 << 9 << 3 << 6 << 2 << 1;
        QTest::newRow("40") << 40 << 19 << 7 << 12 << 2 << 1;
        QTest::newRow("32 keeps the thick spokes") << 32 << 15 << 5 << 10 << 3 << 1;
        QTest::newRow("33 turns thin") << 33 << 16 << 6 << 10 << 2 << 1;
    }
    void spinnerGeometryFollowsItsSide()
    {
        QFETCH(int, side);
        QFETCH(int, outer);
        QFETCH(int, inner);
        QFETCH(int, length);
        QFETCH(int, width);
        QFETCH(int, corner);
        const UISpinnerGeometry g = uiSpinnerGeometry(side);
        QCOMPARE(g.outerRadius, outer);
        QCOMPARE(g.innerRadius, inner);
        QCOMPARE(g.spokeLength, length);
        QCOMPARE(g.spokeWidth, width);
        QCOMPARE(g.cornerRadius, corner);
    }

    void spinnerPaintsOnlyWhileAnimated()
    {
        QWidget host;
        host.resize(80, 80);
        auto *spinner = new UIActivityIndicator(&host);
        // Keeps a close from deleting the spinner, which the test still uses through its pointer.
        spinner->setAttribute(Qt::WA_DeleteOnClose, false);
        spinner->setGeometry(20, 20, 40, 40);
        spinner->setColor(Qt::black);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(spinner->isVisible());
        QVERIFY(!spinner->isAnimated());
        // One colour throughout means that no spoke is drawn while the spinner is stopped.
        QVERIFY(uniform(spinner->grab().toImage()));

        spinner->startAnimation();
        QVERIFY(spinner->isAnimated());
        QVERIFY(!uniform(spinner->grab().toImage()));
        // The angle changes only after the spinner's timer has fired, so the test waits for a
        // first step. Steps are multiples of 30 degrees, twelve to a turn.
        QTRY_VERIFY_WITH_TIMEOUT(spinner->angle() != 0, kWait);
        QCOMPARE(spinner->angle() % 30, 0);
        QVERIFY(kvSaveScreenshot(&host, "uispinner"));

        PaintCounter counter;
        // No events are processed between installing the counter and stopping, so a counted paint
        // is delivered after the stop. Without that repaint the last spokes would stay on the
        // screen.
        spinner->installEventFilter(&counter);
        spinner->stopAnimation();
        QVERIFY(!spinner->isAnimated());
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, kWait);
        QVERIFY(uniform(spinner->grab().toImage()));
    }

    void spinnerDelayStartsAStoppedSpinner()
    {
        UIActivityIndicator spinner;
        QCOMPARE(spinner.sizeHint(), QSize(20, 20));
        // The height follows the width, which keeps the spinner square in a layout.
        QCOMPARE(spinner.heightForWidth(33), 33);
        // Setting a delay also starts a stopped spinner, so a caller that wants it idle has to
        // stop it afterwards.
        spinner.setAnimationDelay(15);
        QVERIFY(spinner.isAnimated());
        QCOMPARE(spinner.property("delay").toInt(), 15);
        spinner.stopAnimation();
        QVERIFY(!spinner.isAnimated());
    }

    // A maximum of 0 is stored as 1, and a bar with a maximum below 2 ignores the mouse: no
    // signals and no change of position.
    void sliderSeeksOnlyFromTwoSeconds_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("0 stores 1") << 0 << 1 << false;
        QTest::newRow("1") << 1 << 1 << false;
        QTest::newRow("2") << 2 << 2 << true;
        QTest::newRow("600") << 600 << 600 << true;
    }
    void sliderSeeksOnlyFromTwoSeconds()
    {
        QFETCH(int, maximum);
        QFETCH(int, stored);
        QFETCH(bool, seeks);
        UISliderWidget slider;
        slider.resize(200, 8);
        slider.setMaximum(maximum);
        QCOMPARE(slider.maximum(), stored);
        QSignalSpy pressed(&slider, &UISliderWidget::sliderPressed);
        QSignalSpy released(&slider, &UISliderWidget::sliderReleased);
        QSignalSpy changed(&slider, &UISliderWidget::valueChanged);
        // The press at 100 of 200 pixels seeks to 0.5. The release at the same place adds no
        // second valueChanged.
        mouse(&slider, QEvent::MouseButtonPress, QPoint(100, 4));
        mouse(&slider, QEvent::MouseButtonRelease, QPoint(100, 4));
        QCOMPARE(pressed.count(), seeks ? 1 : 0);
        QCOMPARE(released.count(), seeks ? 1 : 0);
        QCOMPARE(changed.count(), seeks ? 1 : 0);
        QCOMPARE(slider.position(), seeks ? 0.5 : 0.0);
        // The released value is the position times the maximum: 1 for a maximum of 2 and 300 for
        // 600.
        if (seeks)
            QCOMPARE(released.at(0).at(0).toInt(), stored / 2);
    }

    void sliderIgnoresThePlayerWhileDragged()
    {
        UISliderWidget slider;
        slider.resize(100, 8);
        slider.setMaximum(50);
        QSignalSpy changed(&slider, &UISliderWidget::valueChanged);
        QSignalSpy moved(&slider, &UISliderWidget::sliderMoved);
        QSignalSpy released(&slider, &UISliderWidget::sliderReleased);

        // The press at 20 of 100 pixels sets the position to 0.2, which is 10.0 of 50.
        mouse(&slider, QEvent::MouseButtonPress, QPoint(20, 4));
        QVERIFY(slider.isPressed());
        QCOMPARE(changed.last().at(0).toDouble(), 10.0);
        // While the bar is pressed, a value passed with false and a moveTo() are both dropped, so
        // playback cannot pull the handle away from the user.
        slider.setValue(40, false);
        slider.moveTo(0.9);
        QCOMPARE(slider.position(), 0.2);

        // Built by hand because neither helper fits: a drag has no changed button but keeps the
        // left one among those held.
        QMouseEvent drag(QEvent::MouseMove, QPoint(70, 4), slider.mapToGlobal(QPoint(70, 4)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &drag);
        QCOMPARE(slider.position(), 0.7);
        QCOMPARE(moved.count(), 1);
        // 70 of 100 pixels is 0.7, and 0.7 * 50 = 35.0.
        QCOMPARE(moved.at(0).at(0).toDouble(), 35.0);

        // With true the value is applied even while the bar is pressed, and it is signalled.
        slider.setValue(0, true);
        QCOMPARE(slider.position(), 0.0);
        QCOMPARE(changed.last().at(0).toDouble(), 0.0);

        mouse(&slider, QEvent::MouseButtonRelease, QPoint(70, 4));
        QCOMPARE(released.count(), 1);
        // The release reports the stored position, not the pointer: the button comes up at x 70,
        // yet the value is the 0 that was forced before.
        QCOMPARE(released.at(0).at(0).toInt(), 0);
        QVERIFY(!slider.isPressed());

        // Out of range values clamp; the same value emits nothing.
        slider.setValue(80, false);
        QCOMPARE(slider.position(), 1.0);
        const int before = changed.count();
        // The clamped 80 already stands at the maximum of 50, so setting 50 changes nothing and
        // must stay silent.
        slider.setValue(50, false);
        QCOMPARE(changed.count(), before);
        slider.setValue(-5, false);
        QCOMPARE(slider.position(), 0.0);
    }

    // The bar is 1000 pixels wide and 7450 seconds long. Pixel 500 therefore means 3725 s, which
    // is 3600 + 120 + 5 or 01:02:05. Positions outside the bar clamp to its ends, so 1200 shows
    // the full 02:04:10.
    void sliderTooltipShowsTheTimeUnderThePointer_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("text");
        QTest::newRow("3725 s") << 500 << "01:02:05";
        QTest::newRow("start") << 0 << "00:00:00";
        QTest::newRow("beyond the end") << 1200 << "02:04:10";
        QTest::newRow("before the start") << -30 << "00:00:00";
    }
    void sliderTooltipShowsTheTimeUnderThePointer()
    {
        QFETCH(int, x);
        QFETCH(QString, text);
        QWidget host;
        host.resize(1040, 80);
        auto *slider = new UISliderWidget(&host);
        slider->setGeometry(20, 60, 1000, 8);
        slider->setMaximum(7450);
        // The playback value matches none of the expected texts, which shows that the tooltip
        // follows the pointer and not the current position.
        slider->setValue(2000, false);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        moveOver(slider, QPoint(x, 4));
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), text, kWait);
        if (x == 500) {
            QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kWait);
            // Being visible does not mean being painted yet, so the tooltip gets a moment before
            // the screen is taken.
            QTest::qWait(50);
            // The tooltip is a window of its own and would be missing from a grab of the host. The
            // screen is taken instead, from 10 pixels left of the host and 60 above it.
            const QPixmap screen = host.screen()->grabWindow(0, host.x() - 10, host.y() - 60, 1100, 180);
            QVERIFY(screen.save(kvScreenshotPath("uislider_tooltip")));
        }
        // The tooltip is shared by the whole application, so it is hidden to keep its text out of
        // the next row.
        QToolTip::hideText();
    }

    void sliderTimeTextPadsEachField()
    {
        QCOMPARE(uiSliderTimeText(59), QStringLiteral("00:00:59"));
        // Hours are padded to two digits but neither cut nor wrapped into days: 442861 s gives
        // 123:01:01.
        QCOMPARE(uiSliderTimeText(3600 * 123 + 61), QStringLiteral("123:01:01"));
    }

    // The expected steps fit one more than the smallest k for which 1 + 2 + ... + k reaches the
    // whole part of the distance. For 100, k = 13 gives 91 and k = 14 gives 105, so the step is
    // 15. The sign does not matter, and distances below 1 give 1.
    void slidingBarStepRule_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("step");
        QTest::newRow("0") << 0.0 << 1;
        QTest::newRow("0.9") << 0.9 << 1;
        QTest::newRow("1") << 1.0 << 2;
        QTest::newRow("4 needs k 3") << 4.0 << 4;
        QTest::newRow("100") << 100.0 << 15;
        QTest::newRow("backwards 100") << -100.0 << 15;
    }
    void slidingBarStepRule()
    {
        QFETCH(double, distance);
        QFETCH(int, step);
        QCOMPARE(uiSliderBarStartStep(distance), step);
    }

    void slidingBarDeceleratesToItsTarget()
    {
        UISliderBar bar;
        bar.resize(400, 40);
        for (const char *t : {"One", "Two", "Three", "Four"})
            bar.addItem(QString::fromLatin1(t));
        // With an interval of an hour the timer counts as active but does not fire during the
        // test, so the bar moves only through tick().
        bar.slideTimer()->setInterval(3600 * 1000);
        QSignalSpy chosen(&bar, &UISliderBar::currentItemChanged);

        bar.setCurrentIndex(0);
        QCOMPARE(chosen.count(), 1);
        // The bar already stands at the first item, so the distance is 0 and the step 1. The
        // choice is signalled all the same, and a single tick ends the slide.
        QCOMPARE(bar.step(), 1);
        tick(&bar);
        QVERIFY(!bar.slideTimer()->isActive());
        QCOMPARE(bar.barRect().left(), 0.0);

        bar.setCurrentIndex(1);
        QCOMPARE(chosen.last().at(1).toString(), QStringLiteral("Two"));
        // Four items share 400 pixels, so the next one is 100 away, which gives a starting step of
        // 15.
        QCOMPARE(bar.step(), 15);
        QList<int> moves;
        int ticks = 0;
        // The limit on ticks turns a slide that never ends into a failed comparison instead of a
        // hang.
        while (bar.slideTimer()->isActive() && ticks < 50) {
            const double before = bar.barRect().left();
            tick(&bar);
            ++ticks;
            // The tick that reaches the target stops the timer, and its shorter move is left out
            // of the list.
            if (bar.slideTimer()->isActive())
                moves << int(bar.barRect().left() - before);
        }
        // The step is lowered before it is used, so the first move is 14. The eleven moves add up
        // to 99, and the twelfth tick covers the last pixel to land exactly on 100.
        QCOMPARE(moves, (QList<int>{14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}));
        QCOMPARE(ticks, 12);
        QCOMPARE(bar.barRect(), QRectF(100, 0, 99, 40));

        // Backwards, and mid-slide for the screenshot.
        bar.moveLast();
        for (int i = 0; i < 5; ++i)
            tick(&bar);
        QVERIFY(bar.barRect().left() > 100 && bar.barRect().left() < 300);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(kvSaveScreenshot(&bar, "uisliderbar_midslide"));
        bar.movePrevious();
        // The index changes when a move is requested, not when the bar arrives. movePrevious()
        // therefore counts from the last item, 3, although the bar is still on its way there.
        QCOMPARE(bar.getCurrentIndex(), 2);
        for (int i = 0; i < 50 && bar.slideTimer()->isActive(); ++i)
            tick(&bar);
        QCOMPARE(bar.barRect().left(), 200.0);
    }

    void slidingBarMovesAtTheEnds()
    {
        UISliderBar bar;
        bar.resize(300, 30);
        QSignalSpy chosen(&bar, &UISliderBar::currentItemChanged);
        // On an empty bar the moves do nothing and emit nothing.
        bar.moveLast();
        bar.moveNext();
        bar.moveFirst();
        QCOMPARE(chosen.count(), 0);

        for (const char *t : {"A", "B", "C"})
            bar.addItem(QString::fromLatin1(t));
        bar.moveFirst();
        QCOMPARE(chosen.count(), 1);
        // moveFirst() and movePrevious() are silent when the first item is already current.
        bar.moveFirst();
        bar.movePrevious();
        QCOMPARE(chosen.count(), 1);
        bar.moveLast();
        QCOMPARE(chosen.last().at(0).toInt(), 2);
        bar.moveNext();
        bar.moveLast();
        QCOMPARE(chosen.count(), 2);
        // Unlike the moves, setCurrentIndex() emits even when the index stays the same.
        bar.setCurrentIndex(2);
        QCOMPARE(chosen.count(), 3);
        // An index beyond the items and a point below the 30-pixel bar are both ignored.
        bar.moveTo(7);
        bar.moveTo(QPointF(150, 500));
        QCOMPARE(chosen.count(), 3);
        // Three items share 300 pixels, so x 150 falls into the second one, from 100 to 200.
        bar.moveTo(QPointF(150, 15));
        QCOMPARE(chosen.last().at(1).toString(), QStringLiteral("B"));

        bar.insertItem(0, "Z");
        // Index -1 appends, while 0 puts the item in front, so the order is now Z, A, B, C, End.
        bar.insertItem(-1, "End");
        QCOMPARE(bar.itemCount(), 5);
        bar.setCurrentIndex(0);
        QCOMPARE(chosen.last().at(1).toString(), QStringLiteral("Z"));
        bar.setCurrentIndex(4);
        QCOMPARE(chosen.last().at(1).toString(), QStringLiteral("End"));

        bar.clearItem();
        // Clearing removes the items but keeps the index, which then points past the end. Code
        // that reads it has to check itemCount() as well.
        QCOMPARE(bar.getCurrentIndex(), 4);
        QCOMPARE(bar.property("currentIndex").toInt(), 4);
        const int before = chosen.count();
        bar.moveFirst();
        bar.moveLast();
        QCOMPARE(chosen.count(), before);
    }

    void slidingBarFlatRestoresTheEndColours()
    {
        UISliderBar bar;
        bar.setBgColorStart(Qt::red);
        bar.setBgColorEnd(Qt::green);
        bar.setBarColorStart(Qt::blue);
        bar.setBarColorEnd(Qt::yellow);
        // Flat mode makes the end colours read as the start colours. The earlier end colours must
        // be remembered, because switching it off brings them back.
        bar.setFlat(true);
        QCOMPARE(bar.getBgColorEnd(), QColor(Qt::red));
        QCOMPARE(bar.getBarColorEnd(), QColor(Qt::blue));
        bar.setFlat(false);
        QCOMPARE(bar.getBgColorEnd(), QColor(Qt::green));
        QCOMPARE(bar.getBarColorEnd(), QColor(Qt::yellow));

        // Key events go to the widget with focus, so the focus policy is switched together with
        // key movement.
        bar.setKeyMove(true);
        QCOMPARE(bar.focusPolicy(), Qt::StrongFocus);
        bar.setKeyMove(false);
        QCOMPARE(bar.focusPolicy(), Qt::NoFocus);
        // setProperty() returns true only for a declared property that accepts the value, so this
        // also checks that the enum is known to the meta-object.
        QVERIFY(bar.setProperty("barLineStyle", QVariant::fromValue(UISliderBar::BarStyleLineBottom)));
        QCOMPARE(bar.getBarLineStyle(), UISliderBar::BarStyleLineBottom);
    }

    void domainActionReportsItsBoxInAMenu()
    {
        KVMenu menu;
        auto *action = new QDomainAction(QStringLiteral("310000"), &menu);
        menu.addAction(action);
        QSignalSpy status(action, &QDomainAction::checkStatusChanged);
        // popup() returns at once, whereas exec() would block the test until the menu closed.
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        auto *box = menu.findChild<QCheckBox *>();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("310000"));
        QVERIFY(!box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(status.count(), 1);
        // The whole argument list is compared, so the number of arguments is checked too. A
        // checked box is reported as 1, not as Qt::Checked, which is 2.
        QCOMPARE(status.at(0), (QVariantList{QStringLiteral("310000"), 1}));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(status.count(), 2);
        QCOMPARE(status.at(1), (QVariantList{QStringLiteral("310000"), 0}));
        QCOMPARE(action->checkStatus(), 0);
    }

    void menuPopsUpFramelessAndTranslucent()
    {
        KVMenu menu;
        QCOMPARE(menu.objectName(), QStringLiteral("KVMenu"));
        QCOMPARE(menu.font().pixelSize(), 12);
        QVERIFY(menu.windowFlags().testFlag(Qt::FramelessWindowHint));
        // Qt::Popup consists of several bits and includes the one for Qt::Window, so the full mask
        // is compared; a test for a nonzero result would pass for any window.
        QVERIFY((menu.windowFlags() & Qt::Popup) == Qt::Popup);
        QVERIFY(menu.testAttribute(Qt::WA_TranslucentBackground));
        menu.addAction(QStringLiteral("Hearing list"));
        menu.addAction(QStringLiteral("Recordings"));
        menu.popup(QPoint(200, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QVERIFY(menu.winId() != 0);
        QVERIFY(kvSaveScreenshot(&menu, "kvmenu"));
        menu.close();
    }

    void wordListOffersTheWordsThatContainTheText()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *edit = new UIWordListLineEdit(&host);
        layout->addWidget(edit);
        edit->setWordList({"Alpha", "beta", "ALPS", "gamma"});
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        edit->showWordList("al");
        QVERIFY(edit->listView()->isVisible());
        // Matching ignores case, accepts the text anywhere in a word and keeps the order of the
        // word list.
        QCOMPARE(edit->model()->stringList(), (QStringList{"Alpha", "ALPS"}));
        QCOMPARE(edit->listView()->maximumWidth(), edit->width());
        // The list is placed in screen coordinates. bottomLeft() is still the last pixel row
        // inside the edit, so one more puts the list directly below it.
        QCOMPARE(edit->listView()->pos(), edit->mapToGlobal(edit->rect().bottomLeft()) + QPoint(0, 1));
        // The index refers to the filtered list, where row 1 is ALPS; in the full word list it
        // would be beta.
        edit->clickedWordList(edit->model()->index(1));
        QCOMPARE(edit->text(), QStringLiteral("ALPS"));
        QVERIFY(!edit->listView()->isVisible());
        // The list is opened again before each case that must hide it, since a list that was
        // already hidden would prove nothing.
        edit->showWordList("al");
        edit->showWordList("zz");
        QVERIFY(!edit->listView()->isVisible());
        edit->showWordList("al");
        edit->showWordList("");
        QVERIFY(!edit->listView()->isVisible());
    }

    void roundBarClampsIntoItsRange()
    {
        UIRoundProgressBar bar;
        bar.setValue(50);
        // Reversed bounds are put in order, giving 10 to 40, and the current value of 50 is pulled
        // down to the new maximum.
        bar.setValueRange(40, 10);
        QCOMPARE(bar.minimum(), 10.0);
        QCOMPARE(bar.maximum(), 40.0);
        QCOMPARE(bar.value(), 40.0);
        bar.setValue(2.5);
        QCOMPARE(bar.value(), 10.0);
    }

    void tabWidgetPassesItsSignalsThrough()
    {
        UITabWidget tabs;
        // The tabs are added before the spies exist, because the first tab added becomes current
        // and would be counted as a change. addTab() also takes ownership of the pages.
        tabs.tabWidget()->addTab(new QWidget, "a");
        tabs.tabWidget()->addTab(new QWidget, "b");
        QSignalSpy current(&tabs, &UITabWidget::currentChanged);
        QSignalSpy close(&tabs, &UITabWidget::tabCloseRequested);
        tabs.setProperty("tabsClosable", true);
        tabs.setCurrentIndex(1);
        QCOMPARE(current.count(), 1);
        QCOMPARE(tabs.property("currentIndex").toInt(), 1);
        QCOMPARE(tabs.property("count").toInt(), 2);
        QVERIFY(tabs.tabsClosable());
        // Emitting the inner widget's signal directly stands for a click on a close button and
        // tests just the forwarding.
        emit tabs.tabWidget()->tabCloseRequested(0);
        QCOMPARE(close.count(), 1);
    }
};

QTEST_MAIN(TestUISpareWidgets)
#include "tst_uisparewidgets.moc"
