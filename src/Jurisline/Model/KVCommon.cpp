/*
 * Base behaviour of the HTTP JSON requests and replies, together with the helper that posts them.
 * kvPostRequest numbers a request, lets it write its body through the virtual toJson and posts it
 * with token, timeout and session attribute; kvReplySession later recovers that number from the
 * reply. On the way back, parse checks the text and parseResult reads the fields common to
 * replies, which derived classes also call on an object they have parsed themselves.
 */
#include "Jurisline/Model/KVCommon.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>


// ---- KVCommonRequest ----

KVCommonRequest::KVCommonRequest(QObject *parent) : QObject(parent), nRequestSession(-1) {}

// QObject itself cannot be copied, so the copy starts without parent or connections and takes over
// the session number alone.
KVCommonRequest::KVCommonRequest(const KVCommonRequest &other) : QObject(nullptr), nRequestSession(other.nRequestSession)
{
}

KVCommonRequest &KVCommonRequest::operator=(const KVCommonRequest &other)
{
    nRequestSession = other.nRequestSession;
    return *this;
}

QUrl KVCommonRequest::url() const
{
    // An empty address by default; a request with a fixed address overrides this.
    return QUrl();
}

// ---- KVCommonResponse ----

KVCommonResponse::KVCommonResponse(QObject *parent)
    : QObject(parent), nMsgType(0), nResultCode(-1), nSession(-1)
{
}

// Delegating first sets the defaults, so bytes that do not parse leave result code -1.
KVCommonResponse::KVCommonResponse(const QByteArray &json, QObject *parent) : KVCommonResponse(parent)
{
    KVCommonResponse::parse(json);
}

KVCommonResponse::KVCommonResponse(const KVCommonResponse &other)
    : QObject(nullptr), nMsgType(other.nMsgType), nResultCode(other.nResultCode),
      strResultDescribe(other.strResultDescribe), nSession(other.nSession)
{
}

KVCommonResponse &KVCommonResponse::operator=(const KVCommonResponse &other)
{
    nMsgType = other.nMsgType;
    nResultCode = other.nResultCode;
    strResultDescribe = other.strResultDescribe;
    nSession = other.nSession;
    return *this;
}

void KVCommonResponse::parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        // Login replies carry tokens and passwords: the raw text is masked before it is logged.
        KV_LOG(KV_LOG_ERROR, "Parse common response(%s) error:%s", kvMaskSecrets(json).constData(),
               error.errorString().toUtf8().constData());
        return;
    }
    // A valid document whose top is an array gives an empty object here, which parseResult turns
    // into result code -1.
    parseResult(doc.object());
}

void KVCommonResponse::parseResult(const QJsonObject &obj)
{
    // Two spellings are accepted and the plain one wins, but only with the right type: a text
    // nResultCode beside a numeric m_nResultCode of 5 gives 5.
    const QJsonValue code = obj.value(QLatin1String("nResultCode"));
    const QJsonValue mCode = obj.value(QLatin1String("m_nResultCode"));
    if (code.isDouble())
        nResultCode = code.toInt();
    else if (mCode.isDouble())
        nResultCode = mCode.toInt();
    else
        nResultCode = -1;

    const QJsonValue text = obj.value(QLatin1String("strResultDescribe"));
    const QJsonValue mText = obj.value(QLatin1String("m_strResultDescribe"));
    if (text.isString())
        strResultDescribe = text.toString();
    else if (mText.isString())
        strResultDescribe = mText.toString();
    else
        strResultDescribe.clear();

    const QJsonValue type = obj.value(QLatin1String("nMsgType"));
    // A reply without a type ends at -1, while 0 remains on an object that was never parsed
    // successfully.
    nMsgType = type.isDouble() ? type.toInt() : -1;
}

// ---- lenient readers ----

bool kvReadText(const QJsonValue &v, QString &out)
{
    // On a mismatch the target is left alone, so callers can set a default beforehand; the two
    // readers below do the same.
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool kvReadInt(const QJsonValue &v, int &out)
{
    if (!v.isDouble())
        return false;
    // A number with a fraction or outside the range of int is stored as 0, and the function still
    // returns true.
    out = v.toInt();
    return true;
}

bool kvReadId(const QJsonValue &v, QString &out)
{
    // Ids arrive as text or as number, and both end as text: 4401 and "4401" give the same result.
    if (v.isString())
        out = v.toString();
    else if (v.isDouble())
        out = QString::number(v.toInt());
    else
        return false;
    return true;
}

// ---- sending ----

const char kKVJsonContentType[] = "application/json;charset=UTF-8";
const char kKVListContentType[] = "application/jason;charset=UTF-8";

int kvRequestTimeoutMs()
{
    // Shrunk by a test's interval scale, the limit still leaves a live peer on a loaded machine
    // its time to answer: below it, an answer a moment late ended as a failed request.
    constexpr int kLeastMs = 2000;
    // An interval scaled down to 500 ms is raised to 2000, while one of 30000 passes unchanged.
    return std::max(kvIntervalMs(KVInterval::HttpRequestTimeout), kLeastMs);
}

// Returns the running reply without waiting for it. The caller has to release it, as usual with
// QNetworkAccessManager.
QNetworkReply *kvPostRequest(QNetworkAccessManager *manager, KVCommonRequest &request, const QUrl &url,
                             const char *contentType)
{
    // Assigned before toJson, so a body that includes the number has the final one. The request is
    // changed in place, which lets the caller read its number after the call.
    if (request.nRequestSession < 0)
        request.nRequestSession = currentPlaySession();
    // Starts empty because the toJson overrides append to the buffer.
    QByteArray body;
    request.toJson(body);

    QNetworkRequest netRequest{QUrl()};
    netRequest.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(contentType));
    netRequest.setRawHeader("X-Token", KVMineInfo::instance()->strToken.toUtf8());
    // The attribute stays on this side and is not sent; it ties the reply to its request for
    // kvReplySession.
    netRequest.setAttribute(KV_REQUEST_SESSION_ATTRIBUTE, request.nRequestSession);
    netRequest.setUrl(url);
    // Without a limit a server that never answers keeps its caller and pending map waiting.
    netRequest.setTransferTimeout(kvRequestTimeoutMs());

    // The accessibility switch is deprecated in Qt 5.15 but still consulted by the manager.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (manager->networkAccessible() != QNetworkAccessManager::Accessible)
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP

    return manager->post(netRequest, body);
}

int kvReplySession(const QNetworkReply *reply)
{
    // Gives 0 when the request was posted without the attribute.
    return reply->request().attribute(KV_REQUEST_SESSION_ATTRIBUTE, 0).toInt();
}
