// The hearing's announcement player on a private Xvfb: its time texts and progress, and real
// playback of espeak-ng speech served by the python3 fake server through Qt's GStreamer back end
// into a private PulseAudio daemon's null sink (skipped, with the reason, without the daemon or
// espeak-ng): play, pause and resume without reloading, another URL, stop, the state reports of
// control mode, and a close from the window system.
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/UI/meeting/KVMediaPlayer.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvpulse_daemon.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Plays real sound through one KVMediaPlayer that lives for the whole run and the QMediaPlayer
// behind sharedPlayer(). Tests command it with playMedia(), whose last argument is 1 for play, 2
// for pause and 3 for stop, then compare the shared player's state, the widget's visibility and
// the states it signalled. As both players carry over between tests, cleanup() closes them after
// each one. m_missing, filled in initTestCase(), decides whether the playback tests run or skip.
constexpr int kWaitMs = 20000;

// The states reported so far, in order.
QList<int> reports(const QSignalSpy &spy)
{
    QList<int> out;
    // Argument 0 of the signal is the service code and argument 1 the state, so only the second is
    // collected.
    for (const QList<QVariant> &args : spy)
        out << args.at(1).toInt();
    return out;
}

} // namespace

class TstKVMediaPlayer : public QObject {
    Q_OBJECT
private:
    KVPulseDaemon m_pulse;
    // Empty when playback can run; otherwise the reason, which the playback tests pass to QSKIP.
    QString m_missing;
    // Holds the spoken files and is the folder the server serves. Declared before m_server, so it
    // is removed after the server has gone.
    QTemporaryDir m_media;
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<QWidget> m_host;
    // The host widget is the parent and deletes the player; QPointer turns null when that happens,
    // which two tests of its lifetime rely on.
    QPointer<KVMediaPlayer> m_player;

    // False when the program does not start, runs past kWaitMs or exits with an error, so a true
    // result means that the file was written.
    bool speak(const QString &file, const QString &text)
    {
        QProcess p;
        p.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), m_media.filePath(file), text});
        return p.waitForFinished(kWaitMs) && p.exitCode() == 0;
    }
    QString url(const char *file) const { return m_server->baseUrl() + QLatin1Char('/') + QLatin1String(file); }
    // Asks the shared player and not the widget, so the state can still be read after the widget
    // has hidden.
    QMediaPlayer::State playerState() const { return KVMediaPlayer::sharedPlayer()->state(); }

