// The main window's playback window and recording downloads through the fake SDK, without a
// start page: the recording list (423) turned into download tasks, the save folder check, the
// record page in the playback window with the web session cookie only on the integration
// server's host, a download asked by that page, and the page's logout of the own user while a
// meeting, a playback window and a download request are open.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "Jurisline/UI/app/KVWebViewRequests.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/jl_fake_server.h"
#include "tests/Jurisline/support/kvlogin_fixture.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "tests/Jurisline/support/kvpage_script.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QtTest>

#include <memory>

namespace {

using kvlogin::callArgs;
using kvlogin::deliver;
using kvlogin::deliverRegisterAnswer;

const int kWaitMs = 20000;

const char kRegistered[] =
    R"({"nResultCode":0,"strUserDomainCode":"QD","strUserDomainName":"Court","strUserTokenID":"tok-me"})";

// A 423 answer: the result and the recordings as (record id, number of time spans).
QString recordList(int result, const QList<QPair<int, int>> &recordings)
{
    QJsonArray list;
    for (const auto &r : recordings) {
        QJsonArray spans;
        for (int i = 0; i < r.second; ++i)
            spans.append(QJsonObject{{"strStartTime", QString("2026-12-01 09:0%1:00").arg(i)},
                                     {"strEndTime", QString("2026-12-01 10:0%1:00").arg(i)}});
        list.append(QJsonObject{{"nRecordID", r.first},
                                {"strPlaybackUrl", QString("rtsp://rec/%1").arg(r.first)},
                                {"playbackTimeInfo", spans}});
    }
    const QJsonObject top{{"nResultCode", result},
                          {"strResultDescribe", result == 0 ? "ok" : "refused"},
                          {"recordUrlInfo", QJsonObject{{"playbackUrlInfoList", list}}}};
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

QList<int> taskIds(const KVDownloader *downloader)
{
    QList<int> ids;
    for (const CDownloadInfo &task : downloader->tasks())
        ids << task.nRecordID;
    return ids;
}

int countLines(const QString &part)
{
    int n = 0;
    for (const kvfake::LogLine &l : kvfake::LogLines())
        n += QString::fromStdString(l.text).contains(part) ? 1 : 0;
    return n;
}

bool buttonsShown(QWidget *window)
{
    auto *set = window->findChild<QPushButton *>(QStringLiteral("btnMenuSet"));
    auto *check = window->findChild<QPushButton *>(QStringLiteral("btnAutoCheck"));
    return set && check && !set->isHidden() && !check->isHidden();
}

QVariant js(KVWebView *view, const QString &script) { return kvRunPageScript(view, script, kWaitMs); }

} // namespace

class TstKVJurislineMainWindowRecords : public QObject {
    Q_OBJECT

    QTemporaryDir m_app;
    QTemporaryDir m_static;
    // A folder outside the test's home.
    QTemporaryDir m_outside;
    QString m_homeFolder;
    std::unique_ptr<JlFakeServer> m_server;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    std::unique_ptr<KVJurislineMainWindow> m_window;

