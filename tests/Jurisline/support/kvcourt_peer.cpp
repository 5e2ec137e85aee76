#include "tests/Jurisline/support/kvcourt_peer.h"

#include "Jurisline/QtSingleApplication.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

QString kvCourtFile(const QString &name)
{
    return QString::fromStdString(orxtest::InSource("tests/support/court/")) + name;
}

QStringList kvSecretsInFiles(const QString &folder, const QStringList &secrets)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        // The search compares raw UTF-8 bytes, case included. A file holding two secrets gives two
        // entries, while one secret repeated in a file gives one.
        for (const QString &secret : secrets)
            if (text.contains(secret.toUtf8()))
                found << QFileInfo(f).fileName() + QStringLiteral(": ") + secret;
    }
    return found;
}

// ---- the court ----

bool KVCourtPeer::start(const QString &stateDir, int waitMs, const QStringList &extra)
{
    stop();
    QDir().mkpath(stateDir);
    m_stateDir = stateDir;
    // A "ready" left from an earlier run would end the wait below at once, and half a line left in
    // m_pending would be glued to the new court's first line.
    m_lines.clear();
    m_pending.clear();
    // m_proc is reused for each start, so without this every restart would add another readOutput
    // connection.
    QObject::disconnect(&m_proc, nullptr, nullptr, nullptr);
    QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{kvCourtFile(QStringLiteral("court.py")), QStringLiteral("--state"), stateDir,
                     QStringLiteral("--clips"), QString::fromStdString(orxtest::InBuild("court/clips")),
                     QStringLiteral("--relay"), QString::fromStdString(orxtest::InBuild("bin/court_relay"))};
    // Zero means no port is known yet, so a first start leaves the choice to the court.
    if (m_gateway)
        args << QStringLiteral("--gateway-port") << QString::number(m_gateway) << QStringLiteral("--http-port")
             << QString::number(m_http);
    m_proc.start(QStringLiteral("python3"), args + extra);
    // The wait also ends when the child exits, so a court that fails early does not cost the whole
    // waitMs; the return below then tells the two cases apart.
    if (!QTest::qWaitFor([this] { return m_lines.contains(QStringLiteral("ready")) || !running(); }, waitMs))
        return false;
    // A line such as "gateway 40123" has two words and sets m_gateway to 40123. The scan runs
    // once, so the port lines have to arrive no later than "ready".
    for (const QString &line : m_lines) {
        const QStringList w = line.split(QLatin1Char(' '));
        if (w.size() == 2 && w[0] == QLatin1String("gateway"))
            m_gateway = w[1].toInt();
        if (w.size() == 2 && w[0] == QLatin1String("http"))
            m_http = w[1].toInt();
    }
    return m_lines.contains(QStringLiteral("ready")) && m_gateway > 0 && m_http > 0;
}

namespace {

// Reads the file afresh on each call. A file that is missing or does not parse gives an empty
// object, which callers see as no keys and no sessions.
QJsonObject courtState(const QString &stateDir)
{
    QFile stateFile(stateDir + QStringLiteral("/state.json"));
    return stateFile.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(stateFile.readAll()).object() : QJsonObject();
}

} // namespace

QStringList KVCourtPeer::playKeys() const
{
    const QJsonObject state = courtState(m_stateDir);
    return state.value(QStringLiteral("grants")).toObject().keys() +
           state.value(QStringLiteral("record_keys")).toObject().keys();
}