private slots:
    void initTestCase()
    {
        // The reasons are tried in order: espeak-ng is only looked for once the daemon runs, so
        // m_missing names the first obstacle.
        if (!m_pulse.start({QStringLiteral("sink_name=out")}, QStringLiteral("out"), QString()))
            m_missing = m_pulse.reason();
        else if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            m_missing = QStringLiteral("espeak-ng is not installed");
        QVERIFY(m_media.isValid());
        if (m_missing.isEmpty()) {
            // Playback that reaches its end leaves PlayingState, so the clip needs enough speech
            // to still be running when the tests check it.
            const QString text = QStringLiteral("The court is in session. All rise for the judge. "
                                                "Please switch off your telephones and remain seated.");
            QVERIFY(speak(QStringLiteral("first.wav"), text));
            QVERIFY(speak(QStringLiteral("second.wav"), text + QStringLiteral(" Thank you.")));
        }
        m_server = std::make_unique<JlFakeServer>(m_media.path());
        QVERIFY(m_server->isRunning());
        // Set before any playback, because controlledPlayback() expects this code with each
        // report.
        KVMeetingCenter::instance()->setServiceCode(QStringLiteral("S7"));
        m_host = std::make_unique<QWidget>();
        m_host->resize(900, 700);
        m_host->show();
        m_player = new KVMediaPlayer(m_host.get());
    }

    void cleanupTestCase()
    {
        // Deleting the host deletes its child, so the player needs no delete of its own; the null
        // pointer confirms it.
        m_host.reset();
        QVERIFY(m_player.isNull());
    }

    void cleanup()
    {
        // Runs after a failed or skipped test too, so sound left playing cannot disturb the next
        // one.
        if (m_player)
            m_player->onMediaClose();
    }

    void timeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "00:00";
        QTest::newRow("59 s") << qint64(59000) << "00:59";
        // Part seconds are cut off, not rounded: 59999 ms is 59 whole seconds, where rounding
        // would give 01:00.
        QTest::newRow("59.999 s") << qint64(59999) << "00:59";
        // The hours appear only once there is a whole one; shorter times keep the two-part form.
        QTest::newRow("an hour") << qint64(3600000) << "01:00:00";
        // 3723000 ms is 3723 s: 3600 for one hour, 120 for two minutes and 3 seconds left.
        QTest::newRow("1:02:03") << qint64(3723000) << "01:02:03";
        // 360000000 ms is 360000 s, or 100 hours: the hours grow past two digits and do not wrap
        // at a day.
        QTest::newRow("100 hours") << qint64(360000000) << "100:00:00";
    }
    void timeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(KVMediaPlayer::timeText(ms), text);
    }

    // The slider shows position against duration and ignores the mouse.
    void progress()
    {
        auto *slider = m_player->findChild<KVMediaSlider *>("mediaSlider");
        QVERIFY(slider);
        QCOMPARE(slider->maximum(), 1000);
        // No duration is known yet, so there is nothing to divide by and the slider has to stay at
        // 0.
        m_player->updatePosition(5000);
        QCOMPARE(slider->value(), 0);
        m_player->updateDuration(120000);
        m_player->updatePosition(30000);
        // 30000 of 120000 ms is a quarter, and a quarter of the slider's 1000 steps is 250.
        QCOMPARE(slider->value(), 250);
        QCOMPARE(m_player->findChild<QLabel *>("labCurTime")->text(), "00:30");
        QCOMPARE(m_player->findChild<QLabel *>("labEndTime")->text(), "02:00");
        m_player->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_player));
        // A slider that took the mouse would move towards 1000 on this click and towards 500 in
        // the drag that follows, both far from 250.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 2, slider->height() / 2));
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(2, slider->height() / 2));
        QTest::mouseMove(slider, QPoint(slider->width() / 2, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, slider->height() / 2));
        QCOMPARE(slider->value(), 250);
        // A request without an address changes nothing.
        m_player->onMediaClose();
        m_player->playMedia(true, QString(), QStringLiteral("text"), 1);
        QVERIFY(!m_player->isVisible());
        QCOMPARE(m_player->content(), QString());
    }

    // In control mode: play, pause, resume without reloading, another URL loaded and started,
    // stop; every state reported with the meeting's service code.
    void controlledPlayback()
    {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        QSignalSpy states(m_player.data(), &KVMediaPlayer::sigMediaPlayState);
        // Counts the media set on the shared player, which tells a resume (no change) from a
        // reload.
        QSignalSpy loads(KVMediaPlayer::sharedPlayer(), &QMediaPlayer::currentMediaChanged);
        m_player->playMedia(true, url("first.wav"), QStringLiteral("All rise for the judge."), 1);
        QVERIFY(m_player->isVisible());
        QCOMPARE(m_player->findChild<QLabel *>("labRep")->text(), "All rise for the judge.");
        // The back end starts asynchronously, so PlayingState is awaited and not read at once.
        QTRY_COMPARE_WITH_TIMEOUT(playerState(), QMediaPlayer::PlayingState, kWaitMs);
        // A value above 0 needs both a duration and an advancing position, so it shows that sound
        // is really progressing.
        QTRY_VERIFY_WITH_TIMEOUT(m_player->findChild<KVMediaSlider *>()->value() > 0, kWaitMs);
        QVERIFY(QTest::qWaitForWindowExposed(m_player));
        QVERIFY(kvSaveScreenshot(m_player, "media_player_playing"));

        m_player->playMedia(true, url("first.wav"), QStringLiteral("All rise for the judge."), 2);
        QTRY_COMPARE_WITH_TIMEOUT(playerState(), QMediaPlayer::PausedState, kWaitMs);
        m_player->playMedia(true, url("first.wav"), QStringLiteral("All rise for the judge."), 1);
        QTRY_COMPARE_WITH_TIMEOUT(playerState(), QMediaPlayer::PlayingState, kWaitMs);
        // Play, pause and play again with one URL have set the media a single time, so the resume
        // goes on from the loaded clip.
        QCOMPARE(loads.count(), 1);

        m_player->playMedia(true, url("second.wav"), QStringLiteral("Thank you."), 1);
        // Checked without waiting: the new media has to be set inside playMedia().
        QCOMPARE(loads.count(), 2);
        QVERIFY(m_player->isVisible());
        // Play, pause, resume, then the start of the second file. The change of file must not add
        // a 3, although the first clip stops for it.
        QTRY_COMPARE_WITH_TIMEOUT(reports(states), (QList<int>{1, 2, 1, 1}), kWaitMs);
        QCOMPARE(playerState(), QMediaPlayer::PlayingState);

        // Unlike starting, stopping is expected to be complete when the call returns, so nothing
        // below waits.
        m_player->playMedia(true, url("second.wav"), QStringLiteral("Thank you."), 3);
        QCOMPARE(playerState(), QMediaPlayer::StoppedState);
        QVERIFY(!m_player->isVisible());
        QCOMPARE(reports(states), (QList<int>{1, 2, 1, 1, 3}));
        for (const QList<QVariant> &args : states)
            QCOMPARE(args.at(0).toString(), "S7");
        // Control mode was switched on by playMedia(true, ...) and ends with the stop, so it does
        // not linger into the next request.
        QVERIFY(!m_player->isControl());
    }

    // Without control mode nothing is reported and the play button does nothing.
    void uncontrolledPlayback()
    {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        QSignalSpy states(m_player.data(), &KVMediaPlayer::sigMediaPlayState);
        m_player->playMedia(false, url("first.wav"), QStringLiteral("Seated."), 1);
        QTRY_COMPARE_WITH_TIMEOUT(playerState(), QMediaPlayer::PlayingState, kWaitMs);
        QTest::mouseClick(m_player->findChild<QToolButton *>("btnPlay"), Qt::LeftButton);
        QCOMPARE(playerState(), QMediaPlayer::PlayingState);
        // A stop command is obeyed without control mode as well; what is absent is the report.
        m_player->playMedia(false, url("first.wav"), QStringLiteral("Seated."), 3);
        QCOMPARE(playerState(), QMediaPlayer::StoppedState);
        QVERIFY(!m_player->isVisible());
        QCOMPARE(states.count(), 0);
    }

    // A close from the window system stops and hides the player, which stays for the next
    // request (it is not deleted under the meeting window's pointer).
    void windowSystemCloseHides()
    {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(m_missing));
        QSignalSpy states(m_player.data(), &KVMediaPlayer::sigMediaPlayState);
        m_player->playMedia(true, url("first.wav"), QStringLiteral("Rise."), 1);
        QTRY_COMPARE_WITH_TIMEOUT(playerState(), QMediaPlayer::PlayingState, kWaitMs);
        QVERIFY(m_player->close());
        // Plain event processing may leave deferred deletes pending. Sending them here would
        // delete a player that had called deleteLater() on closing, and the QPointer below would
        // be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_player);
        QVERIFY(!m_player->isVisible());
        QCOMPARE(playerState(), QMediaPlayer::StoppedState);
        // The close is reported as 3, the same state as a stop command, so a listener need not
        // tell them apart.
        QCOMPARE(reports(states), (QList<int>{1, 3}));
        // The same file again: the close must leave the player able to start it anew and report
        // another 1.
        m_player->playMedia(true, url("first.wav"), QStringLiteral("Rise again."), 1);
        QVERIFY(m_player->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(playerState(), QMediaPlayer::PlayingState, kWaitMs);
        QCOMPARE(reports(states), (QList<int>{1, 3, 1}));
    }
};

// Generates main(), which runs the slots in declaration order, so timeText() and progress() come
// before any test that plays sound.
QTEST_MAIN(TstKVMediaPlayer)
#include "tst_kvmediaplayer.moc"
