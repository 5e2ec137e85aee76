// The client's self-update on a private Xvfb: the version rule, the updater's offers through the
// message-box driver, and the download window against the python3 fake server (whole, unsized,
// cut and paced bodies, redirects): its texts, the verified file in the Downloads folder, the
// folder shown instead of anything run, cancel, and the forced update's quit.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVProgramUpdater.h"
#include "Jurisline/UI/app/KVDownloaderWidget.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// This is an upper limit and not a delay: the waits below return as soon as their condition holds,
// so a passing run rarely comes near it.
constexpr int kWaitMs = 20000;

// Gives the SHA-256 as lower-case hex text, the form in which the tests hand a digest to the
// updater.
QString digestOf(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Receives the folder the window shows (a file URL) instead of the desktop.
class FolderSink : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival and emptied by init(), so a test can expect exactly one entry after
    // a finished download.
    QList<QUrl> shown;
public slots:
    // Has to stay a slot with this name and a QUrl parameter, because QDesktopServices calls the
    // handler by its name given as text.
    void show(const QUrl &url) { shown << url; }
};

// Qt Test runs the private slots in order of declaration, with init() and cleanup() around each
// data row. The window, the updater and the server are shared by the whole run, so a test must
// leave no transfer, visible window or queued answer behind; cleanup() checks this.
class TstKVDownloaderWidget : public QObject {
    Q_OBJECT
private:
    // Answers are queued with clickButtonText() before the step that opens the box; the boxes
    // shown are read back afterwards from records() and last().
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    std::unique_ptr<JlFakeServer> m_server;
    KVDownloaderWidget *m_window = nullptr; // the updater's, kept for the process
    FolderSink m_folders;
    // Holds nothing but ASCII digits and spaces, so it survives the trip through
    // QString::fromLatin1 and the JSON table byte for byte, and its digest still fits what the
    // server sends.
    QByteArray m_package;

    KVUpdater *updater() { return KVProgramUpdater::instance()->updater(); }
    QString saved(const QString &name) const { return QDir(m_window->downloadFolder()).filePath(name); }
    int packageGets(const QString &path) const
    {
        // Counts over the server's recorded requests. A path that other tests fetch too needs a
        // count taken beforehand to compare with, as redirects() does for the package.
        int n = 0;
        for (const JlRecordedRequest &r : m_server->requests())
            n += r.path == path;
        return n;
    }
    // The default version B30 lies above the B29 set in initTestCase(), so the offer counts as
    // newer. The prompt is handled within this call, so its answer has to be queued before.
    void offer(const QString &path, bool forced, const QString &digest, const QString &version = "V100R001B30")
    {
        // A path with its own scheme is passed on untouched, which the ftp and file rows need;
        // other paths are put behind the fake server's base URL.
        const QString url = path.contains(QLatin1String("://")) ? path : m_server->baseUrl() + path;
        KVProgramUpdater::instance()->checkForUpdates(QStringLiteral("30"), version, QStringLiteral("notes"), url, forced,
                                                      digest);
    }
    // The window's transfer has ended (verified or not).
    bool transferEnded() { return QTest::qWaitFor([&] { return !m_window->isDownloading(); }, kWaitMs); }
    // Runs the application's loop as the client does: true when the window's quit ends it.
    static bool quitsTheClient()
    {
        // A regular quit ends the loop with 0, so the 7 marks that the deadline came first and
        // turns a missing quit into a failed check instead of a hang.
        QTimer::singleShot(kWaitMs, qApp, [] { QCoreApplication::exit(7); });
        return QCoreApplication::exec() == 0;
    }
    // Looks the label up by its object name, so renaming a label in the window means changing the
    // names used here.
    QString text(const char *name) const { return m_window->findChild<QLabel *>(QLatin1String(name))->text(); }
    // Hands the server a table with this single path. Keys in "more", such as "cutAt" or "pace",
    // are kept beside the body, while a "body" or "contentType" given there is overwritten.
    void answer(const QString &path, const QByteArray &body, const QJsonObject &more = QJsonObject())
    {
        QJsonObject entry = more;
        entry.insert(QStringLiteral("body"), QString::fromLatin1(body));
        entry.insert(QStringLiteral("contentType"), QStringLiteral("application/octet-stream"));
        QJsonObject table;
        table.insert(path, entry);
        m_server->setTable(table);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Jurisline"));
        // This is the installed version for the run: offers in these tests carry B30 or higher and
        // must stay above it.
        QCoreApplication::setApplicationVersion(QStringLiteral("V100R001B29_20210207_150000"));
        m_driver = std::make_unique<KVMessageBoxDriver>();
        m_server = std::make_unique<JlFakeServer>();
        // A failure here makes Qt Test skip the test functions, so none of them runs against a
        // server that did not start.
        QVERIFY(m_server->isRunning());
        m_window = new KVDownloaderWidget();
        // The updater needs its window before the first offer, since the transfers are started
        // through the updater and observed on this window.
        KVProgramUpdater::setUi(m_window);
        // Catches file URLs opened through QDesktopServices, so no file manager starts during the
        // run and the tests can see what would have been opened.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_folders, "show");
        // Makes 15274 digits and 4096 spaces, 19370 bytes in total. That is well above the 1000
        // bytes at which transfers() cuts the body.
        for (int i = 0; i < 4096; ++i)
            m_package += QByteArray::number(i) + ' ';
    }

