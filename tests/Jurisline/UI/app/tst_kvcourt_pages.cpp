// The court stand-in's page controls and cameras, end to end with the real SDK and its node on a
// private Xvfb under openbox, in a work root laid out by scripts/client_work_root.sh with the
// court's page as start page, as scripts/open_client.sh does (no camera or microphone of the
// test's own). Logged in as the judge, each control of the court's pages opens what it should:
// the network test's answer on the page, the update offer (declined, then taken: the package
// is downloaded, checked and kept in Downloads), the court's notice in a
// message box, the record window with its page. A camera of the court, listed by the settings'
// device list through the device manager and chosen as the video source, plays in the judge's
// own tile of "S-1" and moves; the hearing's side page plays the court's announcement in the
// announcement player.
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/meeting/KVMediaPlayer.h"
#include "Jurisline/UI/meeting/KVMeetingAddUserWidget.h"
#include "Jurisline/UI/meeting/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/app/KVWebView.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_media.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvcourt_client.h"
#include "tests/Jurisline/support/kvcourt_peer.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

const int kWaitMs = 60000;
const char kRootVar[] = "JURISLINE_COURT_PAGES_WORK_ROOT";
const char kCamera[] = "Courtroom 1 bench";

// The value of script run in a page the view loaded itself (not framed), invalid on a time-out.
QVariant inPage(QWebEngineView *view, const QString &script)
{
    QVariant out;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        out = v;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, kWaitMs);
    return out;
}

// Takes the folder the download window shows, instead of the desktop's file manager.
class FolderSink : public QObject {
    Q_OBJECT
public slots:
    void show(const QUrl &url) { shown << url; }

public:
    QList<QUrl> shown;
};

template <class T>
T *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            if (t->isVisible())
                return t;
    return nullptr;
}

// The names of the users a directory's tree holds, at any depth, sorted.
QStringList userNames(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    QStringList out;
    for (int r = 0; model && r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        const QVariant v = i.data(Qt::UserRole);
        if (v.userType() == qMetaTypeId<KVUserInfo>())
            out << v.value<KVUserInfo>().strUserName;
        out << userNames(model, i);
    }
    out.sort();
    return out;
}

} // namespace

class TstKVCourtPages : public QObject {
    Q_OBJECT

    QProcess m_wm;
    KVCourtPeer m_court;
    QTemporaryDir m_state;
    KVCourtClient m_client;
    std::unique_ptr<KVMessageBoxDriver> m_driver;

    QVariant page(const QString &script) { return m_client.page(script, kWaitMs); }
    bool courtSaid(const QString &pattern) const { return !m_court.events(QRegularExpression(pattern)).isEmpty(); }

    bool loggedInList()
    {
        if (!m_client.window() && !m_client.openWindow(kWaitMs))
            return false;
        if (m_client.pageView(kWaitMs) != QLatin1String("list"))
            m_client.logIn(QStringLiteral("u1001"), kvCourtPassword(QStringLiteral("u1001")), kWaitMs);
        return QTest::qWaitFor([this] { return m_client.pageView(kWaitMs) == QLatin1String("list"); }, kWaitMs);
    }

