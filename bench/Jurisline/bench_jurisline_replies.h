// Answers handed to a list model's reply slot as its network access manager would hand them:
// a finished reply carrying the request's session, and the session numbers the next requests
// will draw. Benchmark programs only (the fake SDK's session counter).
#ifndef BENCH_JURISLINE_BENCH_JURISLINE_REPLIES_H_
#define BENCH_JURISLINE_BENCH_JURISLINE_REPLIES_H_

#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// The directory's users as the user service lists them: user<i>, named "User <i>", with a
// pinyin name spread over the letter sections and one in three off line.
inline QString pinyinOf(int i)
{
    static const char *const syllables[] = {"an", "bo", "chen", "ding", "e", "fang", "gao", "hu", "jin",
                                            "ke", "li", "ma", "ni", "ou", "pan", "qian", "ren", "su",
                                            "tang", "wu", "xu", "yang", "zhou", "9", "_"};
    return QString::fromLatin1(syllables[i % 25]) + QString::fromLatin1(syllables[(i / 25) % 25]);
}

inline QJsonObject userJson(int i)
{
    return QJsonObject{{"strDomainCode", "court"},
                       {"strUserID", QStringLiteral("user%1").arg(i)},
                       {"strUserName", QStringLiteral("User %1").arg(i)},
                       {"strUserNamePinYin", pinyinOf(i)},
                       {"nStatus", i % 3 ? 1 : 0}};
}

// A user list answer of users first .. first + count - 1.
inline QByteArray userListText(int first, int count)
{
    QJsonArray users;
    for (int i = first; i < first + count; ++i)
        users.append(userJson(i));
    return QJsonDocument(QJsonObject{{"nResultCode", 0}, {"userList", users}}).toJson(QJsonDocument::Compact);
}

// Logs the user in to domain "court" without a server: nothing listens at the address, so the
// requests the lists post fail on their own, after the canned answers, and are dropped as answered.
inline void logInWithoutServer(const QString &id, const QString &name)
{
    KVMineInfo *mine = KVMineInfo::instance();
    mine->clear();
    mine->strWmtIP = QStringLiteral("127.0.0.1");
    mine->nWmtPort = 9;
    mine->setLoginUser(id, name, QStringLiteral("court"));
}

} // namespace kvbench

#endif // BENCH_JURISLINE_BENCH_JURISLINE_REPLIES_H_
