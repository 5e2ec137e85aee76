// The playback window and its bars through the fake SDK: the record list's rows, collapse and
// selection, the speed and volume popups; the record page (the harness page served on loopback)
// asking to play a recording, to watch a hearing live and to download; a meeting's record list;
// the answers the window drops; the control bar's play, pause, seek, speed, volume, time display
// and full screen.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "Jurisline/UI/playback/PlaybackListView.h"
#include "Jurisline/UI/playback/PlaybackVolumeBar.h"
#include "Jurisline/UI/playback/UISliderWidget.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvpage_script.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

using kvlogin::callArgs;
using kvlogin::deliver;

// Upper limit for each wait on the page or the window manager. The waits return as soon as their
// condition holds, so the full 20 seconds pass just when something has failed.
const int kWaitMs = 20000;

// The times stay plain text and are not checked here, which lets the list tests pass in cut or
// nonsense ones such as "2021-05-01 08:0" and "x".
stPlaybackItem span(const QString &url, int offset, const QString &start, const QString &end)
{
    stPlaybackItem item;
    item.strPlaybackUrl = url;
    item.nBeginOffset = offset;
    item.strStartTime = start;
    item.strEndTime = end;
    return item;
}

// A 423 answer: recordings as (record id, begin offset, number of spans); span i runs
// 2021-05-0(1+i) 0i:00:00 to 0i:30:00.
QString recordList(int result, const QList<QList<int>> &recordings)
{
    QJsonArray list;
    // Each inner list must hold its three numbers, as they are read by position without a check. A
    // span count of 0 gives an entry with an empty span array.
    for (const QList<int> &r : recordings) {
        QJsonArray spans;
        // One arg call fills both places of %1, so the day and the hour move together: span 0 runs
        // from 2021-05-01 01:00:00 to 01:30:00, span 1 from 2021-05-02 02:00:00 to 02:30:00. The
        // leading zeros are fixed text, so the form holds for up to nine spans.
        for (int i = 0; i < r[2]; ++i)
            spans.append(QJsonObject{{"strStartTime", QString("2021-05-0%1 0%1:00:00").arg(i + 1)},
                                     {"strEndTime", QString("2021-05-0%1 0%1:30:00").arg(i + 1)}});
        list.append(QJsonObject{{"nRecordID", r[0]},
                                {"strPlaybackUrl", QString("rtsp://rec/%1").arg(r[0])},
                                {"nBeginOffset", r[1]},
                                {"playbackTimeInfo", spans}});
    }
    // A failing result still carries its recordings. A test of a refused answer thus shows that
    // the result code alone keeps them from playing.
    const QJsonObject top{{"nResultCode", result},
                          {"strResultDescribe", result == 0 ? "ok" : "refused"},
                          {"recordUrlInfo", QJsonObject{{"playbackUrlInfoList", list}}}};
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

// The text in fields is one or more finished JSON members without braces, spliced in behind the
// session. It is put in last, so a percent sign in it is not taken for a place to fill.
std::string sessionJson(const char *fields, int session)
{
    return QString("{\"m_nServiceSessionID\":%1,%2}").arg(session).arg(QLatin1String(fields)).toStdString();
}

// A negative index means the latest start, and no start at all gives an empty list, which callers
// use to show that nothing played. Any other index must be below the number of starts. Callers
// pick arguments by position, so a comma inside one argument would shift those behind it.
QStringList startArgs(int index = -1)
{
    const auto calls = kvfake::CallsNamed("StartPlayMedia");
    if (calls.empty())
        return {};
    const size_t at = index < 0 ? calls.size() - 1 : size_t(index);
    return QString::fromStdString(calls[at].args).split(',');
}

// The calls come in the order they were made, so comparing the whole list also proves that nothing
// else was sent in between.
QStringList propertyCalls()
{
    QStringList out;
    for (const auto &c : kvfake::CallsNamed("SetPlayProperty"))
        out << QString::fromStdString(c.args);
    return out;
}

// Whether the button's normal picture is the bundle's picture name.
bool shows(QToolButton *button, const char *name)
{
    // Both pictures are drawn at the button's icon size and turned into the same pixel format, as
    // images of different size or format would not compare equal. The null check matters: with a
    // wrong picture name and a button without an icon, two null images would be equal and the test
    // would pass.
    const QSize size = button->iconSize();
    const QImage have = button->icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage want = QIcon(QString(":/Image/%1.png").arg(QLatin1String(name)))
                            .pixmap(size)
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    return !want.isNull() && have == want;
}

QVariant js(KVWebView *view, const QString &script) { return kvRunPageScript(view, script, kWaitMs); }

} // namespace

// The page folder and the server last for the whole run, while the message box driver and the
// window are made anew for each test. Tests feed answers in with deliver and then read the
// window's state and the calls recorded by the fake.
class TstKVPlaybackWidget : public QObject {
    Q_OBJECT

    QTemporaryDir m_static;
    // A second temporary folder that must not lie under the home folder; initTestCase checks this,
    // and pageDownload uses it as a folder the window will not accept.
    QTemporaryDir m_outside;
    QString m_homeFolder;
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    // Declared after the driver, so it is destroyed before it, the same order cleanup follows.
    std::unique_ptr<KVPlaybackWidget> m_w;
    // A window manager, so that full screen takes the screen.
    QProcess m_wm;

