// The bases of every HTTP JSON operation of the client and the one send procedure. A request
// class writes its body (toJson) and may name its address (url); a reply class reads the answer
// (parse) on top of the common result fields. Owners keep their own QNetworkAccessManager and
// reply slot; they post through kvPostRequest and find the request of a reply by
// kvReplySession. GUI thread only.
#ifndef JURISLINE_MODEL_KVCOMMON_H_
#define JURISLINE_MODEL_KVCOMMON_H_

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class KVCommonRequest : public QObject {
    Q_OBJECT
public:
    explicit KVCommonRequest(QObject *parent = nullptr);
    KVCommonRequest(const KVCommonRequest &other);
    KVCommonRequest &operator=(const KVCommonRequest &other);

    virtual QUrl url() const;
    // Appends the request's body (indented JSON, sorted keys); a request without body appends
    // nothing.
    virtual void toJson(QByteArray &json) = 0;

    // Negative: none assigned yet.
    int nRequestSession;
};

class KVCommonResponse : public QObject {
    Q_OBJECT
public:
    explicit KVCommonResponse(QObject *parent = nullptr);
    // Reads the text at once with the base parse.
    explicit KVCommonResponse(const QByteArray &json, QObject *parent = nullptr);
    KVCommonResponse(const KVCommonResponse &other);
    KVCommonResponse &operator=(const KVCommonResponse &other);

    virtual void parse(const QByteArray &json);
    // The three common fields of an already parsed object.
    void parseResult(const QJsonObject &obj);
    QString resultDescribe() const { return strResultDescribe; }

    int nMsgType;
    int nResultCode;
    QString strResultDescribe;
    // Set by the owner (never read from JSON): the request this reply answers.
    int nSession;
};

// Lenient key readers shared by every record of a reply: a value of another type (or a missing
// key, an undefined value) leaves out as it was and gives false. A number reads as a signed
// 32-bit integer, 0 when it is not a whole number in that range.
bool kvReadText(const QJsonValue &v, QString &out);
bool kvReadInt(const QJsonValue &v, int &out);
// Identifiers sent as text or as a number: text is taken unchanged, a number as the decimal text
// of the integer read.
bool kvReadId(const QJsonValue &v, QString &out);
inline bool kvReadText(const QJsonObject &obj, QLatin1String key, QString &out)
{
    return kvReadText(obj.value(key), out);
}
inline bool kvReadInt(const QJsonObject &obj, QLatin1String key, int &out)
{
    return kvReadInt(obj.value(key), out);
}
inline bool kvReadId(const QJsonObject &obj, QLatin1String key, QString &out)
{
    return kvReadId(obj.value(key), out);
}

// Attribute 1001 of a posted request: its session number.
constexpr QNetworkRequest::Attribute KV_REQUEST_SESSION_ATTRIBUTE =
    static_cast<QNetworkRequest::Attribute>(QNetworkRequest::User + 1);

// The transfer time-out of every request (the interval table's, 30 s; under a test's interval
// scale never less than 2 s). A request that outlives it ends as a transport error
// (OperationCanceledError).
int kvRequestTimeoutMs();

// The content type of every request but the directory lists'.
extern const char kKVJsonContentType[];
// The directory lists' content type, spelt as their servers expect it.
extern const char kKVListContentType[];

// Posts the request to url: draws a session number when none is set, writes the body, sets the
// content type, X-Token, the session attribute and the time-out. The manager owns the reply;
// the owner's slot releases it with deleteLater.
QNetworkReply *kvPostRequest(QNetworkAccessManager *manager, KVCommonRequest &request, const QUrl &url,
                             const char *contentType = kKVJsonContentType);
// The session number of the reply's request (0 when none was set).
int kvReplySession(const QNetworkReply *reply);

#endif // JURISLINE_MODEL_KVCOMMON_H_