QStringList KVCourtPeer::secrets() const
{
    QStringList secrets = playKeys();
    const QJsonObject state = courtState(m_stateDir);
    const QJsonObject web = state.value(QStringLiteral("web")).toObject();
    // The key of each web entry is a secret in its own right, beside the token stored under it.
    for (auto it = web.begin(); it != web.end(); ++it)
        secrets << it.key() << it.value().toObject().value(QStringLiteral("token")).toString();
    for (const QJsonValue &r : state.value(QStringLiteral("registrations")).toArray())
        secrets << r.toObject().value(QStringLiteral("token")).toString();
    QSettings ini(kvCourtFile(QStringLiteral("court.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("passwords"));
    for (const QString &user : ini.childKeys()) {
        const QByteArray password = ini.value(user).toString().toUtf8();
        const QByteArray md5 = QCryptographicHash::hash(password, QCryptographicHash::Md5).toHex();
        // Both spellings of the digest are listed because kvSecretsInFiles distinguishes upper
        // from lower case.
        secrets << QString::fromUtf8(password) << QString::fromLatin1(md5) << QString::fromLatin1(md5.toUpper());
    }
    // The group must be closed first, or the next key would be looked up below "passwords".
    ini.endGroup();
    secrets << ini.value(QStringLiteral("server/client_key")).toString();
    // An empty string is contained in any text, so one left here would be reported for every file
    // searched.
    secrets.removeAll(QString());
    secrets.removeDuplicates();
    return secrets;
}

void KVCourtPeer::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // End of input is the court's signal to finish; the kill below is for a court that has not
    // done so after 15 seconds.
    m_proc.closeWriteChannel();
    if (!m_proc.waitForFinished(15000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    // Takes what the court printed while ending, so its last events can still be asked for after
    // stop().
    readOutput();
}

void KVCourtPeer::readOutput()
{
    m_pending += m_proc.readAllStandardOutput();
    int nl;
    // Output arrives in chunks that may break anywhere: "log a\nlog" adds "log a" to m_lines and
    // keeps "log" until its newline comes.
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(nl));
        m_pending.remove(0, nl + 1);
    }
}

QStringList KVCourtPeer::events(const QRegularExpression &pattern) const
{
    QStringList out;
    // The pattern sees the text after the four characters "log ", so ^ anchors at the event
    // itself: ^cut matches the line "log cut recordings".
    for (const QString &line : m_lines)
        if (line.startsWith(QLatin1String("log ")) && pattern.match(line.mid(4)).hasMatch())
            out << line.mid(4);
    return out;
}

// ---- the page ----

bool kvInstallCourtPage(const QString &binDir, const QString &courtUrl, const QString &userHint)
{
    const QString web = binDir + QStringLiteral("/local/web/");
    // QFile::copy does not overwrite, so a start page already there has to go first.
    QFile::remove(web + QStringLiteral("index.html"));
    if (!QFile::copy(kvCourtFile(QStringLiteral("web/host.html")), web + QStringLiteral("index.html")))
        return false;
    QFile defaults(web + QStringLiteral("defaults.js"));
    if (!defaults.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The two-argument arg() fills both places in one pass, so a "%2F" inside courtUrl is not
    // taken for the second place.
    defaults.write(QStringLiteral("window.JURISLINE_DEFAULTS = { courtUrl: \"%1\", courtUser: \"%2\" };\n")
                       .arg(courtUrl, userHint)
                       .toUtf8());
    return true;
}

void kvAllowCourtScripts(QWebEngineView *view)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("court-test-answers"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Its own world: the page's policy forbids eval in the page's world, and rightly.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // User scripts run in the main frame alone by default, and the court's page is in a sub-frame.
    script.setRunsOnSubFrames(true);
    // Answers only numbered messages from the parent window, and echoes the number so the sender
    // can match them. The indirect eval runs in the global scope of this world: scripts reach the
    // page's DOM but not its own JavaScript variables. An exception comes back as a "script error:
    // " string, and undefined becomes null because JSON has no undefined.
    script.setSourceCode(QStringLiteral(
        "if (window.parent !== window) window.addEventListener('message', function (e) {"
        "  var m = e.data;"
        "  if (e.source !== window.parent || !m || typeof m.courtTest !== 'number') return;"
        "  var v;"
        "  try { v = (0, eval)(m.script); } catch (x) { v = 'script error: ' + x; }"
        "  window.parent.postMessage({ courtTestAnswer: m.courtTest,"
        "                              value: JSON.stringify(v === undefined ? null : v) }, '*');"
        "});"));
    view->page()->scripts().insert(script);
}

QVariant kvCourtScript(QWebEngineView *view, const QString &script, int waitMs)
{
    // Runs in the start page: sets up the answer table and its listener once per document, then
    // posts the script under a new id, or returns -1 without a court frame. The script is quoted
    // by way of JSON: {"s":"1+1"} loses its first five characters and its last one, leaving the
    // literal "1+1" with any quotes inside escaped.
    const QString post = QStringLiteral(
                             "(function () {"
                             "  if (!window.courtTests) {"
                             "    window.courtTests = { next: 0, answers: {} };"
                             "    window.addEventListener('message', function (e) {"
                             "      if (e.data && typeof e.data.courtTestAnswer === 'number')"
                             "        window.courtTests.answers[e.data.courtTestAnswer] = e.data.value;"
                             "    });"
                             "  }"
                             "  var id = ++window.courtTests.next;"
                             "  var f = document.getElementById('court');"
                             "  if (!f || !f.contentWindow) return -1;"
                             "  f.contentWindow.postMessage({ courtTest: id, script: %1 }, '*');"
                             "  return id;"
                             "})()")
                             .arg(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("s"), script}})
                                                        .toJson(QJsonDocument::Compact))
                                      .mid(5)
                                      .chopped(1));
    // Makes the asynchronous runJavaScript a plain call by turning the event loop until its
    // callback has come; a time-out gives an invalid QVariant.
    auto run = [view, waitMs](const QString &code) {
        // Shared with the callback, which may come after a time-out ended this wait.
        auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
        view->page()->runJavaScript(code, [result](const QVariant &v) { *result = {true, v}; });
        if (!QTest::qWaitFor([&] { return result->first; }, waitMs))
            return QVariant();
        return result->second;
    };
    // A frame still loading drops what is posted to it: the script goes again until answered.
    QVariant answer;
    QElapsedTimer clock;
    clock.start();
    // Each round posts under a fresh id and polls up to 500 ms for that id alone. A slow script
    // may therefore run more than once, so it should bear repeating.
    while (clock.elapsed() < waitMs) {
        const int id = run(post).toInt();
        if (id > 0) {
            (void)QTest::qWaitFor(
                [&] {
                    answer = run(QStringLiteral("window.courtTests.answers[%1]").arg(id));
                    // A script whose value is null still ends the wait, since its answer is the
                    // text "null" and not a null QVariant.
                    return answer.isValid() && !answer.isNull();
                },
                500);
            if (answer.isValid() && !answer.isNull())
                break;
        } else {
            QTest::qWait(100);
        }
    }
    if (!answer.isValid() || answer.isNull())
        return QVariant();
    // The brackets make a bare value a valid document to parse: the answer 3 becomes [3], whose
    // element 0 is taken.
    return QJsonDocument::fromJson("[" + answer.toString().toUtf8() + "]").array().at(0).toVariant();
}

