// A private PulseAudio daemon for the client's audio tests: its own runtime folder, null sinks
// (each sink's ".monitor" source is a microphone that hears what is played into the sink) and
// PULSE_SERVER pointing at it. Start it before Qt's audio plug-in first looks for a sound server
// (before the first QAudioDeviceInfo or QSoundEffect). Where pulseaudio or pactl is missing or the
// daemon does not come up, start() gives false and reason() says why, for QSKIP. The daemon ends
// with the object. GUI thread of the test program.
#ifndef JURISLINE_SUPPORT_KVPULSE_DAEMON_H_
#define JURISLINE_SUPPORT_KVPULSE_DAEMON_H_

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class KVPulseDaemon {
public:
    KVPulseDaemon() = default;
    ~KVPulseDaemon();
    KVPulseDaemon(const KVPulseDaemon &) = delete;
    KVPulseDaemon &operator=(const KVPulseDaemon &) = delete;

    // sinks: module arguments of one null sink each, e.g. "sink_name=mic rate=16000 channels=1";
    // defaultSink / defaultSource are set when not empty.
    bool start(const QStringList &sinks, const QString &defaultSink, const QString &defaultSource);
    const QString &reason() const { return m_reason; }

    // Runs pactl against the daemon; false when it failed.
    bool pactl(const QStringList &args) const;
    // Plays raw 16-bit little-endian PCM into a sink with paplay (started, not waited for); the
    // process stops with the daemon or with stopPlaying.
    bool play(const QString &sink, const QByteArray &pcm, int rate, int channels);
    void stopPlaying();

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_player;
    QString m_reason;
    int m_nClips = 0;
};

#endif // JURISLINE_SUPPORT_KVPULSE_DAEMON_H_