    // The tile's picture changes within a second, the way a moving picture does.
    static bool tileMoves(const QString &name)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            KVMeetingWidget *meeting = KVCourtClient::meetingWindow();
            const auto tiles = KVCourtClient::tiles();
            if (!meeting || !tiles.contains(name))
                return false;
            const QImage first = KVCourtClient::grab(meeting);
            QTest::qWait(1000);
            const QImage second = KVCourtClient::grab(meeting);
            if (KVCourtClient::changed(first, second, KVCourtClient::inner(tiles[name], meeting)) > 0.02)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/../conf/orx.db"), "not in a work root");
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_wm.waitForStarted(kWaitMs), "openbox did not start");
        QVERIFY(m_state.isValid());
        QVERIFY2(m_court.start(m_state.filePath("court"), 120000), "the court did not start");
        QVERIFY(kvInstallCourtPage(QCoreApplication::applicationDirPath(), m_court.httpUrl()));
        m_client.setArea(QRect(0, 0, 1280, 800));
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    void cleanupTestCase()
    {
        if (KVMeetingWidget *m = KVCourtClient::meetingWindow())
            m->close();
        (void)QTest::qWaitFor([] { return KVCourtClient::meetingWindow() == nullptr; }, kWaitMs);
        m_client.closeWindow();
        m_driver.reset();
        m_court.stop();
        m_wm.terminate();
        m_wm.waitForFinished(kWaitMs);
    }

    // The start page's services and the record window, each opened by its control.
    void pageControlsOpenTheirWindows()
    {
        QVERIFY(loggedInList());

        // The network test: the client fetches the court's address and the page shows its answer.
        QVERIFY(m_client.clickPage(QStringLiteral("btnNetTest"), kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(page("document.body.dataset.netTest || ''").toString(), QStringLiteral("ok"), kWaitMs);
        QVERIFY(courtSaid("^http GET /ping 200$"));
        QVERIFY(kvSaveScreenshot(m_client.window(), QStringLiteral("court_pages_network_test")));

        // The update offer (a version above the client's, with its digest): the client asks
        // whether to download it; the walk declines.
        bool offerShot = false;
        m_driver->run([&offerShot](QDialog *box) {
            QTest::qWait(300);
            offerShot = KVCourtClient::saveShot(box, QStringLiteral("court_pages_update_offer"));
            box->reject();
        });
        QVERIFY(m_client.clickPage(QStringLiteral("btnUpdate"), kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_driver->pendingAnswers(), 0, kWaitMs);
        QCOMPARE(m_driver->last().text, QStringLiteral("Would you like to download the update now?"));
        QVERIFY(offerShot);
        QCOMPARE(page("document.body.dataset.update || ''").toString(), QStringLiteral("offered"));

        // Offered again and taken: the download window fetches the package from the court, checks
        // its SHA-256 and keeps it under its own name in the Downloads folder, which it shows.
        const QString package = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                                    .filePath(QStringLiteral("jurisline-V100R001B30.pkg"));
        QFile::remove(package);
        FolderSink folders;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "show");
        m_driver->clickButtonText(QStringLiteral("OK"));
        QVERIFY(m_client.clickPage(QStringLiteral("btnUpdate"), kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!folders.shown.isEmpty(), kWaitMs);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY(QFile::exists(package));
        QVERIFY(!QFile::exists(package + QStringLiteral(".part")));
        QVERIFY(courtSaid("^http GET /downloads/jurisline-V100R001B30.pkg 200$"));
        const std::string served = (m_court.httpUrl() + "/downloads/jurisline-V100R001B30.pkg").toStdString();
        QCOMPARE(orxtest::ShellOutput("sha256sum < '" + package.toStdString() + "'"),
                 orxtest::ShellOutput("curl -s " + served + " | sha256sum"));
        QCOMPARE(folders.shown.first(), QUrl::fromLocalFile(QFileInfo(package).absolutePath()));

        // The court's notice in the client's message box.
        QVERIFY(m_client.clickPage(QStringLiteral("btnMessage"), kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_driver->records().isEmpty() &&
                                     m_driver->records().last().title == QLatin1String("Court notice"),
                                 kWaitMs);
        QCOMPARE(m_driver->records().last().text, QStringLiteral("Please join your hearing five minutes before it begins."));
        if (QDialog *box = m_driver->records().last().box)
            QVERIFY(KVCourtClient::saveShot(box, QStringLiteral("court_pages_message_box")));

        // The record window, from a past hearing's recording, with the court's record page whose
        // controls reach the client.
        page("document.querySelector('#past tr[data-code=\"S-0\"]').click(); true");
        QVERIFY(m_client.clickPage(QStringLiteral("play-5001"), kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(shownWindow<KVPlaybackWidget>() != nullptr, kWaitMs);
        KVPlaybackWidget *records = shownWindow<KVPlaybackWidget>();
        QTRY_VERIFY_WITH_TIMEOUT(records->webView() != nullptr, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(inPage(records->webView(), "document.body.dataset.bridge || ''").toString(),
                                  QStringLiteral("ready"), kWaitMs);
        QCOMPARE(inPage(records->webView(), "document.getElementById('title').textContent").toString(),
                 QStringLiteral("Recording 5001 of hearing 1000"));
        QVERIFY(KVCourtClient::saveShot(records, QStringLiteral("court_pages_record_window")));
        records->close();
    }

    // After the page's login the add-participant picker's directory lists the court's users,
    // asked of the court's HTTP server the page named.
    void directoryListsTheCourtsUsers()
    {
        QVERIFY(loggedInList());
        QCOMPARE(KVMineInfo::instance()->wmtHttpUrl(), m_court.httpUrl());
        KVMeetingAddUserWidget picker({KVKey(QStringLiteral("court"), QStringLiteral("u1001"))}, nullptr);
        picker.show();
        auto *contacts = picker.findChild<QTreeView *>(QStringLiteral("contactItemView"));
        auto *onlineOnly = picker.findChild<QCheckBox *>(QStringLiteral("checkBoxOnline"));
        QVERIFY(contacts && onlineOnly);
        // The picker opens on the users online; the others come with the box cleared.
        QTRY_VERIFY_WITH_TIMEOUT(userNames(contacts->model()).contains(QStringLiteral("Prosecutor")), kWaitMs);
        QVERIFY(!userNames(contacts->model()).contains(QStringLiteral("Judge Chen")));
        QTest::mouseClick(onlineOnly, Qt::LeftButton, {}, QPoint(6, onlineOnly->height() / 2));
        QVERIFY(!onlineOnly->isChecked());
        const QStringList users{"Clerk Zhao", "Counsel Li", "Judge Chen", "Judge Wang"};
        auto listsAll = [&] {
            const QStringList shown = userNames(contacts->model());
            return std::all_of(users.begin(), users.end(), [&](const QString &u) { return shown.contains(u); });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(listsAll(), qPrintable(userNames(contacts->model()).join(',')), kWaitMs);
        QVERIFY(courtSaid("^http POST /wmt/httpjson/get_user_list 200$"));
        QTest::qWait(300); // the new rows on the screen
        QVERIFY(KVCourtClient::saveShot(&picker, QStringLiteral("court_pages_add_participant")));
        // The search asks the court with the words typed.
        auto *search = picker.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
        QVERIFY(search);
        QTest::keyClicks(search, QStringLiteral("chen"));
        auto found = [&] {
            const QStringList shown = userNames(contacts->model());
            return shown.contains(QStringLiteral("Judge Chen")) && !shown.contains(QStringLiteral("Counsel Li"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(found(), qPrintable(userNames(contacts->model()).join(',')), kWaitMs);
        QVERIFY(courtSaid("^http POST /wmt/httpjson/get_user_list 200$"));
    }

    // A court camera: listed in the settings through the device manager, chosen as the video
    // source, it plays in the judge's own tile of S-1; the hearing's side page plays the
    // announcement.
    void cameraPlaysAndTheAnnouncementSounds()
    {
        QVERIFY(loggedInList());
        auto *gear = m_client.window()->findChild<QPushButton *>(QStringLiteral("btnMenuSet"));
        QVERIFY(gear && gear->isVisible());
        gear->click();
        QTRY_VERIFY_WITH_TIMEOUT(shownWindow<KVSysConfigDlg>() != nullptr, kWaitMs);
        KVSysConfigDlg *settings = shownWindow<KVSysConfigDlg>();
        auto *type = settings->findChild<QComboBox *>(QStringLiteral("comboBoxCaptureType"));
        auto *source = settings->findChild<QComboBox *>(QStringLiteral("comboBoxVideoSource"));
        QVERIFY(type && source);
        // The device list asks the court's integration server: both cameras' channels come.
        QTRY_VERIFY_WITH_TIMEOUT(courtSaid("^http POST /qel/httpjson/get_domain_device_list 200$"), kWaitMs);
        const int internet = type->findData(2);
        QVERIFY2(internet >= 0, "no Internet Camera capture type");
        type->setCurrentIndex(internet);
        QTRY_VERIFY_WITH_TIMEOUT(source->findText(QString::fromLatin1(kCamera)) >= 0, kWaitMs);
        QVERIFY(source->findText(QStringLiteral("Courtroom 2 gallery")) >= 0);
        source->setCurrentIndex(source->findText(QString::fromLatin1(kCamera)));
        // The preview plays the channel through the court's relay.
        const QRegularExpression played(QStringLiteral("^relay play \\d+ cam101\\.1 camera$"));
        QTRY_VERIFY_WITH_TIMEOUT(m_court.events(played).size() == 1, kWaitMs);
        QTest::qWait(2000);
        QVERIFY(KVCourtClient::saveShot(settings, QStringLiteral("court_pages_camera_listed")));
        auto *ok = settings->findChild<QPushButton *>(QStringLiteral("pushButtonVideoOK"));
        QVERIFY(ok);
        ok->click();
        settings->close();

        QVERIFY(m_client.clickPage(QStringLiteral("join-S-1"), kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(KVCourtClient::meetingWindow() != nullptr, kWaitMs);
        QVERIFY(m_client.placeMeeting(kWaitMs));
        KVMeetingWidget *meeting = KVCourtClient::meetingWindow();
        // The own tile asks the court for the channel's live address and plays it over the relay.
        QTRY_VERIFY_WITH_TIMEOUT(m_court.events(played).size() == 2, kWaitMs);
        QVERIFY2(tileMoves(QStringLiteral("Judge Wang")), "the camera's picture does not move in the own tile");
        // At 1280 x 800 every button of the bars shows its words whole.
        const QStringList clipped = kvClippedButtons(meeting);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        QVERIFY(KVCourtClient::saveShot(meeting, QStringLiteral("court_pages_camera_tile")));

        // The side page's Play: the announcement player shows and reports that it plays.
        KVWebView *side = meeting->rightPage();
        QVERIFY2(side, "the hearing has no side page");
        QTRY_COMPARE_WITH_TIMEOUT(inPage(side, "document.body.dataset.bridge || ''").toString(), QStringLiteral("ready"),
                                  kWaitMs);
        inPage(side, "document.getElementById('btnAnnounce').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(meeting->findChild<KVMediaPlayer *>() && meeting->findChild<KVMediaPlayer *>()->isVisible(),
                                 kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(inPage(side, "document.body.dataset.announce || ''").toString(), QStringLiteral("1"),
                                  kWaitMs);
        QVERIFY(KVCourtClient::saveShot(meeting, QStringLiteral("court_pages_announcement")));
        inPage(side, "document.getElementById('btnAnnounceStop').click(); true");

        meeting->close();
        QTRY_VERIFY_WITH_TIMEOUT(KVCourtClient::meetingWindow() == nullptr, kWaitMs);
    }
};

int main(int argc, char **argv)
{
    return kvRunCourtWalk(argc, argv, kRootVar, "tst_kvcourt_pages", [] { return std::make_unique<TstKVCourtPages>(); });
}

#include "tst_kvcourt_pages.moc"
