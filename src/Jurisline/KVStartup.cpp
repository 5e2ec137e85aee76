#include "Jurisline/KVStartup.h"

#include "Jurisline/KVDefine.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVRoundCleanUp.h"
#include "Jurisline/KVStopSignals.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/QtSingleApplication.h"
#include "orx/log/orx_log.h"
#include "platform/crashdump/crashdump.h"

#include <QAbstractEventDispatcher>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QNetworkProxy>
#include <QPalette>
#include <QSettings>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char kWakeUp[] = "Wake up!";
const char kChromiumFlagsVar[] = "QTWEBENGINE_CHROMIUM_FLAGS";
const char kChromiumFlag[] = "--disable-features=UseModernMediaControls";

void PrepareProcess()
{
    CrashDumpInstallClient(".");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

bool AskedForVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    return false;
}

}  // namespace

void kvSetApplicationFont()
{
    // The forms, style sheets and fonts of the client name Windows fonts that Debian lacks: each
    // stands for the desktop's default sans font (the font matcher alone would give a serif for
    // "SimSun"), with WenQuanYi Micro Hei for the Chinese glyphs that font lacks.
    static const char *const kWindowsFonts[] = {
        "Microsoft YaHei UI", "Microsoft YaHei", "\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91" /* 微软雅黑 */,
        "SimSun", "\xe5\xae\x8b\xe4\xbd\x93" /* 宋体 */, "NSimSun", "SimHei", "\xe9\xbb\x91\xe4\xbd\x93" /* 黑体 */,
        "Segoe UI", "Tahoma", "MS Shell Dlg 2"};
    QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (sans.isEmpty() || QString::fromUtf8(kWindowsFonts[0]) == sans)
        sans = QStringLiteral("Sans Serif");
    const QStringList stand = {sans, QStringLiteral("WenQuanYi Micro Hei")};
    for (const char *name : kWindowsFonts) {
        QFont::removeSubstitutions(QString::fromUtf8(name));
        QFont::insertSubstitutions(QString::fromUtf8(name), stand);
    }
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei UI")));
}

void kvAppendChromiumFlags()
{
    QByteArray flags = qgetenv(kChromiumFlagsVar);
    if (flags.split(' ').contains(QByteArray(kChromiumFlag)))
        return;
    if (!flags.trimmed().isEmpty())
        flags = flags.trimmed() + ' ';
    qputenv(kChromiumFlagsVar, flags + kChromiumFlag);
}

void kvLogInitConfigTags(QSettings &init)
{
    if (init.contains(QStringLiteral("Tag/PfTag")))
        KV_LOG(KV_LOG_INFO, "pf tag: %s", init.value(QStringLiteral("Tag/PfTag")).toString().toUtf8().constData());
    if (init.contains(QStringLiteral("Tag/TqTag")))
        KV_LOG(KV_LOG_INFO, "tq tag: %s", init.value(QStringLiteral("Tag/TqTag")).toString().toUtf8().constData());
}

int kvRunWindowLoop(QtSingleApplication &app, const KVWindowFactory &makeWindow,
                    const std::function<void()> &firstWindowMade)
{
    int rc = 1;
    bool first = true;
    while (rc > 0) {
        QWidget *window = makeWindow();
        if (first && firstWindowMade)
            firstWindowMade();
        first = false;
        app.setActivationWidget(window, true);
        window->show();
        rc = QApplication::exec();
        delete window;
        kvCleanUpAfterRound();
        // A stop signal ends the client whatever code the loop ended with.
        if (kvStopWasRequested())
            rc = 0;
    }
    return rc;
}

int kvClientMain(int argc, char **argv, const KVWindowFactory &makeWindow)
{
    PrepareProcess();
    QtSingleApplication app(argc, argv, true);
    if (AskedForVersion(argc, argv)) {
        std::printf("%s %s\n", KV_APPLICATION_NAME, QCoreApplication::applicationVersion().toUtf8().constData());
        return 0;
    }
    if (app.sendMessage(QString::fromLatin1(kWakeUp), 5000))
        return 0;
    // The GUI thread's log lines are written when its loop goes idle, not at the log's next
    // tick (up to a second later).
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &OrxLogPlainThreadIdle);
    kvSetApplicationFont();
    kvAppendChromiumFlags();
    setUtf8LocaleCodec();
    QApplication::setPalette(QPalette(QColor(QStringLiteral("#FFFFFF"))));
    // The SDK's node boots on a thread of its own while the window is built and the web engine
    // starts (the window's first SDK call waits for it); the dispatch centre is made here, on
    // the GUI thread, before the callback can post to it.
    KVDispatchCenter::instance();
    std::thread boot(installSdkCallback);
    const auto booted = [&boot] {
        if (!boot.joinable())
            return;
        boot.join();
        // After the SDK booted its node: the client's handlers replace the node's.
        if (KVStopSignals *stops = KVStopSignals::install())
            QObject::connect(stops, &KVStopSignals::stopRequested, [](int signum) { kvStopClient(signum); });
    };
    int rc = 0;
    {
        QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
        init.setIniCodec("GBK");
        kvLogInitConfigTags(init);
        KVLocalDatabase::createCommonDatabase();
        rc = kvRunWindowLoop(app, makeWindow, booted);
        booted();
        CKvPlayerSdk::instance()->SetCBFunc(nullptr, nullptr);
        KVLocalDatabase::closeDatabase(KVLocalDatabase::commonDatabasePath());
    }
    // The node ends in order (its last lines written) before the process does.
    if (CKvPlayerSdk::instance()->StopNode(kvIntervalMs(KVInterval::NodeStopWait)) != 0)
        std::fprintf(stderr, "%s: the SDK's node did not stop in time\n", KV_APPLICATION_NAME);
    return rc;
}
