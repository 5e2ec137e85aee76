// The python3 fake HTTP server (jl_fake_server.py) driven from a test: started in a temporary
// folder, its answer table written as JSON, its recorded requests read back. Stopped by the
// destructor (its stdin closes; killed when it does not end).
#ifndef JURISLINE_TEST_JL_FAKE_SERVER_H_
#define JURISLINE_TEST_JL_FAKE_SERVER_H_

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

struct JlRecordedRequest {
    QString method;
    QString path;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    // The value of a header by name, case-insensitive; null when absent.
    QString header(const QString &name) const;
};

class JlFakeServer {
public:
    // staticDir: the folder served for paths not in the table (optional).
    explicit JlFakeServer(const QString &staticDir = QString());
    ~JlFakeServer();

    bool isRunning() const { return m_port > 0; }
    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // The whole table: path -> {"status", "body", "delay", "action", "contentType", ...} or a list
    // of such answers chosen by "when" (see jl_fake_server.py).
    void setTable(const QJsonObject &table);
    // One path answered with status and a body (text or JSON value).
    void answer(const QString &path, const QJsonValue &body, int status = 200);
    // "silent" or "close".
    void act(const QString &path, const QString &action);
    // Adds an answer to the path's list, used for a request whose JSON body has every field of
    // `when` with the same value (an empty `when` matches any); the list is tried in the order
    // the answers were added (a path set by answer() or act() starts a new list). `more` adds
    // table keys ("status", "delay", "holdUntil", ...).
    void answerWhen(const QString &path, const QJsonObject &when, const QJsonValue &body,
                    const QJsonObject &more = QJsonObject());
    // Every answer of the path waits until that many requests of the path have arrived, its own
    // request the first (60 s at most; a client sends at most six requests to one server at a
    // time).
    void holdUntil(const QString &path, int requests);

    QVector<JlRecordedRequest> requests() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_table;
    quint16 m_port = 0;
};

#endif // JURISLINE_TEST_JL_FAKE_SERVER_H_
