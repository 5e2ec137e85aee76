// The transcript panel: a line's layout from measured font metrics, hover and hand-over (one
// JSON a sentence, read back by python3), remote text painted literally; the list's rows in view
// as it scrolls and a row grows; the status bar's dots, frames, gate and automatic switch.
// Screenshots of the panel with three lines, of the list at its bottom and of the bar.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "Jurisline/UI/meeting/KVSpeechTranscriberWidget.h"
#include "Jurisline/UI/meeting/KVStatusWidget.h"
#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/support/orx_test_paths.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

namespace {

constexpr int kWaitMs = 10000;

QFont panelFont()
{
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(12);
    return f;
}

// A text exactly `px` pixels wide in the panel's font, as the whole text measures.
QString textOfWidth(int px)
{
    const QFontMetrics fm(panelFont());
    for (int a = 0; a <= px / 6; ++a)
        for (int b = 0; b <= 40; ++b)
            for (int c = 0; c <= 6; ++c) {
                const QString s = QString(a, QLatin1Char('m')) + QString(b, QLatin1Char('n')) + QString(c, QLatin1Char('i'));
                if (fm.horizontalAdvance(s) == px)
                    return s;
            }
    return QString();
}

void hover(QWidget *w, bool in)
{
    if (in) {
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
    }
}

} // namespace

class TestTranscriptPanel : public QObject {
    Q_OBJECT

    int L() const { return int(QFontMetricsF(panelFont()).height()); }

private slots:
    void initTestCase()
    {
        kvSetApplicationFont();
        kvSetIntervalScale(1.0);
    }

    void init()
    {
        kvfake::Reset();
        KVSpeechTranscriberManager::instance()->setOpen(false);
    }

    void layout_data()
    {
        QTest::addColumn<int>("textPx");
        QTest::addColumn<int>("lines");
        QTest::newRow("300 px: 3 lines") << 300 << 3;
        QTest::newRow("147 px: 1 line") << 147 << 1;
        QTest::newRow("148 px: 2 lines") << 148 << 2;
    }

    // The line's arithmetic from the measured metrics: text lines, heights in the manual and
    // automatic modes, hovered and handed over.
    void layout()
    {
        QFETCH(int, textPx);
        QFETCH(int, lines);
        const QString text = textOfWidth(textPx);
        QCOMPARE(QFontMetrics(panelFont()).horizontalAdvance(text), textPx);
        const int h = lines * L();

        KVTranscriberListWidget list;
        list.resize(400, 600);
        auto *line = new KVSpeechTranscriberWidget(QString(), QStringLiteral("Clerk"), QStringLiteral("Clerk"), text,
                                                   400, 1, &list, true);
        QCOMPARE(line->width(), 394);
        QCOMPARE(line->updateLayout(400), QSize(396, L() + 29 + h));
        QCOMPARE(line->textRect(), QRect(46, L() + 29, 148, h));

        // Automatic mode: hovering changes nothing.
        hover(line, true);
        QVERIFY(!line->isHovered());
        QCOMPARE(line->updateLayout(400).height(), L() + 29 + h);
        // Manual mode: hovering grows the line by 51 and offers the button.
        list.slotAutoTranscriber(false);
        hover(line, true);
        QVERIFY(line->isHovered());
        QCOMPARE(line->updateLayout(400).height(), h + L() + 80);
        QVERIFY(!line->button()->isHidden());
        hover(line, false);
        QCOMPARE(line->updateLayout(400).height(), L() + 29 + h);
        QVERIFY(line->button()->isHidden());
        // Handed over: the label replaces the button.
        line->onClick();
        QCOMPARE(line->updateLayout(400).height(), L() + h + 61);
        QVERIFY(!line->doneLabel()->isHidden());
        QVERIFY(line->button()->isHidden());
    }

    // The role follows the name in parentheses; a speaker without one gets no empty pair.
    void roleLabel()
    {
        QCOMPARE(KVSpeechTranscriberWidget::roleLabel(QStringLiteral("Clerk")), QStringLiteral("(Clerk):"));
        QCOMPARE(KVSpeechTranscriberWidget::roleLabel(QString()), QStringLiteral(":"));
    }

    // In English the hover button offers to transcribe the line and the label after it says it
    // was: the source texts name them the other way round ("Transcribed", "Manual").
    void englishWords()
    {
        QTranslator english;
        QVERIFY(english.load(QCoreApplication::applicationDirPath() + QStringLiteral("/translations/jurisLine_en.qm")));
        QVERIFY(QCoreApplication::installTranslator(&english));
        KVTranscriberListWidget list;
        list.resize(400, 600);
        list.slotAutoTranscriber(false);
        auto *line = new KVSpeechTranscriberWidget(QString(), QStringLiteral("Clerk"), QStringLiteral("Clerk"),
                                                   QStringLiteral("Please rise."), 400, 1, &list, true);
        QCoreApplication::removeTranslator(&english);
        hover(line, true);
        line->updateLayout(400);
        QCOMPARE(line->button()->text(), QStringLiteral("Transcribe"));
        line->onClick();
        line->updateLayout(400);
        QCOMPARE(line->doneLabel()->text(), QStringLiteral("Transcribed"));
    }

