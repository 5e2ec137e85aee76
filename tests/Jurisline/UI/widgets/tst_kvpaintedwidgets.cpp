// The sound level bar, the shadow frame and the recording overlay, painted into images and read
// back pixel by pixel.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/UI/widgets/KVProgressAudioControl.h"
#include "Jurisline/UI/widgets/KVShadowWidget.h"
#include "Jurisline/UI/meeting/KVUtilsWidget.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QImage>
#include <QTranslator>
#include <QtTest>

namespace {

// Renders the widget without showing it. Only DrawChildren is passed, so the window background is
// left out and whatever the widget does not paint keeps alpha 0, which the transparency checks
// depend on.
QImage paint(QWidget *w)
{
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// True only if not a single pixel was touched; meant for images from paint(), which start out
// fully transparent.
bool transparent(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

class TstKVPaintedWidgets : public QObject {
    Q_OBJECT
private slots:
    // At 1/100 the widgets' timers run almost at once: 400 ms become 4.
    void init() { kvSetIntervalScale(0.01); }
    void cleanup() { kvSetIntervalScale(1.0); }

    // Each of the 24 segments stands for 2700, and the nth turns blue only when the level is above
    // n * 2700. So 2700 lights none and 2701 one, while 64800, which is 24 * 2700, still lights
    // 23.
    void levelBarSegments_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("blue");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("2700") << 2700 << 0;
        QTest::newRow("2701") << 2701 << 1;
        QTest::newRow("5401") << 5401 << 2;
        QTest::newRow("64800") << 64800 << 23;
        QTest::newRow("64801") << 64801 << 24;
        QTest::newRow("65535") << 65535 << 24;
    }
    void levelBarSegments()
    {
        QFETCH(int, level);
        QFETCH(int, blue);
        KVProgressAudioControl bar;
        bar.resize(200, 30);
        bar.level = static_cast<quint16>(level);
        // The segments are not there right after the resize; they appear once the event loop has
        // run.
        QTRY_COMPARE_WITH_TIMEOUT(bar.segments().size(), 24, 5000);
        const QImage img = paint(&bar);
        int blues = 0, greys = 0;
        for (const QRect &s : bar.segments()) {
            const QColor c = img.pixelColor(s.center());
            if (c == QColor(37, 127, 254))
                ++blues;
            else if (c == QColor(193, 193, 193))
                ++greys;
        }
        QCOMPARE(blues, blue);
        // Together with the count of blues this leaves no segment in a third colour.
        QCOMPARE(greys, 24 - blue);
    }

    // A segment is 20 pixels high with one pixel free above and below, so 22 is the least height;
    // at 21 the bar has no segments and paints nothing.
    void levelBarNeedsTwentyTwoPixels()
    {
        KVProgressAudioControl low;
        low.resize(200, 21);
        low.level = 65535;
        KVProgressAudioControl tall;
        tall.resize(200, 22);
        QTRY_COMPARE_WITH_TIMEOUT(tall.segments().size(), 24, 5000);
        // The low bar must stay empty, which cannot be waited for. It has had as long as the tall
        // one, and gets a little more here.
        QTest::qWait(kvScaledMs(400));
        QVERIFY(low.segments().isEmpty());
        QVERIFY(transparent(paint(&low)));
        QCOMPARE(tall.segments().first(), QRect(1, 1, 4, 20));
        // The segments are 4 wide and 8 apart, so the last of the 24 starts at 1 + 23 * 8 = 185.
        QCOMPARE(tall.segments().last(), QRect(185, 1, 4, 20));
    }

    void shadowRings()
    {
        KVShadowWidget none;
        none.resize(60, 40);
        none.setShadowWidth(0);
        QImage img = paint(&none);
        // Without a shadow the white reaches both edges.
        for (int x = 0; x < 60; ++x)
            QCOMPARE(img.pixelColor(x, 20), QColor(Qt::white));

        KVShadowWidget wide;
        wide.resize(100, 60);
        wide.setShadowWidth(12);
        img = paint(&wide);
        // Rings from the tenth on have no alpha: nothing left of the ninth (inset 4).
        for (int x = 0; x <= 2; ++x)
            QCOMPARE(qAlpha(img.pixel(x, 30)), 0);
        QVERIFY(qAlpha(img.pixel(3, 30)) > 0);
        QCOMPARE(img.pixelColor(50, 30), QColor(Qt::white));
        // The innermost ring is the darkest.
        QVERIFY(qAlpha(img.pixel(11, 30)) > qAlpha(img.pixel(5, 30)));
    }

    // Painting depends on the widget's own state: the call must ask for it to be shown, and it
    // must not be suppressed. Suppression leaves the shown state alone, so clearing it brings the
    // picture back without a new call.
    void overlayPaintsOnlyWhenShownAndNotSuppressed()
    {
        KVUtilsWidget overlay;
        overlay.setRecordStatus(2, 0, 0, 400, 300, false, false);
        QVERIFY(transparent(paint(&overlay)));
        overlay.setRecordStatus(2, 0, 0, 400, 300, true, false);
        QVERIFY(!transparent(paint(&overlay)));
        overlay.setSuppressed();
        QVERIFY(transparent(paint(&overlay)));
        overlay.clearSuppressed();
        QVERIFY(!transparent(paint(&overlay)));
        // A later call clears the suppression.
        overlay.setSuppressed();
        overlay.setRecordStatus(4, 0, 0, 400, 300, true, false);
        QVERIFY(!overlay.isSuppressed());
    }

    void overlayGeometry()
    {
        KVUtilsWidget overlay;
        const QRect target(100, 50, 400, 300);
        const int p = overlay.font().pixelSize();
        // The numbers expected for status 4 below are written for this font size.
        QCOMPARE(p, 12);
        const int tw2 = overlay.fontMetrics().horizontalAdvance("start record");
        QCOMPARE(overlay.geometryFor(1, target), target);
        QCOMPARE(overlay.geometryFor(5, target), target);
        // Centred across the target and 40 below its top, with 18 pixels on either side of the
        // text. A text 64 wide gives a width of 100 and an x of 250.
        QCOMPARE(overlay.geometryFor(2, target), QRect(100 + 200 - (tw2 + 36) / 2, 90, tw2 + 36, 30));
        const int tw4 = overlay.fontMetrics().horizontalAdvance("recording...");
        QCOMPARE(overlay.geometryFor(4, target), QRect(113, 73, 39 + tw4, 28));
        overlay.setRecordStatus(7, 1, 2, 3, 4, true, false);
        QCOMPARE(overlay.geometryFor(7, target), overlay.geometry()); // left as it was
    }

    // The bubbles and the badge show their whole text on one line, in the source words and in
    // the English catalogue's ("Start recording" showed as "Start": its second word wrapped
    // below the bubble).
    void overlayTextStaysOnOneLine()
    {
        QTranslator english;
        QVERIFY(english.load(QCoreApplication::applicationDirPath() + QStringLiteral("/translations/jurisLine_en.qm")));
        // The source words first, then the same bubbles with the catalogue installed; the expected
        // text is fetched through tr() in the same state in which the overlay was painted.
        for (const bool translated : {false, true}) {
            if (translated)
                QCoreApplication::installTranslator(&english);
            for (const int status : {2, 3, 4}) {
                KVUtilsWidget overlay;
                overlay.setRecordStatus(status, 0, 0, 400, 300, true, false);
                const QImage img = paint(&overlay);
                // The rightmost white of the text: at the end of the text's own width.
                int right = -1;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x)
                        if (qAlpha(img.pixel(x, y)) > 120 && qGray(img.pixel(x, y)) > 120)
                            right = std::max(right, x);
                const int px = overlay.font().pixelSize();
                // Where the text begins: 12 + 17 = 29 in the badge, 18 in the bubbles.
                const int left = status == 4 ? px + 17 : 18;
                const QString text = status == 2 ? KVUtilsWidget::tr("start record")
                                                 : status == 3 ? KVUtilsWidget::tr("end record")
                                                               : KVUtilsWidget::tr("recording...");
                const int end = left + overlay.fontMetrics().horizontalAdvance(text);
                // The last glyph may end a little short of its advance, hence the tolerance: with
                // a text 64 wide from 18 the end is 82, and 79 to 83 pass. A wrapped second word
                // would stop far short of that.
                QVERIFY2(right >= end - 3 && right <= end + 1,
                         qPrintable(QStringLiteral("%1: white to %2, text to %3").arg(text).arg(right).arg(end)));
            }
        }
        QCoreApplication::removeTranslator(&english);
    }

    // Up to 11 the cell stays at 308, and each step beyond adds 22: 12 gives 330, and 15 gives 308
    // + 4 * 22 = 396.
    void watermarkCells()
    {
        QCOMPARE(KVUtilsWidget::watermarkCell(15), 396);
        QCOMPARE(KVUtilsWidget::watermarkCell(0), 308);
        QCOMPARE(KVUtilsWidget::watermarkCell(11), 308);
        QCOMPARE(KVUtilsWidget::watermarkCell(12), 330);
    }

    // A second auto-hiding call does not restart the timer: the bubble goes one interval after
    // the first call.
    void autoHideCountsFromTheFirstCall()
    {
        kvSetIntervalScale(0.5); // 1500 ms: room to see a restart under load
        const int interval = kvIntervalMs(KVInterval::RecordNoticeHide);
        KVUtilsWidget overlay;
        QElapsedTimer clock;
        clock.start();
        overlay.setRecordStatus(2, 0, 0, 400, 300, true, true);
        // The second call comes halfway through, at about 750 ms. A restarted timer would then
        // hide the bubble no sooner than 2250 ms, which is the upper bound checked below.
        QTest::qWait(interval / 2);
        overlay.setRecordStatus(3, 0, 0, 400, 300, true, true);
        QVERIFY(overlay.isShown());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay.isShown(), 10000);
        const qint64 hidden = clock.elapsed();
        QVERIFY2(hidden >= interval && hidden < interval * 3 / 2, qPrintable(QString::number(hidden)));
        // The second call did take effect on the status, though not on the timer.
        QCOMPARE(overlay.status(), 3);
    }
};

QTEST_MAIN(TstKVPaintedWidgets)
#include "tst_kvpaintedwidgets.moc"
