// Answers handed to a list model's reply slot as its network access manager would hand them:
// a finished reply carrying the request's session, and the session numbers the next requests
// will draw. Benchmark programs only (the fake SDK's session counter).
#ifndef BENCH_JURISLINE_BENCH_JURISLINE_REPLIES_H_
#define BENCH_JURISLINE_BENCH_JURISLINE_REPLIES_H_

#include "Jurisline/Model/KVCommon.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstring>

namespace kvbench {

// A finished reply holding an answer.
class CannedReply : public QNetworkReply {
public:
    CannedReply(const QUrl &url, int session, const QByteArray &body) : m_body(body)
    {
        QNetworkRequest request(url);
        request.setAttribute(KV_REQUEST_SESSION_ATTRIBUTE, session);
        setRequest(request);
        setUrl(url);
        setOperation(QNetworkAccessManager::PostOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setFinished(true);
    }
    void abort() override {}
    // Read whole at once, as the manager's buffered replies are.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_body.size(); }
    qint64 bytesAvailable() const override { return m_body.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_body.size() - m_pos);
        memcpy(data, m_body.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_pos = 0;
};

// Seeds the session counter; the next request draws the number returned.
inline int nextSession()
{
    static int seed = 1000000;
    seed += 100000;
    kvfake::SeedPlaySession(seed);
    return seed + 1;
}

} // namespace kvbench

#endif // BENCH_JURISLINE_BENCH_JURISLINE_REPLIES_H_
