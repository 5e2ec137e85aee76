// The small widgets: the snapshot tile's scaling and unreadable files, the image line edit's
// picture, margins and clicks, the veil's darkening and paintOver(), the activity line's hide
// delay and the float panel's scroll buttons and signals.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/UI/widgets/KVActivityIndicatorWidget.h"
#include "Jurisline/UI/widgets/KVFloatPanelWidget.h"
#include "Jurisline/UI/widgets/UIImageLineEdit.h"
#include "Jurisline/UI/widgets/UIOpacityWidget.h"
#include "Jurisline/UI/meeting/WindowSnapshot.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {
// Upper limit in milliseconds for the waits below. They return as soon as their condition holds,
// so a large value costs time only when a test fails.
constexpr int kWait = 10000;

QPixmap filled(QSize size, QColor colour)
{
    // A new QPixmap holds undefined pixels until it is filled, so the fill must come before any
    // use.
    QPixmap picture(size);
    picture.fill(colour);
    return picture;
}
} // namespace

class TestKVSmallWidgets : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // initTestCase() runs ahead of the other slots, so the scale is set before the first
        // widget is built.
        kvSetIntervalScale(0.05);
    }

    // Each row's grow is added to the label size. With a label of 174 x 94, "one pixel wider"
    // gives 175 x 54 and "one pixel higher" 134 x 95, so one side over the limit must be enough to
    // trigger scaling while the other is well below it.
    void snapshotScalesOnlyAPictureLargerThanItsLabel_data()
    {
        QTest::addColumn<QSize>("grow");
        QTest::addColumn<bool>("scaled");
        QTest::newRow("exactly the label") << QSize(0, 0) << false;
        QTest::newRow("one pixel wider") << QSize(1, -40) << true;
        QTest::newRow("one pixel higher") << QSize(-40, 1) << true;
        QTest::newRow("smaller") << QSize(-50, -50) << false;
    }
    void snapshotScalesOnlyAPictureLargerThanItsLabel()
    {
        QFETCH(QSize, grow);
        QFETCH(bool, scaled);
        // Not shown: the tile lays itself out before it measures.
        WindowSnapshot tile;
        auto *pic = tile.findChild<QLabel *>("labelPic");
        // There is no picture to load here. The call is made for its layout, so that the label has
        // its final size before the test picture is derived from it.
        tile.setImageFile(m_dir.filePath("absent.png"));
        // 200 x 150 less margins of 13, the 20-pixel caption and a spacing of 10.
        QCOMPARE(pic->size(), QSize(174, 94));
        const QSize size = pic->size() + grow;
        const QString file = m_dir.filePath("snapshot.png");
        QVERIFY(filled(size, Qt::darkCyan).save(file));
        tile.setImageFile(file);
        // A scaled picture must fill the label exactly and does not keep its proportions: 175 x 54
        // becomes 174 x 94.
        QCOMPARE(pic->pixmap(Qt::ReturnByValue).size(), scaled ? pic->size() : size);
        // A solid colour survives scaling unchanged, so the corner pixel can be compared exactly
        // in all rows.
        QCOMPARE(pic->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0), QColor(Qt::darkCyan));
    }

    void snapshotOfAnUnreadableFileKeepsItsCaption()
    {
        WindowSnapshot tile;
        tile.setText("Court room 2");
        const QString file = m_dir.filePath("broken.png");
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The PNG signature is right but no valid chunk follows, so the file looks like a picture
        // and fails only when it is decoded.
        broken.write("\x89PNG\r\n\x1a\nnot a picture");
        // Closing flushes the bytes to disk before the tile opens the file by name.
        broken.close();
        tile.setImageFile(file);
        QVERIFY(tile.findChild<QLabel *>("labelPic")->pixmap(Qt::ReturnByValue).isNull());
        // isVisible() is false for a child of a hidden window, so the tile must be shown before
        // the caption is checked.
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        QCOMPARE(tile.findChild<QLabel *>("labelProcess")->text(), QString("Court room 2"));
        QVERIFY(tile.findChild<QLabel *>("labelProcess")->isVisible());
    }

    void imageLineEditPlacesItsPictureAndMargins()
    {
        UIImageLineEdit edit;
        edit.resize(200, 24);
        edit.setPixmap(filled(QSize(20, 20), Qt::red));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        auto *picture = edit.findChild<QLabel *>();
        QCOMPARE(edit.imagePosition(), UIImageLineEdit::RightPosition);
        // On the right the picture starts at 200 - 20 - 2 = 178 and is centred vertically at (24 -
        // 20) / 2 = 2. The text margin on that side is the picture's 20 plus the gap of 2.
        QCOMPARE(picture->geometry(), QRect(178, 2, 20, 20));
        QCOMPARE(edit.textMargins(), QMargins(2, 0, 22, 0));
        edit.setImagePosition(UIImageLineEdit::LeftPosition);
        // The same label is moved to the other end, so the pointer found above stays in use, and
        // the two text margins swap.
        QCOMPARE(picture->geometry(), QRect(2, 2, 20, 20));
        QCOMPARE(edit.textMargins(), QMargins(22, 0, 2, 0));
        QCOMPARE(picture->maximumSize(), QSize(20, 20));
        // Resizing keeps the picture at its end.
        edit.setImagePosition(UIImageLineEdit::RightPosition);
        edit.resize(300, 24);
        QCOMPARE(picture->geometry(), QRect(278, 2, 20, 20));
        // Reading by name goes through the meta-object, which checks the declared property as well
        // as the stored picture.
        QCOMPARE(edit.property("pixmap").value<QPixmap>().size(), QSize(20, 20));
    }

    void imageLineEditClicks_data()
    {
        QTest::addColumn<bool>("onPicture");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("emitted");
        QTest::newRow("left on the picture") << true << int(Qt::LeftButton) << 1;
        QTest::newRow("right on the picture") << true << int(Qt::RightButton) << 0;
        QTest::newRow("left on the text") << false << int(Qt::LeftButton) << 0;
    }
    void imageLineEditClicks()
    {
        QFETCH(bool, onPicture);
        QFETCH(int, button);
        QFETCH(int, emitted);
        UIImageLineEdit edit;
        edit.resize(200, 24);
        edit.setPixmap(filled(QSize(20, 20), Qt::red));
        edit.show();
        // QTEST_QPA_MOUSE_HANDLING sends the clicks through the window rather than straight to the
        // widget, so the window has to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy clicked(&edit, &UIImageLineEdit::imageLabelClicked);
        // A click without a position hits the centre of the label. The other click lands at x 40,
        // far left of the picture, which starts at 178.
        if (onPicture)
            QTest::mouseClick(edit.findChild<QLabel *>(), Qt::MouseButton(button));
        else
            QTest::mouseClick(&edit, Qt::MouseButton(button), Qt::NoModifier, QPoint(40, 12));
        QCOMPARE(clicked.count(), emitted);
    }

    void veilDarkensBy30PercentAndSignalsEveryPaint()
    {
        QWidget under;
        under.resize(100, 100);
        QPalette palette = under.palette();
        palette.setColor(QPalette::Window, Qt::white);
        under.setPalette(palette);
        // The host paints its white Window colour itself, which gives the veil a known background.
        under.setAutoFillBackground(true);
        auto *veil = new UIOpacityWidget(&under);
        veil->setGeometry(under.rect());
        veil->setOpacity(0.3);
        // grab() renders child widgets but not separate windows, so the veil must stay a plain
        // child to appear in the sample.
        QVERIFY(!veil->isWindow());
        QSignalSpy painted(veil, &UIOpacityWidget::paintOver);
        const QColor sample = under.grab().toImage().pixelColor(50, 50);
        // Black at 30 percent over white leaves 255 * 0.7 = 178.5 in each channel. The tolerance
        // of 2 absorbs rounding in the blend.
        for (int channel : {sample.red(), sample.green(), sample.blue()})
            QVERIFY2(qAbs(channel - 178) <= 2, qPrintable(QString::number(channel)));
        // The host is never shown, so the two grabs are the only source of paints and the count
        // can be exact.
        QCOMPARE(painted.count(), 1);
        under.grab();
        QCOMPARE(painted.count(), 2);
    }

    void activityLineHidesAfterItsDelay()
    {
        KVActivityIndicatorWidget kept, timed;
        QCOMPARE(kept.text(), QString("Loading..."));
        kept.setText("Joining", 3000);
        QVERIFY(kept.isVisible());
        QCOMPARE(kept.text(), QString("Joining"));
        // A new text without a delay stops the running one.
        kept.setText("Still joining");
        // This delay starts after the one given to kept and is just as long. Once timed has
        // hidden, the earlier delay would have run out too, so kept still being visible proves
        // that it was stopped.
        timed.setText("Leaving", 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!timed.isVisible(), kWait);
        QVERIFY(kept.isVisible());
        // Setting the delay alone starts the countdown, with no new text needed.
        kept.setHideMsecs(1000);
        QTRY_VERIFY_WITH_TIMEOUT(!kept.isVisible(), kWait);
    }

    void floatPanelScrollsFromItsButtons()
    {
        KVFloatPanelWidget panel;
        // Both spies are connected before the content is set, so that they catch the range change
        // caused by the first layout.
        QSignalSpy range(&panel, &KVFloatPanelWidget::scrollRangeChanged);
        QSignalSpy value(&panel, &KVFloatPanelWidget::scrollChanged);
        auto *content = new QWidget;
        // Content of 1000 in a panel of 200 guarantees something to scroll.
        content->setFixedHeight(1000);
        panel.setWidget(content);
        panel.resize(120, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QScrollBar *bar = panel.scrollArea()->verticalScrollBar();
        // The scroll range is set by the layout and may arrive after the window is exposed, hence
        // the wait.
        QTRY_VERIFY(bar->maximum() > 0);
        QVERIFY(!range.isEmpty());
        QCOMPARE(range.last().at(1).toInt(), bar->maximum());
        const int step = bar->singleStep();
        QTest::mouseClick(panel.findChild<QToolButton *>("btnScrollDown"), Qt::LeftButton);
        QCOMPARE(bar->value(), step);
        QCOMPARE(value.last().at(0).toInt(), step);
        QTest::mouseClick(panel.findChild<QToolButton *>("btnScrollUp"), Qt::LeftButton);
        QCOMPARE(value.last().at(0).toInt(), 0);
        // Steps past either end stop at the limit: -5 from 0 stays at 0, and 100 more than the
        // maximum ends at the maximum.
        panel.scrollDy(-5);
        QCOMPARE(bar->value(), 0);
        panel.scrollDy(bar->maximum() + 100);
        QCOMPARE(bar->value(), bar->maximum());
    }
};

QTEST_MAIN(TestKVSmallWidgets)
#include "tst_kvsmallwidgets.moc"
