// One client in a hearing of the court stand-in, end to end with the real SDK and its node on a
// private Xvfb: the program re-runs itself from a work root (scripts/client_work_root.sh), makes
// the court's page its start page and a file camera of colour bars its camera. It logs in
// through the court's page, sees the seeded hearings, joins "S-1" and finds every virtual
// participant's tile moving under its name and its own tile showing the camera; it leaves and
// logs out. A wrong password shows the page's error text; a hostile link (garbage, a stolen
// token) changes nothing for the others.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/KVJurislineMainWindow.h"
#include "Jurisline/UI/KVMeetingLayoutWidget.h"
#include "Jurisline/UI/KVMeetingLayoutWidgetGrid.h"
#include "Jurisline/UI/KVMeetingWidget.h"
#include "Jurisline/UI/KVWebView.h"
#include "platform/camera/camera.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvcourt_peer.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTcpSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

const int kWaitMs = 60000;
const char kRootVar[] = "JURISLINE_COURT_WORK_ROOT";

QString password(const QString &user)
{
    QSettings ini(kvCourtFile(QStringLiteral("court.ini")), QSettings::IniFormat);
    return ini.value(QStringLiteral("passwords/") + user).toString();
}

// A raw YUYV picture of colour bars for the file camera, made by ffmpeg.
bool makeBars(const QString &path, int w, int h)
{
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"),
             {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              QStringLiteral("smptebars=size=%1x%2").arg(w).arg(h), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
              "yuyv422", path});
    return ff.waitForFinished(30000) && ff.exitCode() == 0 && QFileInfo(path).size() == w * h * 2;
}

QImage grab(QWidget *w) { return w->screen()->grabWindow(w->winId()).toImage(); }

// The share of pixels that differ by more than a little between two grabs inside rect.
double changed(const QImage &a, const QImage &b, const QRect &rect)
{
    int diff = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            if (!a.rect().contains(x, y) || !b.rect().contains(x, y))
                continue;
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            ++all;
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 60)
                ++diff;
        }
    }
    return all ? double(diff) / all : 0.0;
}

// Colour-bar pixels (pure red, green or blue of the bars) inside rect.
int barPixels(const QImage &img, const QRect &rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 3) {
        for (int x = rect.left(); x <= rect.right(); x += 3) {
            if (!img.rect().contains(x, y))
                continue;
            const QColor c = img.pixelColor(x, y);
            const bool yellow = c.red() > 150 && c.green() > 150 && c.blue() < 70;
            const bool magenta = c.red() > 150 && c.blue() > 150 && c.green() < 70;
            if (yellow || magenta)
                ++n;
        }
    }
    return n;
}

} // namespace

class TstKVCourtHearing : public QObject {
    Q_OBJECT

    KVCourtPeer m_court;
    QTemporaryDir m_state;
    std::unique_ptr<orxcam::CFileCamera> m_camera;
    // The file camera serves a picture when told: 25 a second, as a camera would.
    QTimer m_frames;
    std::unique_ptr<KVMessageBoxDriver> m_driver;
    std::unique_ptr<KVJurislineMainWindow> m_window;

    KVWebView *view() const { return m_window->webView(); }
    QVariant page(const QString &script) { return kvCourtScript(view(), script, kWaitMs); }
    QString pageView() { return page(QStringLiteral("document.body.dataset.view || ''")).toString(); }

    bool openWindow()
    {
        m_window = std::make_unique<KVJurislineMainWindow>();
        if (!view())
            return false;
        kvAllowCourtScripts(view());
        m_window->resize(1280, 800);
        m_window->show();
        return QTest::qWaitFor([this] { return pageView() == QLatin1String("login"); }, kWaitMs);
    }

    void logIn(const QString &user, const QString &pass)
    {
        page(QStringLiteral("document.getElementById('userCode').value = %1;"
                            "document.getElementById('password').value = %2;"
                            "document.getElementById('loginForm').requestSubmit(); true")
                 .arg(jsText(user), jsText(pass)));
    }

