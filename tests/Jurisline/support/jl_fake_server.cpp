/*
 * Runs a python3 HTTP server as a child process and steers it through two files in a temporary
 * folder: table.json, rewritten after each change, and requests.jsonl, read afresh whenever a test
 * asks what arrived. m_table is the copy in memory that answer(), act(), answerWhen() and
 * holdUntil() edit before handing it to setTable(), so the other paths survive a change. The
 * constructor writes an empty table before it starts the process, and m_port stays 0 unless the
 * child printed a usable port.
 */
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/jl_fake_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

QString JlRecordedRequest::header(const QString &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QString();
}

JlFakeServer::JlFakeServer(const QString &staticDir)
{
    setTable(QJsonObject());
    QStringList args{QString::fromUtf8(JL_FAKE_SERVER_SCRIPT), QStringLiteral("--table"), m_dir.filePath("table.json"),
                     QStringLiteral("--record"), m_dir.filePath("requests.jsonl")};
    if (!staticDir.isEmpty())
        args << QStringLiteral("--static") << staticDir;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), args);
    // Generous bounds: on a loaded machine python's start alone can take seconds.
    if (!m_process.waitForStarted(30000))
        return;
    QDeadlineTimer deadline(30000);
    // A partial line keeps the loop going. waitForReadyRead() also returns false when the child
    // exits, so a script that fails at once does not cost the full 30 s.
    while (!m_process.canReadLine() && !deadline.hasExpired() &&
           m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    bool ok = false;
    const int port = m_process.readLine().trimmed().toInt(&ok);
    // Text that is no number leaves ok false. The range check keeps the cast from wrapping: 65537
    // would become port 1.
    if (ok && port > 0 && port < 65536)
        m_port = static_cast<quint16>(port);
}

JlFakeServer::~JlFakeServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void JlFakeServer::setTable(const QJsonObject &table)
{
    m_table = table;
    // Written whole and put in place in one rename, so the server never reads half a table nor
    // finds none (which it would answer with 404s).
    QSaveFile f(m_dir.filePath("table.json"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(m_table).toJson());
        f.commit();
    }
}

void JlFakeServer::answer(const QString &path, const QJsonValue &body, int status)
{
    QJsonObject entry{{"status", status}, {"body", body}};
    m_table.insert(path, entry);
    setTable(m_table);
}

void JlFakeServer::act(const QString &path, const QString &action)
{
    m_table.insert(path, QJsonObject{{"action", action}});
    setTable(m_table);
}

void JlFakeServer::answerWhen(const QString &path, const QJsonObject &when, const QJsonValue &body,
                              const QJsonObject &more)
{
    QJsonObject entry = more;
    // Inserted after the copy of `more`, so these two win over the same keys in it.
    entry.insert("when", when);
    entry.insert("body", body);
    const QJsonValue old = m_table.value(path);
    QJsonArray list = old.isArray() ? old.toArray() : QJsonArray();
    list.append(entry);
    m_table.insert(path, list);
    setTable(m_table);
}

void JlFakeServer::holdUntil(const QString &path, int requests)
{
    // Changes only the answers already in the table: a path without one gets no hold, and an
    // answer appended later by answerWhen() lacks it, so this call comes last.
    const QJsonValue old = m_table.value(path);
    if (old.isObject()) {
        QJsonObject entry = old.toObject();
        entry.insert("holdUntil", requests);
        m_table.insert(path, entry);
    } else if (old.isArray()) {
        QJsonArray list;
        for (const QJsonValue &v : old.toArray()) {
            QJsonObject entry = v.toObject();
            entry.insert("holdUntil", requests);
            list.append(entry);
        }
        m_table.insert(path, list);
    }
    setTable(m_table);
}

QVector<JlRecordedRequest> JlFakeServer::requests() const
{
    QVector<JlRecordedRequest> out;
    QFile f(m_dir.filePath("requests.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        // A line that does not parse as a JSON object, such as a half-written one, ends up here
        // and is skipped.
        if (o.isEmpty())
            continue;
        JlRecordedRequest r;
        r.method = o.value("method").toString();
        r.path = o.value("path").toString();
        for (const QJsonValue &h : o.value("headers").toArray())
            r.headers.append({h.toArray().at(0).toString(), h.toArray().at(1).toString()});
        // Characters up to U+00FF become one byte each, so a body recorded as one character per
        // byte comes back unchanged.
        r.body = o.value("body").toString().toLatin1();
        out.append(r);
    }
    return out;
}