    // The playback window on a record page at url, once its page is connected to the bridge.
    KVPlaybackWidget *openRecordPage(const QString &url)
    {
        QString u = url;
        QString title = QStringLiteral("Hearing 7 recordings");
        m_window->onStartMeetingRecord(u, title);
        KVPlaybackWidget *playback = m_window->playbackWidget();
        if (!playback || !playback->webView())
            return nullptr;
        if (!QTest::qWaitFor([&] { return js(playback->webView(), "window.__ready === true").toBool(); }, kWaitMs))
            return nullptr;
        return playback;
    }

private slots:
    void initTestCase()
    {
        // No start page: the window makes no web view of its own.
        QVERIFY(QDir().mkpath(m_app.filePath("local/config")));
        QFile ini(m_app.filePath("local/config/KVConfig.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Web]\nLocalStaticPage=\n[Normal]\nWindowSizeState=0\n");
        ini.close();
        KVLocalConfig::instance()->read(m_app.path());
        kvSetIntervalScale(0.001);
        installSdkCallback();

        m_homeFolder = QDir::home().filePath("Recordings");
        QVERIFY(QDir().mkpath(m_homeFolder));
        QVERIFY(!m_outside.path().startsWith(QDir::homePath()));

        QVERIFY(QFile::copy(QString::fromUtf8(JURISLINE_SOURCE_DIR) + QStringLiteral("/../../tests/Jurisline/support/web/harness.html"),
                            m_static.filePath("harness.html")));
        QVERIFY(QFile::copy(QStringLiteral(":/qtwebchannel/qwebchannel.js"), m_static.filePath("qwebchannel.js")));
        m_server = std::make_unique<JlFakeServer>(m_static.path());
        QVERIFY(m_server->isRunning());
    }

    void init()
    {
        kvfake::Reset();
        KVMeetingCenter::instance()->meetingInfo().clear();
        kvlogin::logIn();
        KVMineInfo *mine = KVMineInfo::instance();
        mine->strQelHttpUrl = m_server->baseUrl();
        mine->sessionCookie = QNetworkCookie("JSESSIONID", "sid-4711");
        m_driver = std::make_unique<KVMessageBoxDriver>();
        m_window = std::make_unique<KVJurislineMainWindow>();
        m_window->setGeometry(60, 40, 900, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        QCOMPARE(m_driver->unanswered(), 0);
        QVERIFY2(m_driver->failures().isEmpty(), qPrintable(m_driver->failures().join('\n')));
        QCOMPARE(m_driver->pendingAnswers(), 0);
        if (m_window->playbackWidget())
            m_window->playbackWidget()->close();
        m_window.reset();
        m_driver.reset();
        KVMeetingCenter::instance()->meetingInfo().clear();
    }

    // A download request asks the SDK for the meeting's recordings; the answer to that request
    // (and only to it, once) becomes one task per recording with time spans, in ascending id
    // order, limited to the asked ids, in the checked save folder; the download window shows.
    void downloadsFromTheRecordingList_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("folder"); // "home" or "outside"
        QTest::addColumn<int>("callResult");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ownSession");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<bool>("shown");

        const QString sevenThree = recordList(0, {{7, 1}, {3, 2}});
        QTest::newRow("every recording, ascending") << QStringList() << "home" << 0 << sevenThree << true
                                                    << QList<int>{3, 7} << true;
        QTest::newRow("asked for 7") << QStringList{"7"} << "home" << 0 << sevenThree << true << QList<int>{7}
                                     << true;
        QTest::newRow("asked ids that are not numbers")
            << QStringList{"x", ""} << "home" << 0 << recordList(0, {{0, 1}, {4, 1}}) << true << QList<int>() << true;
        QTest::newRow("one id twice") << QStringList() << "home" << 0 << recordList(0, {{5, 1}, {5, 3}}) << true
                                      << QList<int>{5} << true;
        QTest::newRow("a recording without spans")
            << QStringList() << "home" << 0 << recordList(0, {{9, 0}, {2, 1}}) << true << QList<int>{2} << true;
        QTest::newRow("refused list") << QStringList() << "home" << 0 << recordList(17, {{7, 1}}) << true
                                      << QList<int>() << true;
        QTest::newRow("not JSON") << QStringList() << "home" << 0 << "{recordUrlInfo" << true << QList<int>() << true;
        QTest::newRow("unknown session") << QStringList() << "home" << 0 << sevenThree << false << QList<int>()
                                         << false;
        QTest::newRow("request not sent") << QStringList() << "home" << -1 << sevenThree << true << QList<int>()
                                          << false;
        QTest::newRow("save folder outside the home")
            << QStringList{"3"} << "outside" << 0 << sevenThree << true << QList<int>{3} << true;
    }

    void downloadsFromTheRecordingList()
    {
        QFETCH(QStringList, asked);
        QFETCH(QString, folder);
        QFETCH(int, callResult);
        QFETCH(QString, answer);
        QFETCH(bool, ownSession);
        QFETCH(QList<int>, ids);
        QFETCH(bool, shown);

        kvfake::SeedPlaySession(100);
        kvfake::SetCallResult("GetMeetingRecord", callResult);
        QString meeting = "4401";
        QString domain = "D7";
        QString saveDir = folder == "home" ? m_homeFolder : m_outside.path();
        m_window->downloadMeeting(meeting, domain, saveDir, asked);
        QCOMPARE(callArgs("GetMeetingRecord"), QString("101,D7,4401"));

        const int session = ownSession ? 101 : 555;
        // Twice: a matched request is gone after its answer, so the second adds nothing (and is
        // not refused as a listed recording either).
        for (int round = 0; round < 2; ++round) {
            deliver(423, session, answer.toStdString());
            KVDownloader *downloader = m_window->downloader();
            QCOMPARE(taskIds(downloader), ids);
            QCOMPARE(downloader->isVisible(), shown);
            QVERIFY(m_driver->records().isEmpty());
        }
        const QString expectedFolder = folder == "home" ? m_homeFolder : kvClientDownloadDir();
        // A folder gets "<meeting id>.mp4"; each further recording its id before ".mp4".
        for (const CDownloadInfo &task : m_window->downloader()->tasks()) {
            const bool first = task.nRecordID == ids.value(0);
            QCOMPARE(task.strFilePath,
                     expectedFolder + (first ? QString("/4401.mp4") : QString("/4401-%1.mp4").arg(task.nRecordID)));
            QCOMPARE(task.strFolder, expectedFolder);
            QCOMPARE(task.strDomainCode, QString("D7"));
            QCOMPARE(task.nSpeed, KVMineInfo::instance()->nDownloadSpeed);
            QCOMPARE(task.nReceivedSize + task.nTotalSize, qint64(0));
            // The first recording starts downloading, the others wait for it.
            QVERIFY(task.nSessionID > 0);
            QCOMPARE(task.nDownloadState, int(first ? DownloadStarting : DownloadWaiting));
        }
        if (!ownSession)
            QCOMPARE(countLines("recording list for session 555: no download waits for it"), 2);
        if (callResult != 0)
            QCOMPARE(countLines("recording list of meeting 4401 not asked: -1"), 1);
    }

    // Asking again for recordings already listed: each listed one is refused with a notice, a
    // new one is added; the window toggles and shows centred.
    void listedRecordingsAreRefused()
    {
        kvfake::OnCall("GetMeetingRecord", 423, recordList(0, {{7, 1}, {3, 1}}).toStdString());
        QString meeting = "4401", domain = "D7";
        QStringList asked{"7"};
        m_window->downloadMeeting(meeting, domain, m_homeFolder, asked);
        QTRY_COMPARE_WITH_TIMEOUT(taskIds(m_window->downloader()), QList<int>{7}, kWaitMs);
        asked.clear();
        m_window->downloadMeeting(meeting, domain, m_homeFolder, asked);
        QTRY_COMPARE_WITH_TIMEOUT(taskIds(m_window->downloader()), (QList<int>{7, 3}), kWaitMs);
        QCOMPARE(m_driver->records().size(), 1);
        QCOMPARE(m_driver->last().text, QString("download mession has exist."));
        QCOMPARE(m_driver->last().title, QString("information"));

        KVDownloader *downloader = m_window->downloader();
        m_window->onShowDownload();
        QVERIFY(!downloader->isVisible());
        m_window->onShowDownload();
        QVERIFY(downloader->isVisible());
        const QPoint centre = downloader->screen()->availableGeometry().center();
        QVERIFY((downloader->frameGeometry().center() - centre).manhattanLength() <= 4);
    }

    // The record page opens in a playback window over this one, which stays; a second page reuses
    // that window; closing it shows this window and forgets the playback window. A meeting's
    // recordings open in a new playback window that this one hides behind.
    void playbackWindowLifecycle()
    {
        KVPlaybackWidget *first = openRecordPage(m_server->baseUrl() + "/harness.html");
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QCOMPARE(first->geometry(), m_window->geometry());
        QCOMPARE(first->titleText(), QString("Hearing 7 recordings"));
        QVERIFY(m_window->isVisible());
        QCOMPARE(openRecordPage(m_server->baseUrl() + "/harness.html?second"), first);

        QPointer<KVPlaybackWidget> closed(first);
        first->close();
        QVERIFY(!m_window->playbackWidget());
        QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), kWaitMs);

