/*
 * Builds the envelope of a start-capture request and checks a received envelope against one such
 * request. The check runs in two stages: the type decides whether the message concerns capture at
 * all, then the envelope's claims and the carrying message's sender must both match the user who
 * was asked.
 */
#include "Jurisline/Model/KVCaptureCommand.h"

#include "Jurisline/Model/KVUserInfo.h"
#include "Jurisline/Model/KVUserInterface.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// A text member of the envelope; empty when absent or of another type.
QString textOf(const QJsonObject &envelope, const char *key)
{
    const QJsonValue v = envelope.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

QString kvCaptureRequestText(const KVUserInfo &own, int nRequestSession)
{
    const QJsonObject envelope{{QStringLiteral("type"), kKVCaptureRequestType},
                               {QStringLiteral("fromUserDomain"), own.strDomainCode},
                               {QStringLiteral("fromUserId"), own.strUserID},
                               {QStringLiteral("fromUserName"), own.strUserName},
                               {QStringLiteral("sessionID"), nRequestSession}};
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Indented));
}

KVCaptureAnswer kvCheckCaptureAnswer(const KVUserCommonMsgReq &envelope, const QString &domain, const QString &userId,
                                     int nRequestSession)
{
    const QJsonObject &obj = envelope.envelope();
    const QJsonValue type = obj.value(QLatin1String("type"));
    // Both 1002 and "1002" give 1002. Other JSON types, undecodable text and fractions give 0,
    // which ends as Other.
    const int kind = type.isString() ? type.toString().toInt(nullptr, 10) : type.isDouble() ? type.toInt() : 0;
    if (kind != kKVCaptureAnswerType)
        return KVCaptureAnswer::Other;
    bool isNumber = false;
    // A sessionID that is missing or not a text becomes an empty string here, for which toInt
    // clears isNumber.
    const int session = textOf(obj, "sessionID").toInt(&isNumber, 10);
    // Session 0 is refused even when both sides carry it, so a request without a number cannot be
    // answered.
    const bool content = textOf(obj, "fromUserId") == userId && textOf(obj, "fromUserDomain") == domain &&
                         isNumber && session == nRequestSession && nRequestSession != 0;
    const bool sender = envelope.strSenderUserID == userId && envelope.strSenderDomainCode == domain;
    // The test for an empty userId keeps empty fields on both sides from counting as a match.
    return content && sender && !userId.isEmpty() ? KVCaptureAnswer::Accepted : KVCaptureAnswer::Rejected;
}