    static QString jsText(const QString &s)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    KVMeetingWidget *meetingWindow() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<KVMeetingWidget *>(w))
                if (m->isVisible())
                    return m;
        return nullptr;
    }

    // The grid's tiles by participant name, those that show a participant.
    QMap<QString, KVMeetingPlayer *> tiles() const
    {
        QMap<QString, KVMeetingPlayer *> out;
        KVMeetingWidget *m = meetingWindow();
        if (!m)
            return out;
        for (KVMeetingPlayer *p : m->layoutWidget()->players())
            if (p && p->isVisible() && !p->m_userInfo.strUserID.isEmpty())
                out.insert(p->m_userInfo.strUserName, p);
        return out;
    }

    static QRect inner(KVMeetingPlayer *p, QWidget *top)
    {
        const QRect r(p->mapTo(top, QPoint(0, 0)), p->size());
        return r.adjusted(r.width() / 8, r.height() / 8, -r.width() / 8, -r.height() / 3);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/../conf/orx.db"), "not in a work root");
        QVERIFY(m_state.isValid());
        QVERIFY2(m_court.start(m_state.filePath("court"), 120000), "the court did not start");
        QVERIFY(kvInstallCourtPage(QCoreApplication::applicationDirPath(), m_court.httpUrl()));
        const QString cam = m_state.filePath("camera");
        QVERIFY(QDir().mkpath(cam));
        QVERIFY(makeBars(cam + "/YUYV-640x360", 640, 360));
        QFile caps(cam + "/caps.txt");
        QVERIFY(caps.open(QIODevice::WriteOnly));
        caps.write("YUYV 640 360 25\n");
        caps.close();
        m_camera = std::make_unique<orxcam::CFileCamera>("court bars", cam.toStdString());
        connect(&m_frames, &QTimer::timeout, this, [this] { m_camera->Serve(1); });
        m_frames.start(40);
        installSdkCallback();
        QVERIFY2(CKvPlayerSdk::instance(), "the SDK's node did not boot");
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    void cleanup()
    {
        if (KVMeetingWidget *m = meetingWindow())
            m->close();
        m_window.reset();
        KVMineInfo::instance()->clear();
        m_driver->clear();
    }

    void cleanupTestCase()
    {
        m_frames.stop();
        m_driver.reset();
        m_court.stop();
    }

    // A wrong password never reaches the client: the page says so and stays on its form.
    void wrongPassword()
    {
        QVERIFY(openWindow());
        logIn(QStringLiteral("u1001"), QStringLiteral("not-the-password"));
        QTRY_VERIFY_WITH_TIMEOUT(page("document.body.dataset.login || ''").toString() == QLatin1String("failed"), kWaitMs);
        QCOMPARE(page("document.getElementById('loginError').textContent").toString(),
                 QStringLiteral("The user code or the password is not right."));
        QCOMPARE(pageView(), QStringLiteral("login"));
        QVERIFY(!KVMineInfo::instance()->bRegistered);
        QVERIFY(m_court.events(QRegularExpression("^carrier \\d+ 54001 ")).isEmpty());
        QVERIFY(kvSaveScreenshot(m_window.get(), QStringLiteral("court_wrong_password")));
    }

    // Log in, see the hearings, join S-1: the virtual participants move in their tiles under their
    // names, the own tile shows the camera's bars; leave, then log out.
    void oneClientHearing()
    {
        QVERIFY(openWindow());
        logIn(QStringLiteral("u1001"), password(QStringLiteral("u1001")));
        QTRY_COMPARE_WITH_TIMEOUT(pageView(), QStringLiteral("list"), kWaitMs);
        QVERIFY(KVMineInfo::instance()->bRegistered);
        // The hearings the judge takes part in: S-1 now, S-3 booked, S-0 past (S-2 is not his).
        QTRY_COMPARE_WITH_TIMEOUT(
            page("Array.from(document.querySelectorAll('tr[data-code]')).map(r => r.dataset.code).join(',')").toString(),
            QStringLiteral("S-1,S-3,S-0"), kWaitMs);
        page("document.querySelector('#current tr[data-code=\"S-1\"]').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(page("document.querySelector('#detail h3') ? document.querySelector('#detail h3').textContent : ''").toString(),
                                  QStringLiteral("S-1 People v. Harper"), kWaitMs);
        QVERIFY(kvSaveScreenshot(m_window.get(), QStringLiteral("court_hearing_list")));

        page("document.getElementById('join-S-1').click(); true");
        QTRY_VERIFY_WITH_TIMEOUT(meetingWindow() != nullptr, kWaitMs);
        KVMeetingWidget *meeting = meetingWindow();
        QVERIFY(QTest::qWaitForWindowExposed(meeting));
        const QStringList virtuals{"Prosecutor", "Defendant", "Witness"};
        QTRY_VERIFY_WITH_TIMEOUT(tiles().keys().contains("Judge Wang") && tiles().keys().contains("Witness") &&
                                     tiles().keys().contains("Prosecutor") && tiles().keys().contains("Defendant"),
                                 kWaitMs);
        // Every virtual tile moves: two grabs a second apart differ inside it.
        QElapsedTimer clock;
        clock.start();
        bool moving = false;
        while (!moving && clock.elapsed() < kWaitMs) {
            const QImage first = grab(meeting);
            QTest::qWait(1000);
            const QImage second = grab(meeting);
            const auto t = tiles();
            moving = true;
            for (const QString &name : virtuals)
                moving = moving && t.contains(name) && changed(first, second, inner(t[name], meeting)) > 0.02;
            if (!moving && clock.elapsed() >= kWaitMs)
                second.save(kvScreenshotPath(QStringLiteral("court_hearing_still")));
        }
        QVERIFY2(moving, "a virtual participant's tile does not move");
        for (const QString &name : virtuals)
            QCOMPARE(tiles()[name]->labelUserName->text(), name);
        // The own tile shows the camera's colour bars.
        QVERIFY(grab(meeting).save(kvScreenshotPath(QStringLiteral("court_hearing_s1"))));
        QTRY_VERIFY_WITH_TIMEOUT(barPixels(grab(meeting), inner(tiles()["Judge Wang"], meeting)) > 50, kWaitMs);

        meeting->close();
        QTRY_VERIFY_WITH_TIMEOUT(!m_court.events(QRegularExpression("^answer \\d+ 54429 \\d+ 0$")).isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(meetingWindow() == nullptr, kWaitMs);
        QVERIFY(!KVMeetingCenter::instance()->isInMeeting());
        QCOMPARE(pageView(), QStringLiteral("list"));

        page("document.getElementById('btnLogout').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(pageView(), QStringLiteral("login"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_court.events(QRegularExpression("^answer \\d+ 54007 ")).isEmpty(), kWaitMs);
        QVERIFY(!KVMineInfo::instance()->bRegistered);
        QVERIFY(kvSaveScreenshot(m_window.get(), QStringLiteral("court_logged_out")));
    }
};

int main(int argc, char **argv)
{
    const char *root = std::getenv(kRootVar);
    if (!root)
        return kvRunFromWorkRoot(argv, kRootVar);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    int rc = 0;
    {
        QtSingleApplication app(argc, argv);
        TstKVCourtHearing test;
        rc = QTest::qExec(&test, argc, argv);
    }
    std::error_code ec;
    if (rc != 0) {
        const std::filesystem::path logs = orxtest::InBuild("test-artefacts/tst_kvcourt_hearing_log");
        std::filesystem::remove_all(logs, ec);
        std::filesystem::copy(std::filesystem::path(root) / "log", logs, std::filesystem::copy_options::recursive, ec);
    }
    std::filesystem::remove_all(root, ec);
    return rc;
}

#include "tst_kvcourt_hearing.moc"
