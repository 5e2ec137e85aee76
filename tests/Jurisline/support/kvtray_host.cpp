/*
 * Runs trayer as a child process and reads Qt's balloon widgets from the application's own
 * top-level windows. A successful start() comes first, since it returns true only once Qt reports
 * a tray; on failure it leaves the cause in m_reason. The balloon functions are static and keep no
 * state, so they look at the widgets afresh at each call.
 */
#include "tests/Jurisline/support/kvtray_host.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

namespace {

// Qt's own balloon (a private widget class): the first label is the title, the second the text.
bool isBalloon(const QWidget *w)
{
    // The class is private to Qt, so it is recognised by its meta-object name instead of a cast.
    return w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0;
}

} // namespace

KVTrayHost::KVTrayHost() = default;

KVTrayHost::~KVTrayHost()
{
    if (!m_process)
        return;
    m_process->terminate();
    // Also false at once when trayer never started or has already exited; kill then has nothing to
    // act on.
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(5000);
    delete m_process;
}

bool KVTrayHost::start()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        m_reason = QStringLiteral("no X display: the tray needs the xvfb mode");
        return false;
    }
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty()) {
        m_reason = QStringLiteral("trayer is not installed (scripts/deps.sh installs it)");
        return false;
    }
    // Stored before anything can fail, so the destructor cleans up after a failed start too.
    m_process = new QProcess;
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                              QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                              QStringLiteral("--width"), QStringLiteral("120")});
    if (!m_process->waitForStarted(10000)) {
        m_reason = QStringLiteral("trayer did not start: ") + m_process->errorString();
        return false;
    }
    // Qt follows the tray selection owner as it appears.
    QDeadlineTimer deadline(15000);
    // A started process does not yet own the tray selection. qWait keeps events running, so Qt can
    // notice the new owner.
    while (!QSystemTrayIcon::isSystemTrayAvailable() && !deadline.hasExpired())
        QTest::qWait(20);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        m_reason = QStringLiteral("trayer runs but Qt sees no system tray");
        return false;
    }
    return true;
}

QStringList KVTrayHost::balloons()
{
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!isBalloon(w))
            continue;
        QStringList texts;
        // Empty labels are skipped, so a balloon without a title reads "text", with no leading
        // bar.
        for (const QLabel *label : w->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        shown << texts.join(QLatin1Char('|'));
    }
    return shown;
}

void KVTrayHost::closeBalloons()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (isBalloon(w))
            w->close();
}
