// The court stand-in (tests/support/court/court.py) for the client's end-to-end tests with the
// real SDK: started as a child process on 127.0.0.1 with a state folder of the test's own,
// stopped by closing its stdin, started again on the same ports (and the same state) to play
// a server that went away and came back. Its event lines ("log ...") are kept for the test.
//
// Beside it: the program's work-root helpers of a REAL_SDK test (the SDK boots its node in the
// parent of the program's folder, so the program re-runs a copy of itself from a work root laid
// out by scripts/client_work_root.sh), the court's page made the client's start page, and
// kvCourtScript, which runs script inside the court's page: that page lives in a frame of the
// local start page, which runJavaScript cannot reach, so a user script injected into the
// frames of the test's view answers scripts posted to it.
#ifndef TESTS_JURISLINE_SUPPORT_KVCOURT_PEER_H_
#define TESTS_JURISLINE_SUPPORT_KVCOURT_PEER_H_

#include <QByteArray>
#include <QObject>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QWebEngineView;

class KVCourtPeer {
public:
    KVCourtPeer() = default;
    ~KVCourtPeer() { stop(); }

    // Starts the court with its state in stateDir (made when missing); with ports from an earlier
    // start, on those ports again. False when it did not say "ready" within waitMs.
    bool start(const QString &stateDir, int waitMs, const QStringList &extra = {});
    // Closes its stdin and waits (bounded) until it ended; kills it otherwise.
    void stop();
    // One control line on its stdin ("cut recordings").
    void say(const QByteArray &line) { m_proc.write(line + '\n'); }
    bool running() const { return m_proc.state() != QProcess::NotRunning; }

    int gatewayPort() const { return m_gateway; }
    int httpPort() const { return m_http; }
    QString httpUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_http); }
    // Every line it printed, ready lines and events alike.
    const QStringList &lines() const { return m_lines; }
    // Event lines ("log " left out) matching the pattern.
    QStringList events(const QRegularExpression &pattern) const;
    // The play keys (of a live stream or a recording) that its state file names now.
    QStringList playKeys() const;
    // The court's secrets: every web session with its token, login token and play key that its
    // state file names now, the seeded users' passwords with their MD5 digests, and the
    // client's key.
    QStringList secrets() const;

private:
    void readOutput();

    QProcess m_proc;
    QString m_stateDir;
    QByteArray m_pending;
    QStringList m_lines;
    int m_gateway = 0;
    int m_http = 0;
};

// The path of the court's files: tests/support/court/<name>.
QString kvCourtFile(const QString &name);

// "file: secret" for every secret found in a file under folder or its sub-folders.
QStringList kvSecretsInFiles(const QString &folder, const QStringList &secrets);

// Makes the court's page the start page of the client whose program runs from binDir (writes
// binDir/local/web/index.html and defaults.js); userHint fills the page's user code.
bool kvInstallCourtPage(const QString &binDir, const QString &courtUrl, const QString &userHint = QString());

// Lets kvCourtScript reach the court's page of the view; call before the page loads.
void kvAllowCourtScripts(QWebEngineView *view);

// The value (as JSON text parsed back) of script run inside the court's page, or an invalid
// QVariant when no answer came within waitMs.
QVariant kvCourtScript(QWebEngineView *view, const QString &script, int waitMs);

// REAL_SDK programs: lays out a work root in a new temporary folder with a copy of this
// program in bin/ and runs that copy in place of this process (returns only when that failed);
// rootVar names the environment variable that tells the copy its root.
int kvRunFromWorkRoot(char **argv, const char *rootVar);

// The main of a one-client court walk: runs from a work root (kvRunFromWorkRoot), then the walk
// that makeTest makes under the client's application, checked against the forms' own texts; a
// failed run keeps the work root's logs in test-artefacts/<name>_log.
int kvRunCourtWalk(int argc, char **argv, const char *rootVar, const char *name,
                   const std::function<std::unique_ptr<QObject>()> &makeTest);

#endif // TESTS_JURISLINE_SUPPORT_KVCOURT_PEER_H_