    // The handler points at a member of this object, so it is taken out before the object goes
    // away.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init()
    {
        kvSetIntervalScale(0.01);
        m_driver->clear();
        m_folders.shown.clear();
        // The default answer is the whole package; tests that need another one replace the table.
        answer(QStringLiteral("/pkg/setup.exe"), m_package);
        // Starts each row without files of an earlier one. offers() compares the complete file
        // list, and a leftover setup.exe would also hide a download that failed.
        QDir(m_window->downloadFolder()).removeRecursively();
    }

    void cleanup()
    {
        // Comes first so that the next init() does not delete the folder under a running transfer.
        QVERIFY(transferEnded());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), kWaitMs);
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join(';')));
        // An answer still queued means that a box the test counted on never appeared; left alone,
        // it could click a box of a later test.
        QCOMPARE(m_driver->pendingAnswers(), 0);
        kvSetIntervalScale(1);
    }

    void versionRule_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("own");
        QTest::addColumn<bool>("newer");
        QTest::newRow("B30 over B29") << "V100R001B30_20210301_090000" << "V100R001B29_20210207_150000" << true;
        // The build number has to be compared as a number: as text, "B100" sorts before "B99"
        // because '1' comes before '9'.
        QTest::newRow("B100 over B99") << "V100R001B100" << "V100R001B99" << true;
        QTest::newRow("B99 over B100") << "V100R001B99" << "V100R001B100" << false;
        QTest::newRow("equal") << "V100R001B29" << "V100R001B29" << false;
        // An empty version on either side never counts as newer, so an unknown version leads to no
        // offer.
        QTest::newRow("offered empty") << "" << "V100R001B29" << false;
        QTest::newRow("own empty") << "V100R001B30" << "" << false;
        // In character order 'v' comes after 'V', so a plain case-sensitive comparison would
        // wrongly report a newer version.
        QTest::newRow("only the case differs") << "v100R001B29" << "V100R001B29" << false;
    }
    void versionRule()
    {
        QFETCH(QString, offered);
        QFETCH(QString, own);
        QFETCH(bool, newer);
        QCOMPARE(KVUpdater::isNewerVersion(offered, own), newer);
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023") << qint64(1023) << "1023 bytes";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        // Units are cut off and not rounded: 1048575 / 1024 is just under 1024 and still shows
        // 1023 KB. In the same way 1.5 MB shows as 1 MB below.
        QTest::newRow("1048575") << qint64(1048575) << "1023 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1 MB";
        QTest::newRow("1.5 MB") << qint64(1572864) << "1 MB";
    }
    void texts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(KVDownloaderWidget::sizeText(bytes), text);
    }

    void remaining_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("text");
        // 100 bytes/s.
        QTest::newRow("90 s") << qint64(1000) << qint64(10000) << qint64(10) << "Time remaining: 2 minutes";
        // 8900 bytes left at 100 bytes/s are 89 s, which rounds to 1 minute; the row above has 90
        // s, exactly one and a half minutes, and rounds up to 2. The singular "minute" is checked
        // as well.
        QTest::newRow("89 s") << qint64(1000) << qint64(9900) << qint64(10) << "Time remaining: 1 minute";
        // (721100 - 1000) / 100 gives 7201 s, just past two hours, where the text changes to
        // "about" and whole hours.
        QTest::newRow("7201 s") << qint64(1000) << qint64(721100) << qint64(10) << "Time remaining: about 2 hours";
        // With nothing left the result would be 0 s; the text never goes below 1 second.
        QTest::newRow("nothing left") << qint64(1000) << qint64(1000) << qint64(10) << "Time remaining: 1 second";
        QTest::newRow("30 s") << qint64(1000) << qint64(4000) << qint64(10) << "Time remaining: 30 seconds";
        // 5 bytes in 10 s are 0.5 bytes/s, too slow for an estimate. This text has a capital R in
        // "Remaining", unlike the others, and the comparison is exact.
        QTest::newRow("below 1 byte/s") << qint64(5) << qint64(1000) << qint64(10) << "Time Remaining: Unknown";
    }
    void remaining()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsed);
        QFETCH(QString, text);
        QCOMPARE(KVDownloaderWidget::remainingText(received, total, elapsed), text);
    }

    // A progress report of 512 KB of 20 MB.
    void progressTexts()
    {
        // Called directly with no transfer running, so the numbers are fixed and do not depend on
        // network timing.
        m_window->updateProgress(524288, 20971520);
        QCOMPARE(text("downloadLabel"), "Downloading updates (512 KB of 20 MB)");
        // 524288 of 20971520 bytes are 2.5 percent, and the bar takes the whole part, 2.
        QCOMPARE(m_window->findChild<QProgressBar *>("progressBar")->value(), 2);
        // Qt reports a total of -1 when the size is unknown. A maximum of 0 then turns the bar
        // into a busy indicator, and both labels drop their figures.
        m_window->updateProgress(100, -1);
        QCOMPARE(m_window->findChild<QProgressBar *>("progressBar")->maximum(), 0);
        QCOMPARE(text("downloadLabel"), "Downloading Updates...");
        QCOMPARE(text("timeLabel"), "Time Remaining: Unknown");
    }

    // What the updater does with an offer: ask, force, refuse; where the package lands.
    void offers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("digest");
        QTest::addColumn<QString>("answerText"); // the prompt's answer, "" when no prompt
        QTest::addColumn<QString>("savedAs");    // "" when nothing is downloaded
        QTest::newRow("optional, OK") << "/pkg/setup.exe" << false << true << "OK" << "setup.exe";
        // "Cancle" is the button's text as the message box shows it; the driver looks for this
        // text, so the spelling here must follow the box.
        QTest::newRow("optional, declined") << "/pkg/setup.exe" << false << true << "Cancle" << "";
        QTest::newRow("forced") << "/pkg/setup.exe" << true << true << "" << "setup.exe";
        // Without a digest the package could not be verified, so even an optional offer brings no
        // question and no download, just a notice.
        QTest::newRow("no digest") << "/pkg/setup.exe" << false << false << "" << "";
        // A URL ending in a slash has no file name to take over, so the fixed name is used.
        QTest::newRow("URL ending in /") << "/pkg/" << true << true << "" << "KV_Update.bin";
        // The name comes from the path part alone; the "../../a" in the query must not reach the
        // file name.
        QTest::newRow("query dropped") << "/pkg/setup.exe?token=1&x=../../a" << true << true << "" << "setup.exe";
        // Forced and with a digest, so the scheme is the one thing that can stop this offer; the
        // same holds for the file row.
        QTest::newRow("ftp refused") << "ftp://127.0.0.1/pkg/setup.exe" << true << true << "" << "";
        QTest::newRow("file refused") << "file:///etc/passwd" << true << true << "" << "";
    }
    void offers()
    {
        QFETCH(QString, path);
        QFETCH(bool, forced);
        QFETCH(bool, digest);
        QFETCH(QString, answerText);
        QFETCH(QString, savedAs);
        answer(QStringLiteral("/pkg/"), m_package);
        QJsonObject table;
        // Both paths serve the same body, so the rows differ in the saved name and not in the
        // content.
        for (const char *p : {"/pkg/", "/pkg/setup.exe"})
            table.insert(QLatin1String(p), QJsonObject{{"body", QString::fromLatin1(m_package)},
                                                        {"contentType", "application/octet-stream"}});
        m_server->setTable(table);
        if (!answerText.isEmpty())
            m_driver->clickButtonText(answerText);
        // The request log runs on across rows, so a refused or declined offer is recognised by a
        // count that did not grow.
        const int before = m_server->requests().size();
        offer(path, forced, digest ? digestOf(m_package) : QString());
        QVERIFY(transferEnded());
        if (!answerText.isEmpty()) {
            QCOMPARE(m_driver->records().first().text, "Would you like to download the update now?");
            QCOMPARE(m_driver->records().first().title, "<h3>Jurisline</h3>");
        }
        if (savedAs.isEmpty()) {
            QCOMPARE(m_server->requests().size(), before);
            QVERIFY(QDir(m_window->downloadFolder()).entryList(QDir::Files).isEmpty());
            // The refused offers still tell the user about the new version. A declined one is left
            // out, as its last box is the question itself.
            if (!digest || path.startsWith("ftp") || path.startsWith("file"))
                QCOMPARE(m_driver->last().text, "A new version V100R001B30 is available.");
            return;
        }
        // The folder may be shown a little after the transfer ends, hence the wait. The URL must
        // be the folder and not the file, which proves that the package is not opened.
        QTRY_COMPARE_WITH_TIMEOUT(m_folders.shown.size(), 1, kWaitMs);
        QCOMPARE(m_folders.shown.first(), QUrl::fromLocalFile(m_window->downloadFolder()));
        // Comparing the full list also shows that no partial file stays beside the package.
        QCOMPARE(QDir(m_window->downloadFolder()).entryList(QDir::Files), QStringList{savedAs});
        QFile file(saved(savedAs));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_package);
        QCOMPARE(text("downloadLabel"), "Download complete!");
        QCOMPARE(text("timeLabel"), "The file is shown in its folder.");
        // A forced update offers no way to stop. isHidden() asks for the button's own flag;
        // isVisible() would be false in both cases once the window has closed.
        QCOMPARE(m_window->findChild<QPushButton *>("stopButton")->isHidden(), forced);
        // The window hides at once: the notice says where the package is.
        const QString savedText = "The update is saved as " + saved(savedAs) + ".";
        if (forced) {
            // The forced update tells the user and quits the client.
            QVERIFY(quitsTheClient());
            QCOMPARE(m_driver->last().text, "Forced upgrade to the latest version is required.\n" + savedText);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->last().text, savedText, kWaitMs);
        }
    }

    // The version file: read through the shared reader, the package URL built on the file's
    // server, -1 not forced there; a file without "path" offers nothing.
    void versionFileCheck()
    {
        QJsonObject table;
        // The body is a JSON object here, not text. Its "path" is relative and its
        // "isForcedUpdate" is -1, which the checks below expect to become a full URL and "not
        // forced".
        table.insert("/jurisLine/pc.version",
                     QJsonObject{{"body", QJsonObject{{"versionName", "V100R001B31"}, {"message", "m"},
                                                      {"path", "/pkg/setup.exe"}, {"isForcedUpdate", -1},
                                                      {"sha256", digestOf(m_package)}}}});
        table.insert("/jurisLine/android.version", QJsonObject{{"body", QJsonObject{{"versionName", "V100R001B32"}}}});
        m_server->setTable(table);
        QSignalSpy checked(KVProgramUpdater::instance(), &KVProgramUpdater::checkingFinished);
        // Declining keeps this test to the check itself: the offer is made and recorded, but no
        // transfer starts.
        m_driver->clickButtonText(QStringLiteral("Cancle"));
        updater()->setCheckUrl(QUrl(m_server->baseUrl() + "/jurisLine/pc.version"));
        updater()->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, kWaitMs);
        QCOMPARE(m_driver->last().text, "Would you like to download the update now?");
        QCOMPARE(updater()->downloadUrl(), m_server->baseUrl() + "/pkg/setup.exe");
        QVERIFY(!updater()->isForced());
        QVERIFY(updater()->isUpdateAvailable());

        // A fresh updater state has no package URL yet: nothing offered, still finished.
        updater()->checkForUpdates(QString(), QString(), QString(), QString(), false);
        // This file names B32, which is newer than the installed version, so the missing "path" is
        // the reason that no update is available. The finished signal must still come, or whoever
        // waits for the check would wait on.
        updater()->setCheckUrl(QUrl(m_server->baseUrl() + "/jurisLine/android.version"));
        updater()->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 2, kWaitMs);
        QVERIFY(!updater()->isUpdateAvailable());
        // The updater lives on after this test, so it is not left with the address of a test file.
        updater()->setCheckUrl(QUrl());
    }

    // Transfers that must keep nothing: a body cut short, a wrong digest, a redirect to another
    // host; and those that must land: an unsized body, a same-host redirect.
    void transfers_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<bool>("rightDigest");
        QTest::addColumn<bool>("kept");
        QTest::newRow("whole") << QJsonObject() << true << true;
        QTest::newRow("no length") << QJsonObject{{"length", "none"}} << true << true;
        // 1000 of 19370 bytes arrive. The digest given is that of the whole package, so a file
        // kept from this could not match it.
        QTest::newRow("cut short") << QJsonObject{{"cutAt", 1000}} << true << false;
        // The body arrives whole here, so the digest alone must cause the rejection.
        QTest::newRow("wrong digest") << QJsonObject() << false << false;
    }
    void transfers()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(bool, rightDigest);
        QFETCH(bool, kept);
        answer(QStringLiteral("/pkg/setup.exe"), m_package, entry);
        QSignalSpy done(KVProgramUpdater::instance(), &KVProgramUpdater::downloadFinished);
        // Forced, so no question opens and no answer has to be queued.
        offer(QStringLiteral("/pkg/setup.exe"), true, rightDigest ? digestOf(m_package) : digestOf("other"));
        QVERIFY(transferEnded());
        QCOMPARE(QFile::exists(saved("setup.exe")), kept);
        // The partial file must be gone in both outcomes, after success as well as after failure.
        QVERIFY(!QFile::exists(saved("setup.exe.part")));
        QCOMPARE(done.count(), kept ? 1 : 0);
        if (kept) {
            QCOMPARE(done.first().at(1).toString(), saved("setup.exe"));
            QVERIFY(quitsTheClient()); // forced
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_driver->last().text, "Failed to update and download the latest version!",
                                      kWaitMs);
            QVERIFY(m_folders.shown.isEmpty());
        }
    }

    void redirects()
    {
        QJsonObject table;
        table.insert("/old/setup.exe", QJsonObject{{"status", 302}, {"body", "moved"},
                                                   {"headers", QJsonObject{{"Location", "/pkg/setup.exe"}}}});
        // The target is the same server and port under another host name, so the request would
        // succeed if it were made; the unchanged package count below shows that it was not.
        table.insert("/away/setup.exe",
                     QJsonObject{{"status", 302}, {"body", "moved"},
                                 {"headers", QJsonObject{{"Location", QString("http://localhost:%1/pkg/setup.exe")
                                                                           .arg(m_server->port())}}}});
        table.insert("/pkg/setup.exe", QJsonObject{{"body", QString::fromLatin1(m_package)}});
        table.insert("/loop", QJsonObject{{"status", 302}, {"body", ""}, {"headers", QJsonObject{{"Location", "/loop"}}}});
        m_server->setTable(table);
        const int before = packageGets("/pkg/setup.exe");
        // Same host: followed.
        m_driver->clickButtonText(QStringLiteral("OK"));
        offer(QStringLiteral("/old/setup.exe"), false, digestOf(m_package));
        QVERIFY(transferEnded());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saved("setup.exe")), kWaitMs);
        QCOMPARE(packageGets("/pkg/setup.exe"), before + 1);
        // Removed so that the next check for a missing file speaks about the refused redirect and
        // not about this download.
        QFile::remove(saved("setup.exe"));
        // Another host ("localhost" is not "127.0.0.1"): refused before anything is fetched there.
        m_driver->clickButtonText(QStringLiteral("OK"));
        offer(QStringLiteral("/away/setup.exe"), false, digestOf(m_package));
        QVERIFY(transferEnded());
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->last().text, "Failed to update and download the latest version!", kWaitMs);
        QCOMPARE(packageGets("/pkg/setup.exe"), before + 1);
        QVERIFY(!QFile::exists(saved("setup.exe")));
        // A redirect loop ends after 5.
        m_driver->clickButtonText(QStringLiteral("OK"));
        offer(QStringLiteral("/loop"), false, digestOf(m_package));
        QVERIFY(transferEnded());
        // The first request plus five followed redirects make six. No other test asks for this
        // path, so the count starts at zero.
        QCOMPARE(packageGets("/loop"), 6);
    }

    // Cancel while downloading (a paced body): asked, aborted, hidden, the failure shown, and
    // the next installUpdate only clears the flag. Stop after the end hides without asking.
    void cancelAndStop()
    {
        // The slowed body keeps the transfer open long enough to see progress and click the stop
        // button while data is still arriving.
        answer(QStringLiteral("/pkg/setup.exe"), m_package, QJsonObject{{"pace", QJsonArray{2048, 0.2}}});
        m_driver->clickButtonText(QStringLiteral("OK"));
        offer(QStringLiteral("/pkg/setup.exe"), false, digestOf(m_package));
        // Waits for real progress, so the cancel hits a running transfer. 2048 of the 19370 bytes
        // already make 10 percent.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<QProgressBar *>("progressBar")->value() > 0, kWaitMs);
        QVERIFY(m_window->isVisible());
        QVERIFY(kvSaveScreenshot(m_window, "update_download_running"));
        // Queued before the click because the question opens while the click is being handled.
        m_driver->clickButtonText(QStringLiteral("OK"));
        QTest::mouseClick(m_window->findChild<QPushButton *>("stopButton"), Qt::LeftButton);
        QVERIFY(transferEnded());
        QVERIFY(!m_window->isVisible());
        // Record 0 is the offer's question, so the cancel question is record 1.
        QCOMPARE(m_driver->records().at(1).text, "Are you sure you want to cancel the download?");
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->last().text, "Failed to update and download the latest version!", kWaitMs);
        QVERIFY(!QFile::exists(saved("setup.exe.part")));
        // The cancel leaves a flag that swallows this one call: no "complete" text and no folder
        // shown. The second call below works normally again, so a cancel does not block a later
        // update.
        m_window->installUpdate();
        QCOMPARE(text("downloadLabel") == "Download complete!", false);
        QVERIFY(m_folders.shown.isEmpty());
        m_window->installUpdate();
        QCOMPARE(text("downloadLabel"), "Download complete!");

        // The cancel hid the window, so it is shown by hand to click the same button with no
        // transfer running. The unchanged box count proves that no question was asked.
        m_window->show();
        const int boxes = m_driver->records().size();
        QTest::mouseClick(m_window->findChild<QPushButton *>("stopButton"), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
        QCOMPARE(m_driver->records().size(), boxes);
    }
};

// Creates the QApplication that the widgets need and runs the class. The .moc include after it is
// required because the Q_OBJECT classes are defined in a .cpp file.
QTEST_MAIN(TstKVDownloaderWidget)
#include "tst_kvdownloaderwidget.moc"
