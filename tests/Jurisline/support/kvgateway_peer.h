// A helper process of the client's real-SDK tests whose standard output is read line by line:
// KVLineProcess runs any program and waits for its first line; KVGatewayPeer runs the python3
// gateway peer (tests/support/gateway_peer.py), whose first line is "port N", and reads its
// "carrier" and "answer" lines. stop() (also the destructor) closes the peer's input, waits for
// it and kills it when it does not end. Test thread only; the Qt event loop must turn for lines
// to arrive.
#ifndef JURISLINE_SUPPORT_KVGATEWAY_PEER_H_
#define JURISLINE_SUPPORT_KVGATEWAY_PEER_H_

#include "support/orx_test_paths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QtTest>

class KVLineProcess {
public:
    virtual ~KVLineProcess() { stop(); }

    // True once the program printed its first line within waitMs.
    bool start(const QString &program, const QStringList &args, int waitMs = 60000)
    {
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_proc.readAllStandardOutput();
            int nl;
            while ((nl = m_pending.indexOf('\n')) >= 0) {
                m_lines << QString::fromUtf8(m_pending.left(nl)).trimmed();
                m_pending.remove(0, nl + 1);
            }
        });
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(program, args);
        return QTest::qWaitFor([this] { return !m_lines.isEmpty() || m_proc.state() == QProcess::NotRunning; },
                               waitMs) &&
               !m_lines.isEmpty();
    }

    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    const QStringList &lines() const { return m_lines; }

private:
    QProcess m_proc;
    QByteArray m_pending;
    QStringList m_lines;
};

class KVGatewayPeer : public KVLineProcess {
public:
    // True once the peer named its port.
    bool start(const QStringList &args, int waitMs = 60000)
    {
        const QString script = QString::fromStdString(orxtest::InSource("tests/support/gateway_peer.py"));
        if (!KVLineProcess::start(QStringLiteral("python3"), QStringList{script} + args, waitMs))
            return false;
        const QStringList first = lines().value(0).split(' ');
        m_port = first.size() == 2 && first[0] == "port" ? first[1].toInt() : 0;
        return m_port > 0;
    }

    int port() const { return m_port; }

    // The JSON bodies of the carriers of that type, in order.
    QList<QJsonObject> carriers(int type) const
    {
        QList<QJsonObject> out;
        for (const QString &line : lines()) {
            const QStringList w = line.split(' ');
            if (w.size() >= 7 && w[0] == "carrier" && w[2].toInt() == type)
                out << QJsonDocument::fromJson(w.mid(6).join(' ').toUtf8()).object();
        }
        return out;
    }

    // The results it answered with that type, in order.
    QList<int> answers(int type) const
    {
        QList<int> out;
        for (const QString &line : lines()) {
            const QStringList w = line.split(' ');
            if (w.size() == 5 && w[0] == "answer" && w[2].toInt() == type)
                out << w[4].toInt();
        }
        return out;
    }

private:
    int m_port = 0;
};

#endif // JURISLINE_SUPPORT_KVGATEWAY_PEER_H_