    // onClick hands one sentence to the page as the page message; a second click sends nothing.
    void handOver()
    {
        KVTranscriberListWidget list;
        auto *line = new KVSpeechTranscriberWidget(QString(), QStringLiteral("Clerk"), QStringLiteral("Clerk"),
                                                   QString(), 400, 1, &list, true);
        line->setText(QStringLiteral("the court is now in session"));
        line->m_strServiceCode = QStringLiteral("S9");
        line->m_strUserDomainCode = QStringLiteral("D");
        line->m_strUserCode = QStringLiteral("clerk");
        line->m_nIndex = 4;
        QSignalSpy sent(line, &KVSpeechTranscriberWidget::sigSpeechTranscriberToJs);
        line->onClick();
        line->onClick();
        QCOMPARE(sent.size(), 1);
        const QString json = sent.at(0).at(0).toString();
        QProcess py;
        py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
            "import json,sys\n"
            "m=json.loads(sys.stdin.read())\n"
            "assert m['req']==100400 and isinstance(m['sessionID'],int), m\n"
            "i=json.loads(m['msg'])\n"
            "assert i=={'serviceCode':'S9','userDomainCode':'D','userCode':'clerk','msgID':4,"
            "'timestamp':sys.argv[1],'msg':'the court is now in session'}, i\n"), line->timestamp()});
        QVERIFY(py.waitForStarted(kWaitMs));
        py.write(json.toUtf8());
        py.closeWriteChannel();
        QVERIFY(py.waitForFinished(kWaitMs));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        QVERIFY(json.contains(QStringLiteral("\n    "))); // the indented form
    }

    // The list places the rows in view one under the other from the top row, scrolled a row at
    // a time: at the bottom the most rows of the end that fit whole, a row that grows pushes the
    // rows under it down, and a line deleted from outside leaves its row.
    void rowsInView()
    {
        QWidget window;
        auto *box = new QVBoxLayout(&window);
        auto *list = new KVTranscriberListWidget(&window);
        box->addWidget(list);
        window.resize(300, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        list->slotAutoTranscriber(false);
        const int w = list->width();
        QVector<KVSpeechTranscriberWidget *> lines;
        for (int i = 0; i < 40; ++i) {
            auto *line = new KVSpeechTranscriberWidget(QString(), QStringLiteral("Clerk"), QStringLiteral("Clerk"),
                                                       textOfWidth(60 + (i % 4) * 100), w, i, list, true);
            line->updateLayout(w);
            list->addLine(line);
            lines << line;
        }
        QCOMPARE(list->count(), 40);
        QWidget *view = list->viewport();
        // The rows shown, as row numbers, each checked to stand right under the one before.
        const auto shown = [&]() -> QList<int> {
            QCoreApplication::processEvents(); // the scroll bars come and go through the event loop
            QList<int> rows;
            int y = 0;
            for (int i = 0; i < list->count(); ++i) {
                KVSpeechTranscriberWidget *line = list->line(i);
                if (!line->isVisible())
                    continue;
                if (line->y() != y)
                    return {-1, i, line->y(), y};
                rows << i;
                y += line->height();
            }
            return rows;
        };

        QCOMPARE(shown().value(0), 0);
        list->scrollToBottom();
        QList<int> rows = shown();
        QCOMPARE(rows.last(), 39);
        KVSpeechTranscriberWidget *last = list->line(39);
        QVERIFY(last->y() + last->height() <= view->height());
        // One more row on top would not fit.
        QVERIFY(last->y() + last->height() + list->line(rows.first() - 1)->height() > view->height());
        QCOMPARE(list->verticalScrollBar()->value(), rows.first());

        // Hovering a row in view (manual mode) grows it by the button; the rows under it move.
        list->verticalScrollBar()->setValue(10);
        rows = shown();
        QCOMPARE(rows.first(), 10);
        const int nextY = list->line(12)->y();
        hover(list->line(11), true);
        QCOMPARE(list->line(12)->y(), nextY + 51);
        QCOMPARE(shown().first(), 10);
        hover(list->line(11), false);
        QCOMPARE(list->line(12)->y(), nextY);

        // A line deleted from outside: its row goes, the next takes its place.
        delete lines[10];
        QCOMPARE(list->count(), 39);
        QCOMPARE(list->line(10), lines[11]);
        QCOMPARE(shown().first(), 10);
        list->scrollToBottom();
        QCOMPARE(shown().last(), 38);
        QVERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(kvSaveScreenshot(&window, QStringLiteral("transcript_rows_bottom")));
    }

    // The bar: the dots' five-step cycle with the gate open, "not enabled" and the first frame
    // with it closed, the switches, and the frames as they step (each its own colour).
    void statusBar()
    {
        KVSpeechTranscriberManager *m = KVSpeechTranscriberManager::instance();
        KVStatusWidget bar;
        bar.resize(150, 118);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setText(QStringLiteral("Voice transcribing"));
        QCOMPARE(bar.animationRect().x(), 0);

        // Closed gate, controllable: "not enabled" and the first frame, whatever the steps.
        bar.timerDone();
        bar.timerDone();
        QCOMPARE(bar.shownText(), QStringLiteral("not enabled"));
        QCOMPARE(bar.frameIndex(), 0);

        // "Open" opens and closes the manager's gate.
        bar.openSwitch()->setChecked(true);
        QVERIFY(m->isOpen());
        bar.openSwitch()->setChecked(false);
        QVERIFY(!m->isOpen());
        bar.openSwitch()->setChecked(true);

        bar.setDotCount(0);
        QStringList shown;
        for (int i = 0; i < 6; ++i) {
            bar.timerDone();
            shown << bar.shownText();
        }
        const QString base = QStringLiteral("Voice transcribing");
        QCOMPARE(shown, (QStringList{base + ".", base + "..", base + "...", base + "...", base, base + "."}));

        // "Auto" emits sigChecked; the list's flag follows.
        KVTranscriberListWidget list;
        connect(&bar, &KVStatusWidget::sigChecked, &list, &KVTranscriberListWidget::slotAutoTranscriber);
        QSignalSpy checked(&bar, &KVStatusWidget::sigChecked);
        bar.autoSwitch()->setChecked(false);
        QCOMPARE(checked.size(), 1);
        QVERIFY(!list.isAutoMode());

        // A bar for a user who may not control shows no switches.
        KVStatusWidget other;
        other.setModerator(false);
        other.resize(300, 78);
        other.timerDone();
        QVERIFY(other.openSwitch()->isHidden());
        QVERIFY(other.autoSwitch()->isHidden());
        QCOMPARE(other.height(), 78);
    }

    // Screenshots: the panel with a handed-over, a hovered and a remote line whose text is markup
    // (drawn literally), and the bar's frames sampled as it steps.
    void screenshots()
    {
        // In Chinese, from the client's catalogue.
        QTranslator chinese;
        QVERIFY(chinese.load(QString::fromStdString(orxtest::InBuild("bin/translations/jurisLine_zh_CN.qm"))));
        QCoreApplication::installTranslator(&chinese);
        const auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&chinese); });
        // The animation is stepped by hand below: its own timer must not step it first on a
        // loaded machine.
        kvSetIntervalScale(1000.0);
        const auto restoreScale = qScopeGuard([] { kvSetIntervalScale(1.0); });
        QWidget panel;
        panel.resize(420, 560);
        auto *box = new QVBoxLayout(&panel);
        auto *bar = new KVStatusWidget(&panel);
        auto *list = new KVTranscriberListWidget(&panel);
        box->addWidget(bar);
        box->addWidget(list);
        bar->setText(QStringLiteral("语音转写中"));
        KVSpeechTranscriberManager::instance()->setOpen(true);
        bar->openSwitch()->setChecked(true);
        list->slotAutoTranscriber(false);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        bar->startAnimation();
        const int w = list->viewport()->width();
        auto add = [&](const QString &name, const QString &role, const QString &text, bool own) {
            auto *line = new KVSpeechTranscriberWidget(QString(), name, role, text, w, 1, list, own);
            line->updateLayout(w);
            list->addLine(line);
            return line;
        };
        KVSpeechTranscriberWidget *sent =
            add(QStringLiteral("Judge Wang"), QStringLiteral("Judge"), QStringLiteral("The court is now in session."), true);
        sent->onClick();
        KVSpeechTranscriberWidget *hovered =
            add(QStringLiteral("Clerk Li"), QStringLiteral("Clerk"), QStringLiteral("Please state your name for the record."), true);
        hover(hovered, true);
        add(QStringLiteral("Lawyer Zhao"), QStringLiteral("Counsel"), QStringLiteral("<a href=x>y</a>"), false);
        QTest::qWait(50);
        QVERIFY(kvSaveScreenshot(&panel, QStringLiteral("transcript_panel")));
        QCOMPARE(sent->doneLabel()->text(), QStringLiteral("已转录"));
        QCOMPARE(hovered->button()->text(), QStringLiteral("手动转录"));
        QCOMPARE(bar->openSwitch()->text(), QStringLiteral("启用语音转写"));

        // Each step shows the next frame in the animation rectangle: sample its middle bar.
        QList<QRgb> colours;
        for (int i = 0; i < 3; ++i) {
            const QImage shot = bar->grab().toImage();
            const QRect a = bar->animationRect();
            colours << shot.pixel(a.x() + 104, a.y() + 25);
            bar->timerDone();
        }
        QVERIFY2(colours[0] != colours[1] && colours[1] != colours[2], "frames do not step");
        QCOMPARE(QColor(colours[0]).name(), kvBundlePicture(QStringLiteral("Image2/voice_convert_1.png"))
                                                .pixelColor(104, 25).name());
        QVERIFY(kvSaveScreenshot(bar, QStringLiteral("transcript_status_bar")));
    }
};

QTEST_MAIN(TestTranscriptPanel)
#include "tst_kvtranscriptpanel.moc"