    // Looks a widget up by type and object name together and gives null if either differs. The
    // names used in the tests must therefore follow the window's object names.
    template <typename T> T *child(const char *name) { return m_w->findChild<T *>(QLatin1String(name)); }

    // The window on the harness page, once the page is connected to the bridge.
    bool openPage()
    {
        // The view is tested before the script runs, so a missing view gives false at once. The
        // flag is polled because the page loads and connects on its own time; until the page sets
        // it, the comparison yields false. Tests call this before pageSends, which needs the
        // page's send function.
        m_w->openRecordPage(m_server->baseUrl() + "/harness.html", "Recordings");
        return m_w->webView() &&
               QTest::qWaitFor([&] { return js(m_w->webView(), "window.__ready === true").toBool(); }, kWaitMs);
    }

    // The page sends a message whose text is the JSON of obj.
    void pageSends(int type, const QJsonObject &obj)
    {
        // Wrapping the text in a one-element array makes Qt write it as an escaped, quoted string;
        // cutting off the first and last character then drops the brackets. {"a":"b"} becomes
        // ["{\"a\":\"b\"}"] and ends as "{\"a\":\"b\"}", which the script can take as a string
        // literal.
        const QByteArray quoted =
            QJsonDocument(QJsonArray{QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact))})
                .toJson(QJsonDocument::Compact);
        // The message goes in with the last arg call, so a percent sign in it is left alone.
        js(m_w->webView(), QString("send(%1, 31, %2)").arg(type).arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2))));
    }

    // A recording of meeting 4401 asked and started from a 423 answer; returns its session.
    int playRecording()
    {
        QString meeting = "4401", domain = "D7", record = "5", title = "Hearing";
        // Seeding with 500 gives the next request the number 501, which the answer below must
        // carry to be accepted. The answer's entry also has the asked record id 5, or nothing
        // would start.
        kvfake::SeedPlaySession(500);
        m_w->onClickRecordList(meeting, domain, record, title);
        deliver(423, 501, recordList(0, {{5, 0, 1}}).toStdString());
        // Read after the answer, so it is the session just started. When the fake refuses the
        // start, the window has already gone back to -2.
        return m_w->playSession();
    }