        KVMeetingInfo meeting;
        meeting.strDomainCode = "D1";
        meeting.strMeetingID = "4402";
        meeting.strMeetingName = "Hearing 8";
        kvfake::SeedPlaySession(200);
        m_window->onStartPlaybackMeeting(meeting);
        KVPlaybackWidget *second = m_window->playbackWidget();
        QVERIFY(second);
        QVERIFY(second->isVisible());
        QVERIFY(!m_window->isVisible());
        QCOMPARE(second->titleText(), QString("Hearing 8"));
        QCOMPARE(second->windowTitle(), QString("Meeting:4402"));
        QCOMPARE(callArgs("GetMeetingRecord"), QString("201,D1,4402"));
        second->close();
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->playbackWidget());
    }

    // The web session cookie goes, HttpOnly, only with a record page on the integration server's
    // host; the page's script never sees it. The cookie store takes the cookie asynchronously: the
    // page is asked for only once the store reports the cookie added.
    void recordPageCookie_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("cookie");
        QTest::newRow("another host") << "localhost" << false;
        QTest::newRow("integration server's host") << "127.0.0.1" << true;
    }

    void recordPageCookie()
    {
        QFETCH(QString, host);
        QFETCH(bool, cookie);
        QList<QNetworkCookie> added;
        int loadedBeforeStored = 0;
        const QString path = QString("/harness.html?h=%1").arg(host);
        const QString url = QString("http://%1:%2%3").arg(host).arg(m_server->port()).arg(path);
        QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
        // Only this host's: an earlier test's cookie may still be reported late.
        auto watch = connect(store, &QWebEngineCookieStore::cookieAdded, this, [&, host](const QNetworkCookie &c) {
            if (c.domain() != host)
                return;
            added << c;
            for (QWidget *widget : QApplication::allWidgets()) {
                auto *view = qobject_cast<KVWebView *>(widget);
                loadedBeforeStored += view && view->page()->requestedUrl() == QUrl(url);
            }
        });
        KVPlaybackWidget *playback = openRecordPage(url);
        disconnect(watch);
        QVERIFY(playback);

        QString sent = "<no request>";
        for (const JlRecordedRequest &r : m_server->requests())
            if (r.path == path)
                sent = r.header("Cookie");
        QCOMPARE(sent, cookie ? QString("JSESSIONID=sid-4711") : QString());
        QCOMPARE(added.size(), cookie ? 1 : 0);
        QCOMPARE(loadedBeforeStored, 0);
        if (cookie)
            QVERIFY(added[0].isHttpOnly());
        QVERIFY(!js(playback->webView(), "document.cookie").toString().contains("JSESSIONID"));
    }

    // The chosen path becomes the tasks' files: a file keeps its plain name with ".mp4", a folder
    // gets "<meeting id>.mp4"; another recording of a taken path gets "-<record id>"; the same
    // recording again is refused; a path differing in letter case is another file.
    void downloadFileNames_data()
    {
        QTest::addColumn<QStringList>("chosen"); // one download request each, relative to the home folder
        QTest::addColumn<QList<int>>("records"); // the recording each request asks for
        QTest::addColumn<QStringList>("paths");  // the tasks' paths, relative to the home folder
        QTest::addColumn<int>("refused");
        QTest::newRow("two recordings, one name") << QStringList{"name.mp4", "name.mp4"} << QList<int>{3, 7}
                                                  << QStringList{"name.mp4", "name-7.mp4"} << 0;
        QTest::newRow("a folder") << QStringList{""} << QList<int>{3} << QStringList{"4401.mp4"} << 0;
        QTest::newRow("backslash in the name") << QStringList{"a\\b"} << QList<int>{3} << QStringList{"ab.mp4"} << 0;
        QTest::newRow("no extension") << QStringList{"hearing"} << QList<int>{3} << QStringList{"hearing.mp4"} << 0;
        QTest::newRow("same recording twice") << QStringList{"name.mp4", "other.mp4"} << QList<int>{3, 3}
                                              << QStringList{"name.mp4"} << 1;
        QTest::newRow("letter case") << QStringList{"name.mp4", "Name.mp4"} << QList<int>{3, 7}
                                     << QStringList{"name.mp4", "Name.mp4"} << 0;
    }

    void downloadFileNames()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QList<int>, records);
        QFETCH(QStringList, paths);
        QFETCH(int, refused);
        kvfake::SeedPlaySession(400);
        for (int i = 0; i < chosen.size(); ++i) {
            QString meeting = "4401", domain = "D7";
            QString path = chosen[i].isEmpty() ? m_homeFolder : m_homeFolder + "/" + chosen[i];
            QStringList asked{QString::number(records[i])};
            m_window->downloadMeeting(meeting, domain, path, asked);
            const int seq = callArgs("GetMeetingRecord", i).section(',', 0, 0).toInt();
            deliver(423, seq, recordList(0, {{records[i], 1}}).toStdString());
        }
        QStringList got;
        for (const CDownloadInfo &task : m_window->downloader()->tasks()) {
            QCOMPARE(task.strFolder, m_homeFolder);
            got << task.strFilePath.mid(m_homeFolder.size() + 1);
        }
        QCOMPARE(got, paths);
        QCOMPARE(m_driver->records().size(), refused);
    }

    // The record page asks for a download (100703): the user picks a file in the playback window's
    // save dialog, the request goes on to this window, the SDK is asked and the answer's recording
    // becomes a task writing that file.
    void recordPageDownload()
    {
        kvfake::OnCall("GetMeetingRecord", 423, recordList(0, {{7, 1}, {3, 1}}).toStdString());
        KVPlaybackWidget *playback = openRecordPage(m_server->baseUrl() + "/harness.html");
        QVERIFY(playback);
        m_driver->chooseFile(m_homeFolder + "/4401.mp4");
        const QJsonObject request{{"meetingID", "4401"},
                                  {"meetingDomainCode", "D7"},
                                  {"saveDirectory", m_homeFolder},
                                  {"arrRecord", QJsonArray{"7"}}};
        const QByteArray quoted =
            QJsonDocument(QJsonArray{QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))})
                .toJson(QJsonDocument::Compact);
        js(playback->webView(),
           QString("send(100703, 31, %1)").arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2))));
        QTRY_COMPARE_WITH_TIMEOUT(taskIds(m_window->downloader()), QList<int>{7}, kWaitMs);
        QVERIFY(callArgs("GetMeetingRecord").endsWith(",D7,4401"));
        QCOMPARE(m_window->downloader()->tasks()[0].strFilePath, m_homeFolder + "/4401.mp4");
        QVERIFY(m_window->downloader()->isVisible());
        QTest::qWait(200);
        QVERIFY(kvSaveScreenshot(playback, "kvjurislinemainwindow_records_playback"));
    }

    // The start page's own download (100703 from the main window's page) asks for the file as the
    // record window does and becomes a task writing it; a cancelled dialog asks the SDK nothing.
    void startPageDownload()
    {
        kvfake::OnCall("GetMeetingRecord", 423, recordList(0, {{7, 1}}).toStdString());
        QString meeting = QStringLiteral("4401"), domain = QStringLiteral("D7"), folder = m_homeFolder;
        QList<QString> records{QStringLiteral("7")};
        m_driver->pressEscape();
        m_window->onPageRecordDownload(meeting, domain, folder, records);
        QTest::qWait(200);
        QVERIFY(kvfake::CallsNamed("GetMeetingRecord").empty());
        m_driver->chooseFile(m_homeFolder + "/start-page.mp4");
        m_window->onPageRecordDownload(meeting, domain, folder, records);
        QTRY_COMPARE_WITH_TIMEOUT(taskIds(m_window->downloader()), QList<int>{7}, kWaitMs);
        QVERIFY(callArgs("GetMeetingRecord").endsWith(",D7,4401"));
        QCOMPARE(m_window->downloader()->tasks()[0].strFilePath, m_homeFolder + "/start-page.mp4");
        QCOMPARE(m_driver->unanswered(), 0);
    }

    // The save dialog of a download proposes a file in the download folder: one recording of a
    // hearing its own "<meeting>-<record>.mp4" (two recordings of one hearing both proposed
    // "<meeting>.mp4", and the dialog offered to replace the first), the whole hearing
    // "<meeting>.mp4".
    void proposedRecordingFile_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("one recording") << QStringList{"7"} << "4401-7.mp4";
        QTest::newRow("another recording") << QStringList{"3"} << "4401-3.mp4";
        QTest::newRow("two recordings") << QStringList{"7", "3"} << "4401.mp4";
        QTest::newRow("the whole hearing") << QStringList{} << "4401.mp4";
        QTest::newRow("a record id that is no plain name") << QStringList{"../"} << "4401.mp4";
    }

    void proposedRecordingFile()
    {
        QFETCH(QStringList, records);
        QFETCH(QString, proposed);
        QString shown = "<no dialog>";
        m_driver->run([&](QDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (name && files)
                shown = files->directory().absolutePath() + "/" + name->text();
            dialog->reject();
        });
        QString meeting = QStringLiteral("4401"), domain = QStringLiteral("D7"), folder;
        QList<QString> asked = records;
        m_window->onPageRecordDownload(meeting, domain, folder, asked);
        QCOMPARE(shown, QDir(kvClientDownloadDir()).absolutePath() + "/" + proposed);
        QVERIFY(kvfake::CallsNamed("GetMeetingRecord").empty());
    }

    // The page's logout of the own user during a meeting: the meeting is left, the SDK logout
    // sent, the buttons hide, the playback window closes, a fresh hidden download window takes
    // the old one's place (an answer still awaited adds nothing to it) and the window stays.
    // A logout naming another user changes nothing.
    void pageLogoutDuringMeeting_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("endsLogin");
        QTest::newRow("own user") << "me" << true;
        QTest::newRow("another user") << "chair" << false;
    }

    void pageLogoutDuringMeeting()
    {
        QFETCH(QString, user);
        QFETCH(bool, endsLogin);
        deliverRegisterAnswer(11, kRegistered);
        QVERIFY(buttonsShown(m_window.get()));
        kvlogin::enterMeeting("chair");
        QPointer<KVPlaybackWidget> playback = openRecordPage(m_server->baseUrl() + "/harness.html");
        QVERIFY(playback);
        kvfake::SeedPlaySession(300);
        QString meeting = "4401", domain = "D1", folder = m_homeFolder;
        QStringList asked;
        m_window->downloadMeeting(meeting, domain, folder, asked);
        QPointer<KVDownloader> oldDownloader = m_window->downloader();
        KVJurislineMainWindow *window = m_window.get();

        QString domainCode = "D1";
        m_window->onUserLogout(user, domainCode);
        QCOMPARE(kvfake::CallsNamed("QuitMeeting").size(), size_t(endsLogin ? 1 : 0));
        QCOMPARE(kvfake::CallsNamed("UnRegist").size(), size_t(endsLogin ? 1 : 0));
        QCOMPARE(KVMeetingCenter::instance()->meetingInfo().isValid(), !endsLogin);
        QCOMPARE(KVMineInfo::instance()->isEmpty(), endsLogin);
        QCOMPARE(buttonsShown(m_window.get()), !endsLogin);
        QCOMPARE(oldDownloader.isNull(), endsLogin);
        QVERIFY(m_window->downloader() && !m_window->downloader()->isVisible());
        QCOMPARE(m_window->playbackWidget() == nullptr, endsLogin);
        if (endsLogin)
            QTRY_VERIFY_WITH_TIMEOUT(playback.isNull(), kWaitMs);
        else
            QVERIFY(playback && playback->isVisible());
        QCOMPARE(m_window.get(), window);
        QVERIFY(m_window->isVisible());

        deliver(423, 301, recordList(0, {{7, 1}}).toStdString());
        QCOMPARE(taskIds(m_window->downloader()), endsLogin ? QList<int>() : QList<int>{7});
    }
};

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication app(argc, argv);
    TstKVJurislineMainWindowRecords test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvjurislinemainwindow_records.moc"