// ---- work roots ----

int kvRunFromWorkRoot(char **argv, const char *rootVar)
{
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so root holds the real folder name from then on.
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/jurisline-e2e.XXXXXX";
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0 || !::mkdtemp(&root[0]))
        return 1;
    // readlink writes no terminating zero, so the length it returned bounds the string.
    const std::string program(self.data(), size_t(n));
    ::setenv("BUILD_DIR", orxtest::BuildRoot().c_str(), 1);
    const std::string script = orxtest::InSource("scripts/client_work_root.sh");
    const pid_t child = ::fork();
    // The child leaves through _exit so that the parent's exit handlers and buffered output are
    // not run a second time; 127 fails the status check below.
    if (child == 0) {
        ::execlp("bash", "bash", script.c_str(), root.c_str(), program.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the work root %s was not laid out\n", root.c_str());
        std::filesystem::remove_all(root);
        return 1;
    }
    ::setenv(rootVar, root.c_str(), 1);
    // rootVar is set before execv so that the copy inherits it and does not lay out another root.
    // For a program /b/walk the copy is <root>/bin/walk.
    const std::string copy = root + "/bin/" + std::filesystem::path(program).filename().string();
    ::execv(copy.c_str(), argv);
    std::perror("execv");
    std::filesystem::remove_all(root);
    return 1;
}

int kvRunCourtWalk(int argc, char **argv, const char *rootVar, const char *name,
                   const std::function<std::unique_ptr<QObject>()> &makeTest)
{
    // The folder named here is deleted at the end of the walk, so the variable must not point at
    // one that is to be kept.
    const char *root = std::getenv(rootVar);
    if (!root)
        return kvRunFromWorkRoot(argv, rootVar);
    // Has to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    int rc = 0;
    {
        // The inner block destroys the test and then the application before the logs are copied
        // and the root is removed.
        QtSingleApplication app(argc, argv);
        kvShowSourceTexts(); // behaviour is checked against the forms' own texts
        const std::unique_ptr<QObject> test = makeTest();
        rc = QTest::qExec(test.get(), argc, argv);
    }
    std::error_code ec;
    if (rc != 0) {
        const std::filesystem::path logs = orxtest::InBuild(std::string("test-artefacts/") + name + "_log");
        // Clears the logs of an earlier failure so that two runs do not mix. Errors go to ec and
        // leave the test's own result unchanged.
        std::filesystem::remove_all(logs, ec);
        std::filesystem::copy(std::filesystem::path(root) / "log", logs, std::filesystem::copy_options::recursive, ec);
    }
    std::filesystem::remove_all(root, ec);
    return rc;
}