private slots:
    void initTestCase()
    {
        // Shortens the program's intervals to a thousandth so that the tests do not sit them out.
        // The message box timeout that startFails reads is still 5000, so that figure is not
        // scaled.
        kvSetIntervalScale(0.001);
        installSdkCallback();
        m_homeFolder = QDir::home().filePath("Recordings");
        QVERIFY(QDir().mkpath(m_homeFolder));
        // If the temporary folder lay under the home folder, the "outside the home" row of
        // pageDownload would not test a foreign folder at all.
        QVERIFY(!m_outside.path().startsWith(QDir::homePath()));
        QVERIFY(QFile::copy(QString::fromStdString(orxtest::InSource("tests/Jurisline/support/web/harness.html")),
                            m_static.filePath("harness.html")));
        // The channel script comes out of Qt's own resources and is put beside the page, so that
        // the one server can hand out both.
        QVERIFY(QFile::copy(QStringLiteral(":/qtwebchannel/qwebchannel.js"), m_static.filePath("qwebchannel.js")));
        m_server = std::make_unique<JlFakeServer>(m_static.path());
        QVERIFY(m_server->isRunning());
    }

    void cleanupTestCase()
    {
        // The window manager runs just when fullScreenAndClose has started it. It is asked to end,
        // killed after five seconds without an answer, and waited for again so that no running
        // process is left to the QProcess destructor.
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(5000))
                m_wm.kill();
            m_wm.waitForFinished(5000);
        }
    }

    void init()
    {
        // Clearing the fake first keeps calls recorded in an earlier test out of the counts and
        // "latest call" lookups of this one.
        kvfake::Reset();
        kvlogin::logIn();
        // The login and the token are in place before the window exists; pageWatchesLive expects
        // this very token in the request it reads back.
        KVMineInfo::instance()->setUserTokenId("tok-me");
        m_driver = std::make_unique<KVMessageBoxDriver>();
        m_w = std::make_unique<KVPlaybackWidget>();
        m_w->setGeometry(80, 60, 1000, 600);
        // The window has to be visible for most tests to work, since it ignores record answers
        // while hidden, as the hidden case of answersDropped shows.
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    }

    void cleanup()
    {
        // A failing check returns from here at once, so the two resets are skipped and the next
        // init replaces the objects instead. The window goes before the driver, so a box it opened
        // while being destroyed would still meet the driver.
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join('\n')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
        m_w.reset();
        m_driver.reset();
    }

    // ---- the bars ----

    // Spans under one header per run of a date; short texts give short cuts; the first row is
    // current.
    void listRows_data()
    {
        QTest::addColumn<QList<stPlaybackItem>>("items");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("title");
        QTest::newRow("two spans of one day")
            << QList<stPlaybackItem>{span("u1", 0, "2021-05-01 08:00:00", "2021-05-01 09:00:00"),
                                     span("u2", 7, "2021-05-01 10:00:00", "2021-05-01 11:00:00")}
            << QStringList{"2021-05-01:", "08:00:00--09:00:00", "10:00:00--11:00:00"} << "record list";
        // A header is written whenever the date differs from that of the span before, not once per
        // date: May 1, May 2, May 1 gives three headers, with 2021-05-01 shown twice.
        QTest::newRow("days interleaved")
            << QList<stPlaybackItem>{span("u1", 0, "2021-05-01 08:00:00", "2021-05-01 09:00:00"),
                                     span("u2", 0, "2021-05-02 08:00:00", "2021-05-02 09:00:00"),
                                     span("u3", 0, "2021-05-01 10:00:00", "2021-05-01 11:00:00")}
            << QStringList{"2021-05-01:", "08:00:00--09:00:00", "2021-05-02:", "08:00:00--09:00:00",
                           "2021-05-01:", "10:00:00--11:00:00"}
            << "record list";
        // The first ten characters are the date and what follows the blank is the time, here just
        // "08:0". The end text "x" is too short to hold a time, so nothing stands behind the
        // dashes.
        QTest::newRow("short start text") << QList<stPlaybackItem>{span("u1", 0, "2021-05-01 08:0", "x")}
                                          << QStringList{"2021-05-01:", "08:0--"} << "record list";
        QTest::newRow("empty") << QList<stPlaybackItem>() << QStringList() << "no records found";
    }

    void listRows()
    {
        QFETCH(QList<stPlaybackItem>, items);
        QFETCH(QStringList, rows);
        QFETCH(QString, title);
        PlaybackListView view;
        // Filling the view once beforehand proves that the next call replaces the rows instead of
        // adding to them. In the "empty" case it also proves that old rows go away.
        view.setItems({span("old", 0, "2020-01-01 00:00:00", "2020-01-01 01:00:00")});
        view.setItems(items);
        QStringList shown;
        for (int i = 0; i < view.listWidget()->count(); ++i) {
            shown << view.listWidget()->item(i)->text();
            QCOMPARE(view.listWidget()->item(i)->sizeHint(), QSize(190, 40));
        }
        QCOMPARE(shown, rows);
        QCOMPARE(view.titleText(), title);
        // The view's items include the headers, so items and visible rows match one to one and an
        // index is valid for both.
        QCOMPARE(view.items().size(), rows.size());
        QCOMPARE(view.listWidget()->currentRow(), rows.isEmpty() ? -1 : 0);
        // Counts the span rows passed so far, so that the n-th row that is no header is compared
        // with the n-th item given. From here on the name hides the helper function span.
        int span = 0;
        for (int i = 0; i < view.items().size(); ++i) {
            const bool header = rows[i].endsWith(':');
            // The empty address is what marks a header among the items; its text is the one ending
            // in a colon.
            QCOMPARE(view.items()[i].strPlaybackUrl.isEmpty(), header);
            if (!header)
                QCOMPARE(view.items()[i].strPlaybackUrl, items[span++].strPlaybackUrl);
        }
    }

    // A header's double click emits nothing, a span's its item; collapsing leaves the 10-pixel
    // strip over the parent's left edge and expanding brings back 210 pixels.
    void listSelectAndCollapse()
    {
        PlaybackListView *view = m_w->listView();
        view->setItems({span("u1", 0, "2021-05-01 08:00:00", "2021-05-01 09:00:00"),
                        span("u2", 7, "2021-05-01 10:00:00", "2021-05-01 11:00:00")});
        QSignalSpy selected(view, &PlaybackListView::onSelected);
        // Both spans are on one day, so row 0 is the header, row 1 is u1 and row 2 is u2.
        view->itemDoubleClicked(view->listWidget()->item(0));
        QCOMPARE(selected.size(), 0);
        view->itemDoubleClicked(view->listWidget()->item(2));
        QCOMPARE(selected.size(), 1);
        const stPlaybackItem got = selected[0][0].value<stPlaybackItem>();
        QCOMPARE(got.strPlaybackUrl, QString("u2"));
        QCOMPARE(got.nBeginOffset, 7);

        view->show();
        view->onClickExpand();
        QVERIFY(!view->isExpanded());
        QCOMPARE(view->width(), 10);
        // The window's geometry is in screen coordinates and away from the origin, so equal
        // corners mean that the strip is placed on the screen and not at (0, 0) inside the window.
        QCOMPARE(view->geometry().topLeft(), m_w->geometry().topLeft());
        QCOMPARE(view->height(), m_w->height());
        // isHidden asks about the widget's own state. A test of visibility would also depend on
        // whether its parents are on show.
        QVERIFY(view->findChild<QWidget *>("wShowList")->isHidden());
        view->onClickExpand();
        QCOMPARE(view->width(), 210);
        QVERIFY(!view->findChild<QWidget *>("wShowList")->isHidden());
    }

    void scaleRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("text");
        // The row numbers are those of the popup's list; controls relies on row 2 being 4x.
        QTest::newRow("first") << 0 << 1.0 << "1x";
        QTest::newRow("second") << 1 << 2.0 << "2x";
        QTest::newRow("third") << 2 << 4.0 << "4x";
    }

    void scaleRows()
    {
        QFETCH(int, row);
        QFETCH(double, scale);
        QFETCH(QString, text);
        PlayScaleBar bar;
        QSignalSpy changed(&bar, &PlayScaleBar::scaleChanged);
        QCOMPARE(bar.listWidget()->item(row)->text(), text);
        // The handler is called directly with the item, so the click does not depend on where the
        // row is drawn or whether the popup is open.
        bar.itemClicked(bar.listWidget()->item(row));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toDouble(), scale);
        // Moves the selection and opens the popup to give reset something to undo. In the "first"
        // case the row is already 0, so there just the hiding is put to the test.
        bar.listWidget()->setCurrentRow(row);
        bar.show();
        bar.reset();
        QCOMPARE(bar.listWidget()->currentRow(), 0);
        QVERIFY(bar.isHidden());
    }

    // Dragging from 100 to 40 reports every step and 40 once more on release; a reset brings
    // back 100 and reports it.
    void volumeDrag()
    {
        PlaybackVolumeBar bar;
        QSignalSpy changed(&bar, &PlaybackVolumeBar::volumeChanged);
        // Marking the slider as held makes the value changes count as a drag, and letting go below
        // causes the one extra report.
        bar.slider()->setSliderDown(true);
        for (int v = 99; v >= 40; --v)
            bar.slider()->setValue(v);
        bar.slider()->setSliderDown(false);
        // From 99 down to 40 there are 60 steps, and the release adds one: 61. Reports 0 to 59
        // hold 99 to 40, and report 60 holds 40 again.
        QCOMPARE(changed.size(), 61);
        for (int i = 0; i < 60; ++i)
            QCOMPARE(changed[i][0].toInt(), 99 - i);
        QCOMPARE(changed.last()[0].toInt(), 40);
        QCOMPARE(bar.valueText(), QString("40"));
        // Without this, the last report read below could be one left from the drag.
        changed.clear();
        bar.reset();
        QCOMPARE(bar.volume(), 100);
        QCOMPARE(bar.slider()->value(), 100);
        QCOMPARE(changed.last()[0].toInt(), 100);
    }

    // ---- the record page ----

    // 100700 asks for the meeting's recordings; the answer plays the span of the asked record
    // (the last span's times kept), or nothing when no entry has that id or the answer failed.
    void pagePlaysARecording_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("url"); // empty: nothing plays
        QTest::addColumn<int>("offset");
        // Record 5 stands in two entries, with offsets 90 and 3; the expected 90 shows that the
        // first match wins. That entry has two spans, so the times kept are those of the second,
        // starting 2021-05-02 02:00:00.
        QTest::newRow("asked record") << recordList(0, {{4, 1, 1}, {5, 90, 2}, {5, 3, 1}}) << "rtsp://rec/5" << 90;
        QTest::newRow("no such record") << recordList(0, {{4, 1, 1}}) << "" << 0;
        // The asked record is in the list, so the failing result code is the sole reason for
        // nothing to play.
        QTest::newRow("refused") << recordList(3, {{5, 90, 1}}) << "" << 0;
    }

    void pagePlaysARecording()
    {
        QFETCH(QString, answer);
        QFETCH(QString, url);
        QFETCH(int, offset);
        QVERIFY(openPage());
        // The next number handed out is 41, so the request is expected with it and the answer is
        // sent under it.
        kvfake::SeedPlaySession(40);
        pageSends(100700, {{"meetingID", "4401"}, {"meetingDomainCode", "D7"}, {"recordID", "5"}, {"title", "Hearing 5"}});
        QTRY_COMPARE_WITH_TIMEOUT(callArgs("GetMeetingRecord"), QString("41,D7,4401"), kWaitMs);
        QCOMPARE(m_w->titleText(), QString("Hearing 5"));
        QCOMPARE(m_w->meetingInfo().nRecordID, 5);
        deliver(423, 41, answer.toStdString());
        // The request is forgotten once its answer has come, also when the answer failed or held
        // no matching record.
        QCOMPARE(m_w->pendingRequests(), QList<int>());
        if (url.isEmpty()) {
            QVERIFY(startArgs().isEmpty());
            QCOMPARE(m_w->playState(), 0);
            return;
        }
        // Positions checked: 0 the session, 3 the address, 4 the meeting, 5 the native handle of
        // the widget to draw in, 8 the speed and 24 the begin offset in the entry.
        const QStringList args = startArgs();
        QCOMPARE(args.value(0), QString::number(m_w->playSession()));
        // Sessions and requests draw their numbers from the same counter, so the session must come
        // after request 41.
        QVERIFY(m_w->playSession() > 41);
        QCOMPARE(args.value(1), QString("3"));
        QCOMPARE(args.value(3), url);
        QCOMPARE(args.value(4), QString("4401"));
        QCOMPARE(args.value(5).toLongLong(), qlonglong(m_w->findChild<QWidget *>("renderWidget")->winId()));
        QCOMPARE(args.value(8).toDouble(), 1.0);
        QCOMPARE(args.value(24), QString::number(offset));
        QCOMPARE(callArgs("SetGlobalAudioStat"), QString("1"));
        QCOMPARE(m_w->playState(), 1);
        QCOMPARE(m_w->currentItem().strStartTime, QString("2021-05-02 02:00:00"));
    }

    // 100701 asks for the live address with the user's token and the meeting id as a number;
    // the answer's HD address plays.
    void pageWatchesLive()
    {
        QVERIFY(openPage());
        kvfake::SeedPlaySession(60);
        pageSends(100701, {{"meetingID", "4402"}, {"meetingDomainCode", "D7"}, {"title", "Live"}});
        QTRY_VERIFY_WITH_TIMEOUT(!kvfake::CallsNamed("SendNetworkMessage").empty(), kWaitMs);
        const QString sent = callArgs("SendNetworkMessage");
        QVERIFY(sent.startsWith("54417,61,"));
        // The prefix "54417,61," is nine characters long and the rest is the JSON body. It is cut
        // off by length because the body has commas of its own, which a split would break at.
        const QJsonObject body = QJsonDocument::fromJson(sent.mid(9).toUtf8()).object();
        QCOMPARE(body.value("strUserTokenID").toString(), QString("tok-me"));
        QCOMPARE(body.value("strMeetingDomainCode").toString(), QString("D7"));
        // The page sends the meeting id as a string, and the request has to turn it into a number;
        // Qt holds every JSON number as a double, hence this check.
        QVERIFY(body.value("nMeetingID").isDouble());
        QCOMPARE(body.value("nMeetingID").toInt(), 4402);
        QCOMPARE(m_w->titleText(), QString("Live"));

        // Both addresses are given, so the start below proves that the HD one is preferred.
        deliver(54419, 61,
                "{\"nResultCode\":0,\"strMeetingDomainCode\":\"D7\",\"nMeetingID\":4402,\"strMeetingHdUrl\":\"rtsp://live/hd\",\"strMeetingSdUrl\":\"rtsp://live/sd\"}");
        QCOMPARE(startArgs().value(3), QString("rtsp://live/hd"));
        QCOMPARE(m_w->playState(), 1);
    }

    // 100703 proposes the checked folder + the meeting id made one plain name; the chosen file
    // leaves with the meeting, domain and records; a cancelled dialog sends nothing.
    void pageDownload_data()
    {
        QTest::addColumn<QString>("folder"); // "home" or "outside"
        QTest::addColumn<QString>("meeting");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<bool>("cancel");
        // Colons, slashes and dots are dropped from the id, so "a:b/../c" leaves "abc". From
        // "../:" nothing is left, and the name falls back to "recording".
        QTest::newRow("home, id with separators") << "home" << "a:b/../c" << "abc.mp4" << false;
        QTest::newRow("outside the home") << "outside" << "4401" << "4401.mp4" << false;
        QTest::newRow("nothing left of the id") << "home" << "../:" << "recording.mp4" << false;
        QTest::newRow("cancelled") << "home" << "4401" << "4401.mp4" << true;
    }

    void pageDownload()
    {
        QFETCH(QString, folder);
        QFETCH(QString, meeting);
        QFETCH(QString, proposed);
        QFETCH(bool, cancel);
        QVERIFY(openPage());
        const QString dir = folder == "home" ? m_homeFolder : m_outside.path();
        // A folder under the home folder is kept as it is; the one outside is replaced by the
        // client's own download folder.
        const QString expectedDir = folder == "home" ? m_homeFolder : kvClientDownloadDir();
        const QString chosen = m_homeFolder + "/picked.mp4";
        QString offered;
        // The answer has to be set before the page sends its message, as the dialog opens in
        // response to it. A dialog of another kind is turned away, so offered stays empty and the
        // wait below fails instead of hanging on an open box.
        m_driver->run([&](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            if (!dialog) {
                d->reject();
                return;
            }
            // Read before selectFile changes the selection, so it holds the name the window
            // proposed.
            offered = dialog->selectedFiles().value(0);
            if (cancel) {
                dialog->reject();
                return;
            }
            dialog->selectFile(chosen);
            d->accept();
        });
        // The signal's arguments are references: a spy cannot keep them.
        QList<QStringList> download;
        // The lambda copies the referenced values into strings while the signal is being sent. The
        // records are joined with a bar, so their order is compared too.
        connect(m_w.get(), &KVPlaybackWidget::meetingRecordDownload, this,
                [&download](QString &m, QString &d, QString &path, QList<QString> &records) {
                    download.append(QStringList{m, d, path, QStringList(records).join('|')});
                });
        pageSends(100703, {{"meetingID", meeting},
                           {"meetingDomainCode", "D7"},
                           {"saveDirectory", dir},
                           {"arrRecord", QJsonArray{"7", "9"}}});
        QTRY_VERIFY_WITH_TIMEOUT(!offered.isEmpty(), kWaitMs);
        QCOMPARE(offered, QDir(expectedDir).filePath(proposed));
        QCOMPARE(download.size(), cancel ? 0 : 1);
        if (!cancel) {
            // The meeting id leaves just as the page gave it, separators included. The cleaned
            // form serves for the proposed file name alone.
            QCOMPARE(download[0], (QStringList{meeting, "D7", chosen, "7|9"}));
        }
    }

    // ---- the meeting's record list and the answers dropped ----

    // The list step takes every span of every entry in order (an entry without spans gives
    // none), makes the first current and plays nothing.
    void meetingRecordList()
    {
        KVMeetingInfo meeting;
        meeting.strDomainCode = "D1";
        meeting.strMeetingID = "4402";
        meeting.strMeetingName = "Hearing 8";
        kvfake::SeedPlaySession(70);
        m_w->setMeetingInfo(meeting);
        QCOMPARE(callArgs("GetMeetingRecord"), QString("71,D1,4402"));
        QCOMPARE(m_w->windowTitle(), QString("Meeting:4402"));
        QCOMPARE(m_w->titleText(), QString("Hearing 8"));
        // Entry 1 gives two spans on two days, entry 2 none, entry 3 one on the first day again.
        // Each span therefore starts a new date and gets its own header, which makes six rows with
        // an empty address before each real one.
        deliver(423, 71, recordList(0, {{1, 0, 2}, {2, 0, 0}, {3, 4, 1}}).toStdString());
        QStringList urls;
        for (const stPlaybackItem &item : m_w->listView()->items())
            urls << item.strPlaybackUrl;
        QCOMPARE(urls, (QStringList{"", "rtsp://rec/1", "", "rtsp://rec/1", "", "rtsp://rec/3"}));
        // The current item is the first span. Row 0 of the list is a header and has no address to
        // play.
        QCOMPARE(m_w->currentItem().strPlaybackUrl, QString("rtsp://rec/1"));
        QCOMPARE(m_w->currentItem().strStartTime, QString("2021-05-01 01:00:00"));
        QVERIFY(startArgs().isEmpty());
        QCOMPARE(m_w->playState(), 0);
        // The play button starts the current item.
        m_w->findChild<QToolButton *>("toolPlay")->click();
        QCOMPARE(startArgs().value(3), QString("rtsp://rec/1"));
    }

    // An answer for a meeting the user left is dropped and forgotten; one arriving while the
    // window is hidden is ignored and stays awaited; a foreign number is ignored.
    void answersDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("meeting left") << "left";
        QTest::newRow("window hidden") << "hidden";
        QTest::newRow("foreign number") << "foreign";
    }

    void answersDropped()
    {
        QFETCH(QString, how);
        QString a = "4401", b = "4402", domain = "D7", record = "5", title = "T";
        kvfake::SeedPlaySession(80);
        m_w->onClickRecordList(a, domain, record, title);
        int seq = 81;
        if (how == "left") {
            // Asking for another meeting does not withdraw the first request: 81 stays awaited
            // beside 82 until its late answer comes and is dropped.
            m_w->onClickRecordList(b, domain, record, title);
            QCOMPARE(m_w->pendingRequests(), (QList<int>{81, 82}));
        } else if (how == "hidden") {
            m_w->hide();
        } else {
            // No request was made under this number, so the answer must leave 81 waiting.
            seq = 999;
        }
        deliver(423, seq, recordList(0, {{5, 0, 1}}).toStdString());
        QVERIFY(startArgs().isEmpty());
        if (how == "left")
            QCOMPARE(m_w->pendingRequests(), QList<int>{82});
        else
            QCOMPARE(m_w->pendingRequests(), QList<int>{81});
        // The same answer, sent again with the window on show, now starts the recording. This
        // proves that the hidden window had not used up the request.
        if (how == "hidden") {
            m_w->show();
            deliver(423, 81, recordList(0, {{5, 0, 1}}).toStdString());
            QCOMPARE(startArgs().value(3), QString("rtsp://rec/5"));
        }
    }

    // A failed start answer, and a start the SDK refuses, show "start playback failed" and reset.
    void startFails_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("failed answer") << false;
        QTest::newRow("refused start") << true;
    }

    void startFails()
    {
        QFETCH(bool, refused);
        // Has to be set before playRecording, because the start is made while that helper delivers
        // the record answer.
        if (refused)
            kvfake::SetCallResult("StartPlayMedia", -1);
        const int session = playRecording();
        // Here the SDK took the start at first, so the window counts as playing until the answer
        // with a nonzero code arrives. A refused start has already failed inside playRecording,
        // and its session is not used.
        if (!refused) {
            QCOMPARE(m_w->playState(), 1);
            deliver(45005, -1, sessionJson("\"m_nCode\":5,\"m_strResult\":\"no stream\"", session));
        }
        QCOMPARE(m_driver->records().size(), 1);
        // The box shows a fixed text; the "no stream" from the answer does not appear in it.
        QCOMPARE(m_driver->last().text, QString("start playback failed"));
        QCOMPARE(m_driver->last().title, QString("Tip"));
        QCOMPARE(m_driver->last().timeout, 5000);
        QCOMPARE(m_driver->last().position, 1);
        QCOMPARE(m_w->playState(), 0);
        // -2 stands for having no session, and the play button goes back to the picture it has
        // when nothing plays.
        QCOMPARE(m_w->playSession(), -2);
        QVERIFY(shows(child<QToolButton>("toolPlay"), "luxiang_zanting"));
    }

    // ---- the control bar ----

    void controls()
    {
        // One long run in which each step builds on the state left by the one before, so the order
        // of the blocks matters.
        auto *play = child<QToolButton>("toolPlay");
        auto *scale = child<QToolButton>("toolScale");
        auto *audio = child<QToolButton>("toolAudio");
        auto *time = child<QLabel>("labelTime");
        auto *slider = child<UISliderWidget>("wProcess");

        // Seeking with nothing playing sends nothing.
        m_w->onSliderReleased(30);
        QVERIFY(propertyCalls().isEmpty());

        const int s = playRecording();
        // The button shows luxiang_kaishi while a recording plays, and luxiang_zanting while it is
        // paused or nothing plays.
        QVERIFY(shows(play, "luxiang_kaishi"));
        play->click();
        QCOMPARE(m_w->playState(), 2);
        QVERIFY(shows(play, "luxiang_zanting"));
        // Seeking while paused also resumes. The two calls checked below are the pause and the
        // seek, so no separate resume is sent, yet the state is back at 1.
        m_w->onSliderReleased(30);
        QCOMPARE(m_w->playState(), 1);
        QVERIFY(shows(play, "luxiang_kaishi"));
        QCOMPARE(propertyCalls(), (QStringList{QString("6,%1,1,0").arg(s), QString("0,%1,30,0").arg(s)}));

        // Row 2 is the 4x entry: the button shows it as "4.0" and the SDK gets the plain value 4.
        m_w->scaleBar()->itemClicked(m_w->scaleBar()->listWidget()->item(2));
        QCOMPARE(scale->text(), QString("4.0"));
        QCOMPARE(propertyCalls().last(), QString("1,%1,4,0").arg(s));

        // Volume 0 changes the button to its own picture, and any step back up to 30 must bring
        // the usual one back.
        m_w->volumeBar()->slider()->setValue(0);
        QVERIFY(shows(audio, "luxiang_jinyin"));
        QCOMPARE(propertyCalls().last(), QString("2,%1,0,0").arg(s));
        m_w->volumeBar()->slider()->setValue(30);
        QVERIFY(shows(audio, "luxiang_yinliang"));

        // Without a length the slider stays at 0; a position of another session changes nothing.
        deliver(45016, -1, sessionJson("\"m_nPlayTime\":65", s));
        // 65 seconds read as 00:01:05. The total is still 0, so no share of it can be worked out
        // and the slider keeps to its start.
        QCOMPARE(time->text(), QString("00:01:05/00:00:00"));
        QCOMPARE(slider->position(), 0.0);
        // The length is the end less the start: 3825 - 100 = 3725 seconds, or 1 hour, 2 minutes
        // and 5 seconds. Its arrival also sets the shown position back to zero.
        deliver(45017, -1, sessionJson("\"m_nStartTime\":100,\"m_nEndTime\":3825", s));
        QCOMPARE(m_w->totalTime(), 3725);
        QCOMPARE(time->text(), QString("00:00:00/01:02:05"));
        deliver(45016, -1, sessionJson("\"m_nPlayTime\":1000", s + 7));
        QCOMPARE(time->text(), QString("00:00:00/01:02:05"));
        // The position equals the length, so the slider stands at 3725 / 3725 = 1.0.
        deliver(45016, -1, sessionJson("\"m_nPlayTime\":3725", s));
        QCOMPARE(time->text(), QString("01:02:05/01:02:05"));
        QCOMPARE(slider->position(), 1.0);

        // A new session starts at speed 1 and shows it.
        QString meeting = "4401", domain = "D7", record = "5",
                title = "A very long hearing title that does not fit in three hundred pixels at all";
        m_w->onClickRecordList(meeting, domain, record, title);
        // Takes the number from the window, since earlier requests and sessions have moved the
        // counter on. The first request was answered, so the new one is at the front.
        deliver(423, m_w->pendingRequests().value(0), recordList(0, {{5, 0, 1}}).toStdString());
        QCOMPARE(callArgs("StopPlayBySessionID", int(kvfake::CallsNamed("StopPlayBySessionID").size()) - 1).toInt(),
                 s);
        QCOMPARE(scale->text(), QString("1.0"));
        QCOMPARE(startArgs().value(8).toDouble(), 1.0);
        // The label's text is cut to at most 300 pixels and ends in an ellipsis, while the meeting
        // info keeps the full title.
        QVERIFY(m_w->titleText().endsWith(QChar(0x2026)));
        QVERIFY(child<QLabel>("meetingName")->fontMetrics().horizontalAdvance(m_w->titleText()) <= 300);
        QCOMPARE(m_w->meetingInfo().strMeetingName, title);

        // The session's stop answer resets the bar.
        const int s2 = m_w->playSession();
        // The replaced session's stop answer arrives late and must not touch the new one; just the
        // answer for s2 resets the bar.
        deliver(45011, -1, sessionJson("\"m_nCode\":0", s));
        QCOMPARE(m_w->playSession(), s2);
        deliver(45011, -1, sessionJson("\"m_nCode\":0", s2));
        QCOMPARE(m_w->playSession(), -2);
        QCOMPARE(time->text(), QString("00:00:00/00:00:00"));
    }

    // At its end a recording stays there, and the play button shows "play"; pressed, it plays the
    // recording again from its start in a new session (no resume of the ended one).
    void recordingEndOffersToPlayAgain()
    {
        auto *play = child<QToolButton>("toolPlay");
        auto *time = child<QLabel>("labelTime");
        const int s = playRecording();
        deliver(45017, -1, sessionJson("\"m_nStartTime\":0,\"m_nEndTime\":10", s));
        // One second short of the end the button must still show playing; the change comes with
        // position 10 of 10.
        deliver(45016, -1, sessionJson("\"m_nPlayTime\":9", s));
        QVERIFY(shows(play, "luxiang_kaishi"));
        deliver(45016, -1, sessionJson("\"m_nPlayTime\":10", s));
        QCOMPARE(time->text(), QString("00:00:10/00:00:10"));
        QVERIFY(shows(play, "luxiang_zanting"));
        // Reaching the end does not close the session. It is stopped when the button is pressed
        // and a new one takes over.
        QCOMPARE(m_w->playSession(), s);

        const size_t starts = kvfake::CallsNamed("StartPlayMedia").size();
        play->click();
        QCOMPARE(kvfake::CallsNamed("StartPlayMedia").size(), starts + 1);
        QCOMPARE(startArgs().value(3), QString("rtsp://rec/5"));
        QCOMPARE(startArgs().value(24), QString("0"));
        QCOMPARE(callArgs("StopPlayBySessionID", int(kvfake::CallsNamed("StopPlayBySessionID").size()) - 1).toInt(),
                 s);
        QVERIFY(m_w->playSession() != s);
        QCOMPARE(m_w->playState(), 1);
        QVERIFY(shows(play, "luxiang_kaishi"));
        // Pause, resume and seek all go out as property calls, so an empty list proves that the
        // replay came from the fresh start alone.
        QVERIFY(propertyCalls().isEmpty());
    }

    // Full screen hides the title bar and the page, F1 and Escape switch it; closing stops the
    // session and tells the owner.
    void fullScreenAndClose()
    {
        // Without a window manager the test still runs, but the comparison of the window with the
        // screen is left out. Once started, the process stays until cleanupTestCase ends it.
        if (QFileInfo::exists("/usr/bin/openbox")) {
            m_wm.start("/usr/bin/openbox", {"--sm-disable"});
            QVERIFY(m_wm.waitForStarted(kWaitMs));
        }
        // The page must be open before the switch, or there would be no page for full screen to
        // hide and for closing to remove.
        QVERIFY(openPage());
        const int s = playRecording();
        QTest::qWait(300);
        QVERIFY(kvSaveScreenshot(m_w.get(), "kvplaybackwidget_playing"));
        QTest::keyClick(m_w.get(), Qt::Key_F1);
        QTRY_VERIFY_WITH_TIMEOUT(m_w->isFullScreen(), kWaitMs);
        if (m_wm.state() == QProcess::Running)
            QTRY_COMPARE_WITH_TIMEOUT(m_w->geometry(), m_w->screen()->geometry(), kWaitMs);
        QVERIFY(child<QWidget>("widgetTitle")->isHidden());
        QVERIFY(child<QWidget>("meetingListWidget")->isHidden());
        QVERIFY(shows(child<QToolButton>("toolFullScreen"), "luxiang_tuichuquanpin"));
        QTest::qWait(300);
        QVERIFY(kvSaveScreenshot(m_w.get(), "kvplaybackwidget_fullscreen"));
        QTest::keyClick(m_w.get(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_w->isFullScreen(), kWaitMs);
        QVERIFY(!child<QWidget>("widgetTitle")->isHidden());
        QVERIFY(!child<QWidget>("meetingListWidget")->isHidden());
        QVERIFY(shows(child<QToolButton>("toolFullScreen"), "luxiang_quanpin"));

        QSignalSpy closed(m_w.get(), &KVPlaybackWidget::playbackClosed);
        // Raises the close signal itself in place of a click on the title bar, so the window's own
        // handling of it is what gets tested.
        emit m_w->sigClose();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!m_w->isVisible());
        // Closing drops the web view as well as the session, so a later use has to open the page
        // again.
        QVERIFY(!m_w->webView());
        QCOMPARE(callArgs("StopPlayBySessionID", int(kvfake::CallsNamed("StopPlayBySessionID").size()) - 1).toInt(), s);
        QCOMPARE(m_w->playSession(), -2);
    }
};

int main(int argc, char **argv)
{
    // Qt requires this attribute to be set before the application object is made; it lets the
    // OpenGL contexts of web view and windows share their resources.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    // The tests close and destroy their windows one after another; by default Qt would ask the
    // application to quit when the last visible one closes.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    TstKVPlaybackWidget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvplaybackwidget.moc"
