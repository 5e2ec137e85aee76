/*
 * Runs a private PulseAudio server and feeds it sound through the pulseaudio, pactl and paplay
 * programs. start() launches the server on a socket in the temporary folder, then points this
 * process's PULSE_SERVER at it, which the pactl and paplay children inherit. So pactl() and play()
 * reach the private server only after start() has got that far.
 */
#include "tests/Jurisline/support/kvpulse_daemon.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

namespace {

// Bounds each wait separately: a server that launches but never opens its socket can hold start()
// for up to twice this.
constexpr int kStartMs = 10000;

} // namespace

KVPulseDaemon::~KVPulseDaemon()
{
    // The player is a client of the daemon, so it goes first.
    stopPlaying();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
}

bool KVPulseDaemon::start(const QStringList &sinks, const QString &defaultSink, const QString &defaultSource)
{
    for (const char *tool : {"pulseaudio", "pactl", "paplay"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_reason = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
            return false;
        }
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder for the sound server");
        return false;
    }
    // The same path serves as module argument, readiness check and client address.
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path());
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.path());
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -n no default script is loaded, so the server has just the modules given by -L; the
    // negative idle time keeps it up without clients.
    QStringList args{"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                     "--log-target=stderr", "--log-level=error"};
    for (const QString &sink : sinks)
        args << QStringLiteral("-L") << QStringLiteral("module-null-sink ") + sink;
    args << QStringLiteral("-L")
         << QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket;
    m_daemon.start(QStringLiteral("pulseaudio"), args);
    // A started process may not be listening yet, so the socket's appearance marks readiness.
    if (!m_daemon.waitForStarted(kStartMs) ||
        !QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, kStartMs)) {
        m_reason = QStringLiteral("the private PulseAudio daemon did not start");
        return false;
    }
    // Must precede the pactl calls below, which find the server through it.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    if ((!defaultSink.isEmpty() && !pactl({QStringLiteral("set-default-sink"), defaultSink})) ||
        (!defaultSource.isEmpty() && !pactl({QStringLiteral("set-default-source"), defaultSource}))) {
        m_reason = QStringLiteral("pactl could not set up the private daemon");
        return false;
    }
    return true;
}

bool KVPulseDaemon::pactl(const QStringList &args) const
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    // A timeout, a failed launch, a crash and a nonzero exit code all give false.
    return p.waitForFinished(kStartMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool KVPulseDaemon::play(const QString &sink, const QByteArray &pcm, int rate, int channels)
{
    // One QProcess serves all clips, and it cannot start while still running.
    stopPlaying();
    const QString path = m_dir.filePath(QStringLiteral("clip%1.raw").arg(++m_nClips));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pcm) != pcm.size())
        return false;
    // Closing flushes the samples before paplay opens the file.
    file.close();
    m_player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_player.start(QStringLiteral("paplay"),
                   {QStringLiteral("--raw"), QStringLiteral("--device=") + sink, QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=%1").arg(channels), path});
    return m_player.waitForStarted(kStartMs);
}

void KVPulseDaemon::stopPlaying()
{
    if (m_player.state() == QProcess::NotRunning)
        return;
    m_player.kill();
    m_player.waitForFinished(5000);
}
